/*
 * Feeds generated pictures to the JPEG compressor and the avatar functions, then decodes what
 * comes back and checks its size, colours, metadata and closeness to an ideal scale. The pictures
 * are drawn in code, so the expected pixels are known, and some JPEG files are patched byte by
 * byte to get an orientation tag or a false size. Compression to bounds scales until the shorter
 * fit meets its bound, while the avatar is a centred square of at most 1024 pixels. Unreadable
 * bytes give an empty result, but a missing file or an unreadable avatar photo throws.
 */
#include "core/files/atomic_file.h"
#include "core/l10n/image_unreadable.h"
#include "fake_file_dialogs.h"
#include "platform/adapters/avatar_photo_picker.h"
#include "platform/adapters/image_compressor.h"
#include "platform/adapters/image_jobs.h"
#include "support/async_test.h"

#include <QtCore/QBuffer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>
#include <QtTest/QtTest>

#include <cmath>

using namespace orbelin;
using namespace orbelin::platform;
using orbelin::core::FileAccessError;
using orbelin::core::writeFileAtomically;
using orbelin::test::await;

namespace {

// The comment is stored as image text, which the JPEG writer puts in a comment segment. The result
// of the write is not reported: an unknown format leaves the bytes empty.
QByteArray encode(const QImage& image, const char* format, const QString& comment = {}) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!comment.isEmpty()) {
        writer.setText(QStringLiteral("Description"), comment);
    }
    writer.write(image);
    return bytes;
}

// Bytes that cannot be read give a null image of size 0 x 0, so the size checks made on the result
// also catch a failed decode.
QImage decode(const QByteArray& bytes) {
    QImage image;
    image.loadFromData(bytes, "JPEG");
    return image;
}

// The left half red, the right half blue.
QImage halves(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, Qt::red);
    // The right part takes the rest of the width, so an odd width leaves no unpainted column: 1025
    // gives 512 red and 513 blue.
    painter.fillRect(width / 2, 0, width - width / 2, height, Qt::blue);
    return image;
}

// A JPEG whose EXIF block holds the orientation tag (6: rotate 90 degrees clockwise to show).
QByteArray withExifOrientation(const QByteArray& jpeg, int orientation) {
    // The pieces are given with explicit lengths because they contain zero bytes, at which a plain
    // C string would end. They add up to 6 + 8 + 2 + 9 + 1 + 2 + 4 = 32 bytes, and the orientation
    // must fit in one byte.
    const QByteArray payload = QByteArray("Exif\0\0", 6) +
                               QByteArray("MM\0\x2A\0\0\0\x08", 8) +  // TIFF header
                               QByteArray("\0\x01", 2) +              // one entry
                               QByteArray("\x01\x12\0\x03\0\0\0\x01\0", 9) + char(orientation) +
                               QByteArray("\0\0", 2) + QByteArray("\0\0\0\0", 4);
    // A JPEG segment's length counts its own two bytes but not the marker: 32 + 2 = 34, written
    // high byte first.
    const int length = payload.size() + 2;
    QByteArray segment("\xFF\xE1", 2);
    segment.append(char(length >> 8)).append(char(length & 0xFF)).append(payload);
    // The segment goes directly behind the two-byte start marker, so the input must be a complete
    // JPEG that begins with it.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// The marker codes of the segments before the image data.
QList<int> markersBeforeScan(const QByteArray& jpeg) {
    QList<int> markers;
    // Skips the two-byte start marker, which has no length field.
    int p = 2;
    // Four bytes are needed for a marker and its length. Data that is cut short or out of step
    // ends the walk with the markers found so far.
    while (p + 4 <= jpeg.size() && uchar(jpeg[p]) == 0xFF) {
        const int code = uchar(jpeg[p + 1]);
        markers.append(code);
        // The start of the scan is included in the list and ends it, since compressed data rather
        // than further header segments follows.
        if (code == 0xDA) {
            break;
        }
        // The length does not include the two marker bytes. For the 34-byte EXIF segment at offset
        // 2, the next marker is at 2 + 2 + 34 = 38.
        p += 2 + (uchar(jpeg[p + 2]) << 8 | uchar(jpeg[p + 3]));
    }
    return markers;
}

// Wide margins, because JPEG does not give back the painted 255 and 0 exactly.
bool isRed(QRgb c) {
    return qRed(c) > 200 && qBlue(c) < 60;
}
bool isBlue(QRgb c) {
    return qBlue(c) > 200 && qRed(c) < 60;
}

// Peak signal-to-noise ratio of `image` against `reference` over the three colour channels,
// in dB (higher is closer). The sizes must match.
double psnr(const QImage& image, const QImage& reference) {
    // With both images in a 32-bit format, their lines can be read as QRgb values whatever format
    // they came in.
    const QImage a = image.convertToFormat(QImage::Format_RGB32);
    const QImage b = reference.convertToFormat(QImage::Format_RGB32);
    double squares = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const double dr = qRed(pa[x]) - qRed(pb[x]);
            const double dg = qGreen(pa[x]) - qGreen(pb[x]);
            const double db = qBlue(pa[x]) - qBlue(pb[x]);
            squares += dr * dr + dg * dg + db * db;
        }
    }
    const double mse = squares / (3.0 * a.width() * a.height());
    // Identical images have no error and would divide by zero, so they get a fixed high value. As
    // an example, a mean square error of 65.025 gives 65025 / 65.025 = 1000, which is 30 dB.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// A camera-like photo: smooth shading, grain, and hard edges where scaling shows.
QImage photoLike(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed seed gives the same grain on every run, so the measured quality does not vary with
    // the picture.
    QRandomGenerator random(5);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int grain = static_cast<int>(random.bounded(16));
            // Red and green stay below 256 even with the grain (at most 199 + 15 and 179 + 15).
            // Blue does not: at 1600 x 1200 the sum reaches 2798 / 9 = 310 before the grain, and
            // the mask wraps it round, which adds another hard edge.
            line[x] = qRgb((x * 200 / width + grain) & 0xFF, (y * 180 / height + grain) & 0xFF,
                           ((x + y) / 9 + grain) & 0xFF);
        }
    }
    QPainter painter(&image);
    for (int i = 0; i < 12; ++i) {
        // Twelve bars from 3 to 14 pixels wide, alternately black and white: thin, high-contrast
        // detail that a poor scaler blurs or breaks up.
        painter.fillRect(width / 16 + i * width / 14, height / 3, 3 + i, height / 3,
                         i % 2 ? Qt::white : Qt::black);
    }
    painter.setPen(QPen(Qt::darkRed, 5));
    painter.drawEllipse(QRect(width / 2, height / 8, width / 3, height / 2));
    return image;
}

}  // namespace

// Some tests go through the adapter classes and await the result; others call the job functions
// directly, which return it without an await.
class TestImageCompressor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The expected sizes follow one rule: r is the smaller of width / maxWidth and height /
    // maxHeight, and both sides are divided by r if it is above 1. For 1200 x 900 with bounds of
    // 400 the ratios are 3 and 2.25, so r = 2.25 and the result is 533 x 400. The longer side may
    // thus exceed its bound.
    void scaling_data() {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<int>("maxWidth");
        QTest::addColumn<int>("maxHeight");
        QTest::addColumn<QSize>("expected");
        QTest::addColumn<QByteArray>("format");  // of the source; JPEG decodes scaled
        QTest::newRow("r = 2.25") << QSize(1200, 900) << 400 << 400 << QSize(533, 400)
                                  << QByteArray("PNG");
        QTest::newRow("12 megapixels to 2048")
            << QSize(4000, 3000) << 2048 << 2048 << QSize(2731, 2048) << QByteArray("JPEG");
        QTest::newRow("JPEG, r = 2.25")
            << QSize(1200, 900) << 400 << 400 << QSize(533, 400) << QByteArray("JPEG");
        QTest::newRow("grey JPEG, r = 2.25")
            << QSize(1200, 900) << 400 << 400 << QSize(533, 400) << QByteArray("grey JPEG");
        QTest::newRow("JPEG, kept")
            << QSize(300, 200) << 400 << 400 << QSize(300, 200) << QByteArray("JPEG");
        // The height ratio is 1000 / 2048, below 1, so the size stays although the width is almost
        // twice its bound.
        QTest::newRow("panorama: only re-encoded")
            << QSize(4000, 1000) << 2048 << 2048 << QSize(4000, 1000) << QByteArray("PNG");
        QTest::newRow("short side meets its bound")
            << QSize(400, 300) << 100 << 100 << QSize(133, 100) << QByteArray("PNG");
        QTest::newRow("one side within bound: kept")
            << QSize(400, 100) << 200 << 200 << QSize(400, 100) << QByteArray("PNG");
        QTest::newRow("smaller: kept")
            << QSize(100, 80) << 200 << 200 << QSize(100, 80) << QByteArray("PNG");
        QTest::newRow("exactly at bound: kept")
            << QSize(200, 300) << 200 << 200 << QSize(200, 300) << QByteArray("PNG");
        // The ratios are 2.5 and 2, so r = 2 and the width becomes 5 / 2 = 2.5, which has to give
        // 3.
        QTest::newRow("halves round away from zero")
            << QSize(5, 4) << 2 << 2 << QSize(3, 2) << QByteArray("PNG");
        // A bound of 1 makes that side's ratio so large (900 here) that the other side decides:
        // 1200 / 400 = 3 gives 400 x 300.
        QTest::newRow("long side only (height bound 1)")
            << QSize(1200, 900) << 400 << 1 << QSize(400, 300) << QByteArray("PNG");
        QTest::newRow("long side only (width bound 1)")
            << QSize(300, 900) << 1 << 400 << QSize(133, 400) << QByteArray("PNG");
    }

    void scaling() {
        QFETCH(QSize, source);
        QFETCH(int, maxWidth);
        QFETCH(int, maxHeight);
        QFETCH(QSize, expected);
        QFETCH(QByteArray, format);
        QImage image = halves(source.width(), source.height());
        // "grey JPEG" is a label of this table, not a format the writer knows. It becomes a
        // one-channel picture saved as a normal JPEG.
        if (format == "grey JPEG") {
            image = image.convertToFormat(QImage::Format_Grayscale8);
            format = "JPEG";
        }
        DesktopImageCompressor compressor;
        // The height bound is passed before the width bound, the reverse of the table's columns.
        // Just the two rows with a bound of 1 would notice a swap, as the bounds are equal in the
        // others.
        const std::optional<QByteArray> jpeg = await(
            compressor.compressBytes(encode(image, format.constData()), maxHeight, maxWidth, 80));
        QVERIFY(jpeg);
        // The two bytes that start a JPEG: the output has this format for PNG sources too.
        QVERIFY(jpeg->startsWith("\xFF\xD8"));
        QCOMPARE(decode(*jpeg).size(), expected);
    }

    void orientationIsBakedAndMetadataDropped_data() {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("stored upright") << 1 << QSize(40, 20);
        QTest::newRow("turned (6)") << 6 << QSize(20, 40);
    }

    void orientationIsBakedAndMetadataDropped() {
        QFETCH(int, orientation);
        QFETCH(QSize, expected);
        const QByteArray source = withExifOrientation(
            encode(halves(40, 20), "JPEG", QStringLiteral("private note")), orientation);
        // Makes sure that the source really has an EXIF and a comment segment; otherwise their
        // absence from the result would prove nothing.
        QVERIFY(markersBeforeScan(source).contains(0xE1));
        QVERIFY(markersBeforeScan(source).contains(0xFE));

        DesktopImageCompressor compressor;
        const std::optional<QByteArray> jpeg =
            await(compressor.compressBytes(source, 2048, 2048, 80));
        QVERIFY(jpeg);
        const QList<int> markers = markersBeforeScan(*jpeg);
        QVERIFY(!markers.contains(0xE1));  // no EXIF
        QVERIFY(!markers.contains(0xFE));  // no comment
        // Searches all of the output, since the marker walk stops at the scan.
        QVERIFY(!jpeg->contains("private note"));
        // Upright: turned clockwise, the left (red) half is now on top.
        QImageReader plain;
        QBuffer buffer;
        buffer.setData(*jpeg);
        plain.setDevice(&buffer);
        // Reads the pixels as they are stored, so the turn must be in the image data itself and
        // cannot come from a leftover tag.
        plain.setAutoTransform(false);
        const QImage upright = plain.read();
        QCOMPARE(upright.size(), expected);
        // Both points lie 15 pixels from the seam, clear of the colours that blend there: rows 5
        // and 35 of the 20 x 40 image, or columns 5 and 35 of the 40 x 20 one.
        const QPoint first = orientation == 6 ? QPoint(10, 5) : QPoint(5, 10);
        const QPoint second = orientation == 6 ? QPoint(10, 35) : QPoint(35, 10);
        QVERIFY(isRed(upright.pixel(first)));
        QVERIFY(isBlue(upright.pixel(second)));
    }

    // The user's own photos may outgrow the decoder's default allocation limit (128 MiB);
    // a header that claims gigabytes is never allocated at that size.
    void allocationLimit() {
        // 6000 x 6200 pixels of 4 bytes are 148,800,000 bytes, about 142 MiB and so above the 128
        // MiB default.
        QImage big(6000, 6200, QImage::Format_RGB32);
        big.fill(Qt::darkGreen);
        // Within the bounds, so decoded at its full 142 MiB.
        const std::optional<QByteArray> jpeg =
            compressJpegInBackground(encode(big, "JPEG"), 8000, 8000, 80);
        QVERIFY(jpeg);
        // The decode in this check needs the same 142 MiB, so it too depends on a raised limit.
        QCOMPARE(decode(*jpeg).size(), QSize(6000, 6200));

        QByteArray huge = encode(halves(16, 16), "JPEG");
        // Finds the baseline frame header. The marker, the length and the precision take 2 + 2 + 1
        // bytes, so height and width are the four bytes from offset 5.
        const qsizetype sof = huge.indexOf("\xFF\xC0");
        QVERIFY(sof > 0);
        // Same length as what it replaces, so the rest of the file does not move. At 4 bytes a
        // pixel, the claimed size would need 3.6 GB.
        huge.replace(sof + 5, 4, QByteArray::fromHex("75307530"));  // 30000 x 30000
        // Decoded while scaled, it needs only the bounded size's memory.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Corrupt JPEG")));
        // The file still has data for 16 x 16 pixels only, so the decoder warns and fills in the
        // rest. The test asks for the bounded size, not for meaningful pixels.
        const std::optional<QByteArray> bounded = compressJpegInBackground(huge, 2048, 2048, 80);
        QVERIFY(bounded);
        QCOMPARE(decode(*bounded).size(), QSize(2048, 2048));
        // Each ignoreMessage call covers one warning, and the test fails if the warning does not
        // come, so the second decode needs its own.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Corrupt JPEG")));
        const std::optional<QByteArray> avatar = avatarJpegInBackground(huge);
        QVERIFY(avatar);
        QCOMPARE(decode(*avatar).size(), QSize(1024, 1024));
    }

    // The bounds apply to the upright image: stored 40 x 20 and turned, it is 20 x 40.
    void orientationBeforeTheBounds() {
        // The upright ratios are 20 / 10 = 2 and 40 / 10 = 4; the smaller one halves the image to
        // 10 x 20.
        const QByteArray source = withExifOrientation(encode(halves(40, 20), "JPEG"), 6);
        const std::optional<QByteArray> jpeg = compressJpegInBackground(source, 10, 10, 90);
        QVERIFY(jpeg);
        const QImage upright = decode(*jpeg);
        QCOMPARE(upright.size(), QSize(10, 20));
        // The seam between red and blue is at row 10, so rows 2 and 17 are well inside their
        // halves.
        QVERIFY(isRed(upright.pixel(5, 2)));
        QVERIFY(isBlue(upright.pixel(5, 17)));
    }

    // However the jobs decode and scale, the result is as close to a full-size decode scaled
    // smoothly to the target as re-encoding that ideal image itself is (within 1 dB).
    void qualityMatchesAFullSizeScale_data() {
        // The value 0 picks both the square crop for the ideal image and the avatar function in
        // the test below.
        QTest::addColumn<int>("bound");  // 0: the avatar
        QTest::addColumn<int>("quality");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("photo, r = 1.46 (as 4000 x 3000 to 2048)") << 820 << 80 << QSize(1093, 820);
        QTest::newRow("thumbnail, r = 3") << 400 << 70 << QSize(533, 400);
        QTest::newRow("avatar from 1600 x 1200") << 0 << kAvatarQuality << QSize(1024, 1024);
    }

    void qualityMatchesAFullSizeScale() {
        QFETCH(int, bound);
        QFETCH(int, quality);
        QFETCH(QSize, expected);
        const QByteArray source = encode(photoLike(1600, 1200), "JPEG", {});
        const QImage full = decode(source);
        QCOMPARE(full.size(), QSize(1600, 1200));
        // The avatar is cut from the middle: (1600 - 1200) / 2 = 200 columns are left out on each
        // side. The ideal image needs the same crop, or the two could not be compared pixel by
        // pixel.
        const QImage framed = bound ? full : full.copy(200, 0, 1200, 1200);
        const QImage ideal =
            framed.scaled(expected, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

        const std::optional<QByteArray> jpeg =
            bound ? compressJpegInBackground(source, bound, bound, quality)
                  : avatarJpegInBackground(source);
        QVERIFY(jpeg);
        const QImage result = decode(*jpeg);
        QCOMPARE(result.size(), expected);
        // Encoding the ideal image at the same quality shows how much JPEG alone loses, so the
        // limit adapts to the picture and the quality setting. One dB below it allows about 1.26
        // times the mean square error.
        const double floor = psnr(decode(encodeJpegWithoutExif(ideal, quality)), ideal);
        const double got = psnr(result, ideal);
        QVERIFY2(got >= floor - 1.0,
                 qPrintable(QStringLiteral("%1 dB, re-encoding the ideal gives %2 dB")
                                .arg(got, 0, 'f', 2)
                                .arg(floor, 0, 'f', 2)));
    }

    void notAnImageGivesNothing() {
        DesktopImageCompressor compressor;
        // Neither unreadable nor empty bytes throw: the caller gets an empty optional and has to
        // check it.
        QVERIFY(
            !await(compressor.compressBytes(QByteArray("definitely not pixels"), 100, 100, 80)));
        QVERIFY(!await(compressor.compressBytes(QByteArray(), 100, 100, 80)));
    }

    void compressFileReadsTheFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("photo.png"));
        writeFileAtomically(path, encode(halves(300, 200), "PNG"));
        DesktopImageCompressor compressor;
        // The ratios are 300 / 100 = 3 and 200 / 100 = 2, so the image is halved to 150 x 100.
        const std::optional<QByteArray> jpeg = await(compressor.compressFile(path, 100, 100, 80));
        QVERIFY(jpeg);
        QCOMPARE(decode(*jpeg).size(), QSize(150, 100));
        // A file that cannot be read throws, which sets it apart from a readable file that is not
        // an image.
        QVERIFY_THROWS_EXCEPTION(FileAccessError,
                                 await(compressor.compressFile(
                                     dir.filePath(QStringLiteral("missing.png")), 100, 100, 80)));
    }

    // The side is the shorter side of the source, but at most 1024, and small photos are not
    // enlarged: 300 x 200 gives 200, and 1025 x 1400 goes from 1025 down to 1024.
    void avatarSquare_data() {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<int>("side");
        QTest::newRow("landscape, not scaled") << QSize(300, 200) << 200;
        QTest::newRow("3000 x 2000 to 1024") << QSize(3000, 2000) << 1024;
        QTest::newRow("over 1024 is scaled") << QSize(1025, 1400) << 1024;
        QTest::newRow("1024 is kept") << QSize(1024, 1024) << 1024;
    }

    void avatarSquare() {
        QFETCH(QSize, source);
        QFETCH(int, side);
        const std::optional<QByteArray> jpeg =
            avatarJpegInBackground(encode(halves(source.width(), source.height()), "PNG"));
        QVERIFY(jpeg);
        QCOMPARE(decode(*jpeg).size(), QSize(side, side));
        QVERIFY(!markersBeforeScan(*jpeg).contains(0xE1));
    }

    // Both formats are tried because a JPEG can be scaled while it is decoded, and the crop must
    // land in the same place either way.
    void avatarTakesTheCentre_data() {
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("PNG") << QByteArray("PNG");
        QTest::newRow("JPEG") << QByteArray("JPEG");
    }

    void avatarTakesTheCentre() {
        QFETCH(QByteArray, format);
        // 600 x 900: rows 0-149 red, 150-749 green, 750-899 blue; the square starts at row 150.
        QImage image(600, 900, QImage::Format_RGB32);
        QPainter painter(&image);
        painter.fillRect(0, 0, 600, 150, Qt::red);
        painter.fillRect(0, 150, 600, 600, Qt::green);
        painter.fillRect(0, 750, 600, 150, Qt::blue);
        // Ends painting before the image is read for encoding.
        painter.end();
        const QImage avatar = decode(*avatarJpegInBackground(encode(image, format.constData())));
        QCOMPARE(avatar.size(), QSize(600, 600));
        // The points near the corners are source rows 152 and 747, so a square that starts three
        // rows too high shows red at the first and one three rows too low shows blue at the
        // second. Two pixels of margin leave room for colours that blend at the edge.
        for (const QPoint p : {QPoint(2, 2), QPoint(597, 597), QPoint(300, 300)}) {
            QVERIFY2(qGreen(avatar.pixel(p)) > 200 && qRed(avatar.pixel(p)) < 60, "not green");
        }
    }

    void avatarPicker() {
        QTemporaryDir dir;
        const QString photo = dir.filePath(QStringLiteral("me.png"));
        const QString text = dir.filePath(QStringLiteral("me.txt"));
        writeFileAtomically(photo, encode(halves(300, 200), "PNG"));
        writeFileAtomically(text, "not an image");
        // The fake starts without any image path, which the picker takes as a cancelled dialog and
        // answers with nothing.
        test::FakeFileDialogs dialogs;
        DesktopAvatarPicker picker(dialogs);

        QVERIFY(!await(picker.pick(QStringLiteral("Crop photo"))));  // cancelled

        // Just the first path counts: the text file behind it would make the pick throw. The 300 x
        // 200 photo becomes a 200 x 200 square.
        dialogs.imagePaths = {photo, text};
        const std::optional<PreparedImage> avatar =
            await(picker.pick(QStringLiteral("Crop photo")));
        QVERIFY(avatar);
        QCOMPARE(avatar->width, 200);
        QCOMPARE(avatar->height, 200);
        QCOMPARE(decode(avatar->bytes).size(), QSize(200, 200));

        // An unreadable choice throws instead of giving nothing, so the caller can tell it from a
        // cancelled dialog.
        dialogs.imagePaths = {text};
        QVERIFY_THROWS_EXCEPTION(core::ImageUnreadable,
                                 await(picker.pick(QStringLiteral("Crop photo"))));
    }
};

// Painting on a QImage needs no GUI application as long as no text is drawn, so the test runs
// without a display.
QTEST_GUILESS_MAIN(TestImageCompressor)
#include "tst_image_compressor.moc"
