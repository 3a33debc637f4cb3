// The strippers checked with the tools people read metadata with: exiftool and ffmpeg write
// the fixtures themselves, exiftool reads what is left, ffmpeg decodes the movie again.

#include "core/files/atomic_file.h"
#include "media/metadata/jpeg_metadata.h"
#include "media/metadata/mp4_metadata.h"
#include "mp4_fixture.h"
#include "support/required_tools.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>
#include <QtTest/QtTest>

#include <algorithm>
#include <functional>

using namespace orbelin;

namespace {

// Every value the fixtures plant carries this mark, so whatever survives is found by text.
const QString kMark = QStringLiteral("OrbSecret");

// A fixed command line split at its spaces.
QStringList words(const char* text) {
    return QString::fromLatin1(text).split(QLatin1Char(' '));
}

// Runs the tool with an argument list (never a shell). False, with the tool's own words in
// the log, when it does not start, hangs or fails.
bool runTool(const QString& program, const QStringList& arguments, QByteArray* output = nullptr) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning().noquote() << program << arguments.join(QLatin1Char(' '))
                             << "failed:" << process.errorString()
                             << process.readAllStandardError();
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (output) {
        *output = process.readAllStandardOutput();
    }
    return true;
}

// exiftool's view of a file: "Group:Tag" -> value as text, every tag (unknown ones too, and
// those it finds only by reading on past the image data) with
// the group of the given family (0: EXIF, XMP, IPTC...; 1: UserData, Keys, ...); a repeated
// tag is "Group:CopyN:Tag".
QHash<QString, QString> exifToolTags(const QString& path, int family) {
    QByteArray json;
    if (!runTool(QStringLiteral("exiftool"),
                 {QStringLiteral("-j"), QStringLiteral("-a"), QStringLiteral("-u"),
                  QStringLiteral("-ee"), QStringLiteral("-G%1:4").arg(family), path},
                 &json)) {
        return {};
    }
    QHash<QString, QString> tags;
    const QJsonObject object = QJsonDocument::fromJson(json).array().first().toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue value = it.value();
        tags.insert(it.key(),
                    value.isString()
                        ? value.toString()
                        : QString::fromUtf8(
                              QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)));
    }
    return tags;
}

// What of the planted metadata exiftool still reports: tags of the refused groups (or of a
// group that starts with a refused prefix), GPS tags of any group, marked values; and the
// tool's warnings about the file. Empty when the file is clean.
QStringList leftovers(const QHash<QString, QString>& tags, const QStringList& refusedGroups) {
    QStringList found;
    for (auto it = tags.begin(); it != tags.end(); ++it) {
        const QString& key = it.key();
        const QString group = key.section(QLatin1Char(':'), 0, 0);
        const bool refused = std::any_of(refusedGroups.begin(), refusedGroups.end(),
                                         [&](const QString& g) { return group.startsWith(g); });
        if (refused || key.contains(QLatin1String("GPS")) || it.value().contains(kMark) ||
            key.endsWith(QLatin1String(":Warning")) || key.endsWith(QLatin1String(":Error"))) {
            found.append(key + QLatin1String(" = ") + it.value());
        }
    }
    found.sort();
    return found;
}

// Whether some line of `lines` contains `text` ("Group:Tag", copy numbers aside).
bool anyContains(const QStringList& lines, const QString& text) {
    static const QRegularExpression copy(QStringLiteral("Copy\\d+:"));
    return std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
        return QString(line).remove(copy).contains(text);
    });
}

QImage gradientPhoto() {
    QImage image(96, 64, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient fill(0, 0, 96, 64);
    fill.setColorAt(0, Qt::darkCyan);
    fill.setColorAt(1, Qt::yellow);
    painter.fillRect(image.rect(), fill);
    painter.drawEllipse(20, 10, 40, 40);
    return image;
}

const QStringList kGpsTags{
    QStringLiteral("-GPSLatitude=47.9184"), QStringLiteral("-GPSLatitudeRef=N"),
    QStringLiteral("-GPSLongitude=106.9177"), QStringLiteral("-GPSLongitudeRef=E")};

// Half a second of a test pattern and a tone, in codecs every ffmpeg build has. Without
// arguments that say otherwise the movie header comes last, after the media data.
bool makeMovie(const QString& path, const QStringList& arguments = {}) {
    return runTool(QStringLiteral("ffmpeg"),
                   words("-hide_banner -v error -y -f lavfi -i "
                         "testsrc=size=96x64:rate=10:duration=0.5 -f lavfi -i "
                         "sine=frequency=440:duration=0.5 -c:v mpeg4 -c:a aac") +
                       arguments + QStringList{path});
}

// ffmpeg's checksum of every decoded frame of every stream; empty when it cannot decode.
QByteArray frameChecksums(const QString& path) {
    QByteArray checksums;
    runTool(QStringLiteral("ffmpeg"),
            words("-hide_banner -v error -i") + QStringList{path} + words("-map 0 -f framemd5 -"),
            &checksums);
    return checksums;
}

// What of the planted metadata ffprobe reports among the tags of the file, its streams and
// its decoded frames (its JPEG decoder gives the EXIF it reads as frame tags): marked values,
// locations and GPS tags, as "tag = value". Empty when the file is clean.
QStringList ffprobeLeftovers(const QString& path) {
    QByteArray json;
    if (!runTool(QStringLiteral("ffprobe"),
                 words("-v error -show_frames -show_entries "
                       "format_tags:stream_tags:frame_tags -of json") +
                     QStringList{path},
                 &json)) {
        return {QStringLiteral("ffprobe failed")};
    }
    const QJsonObject top = QJsonDocument::fromJson(json).object();
    QList<QJsonObject> tagged{top.value(QLatin1String("format")).toObject()};
    for (const char* list : {"streams", "frames"}) {
        for (const QJsonValue& item : top.value(QLatin1String(list)).toArray()) {
            tagged.append(item.toObject());
        }
    }
    QStringList found;
    for (const QJsonObject& object : tagged) {
        const QJsonObject tags = object.value(QLatin1String("tags")).toObject();
        for (auto it = tags.begin(); it != tags.end(); ++it) {
            const QString line = it.key() + QLatin1String(" = ") + it.value().toString();
            if (line.contains(kMark) || line.contains(QLatin1String("GPS")) ||
                line.contains(QLatin1String("location")) || line.contains(QLatin1String("47.9"))) {
                found.append(line);
            }
        }
    }
    found.removeDuplicates();
    return found;
}

// The photo as a progressive JPEG: several scans with tables between them.
QByteArray progressiveJpeg() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(true);
    writer.write(gradientPhoto());
    return bytes;
}

// Where each scan of a JPEG from Qt's encoder starts. Its tables hold no 0xFF 0xDA, and in the
// image data a 0xFF is followed by 0 or a marker, so every such pair is a scan's marker.
QList<qsizetype> scanStarts(const QByteArray& jpeg) {
    QList<qsizetype> starts;
    for (qsizetype at = jpeg.indexOf("\xFF\xDA"); at >= 0; at = jpeg.indexOf("\xFF\xDA", at + 2)) {
        starts.append(at);
    }
    return starts;
}

// The application and comment segments before the image data of a JPEG that exiftool tagged:
// what a camera leaves, to be put anywhere in another file.
QByteArray metadataSegmentsOf(const QByteArray& jpeg) {
    QByteArray segments;
    for (qsizetype p = 2; p + 4 <= jpeg.size() && uchar(jpeg[p + 1]) != 0xDA;) {
        const int code = uchar(jpeg[p + 1]);
        const qsizetype end = p + 2 + qFromBigEndian<quint16>(jpeg.constData() + p + 2);
        if ((code > 0xE0 && code <= 0xEF) || code == 0xFE) {
            segments += jpeg.mid(p, end - p);
        }
        p = end;
    }
    return segments;
}

// The movie with `inserted` at the end of the box that the path of types leads to (the first
// one that holds the rest of the path; a sample description's entries follow its count),
// every enclosing size grown to match. Empty when no box is on the path.
QByteArray insertedAt(QByteArray movie, const QByteArrayList& path, const QByteArray& inserted) {
    const std::function<QList<qsizetype>(qsizetype, qsizetype, qsizetype)> find =
        [&](qsizetype from, qsizetype to, qsizetype depth) -> QList<qsizetype> {
        for (qsizetype p = from; p + 8 <= to;) {
            const qsizetype size = qFromBigEndian<quint32>(movie.constData() + p);
            if (size < 8) {
                break;
            }
            if (movie.mid(p + 4, 4) == path[depth]) {
                if (depth + 1 == path.size()) {
                    return {p};
                }
                const qsizetype children = p + 8 + (path[depth] == "stsd" ? 8 : 0);
                if (QList<qsizetype> rest = find(children, p + size, depth + 1); !rest.isEmpty()) {
                    return QList<qsizetype>{p} + rest;
                }
            }
            p += size;
        }
        return {};
    };
    const QList<qsizetype> chain = find(0, movie.size(), 0);
    if (chain.isEmpty()) {
        return {};
    }
    movie.insert(chain.last() + qFromBigEndian<quint32>(movie.constData() + chain.last()),
                 inserted);
    for (const qsizetype p : chain) {
        const quint32 size = qFromBigEndian<quint32>(movie.constData() + p);
        qToBigEndian(quint32(size + inserted.size()), movie.data() + p);
    }
    return movie;
}

// An ISO 6709 location and a title as a phone's camera writes them in user data.
QByteArray locationUserData() {
    using namespace test::mp4;
    const auto text = [](const QByteArray& value) {
        return QByteArray::fromHex("00") + char(value.size()) + QByteArray(2, '\0') + value;
    };
    return box("udta",
               box("\xA9xyz", text("+47.9184+106.9177/")) + box("\xA9nam", text("OrbSecretName")));
}

QByteArray itemList() {
    using namespace test::mp4;
    return box("ilst", box("\xA9nam",
                           box("data", test::mp4::be32(1) + test::mp4::be32(0) + "OrbSecretItem")));
}

}  // namespace

class TestMetadataTools : public QObject {
    Q_OBJECT

    // Made once by a _data function, for each of its rows.
    QTemporaryDir dir_;
    QByteArray cameraSegments_;
    QString cleanJpeg_;
    QByteArray cleanJpegFrames_;
    QString plainMovie_;
    QByteArray plainMovieFrames_;

private Q_SLOTS:
    void jpegShowsNoMetadataAfterStripping_data() {
        QTest::addColumn<QStringList>("tagArguments");
        QTest::addColumn<QStringList>("planted");  // what exiftool must see before stripping
        QTest::newRow("EXIF with GPS")
            << kGpsTags + QStringList{QStringLiteral("-EXIF:Artist=OrbSecretExif")}
            << QStringList{QStringLiteral("EXIF:GPSLatitude"), QStringLiteral("OrbSecretExif")};
        QTest::newRow("XMP") << QStringList{QStringLiteral("-XMP-dc:Creator=OrbSecretXmp"),
                                            QStringLiteral("-XMP-exif:GPSLatitude=47.9184")}
                             << QStringList{QStringLiteral("XMP:Creator"),
                                            QStringLiteral("XMP:GPSLatitude")};
        QTest::newRow("IPTC") << QStringList{QStringLiteral("-IPTC:Keywords=OrbSecretIptc"),
                                             QStringLiteral("-IPTC:City=OrbSecretCity")}
                              << QStringList{QStringLiteral("IPTC:Keywords"),
                                             QStringLiteral("IPTC:City")};
        QTest::newRow("all of them and a comment")
            << kGpsTags + QStringList{QStringLiteral("-EXIF:Artist=OrbSecretExif"),
                                      QStringLiteral("-XMP-dc:Creator=OrbSecretXmp"),
                                      QStringLiteral("-IPTC:City=OrbSecretCity"),
                                      QStringLiteral("-Comment=OrbSecretComment")}
            << QStringList{QStringLiteral("EXIF:GPSLongitude"), QStringLiteral("XMP:Creator"),
                           QStringLiteral("IPTC:City"), QStringLiteral("File:Comment")};
    }

    void jpegShowsNoMetadataAfterStripping() {
        ORBELIN_REQUIRE_TOOLS("exiftool");
        QFETCH(QStringList, tagArguments);
        QFETCH(QStringList, planted);
        QTemporaryDir dir;
        const QString tagged = dir.filePath(QStringLiteral("tagged.jpg"));
        QVERIFY(gradientPhoto().save(tagged, "JPEG", 90));
        QVERIFY(runTool(QStringLiteral("exiftool"),
                        QStringList{QStringLiteral("-q"), QStringLiteral("-overwrite_original")} +
                            tagArguments + QStringList{tagged}));
        const QStringList refused{QStringLiteral("EXIF"), QStringLiteral("XMP"),
                                  QStringLiteral("IPTC"), QStringLiteral("Photoshop"),
                                  QStringLiteral("MakerNotes")};
        // The fixture holds what the row plants, or the check below would prove nothing.
        const QStringList before = leftovers(exifToolTags(tagged, 0), refused);
        for (const QString& text : planted) {
            QVERIFY2(anyContains(before, text), qPrintable(text));
        }

        const QByteArray original = core::readWholeFile(tagged).value_or(QByteArray());
        const QString stripped = dir.filePath(QStringLiteral("stripped.jpg"));
        core::writeFileAtomically(stripped, media::stripJpegMetadata(original));

        QCOMPARE(leftovers(exifToolTags(stripped, 0), refused), QStringList());
        // Only segments went: the pixels decode as before.
        const QImage strippedImage(stripped);
        QVERIFY(!strippedImage.isNull());
        QCOMPARE(strippedImage, QImage(tagged));
    }

    void mp4ShowsNoMetadataAfterStrippingAndDecodesTheSame_data() {
        QTest::addColumn<QStringList>("ffmpegArguments");
        QTest::addColumn<QStringList>("exifToolArguments");
        QTest::addColumn<QStringList>("planted");
        QTest::newRow("ffmpeg's user data, keys and track name, movie header last")
            << words(
                   "-metadata title=OrbSecretTitle -metadata location=+47.9184+106.9177/ "
                   "-metadata:s:v:0 title=OrbSecretTrack -movflags use_metadata_tags")
            << QStringList()
            << QStringList{QStringLiteral("Keys:Title"), QStringLiteral("UserData:Location"),
                           QStringLiteral("Track1:Track1Name")};
        QTest::newRow("exiftool's XMP, keys, item list and GPS, movie header first")
            << words("-movflags +faststart")
            << words(
                   "-XMP-dc:Title=OrbSecretXmp -XMP-exif:GPSLatitude=47.9184 "
                   "-XMP-exif:GPSLongitude=106.9177 -Keys:Author=OrbSecretKeys "
                   "-ItemList:Comment=OrbSecretItem") +
                   QStringList{QStringLiteral("-UserData:GPSCoordinates=47.9184, 106.9177")}
            << QStringList{QStringLiteral("XMP-dc:Title"), QStringLiteral("XMP-exif:GPSLatitude"),
                           QStringLiteral("Keys:Author"), QStringLiteral("ItemList:Comment"),
                           QStringLiteral("UserData:GPSCoordinates")};
    }

    void mp4ShowsNoMetadataAfterStrippingAndDecodesTheSame() {
        ORBELIN_REQUIRE_TOOLS("ffmpeg", "exiftool");
        QFETCH(QStringList, ffmpegArguments);
        QFETCH(QStringList, exifToolArguments);
        QFETCH(QStringList, planted);
        QTemporaryDir dir;
        const QString movie = dir.filePath(QStringLiteral("movie.mp4"));
        // Half a second of a test pattern and a tone, in codecs every ffmpeg build has.
        QVERIFY(makeMovie(movie, ffmpegArguments));
        if (!exifToolArguments.isEmpty()) {
            QVERIFY(
                runTool(QStringLiteral("exiftool"),
                        QStringList{QStringLiteral("-q"), QStringLiteral("-overwrite_original")} +
                            exifToolArguments + QStringList{movie}));
        }
        const QStringList refused{QStringLiteral("UserData"), QStringLiteral("ItemList"),
                                  QStringLiteral("Keys"), QStringLiteral("XMP")};
        const QStringList before = leftovers(exifToolTags(movie, 1), refused);
        for (const QString& text : planted) {
            QVERIFY2(anyContains(before, text), qPrintable(text));
        }

        const QByteArray framesBefore = frameChecksums(movie);
        const qint64 sizeBefore = QFileInfo(movie).size();

        QVERIFY(media::stripMp4MetadataSync(movie) > 0);

        QCOMPARE(QFileInfo(movie).size(), sizeBefore);  // blanked in place
        QCOMPARE(leftovers(exifToolTags(movie, 1), refused), QStringList());
        QCOMPARE(ffprobeLeftovers(movie), QStringList());
        // Both streams, every frame: the checksum lines hold no metadata of their own.
        QVERIFY(framesBefore.count("\n0,") >= 5);
        QVERIFY(framesBefore.count("\n1,") >= 5);
        QCOMPARE(frameChecksums(movie), framesBefore);
    }

    // Metadata that a camera leaves before the image data, put between the scans of a
    // progressive JPEG or just before its EOI, where both tools still read it.
    void jpegMetadataBetweenTheScansIsStripped_data() {
        QTest::addColumn<int>("scan");  // the metadata goes before this scan; past the last: EOI
        const QString donor = dir_.filePath(QStringLiteral("donor.jpg"));
        QVERIFY(gradientPhoto().save(donor, "JPEG", 90));
        QVERIFY(runTool(QStringLiteral("exiftool"),
                        words("-q -overwrite_original -EXIF:Artist=OrbSecretExif "
                              "-XMP-dc:Creator=OrbSecretXmp -IPTC:City=OrbSecretCity "
                              "-Comment=OrbSecretComment") +
                            kGpsTags + QStringList{donor}));
        cameraSegments_ = metadataSegmentsOf(core::readWholeFile(donor).value_or(QByteArray()));
        cleanJpeg_ = dir_.filePath(QStringLiteral("clean.jpg"));
        core::writeFileAtomically(cleanJpeg_, progressiveJpeg());
        cleanJpegFrames_ = frameChecksums(cleanJpeg_);
        QVERIFY(cleanJpegFrames_.contains("\n0,"));
        const qsizetype scans = scanStarts(progressiveJpeg()).size();
        QVERIFY(scans >= 3);
        QTest::newRow("after the first scan") << 1;
        QTest::newRow("before the last scan") << int(scans - 1);
        QTest::newRow("just before the EOI") << int(scans);
    }

    void jpegMetadataBetweenTheScansIsStripped() {
        QFETCH(int, scan);
        const QByteArray clean = progressiveJpeg();
        const QList<qsizetype> scans = scanStarts(clean);
        const qsizetype at = scan < scans.size() ? scans[scan] : clean.size() - 2;
        QTemporaryDir dir;
        const QString hostile = dir.filePath(QStringLiteral("hostile.jpg"));
        core::writeFileAtomically(hostile, clean.left(at) + cameraSegments_ + clean.mid(at));
        const QStringList refused{QStringLiteral("EXIF"), QStringLiteral("XMP"),
                                  QStringLiteral("IPTC"), QStringLiteral("Photoshop")};
        const QStringList before = leftovers(exifToolTags(hostile, 0), refused);
        for (const char* planted : {"EXIF:GPSLatitude", "OrbSecretExif", "XMP:Creator"}) {
            QVERIFY2(anyContains(before, QLatin1String(planted)), planted);
        }
        QVERIFY(anyContains(ffprobeLeftovers(hostile), QStringLiteral("GPSLatitude")));

        const QString stripped = dir.filePath(QStringLiteral("stripped.jpg"));
        core::writeFileAtomically(
            stripped,
            media::stripJpegMetadata(core::readWholeFile(hostile).value_or(QByteArray())));

        QCOMPARE(leftovers(exifToolTags(stripped, 0), refused), QStringList());
        QCOMPARE(ffprobeLeftovers(stripped), QStringList());
        // The same pixels as the file without the metadata, to both decoders.
        const QImage strippedImage(stripped);
        QVERIFY(!strippedImage.isNull());
        QCOMPARE(strippedImage, QImage::fromData(clean, "JPEG"));
        QCOMPARE(frameChecksums(stripped), cleanJpegFrames_);
    }

    // User data and item lists put where players read them but the movie's own writer does
    // not: deeper than the track, in the sample entries. The movie header comes after the
    // media data, so growing it moves no sample.
    void mp4MetadataAtAnyDepthIsStripped_data() {
        QTest::addColumn<QByteArrayList>("path");
        QTest::addColumn<QByteArray>("inserted");
        plainMovie_ = dir_.filePath(QStringLiteral("plain.mp4"));
        QVERIFY(makeMovie(plainMovie_));
        plainMovieFrames_ = frameChecksums(plainMovie_);
        QVERIFY(plainMovieFrames_.count("\n0,") >= 5 && plainMovieFrames_.count("\n1,") >= 5);
        const QByteArrayList media{"moov", "trak", "mdia"};
        const QByteArrayList table = media + QByteArrayList{"minf", "stbl"};
        QTest::newRow("location in the video track's media") << media << locationUserData();
        QTest::newRow("location in the sample table") << table << locationUserData();
        QTest::newRow("location in the video sample entry")
            << table + QByteArrayList{"stsd", "mp4v"} << locationUserData();
        QTest::newRow("location in the audio sample entry")
            << table + QByteArrayList{"stsd", "mp4a"} << locationUserData();
        QTest::newRow("an item list on its own in the media information")
            << media + QByteArrayList{"minf"} << itemList();
        QTest::newRow("metadata in the data information")
            << media + QByteArrayList{"minf", "dinf"}
            << test::mp4::box("meta", QByteArray(4, '\0') + test::mp4::hdlr("mdir") + itemList());
    }

    void mp4MetadataAtAnyDepthIsStripped() {
        QFETCH(QByteArrayList, path);
        QFETCH(QByteArray, inserted);
        QTemporaryDir dir;
        const QString movie = dir.filePath(QStringLiteral("movie.mp4"));
        const QByteArray hostile =
            insertedAt(core::readWholeFile(plainMovie_).value_or(QByteArray()), path, inserted);
        QVERIFY(!hostile.isEmpty());
        core::writeFileAtomically(movie, hostile);
        QVERIFY(anyContains(ffprobeLeftovers(movie), kMark));

        QVERIFY(media::stripMp4MetadataSync(movie) > 0);

        QCOMPARE(QFileInfo(movie).size(), hostile.size());
        QCOMPARE(ffprobeLeftovers(movie), QStringList());
        const QStringList refused{QStringLiteral("UserData"), QStringLiteral("ItemList"),
                                  QStringLiteral("Keys"), QStringLiteral("XMP")};
        QCOMPARE(leftovers(exifToolTags(movie, 1), refused), QStringList());
        QCOMPARE(frameChecksums(movie), plainMovieFrames_);  // every frame of both streams
    }
};

QTEST_GUILESS_MAIN(TestMetadataTools)
#include "tst_metadata_tools.moc"
