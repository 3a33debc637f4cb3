// The strippers checked with the tools people read metadata with: exiftool and ffmpeg write
// the fixtures themselves, exiftool reads what is left, ffmpeg decodes the movie again.

#include "core/files/atomic_file.h"
#include "media/metadata/jpeg_metadata.h"
#include "media/metadata/mp4_metadata.h"
#include "support/required_tools.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QtTest>

#include <algorithm>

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

// exiftool's view of a file: "Group:Tag" -> value as text, every tag (unknown ones too) with
// the group of the given family (0: EXIF, XMP, IPTC...; 1: UserData, Keys, ...); a repeated
// tag is "Group:CopyN:Tag".
QHash<QString, QString> exifToolTags(const QString& path, int family) {
    QByteArray json;
    if (!runTool(QStringLiteral("exiftool"),
                 {QStringLiteral("-j"), QStringLiteral("-a"), QStringLiteral("-u"),
                  QStringLiteral("-G%1:4").arg(family), path},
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

}  // namespace

class TestMetadataTools : public QObject {
    Q_OBJECT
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
        const QStringList make =
            words(
                "-hide_banner -v error -y -f lavfi -i testsrc=size=96x64:rate=10:duration=0.5 "
                "-f lavfi -i sine=frequency=440:duration=0.5 -c:v mpeg4 -c:a aac") +
            ffmpegArguments + QStringList{movie};
        QVERIFY(runTool(QStringLiteral("ffmpeg"), make));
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

        const QStringList frames =
            words("-hide_banner -v error -i") + QStringList{movie} + words("-map 0 -f framemd5 -");
        QByteArray framesBefore;
        QVERIFY(runTool(QStringLiteral("ffmpeg"), frames, &framesBefore));
        const qint64 sizeBefore = QFileInfo(movie).size();

        QVERIFY(media::stripMp4MetadataSync(movie) > 0);

        QCOMPARE(QFileInfo(movie).size(), sizeBefore);  // blanked in place
        QCOMPARE(leftovers(exifToolTags(movie, 1), refused), QStringList());
        QByteArray framesAfter;
        QVERIFY(runTool(QStringLiteral("ffmpeg"), frames, &framesAfter));
        // Both streams, every frame: the checksum lines hold no metadata of their own.
        QVERIFY(framesBefore.count("\n0,") >= 5);
        QVERIFY(framesBefore.count("\n1,") >= 5);
        QCOMPARE(framesAfter, framesBefore);
    }
};

QTEST_GUILESS_MAIN(TestMetadataTools)
#include "tst_metadata_tools.moc"
