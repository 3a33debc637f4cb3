/*
 * Checks stripJpegMetadata() and readJpegSize() against JPEGs put together segment by segment from
 * the fixture's helpers. The table tests compare exact output bytes, exact failure messages and
 * sizes, and the two functions are kept apart because the size reader stops early while the
 * stripper must walk to the end marker. A picture from Qt's own encoder then shows that stripped
 * files still decode to the same pixels. Finally, a sweep over cut and altered inputs checks rules
 * that must hold for whatever output is produced. The tests share only constant data, so their
 * order does not matter.
 */
#include "jpeg_fixture.h"
#include "media/metadata/jpeg_metadata.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>
#include <QtTest/QtTest>

#include <optional>

using namespace orbelin;
using namespace orbelin::test::jpeg;
using orbelin::media::JpegFormatError;
using orbelin::media::JpegSize;

// Lets QTest::addColumn and QFETCH carry the optional size in a test table. The macro has to stand
// outside any namespace and before the first use of the type.
Q_DECLARE_METATYPE(std::optional<JpegSize>)

namespace {

// The message of the JpegFormatError that the call throws, or "" when it returns.
template <typename Call>
QString failureOf(Call&& call) {
    // Only JpegFormatError is turned into text. Another exception type passes through and fails
    // the test, so it cannot be mistaken for a refusal.
    try {
        call();
    } catch (const JpegFormatError& error) {
        return QString::fromLatin1(error.what());
    }
    return {};
}

// The description has to be set before write(), since the writer stores it while encoding. It
// gives the file a piece of text that comes from the encoder and not from the fixture.
QByteArray realJpeg(const QImage& image, const QString& description = {}) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    if (!description.isEmpty()) {
        writer.setText(QStringLiteral("Description"), description);
    }
    writer.write(image);
    return bytes;
}

// A colour ramp gives pixels that vary across the image, so damage to tables or scan data is
// likely to show when decoded images are compared.
QImage gradient(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient fill(0, 0, width, height);
    fill.setColorAt(0, Qt::darkCyan);
    fill.setColorAt(1, Qt::yellow);
    painter.fillRect(image.rect(), fill);
    return image;
}

// The tail shared by most inputs: one scan and the end marker. Rows that need something inside the
// scan, or no end marker, spell out the parts instead.
const QByteArray kImage = sos() + scanData() + kEoi;

}  // namespace

class TestJpegMetadata : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void strips_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray tables = dqt() + sof(0xC0, 30, 40) + dht();
        QTest::newRow("EXIF goes, the rest stays byte for byte")
            << kSoi + app0() + exif() + tables + kImage << kSoi + app0() + tables + kImage;
        QTest::newRow("XMP, IPTC and comments go")
            << kSoi + xmp() + app0() + iptc() + comment() + tables + comment("2") + kImage
            << kSoi + app0() + tables + kImage;
        // The explicit length 14 covers 11 letters, the zero byte and two more bytes; without it
        // the array would end at the zero.
        const QByteArray colours = app0() + segment(0xE2, QByteArray("ICC_PROFILE\0\x01\x01", 14)) +
                                   segment(0xEE, "Adobe\0\x64\0\0\0\0\x01");
        // ICC, FPXR and MPF segments share the marker 0xE2, so the marker alone cannot decide: the
        // start of the payload must match too.
        QTest::newRow("JFIF, ICC profile and Adobe stay, other application segments go")
            << kSoi + colours + segment(0xE2, QByteArray("FPXR\0", 5)) +
                   segment(0xE2, QByteArray("MPF\0", 4)) + segment(0xE3, "Meta") +
                   segment(0xEC, "Ducky") + segment(0xEF, "GraphicConverter") +
                   segment(0xEB, "JP JUMBF") + tables + kImage
            << kSoi + colours + tables + kImage;
        // Here the markers are right but the identifiers are cut short, of another kind or absent.
        // The empty 0xE2 segment also checks that the comparison does not read past a payload of
        // no bytes.
        QTest::newRow("a colour segment needs its whole identifier")
            << kSoi + segment(0xE0, "JFIF") + segment(0xE0, QByteArray("JFXX\0\x10", 6)) +
                   segment(0xE2, "ICC_PROFILE") + segment(0xEE, "Adob") + segment(0xE2, "") +
                   tables + kImage
            << kSoi + tables + kImage;
        // app0() brings its own 0xFF, so three stand before the marker byte and one is written
        // out.
        QTest::newRow("fill bytes before a kept marker go")
            << kSoi + QByteArray::fromHex("FFFF") + app0() + QByteArray::fromHex("FF") + exif() +
                   tables + kImage
            << kSoi + app0() + tables + kImage;
        QTest::newRow("bytes after the EOI go")
            << kSoi + tables + kImage + kSoi + exif() + "second image" << kSoi + tables + kImage;
        // The expected start without the EXIF segment, with 0xC2 marking a progressive frame. Such
        // files have several scans, so the stripper cannot stop at the first one: it must keep the
        // Huffman table between scans and drop the metadata around it.
        const QByteArray head = kSoi + sof(0xC2, 30, 40) + dht();
        QTest::newRow("progressive: metadata between the scans goes, the scans stay")
            << kSoi + exif() + sof(0xC2, 30, 40) + dht() + sos() + scanData() + dht() + exif() +
                   comment() + sos() + scanData() + iptc() + sos() + scanData() + kEoi + "tail"
            << head + sos() + scanData() + dht() + sos() + scanData() + sos() + scanData() + kEoi;
        QTest::newRow("metadata just before the EOI goes")
            << kSoi + tables + sos() + scanData() + exif() + xmp() + comment() + kEoi
            << kSoi + tables + kImage;
        // The colour segments are kept only ahead of the first scan; the same APP0 and Adobe
        // segments after it are dropped.
        QTest::newRow("in the image data even colour segments go")
            << kSoi + tables + sos() + scanData() + app0() + segment(0xEE, "Adobe") + kEoi
            << kSoi + tables + kImage;
        // Kept, the last fill byte would make an EOI of the scan's next byte.
        QTest::newRow("fill bytes go with the segment they stand before")
            << kSoi + tables + sos() + "\x12" + QByteArray::fromHex("FFFF") + exif() + "\xD9\x34" +
                   kEoi
            << kSoi + tables + sos() + "\x12\xD9\x34" + kEoi;
        // This table's payload ends in 0xFF and the EXIF segment begins with 0xFF, so the two
        // bytes look like a fill byte and a marker. Dropping the first would shorten the table
        // below its stated length and break every later step.
        const QByteArray endsInFf = segment(0xC4, QByteArray(16, '\x01') + "\xFF");
        // The same trap at the end of an SOS header. QByteArrayLiteral takes its length from the
        // literal, so the zero bytes inside do not cut the payload.
        const QByteArray sosEndsInFf = segment(0xDA, QByteArrayLiteral("\x01\x01\0\0\x3F\xFF"));
        QTest::newRow("a segment's last 0xFF is not a fill byte")
            << kSoi + tables + sosEndsInFf + exif() + scanData() + endsInFf + exif() + sos() + kEoi
            << kSoi + tables + sosEndsInFf + scanData() + endsInFf + sos() + kEoi;
        // Fill bytes are dropped with a removed segment, but these lead to the EOI, which stays,
        // so they are copied as they are. Only the trailing x goes.
        QTest::newRow("fill bytes in the scan before the EOI")
            << kSoi + tables + sos() + QByteArray::fromHex("01FFFFFFD9") + "x"
            << kSoi + tables + sos() + QByteArray::fromHex("01FFFFFFD9");
        QTest::newRow("empty scan") << kSoi + sos() + kEoi << kSoi + sos() + kEoi;
        // The JPEG standard gives 0xD0 no length field. Ahead of the image data it is nevertheless
        // read like any other segment and kept, and the walk goes on to find the EXIF segment
        // behind it.
        QTest::newRow("standalone markers are read with a length")
            << kSoi + segment(0xD0, "") + exif() + kImage << kSoi + segment(0xD0, "") + kImage;
    }

    void strips() {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        // Hex text makes a failed comparison readable byte by byte. The second check runs the
        // expected bytes through again: clean input must come out unchanged.
        QCOMPARE(media::stripJpegMetadata(input).toHex(' '), expected.toHex(' '));
        QCOMPARE(media::stripJpegMetadata(expected).toHex(' '), expected.toHex(' '));
    }

    // Each row holds two messages because readJpegSize() ends its search at a frame header or at
    // the image data. Damage beyond that point is an error for the stripper only, and the size
    // column is then empty.
    void refuses_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("strip");
        QTest::addColumn<QString>("size");  // readJpegSize's failure, "" for none
        const QString notJpeg = QStringLiteral("not a JPEG");
        QTest::newRow("empty") << QByteArray() << notJpeg << notJpeg;
        QTest::newRow("three bytes") << QByteArray::fromHex("FFD8FF") << notJpeg << notJpeg;
        // Four bytes long, so the missing start marker causes the refusal and not the length.
        QTest::newRow("no SOI") << QByteArray::fromHex("FFD9FFD9") << notJpeg << notJpeg;
        QTest::newRow("ends inside a marker")
            << QByteArray::fromHex("FFD8FFFF") << QStringLiteral("JPEG ends inside a marker")
            << QStringLiteral("JPEG ends inside a marker");
        const QString noFf = QStringLiteral("JPEG segment does not start with 0xFF");
        QTest::newRow("no 0xFF") << QByteArray::fromHex("FFD80000") << noFf << noFf;
        QTest::newRow("no 0xFF after a segment") << kSoi + app0() + "xy" + kImage << noFf << noFf;
        const QString header = QStringLiteral("JPEG ends inside a segment header");
        QTest::newRow("segment header cut")
            << QByteArray::fromHex("FFD8FFE000") << header << header;
        const QString length = QStringLiteral("bad JPEG segment length");
        // The length field counts its own two bytes, so 2 is the smallest valid value and 1 would
        // make the walk step back into the field.
        QTest::newRow("length below 2") << QByteArray::fromHex("FFD8FFE00001") << length << length;
        QTest::newRow("segment past the end") << kSoi + app0().left(10) << length << length;
        // Four payload bytes cannot hold the precision byte and the two-byte height and width. The
        // stripper copies the segment without reading these fields and therefore accepts it.
        QTest::newRow("frame header too short")
            << kSoi + segment(0xC0, "abcd") + kImage << QString()
            << QStringLiteral("JPEG frame header too short");
        QTest::newRow("no image data")
            << kSoi + app0() + exif() << QStringLiteral("JPEG has no image data") << QString();
        // One 0xFF at the end counts as the end of the segments, unlike the two in "ends inside a
        // marker", so the size reader reports no size and no failure.
        QTest::newRow("a lone 0xFF at the end")
            << kSoi + app0() + QByteArray::fromHex("FF") << QStringLiteral("JPEG has no image data")
            << QString();
        QTest::newRow("no end marker") << kSoi + sof(0xC0, 1, 1) + sos() + scanData()
                                       << QStringLiteral("JPEG has no end marker") << QString();
        QTest::newRow("0xFF as the last byte of the scan")
            << kSoi + sos() + QByteArray::fromHex("01FF")
            << QStringLiteral("JPEG has no end marker") << QString();
        QTest::newRow("table in the scan past the end")
            << kSoi + sos() + scanData() + dht().left(8) << length << QString();
        // Only one of the two length bytes is left. The size reader stops at the SOS marker before
        // it needs the length, so it does not fail.
        QTest::newRow("SOS header cut") << kSoi + sos().left(3) << header << QString();
    }

    void refuses() {
        QFETCH(QByteArray, input);
        QFETCH(QString, strip);
        QFETCH(QString, size);
        QCOMPARE(failureOf([&] { (void)media::stripJpegMetadata(input); }), strip);
        QCOMPARE(failureOf([&] { media::readJpegSize(input); }), size);
    }

    void size_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<std::optional<JpegSize>>("size");
        const std::optional<JpegSize> none;
        QTest::newRow("baseline") << kSoi + app0() + dqt() + sof(0xC0, 480, 640) + kImage
                                  << std::optional(JpegSize{480, 640});
        QTest::newRow("progressive, after a DHT")
            << kSoi + dht() + sof(0xC2, 300, 400) + kImage << std::optional(JpegSize{300, 400});
        // These markers lie in the range of the frame headers but are not among them. Taken for
        // one, "abcdefg" would give a height of 0x6263 = 25187 and a width of 0x6465 = 25701, a
        // wrong size with no error to reveal it.
        QTest::newRow("C8 and CC are not frame headers")
            << kSoi + segment(0xC8, "abcdefg") + segment(0xCC, "xy") + sof(0xCF, 2, 3) + kImage
            << std::optional(JpegSize{2, 3});
        // The largest value of a two-byte field, which would turn negative if read as signed. No
        // image data follows, so the header alone must be enough.
        QTest::newRow("largest") << kSoi + sof(0xC1, 65535, 65535)
                                 << std::optional(JpegSize{65535, 65535});
        // The search ends at the first scan, so the frame header behind it is not found.
        QTest::newRow("image data first") << kSoi + kImage + sof(0xC0, 1, 1) << none;
        QTest::newRow("ends between segments") << kSoi + app0() + exif() << none;
        QTest::newRow("ends on a lone 0xFF") << kSoi + app0() + QByteArray(1, '\xFF') << none;
    }

    void size() {
        QFETCH(QByteArray, input);
        QFETCH(std::optional<JpegSize>, size);
        QCOMPARE(media::readJpegSize(input), size);
    }

    // A JPEG from a real encoder, with camera metadata spliced in: the stripped file decodes
    // to the same pixels and its header gives the encoded size.
    void realEncoderOutput() {
        const QImage image = gradient(64, 48);
        const QByteArray encoded = realJpeg(image, QStringLiteral("a private note"));
        // Confirms that the encoder really wrote the note; otherwise its absence after stripping
        // would prove nothing.
        QVERIFY(encoded.contains("a private note"));
        // The first two bytes are the SOI, so the metadata lands directly behind it, ahead of the
        // encoder's own segments.
        const QByteArray withMetadata = encoded.left(2) + exif() + xmp() + iptc() + encoded.mid(2);
        const QByteArray stripped = media::stripJpegMetadata(withMetadata);
        for (const QByteArray& secret : {QByteArray("GPSLatitude"), QByteArray("Ulaanbaatar"),
                                         QByteArray("IPTC"), QByteArray("a private note")}) {
            QVERIFY2(!stripped.contains(secret), secret.constData());
        }
        // JpegSize holds the height first, so the 64 by 48 image reads as {48, 64}.
        QCOMPARE(media::readJpegSize(stripped), std::optional(JpegSize{48, 64}));
        QImage original;
        QImage cleaned;
        QVERIFY(original.loadFromData(encoded, "JPEG"));
        QVERIFY(cleaned.loadFromData(stripped, "JPEG"));
        QCOMPARE(cleaned, original);
        QCOMPARE(media::stripJpegMetadata(stripped), stripped);  // nothing more to take
    }

    // Every prefix and every single-byte change of a rich JPEG gives a result or a clean
    // JpegFormatError; a result is never longer than its input and starts with SOI.
    void hostileVariants() {
        const QByteArray rich = kSoi + app0() + exif() + xmp() + iptc() + comment() + dqt() +
                                sof(0xC2, 30, 40) + dht() + sos() + scanData() + dht() + exif() +
                                sos() + scanData() + comment() + kEoi;
        QList<QByteArray> variants;
        // Includes n equal to the full size, so the untouched file is among the variants. For a
        // file of N bytes this loop adds N + 1 variants and the next one 5N.
        for (qsizetype n = 0; n <= rich.size(); ++n) {
            variants.append(rich.left(n));
        }
        for (qsizetype i = 0; i < rich.size(); ++i) {
            // Chosen to hit the parser's decisions: after an 0xFF, 0xD9 reads as the end marker
            // and 0xDA as the start of a scan, 0xFF can begin a marker, and 0 and 1 make bad
            // lengths when they land in a length field.
            for (const char c : {'\0', '\x01', '\xD9', '\xDA', '\xFF'}) {
                QByteArray changed = rich;
                changed[i] = c;
                variants.append(changed);
            }
        }
        int stripped = 0;
        for (const QByteArray& variant : variants) {
            try {
                const QByteArray out = media::stripJpegMetadata(variant);
                QVERIFY(out.size() <= variant.size());
                QVERIFY(out.startsWith(kSoi));
                QCOMPARE(media::stripJpegMetadata(out), out);  // nothing left behind
                ++stripped;
            } catch (const JpegFormatError&) {
            }
            // A separate try block, so that a variant refused by the stripper is still given to
            // the size reader.
            try {
                if (const std::optional<JpegSize> size = media::readJpegSize(variant)) {
                    QVERIFY(size->height >= 0 && size->width >= 0);
                }
            } catch (const JpegFormatError&) {
            }
        }
        // Without this the test would pass even if every variant were refused and none of the
        // checks on the output had run.
        QVERIFY(stripped > 0);
    }
};

QTEST_GUILESS_MAIN(TestJpegMetadata)
#include "tst_jpeg_metadata.moc"
