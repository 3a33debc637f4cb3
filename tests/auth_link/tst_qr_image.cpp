/*
 * Checks QR encoding and drawing by two routes. One draws texts to an image and has the ZXing
 * library read them back, which must give the same text and error correction level. The other
 * compares a drawn image pixel by pixel with the module matrix it came from. A last table feeds
 * texts and sizes that must be refused and checks the kind of error thrown. The tests share a
 * sample link code and no other state.
 */
#include "features/auth/link/link_qr.h"
#include "features/auth/link/qr_image.h"

#include <QtTest/QtTest>

// The UTF-8 forms of text() and ecLevel().
#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

using namespace orbelin::auth;

namespace {

struct Decoded {
    bool valid = false;
    QString text;
    QString ecLevel;
};

Decoded decode(const QImage& image) {
    // The view only borrows the pixels, so gray must live until ReadBarcode returns. Rows of a
    // QImage are padded to 4 bytes, hence the explicit row length below: 99 pixels take 100 bytes.
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(),
                                ZXing::ImageFormat::Lum, static_cast<int>(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    return {result.isValid(), QString::fromStdString(result.text()),
            QString::fromStdString(result.ecLevel())};
}

const QString kCode = QStringLiteral(
    "3f2b8c1e-9a4d-4e6f-8b2a-1c3d5e7f9a0b.Zm9yLXRoZS1saW5rLWNvZGUtdGVzdHM_-Zm9yLXRoZS1saW5r");

}  // namespace

class TestQrImage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decodesBack_data();
    void decodesBack();
    void layout();
    void errors_data();
    void errors();
};

void TestQrImage::decodesBack_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("moduleSize");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("ecLevel");

    const QString payload = linkQrPayload(kCode);
    QTest::newRow("link payload") << payload << 4 << int(QrErrorCorrection::low)
                                  << QStringLiteral("L");
    QTest::newRow("one pixel per module")
        << payload << 1 << int(QrErrorCorrection::low) << QStringLiteral("L");
    // left(37) keeps the UUID and its dot; 128 characters and two = make the longest secret that
    // parseLinkQr accepts.
    QTest::newRow("longest code") << linkQrPayload(kCode.left(37) + QString(128, u'x') +
                                                   QStringLiteral("=="))
                                  << 3 << int(QrErrorCorrection::low) << QStringLiteral("L");
    QTest::newRow("non-ASCII, high") << QStringLiteral("Утсаараа нэвтрэх QR код") << 3
                                     << int(QrErrorCorrection::high) << QStringLiteral("H");
    QTest::newRow("medium") << payload << 2 << int(QrErrorCorrection::medium)
                            << QStringLiteral("M");
}

void TestQrImage::decodesBack() {
    QFETCH(QString, text);
    QFETCH(int, moduleSize);
    QFETCH(int, level);
    QFETCH(QString, ecLevel);

    const QImage image = qrImage(text, moduleSize, static_cast<QrErrorCorrection>(level));
    const Decoded decoded = decode(image);
    QVERIFY(decoded.valid);
    QCOMPARE(decoded.text, text);
    QCOMPARE(decoded.ecLevel, ecLevel);
}

void TestQrImage::layout() {
    const QrMatrix matrix = encodeQr(linkQrPayload(kCode));
    const int moduleSize = 3;
    const QImage image = renderQr(matrix, moduleSize);
    // The default quiet zone is four modules on each side. A matrix of 25 modules, for example,
    // gives (25 + 8) * 3 = 99 pixels.
    const int side = (matrix.size() + 8) * moduleSize;
    QCOMPARE(image.size(), QSize(side, side));

    // Only pure black and white, the quiet zone white, every module a solid square.
    const QRgb black = qRgb(0, 0, 0);
    const QRgb white = qRgb(255, 255, 255);
    const int quiet = 4 * moduleSize;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const QRgb pixel = image.pixel(x, y) | 0xff000000u;
            // Tested first so that isDark is never asked for a module outside the matrix. Integer
            // division then maps pixels 12 to 14 to module 0 and pixel 15 to module 1.
            const bool inSymbol = x >= quiet && y >= quiet && x < side - quiet && y < side - quiet;
            const bool dark =
                inSymbol && matrix.isDark((x - quiet) / moduleSize, (y - quiet) / moduleSize);
            if (pixel != (dark ? black : white)) {
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
            }
        }
    }
    // The corners of the three finder patterns.
    QVERIFY(matrix.isDark(0, 0));
    QVERIFY(matrix.isDark(matrix.size() - 1, 0));
    QVERIFY(matrix.isDark(0, matrix.size() - 1));

    QCOMPARE(renderQr(matrix, 2, 0).width(), matrix.size() * 2);
}

void TestQrImage::errors_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("moduleSize");
    QTest::addColumn<int>("quietZone");
    QTest::addColumn<int>("kind");

    QTest::newRow("empty text") << QString() << 4 << 4 << int(QrErrorKind::invalidInput);
    // The largest QR symbol holds 2953 bytes at the lowest correction level, and lower-case
    // letters need byte mode.
    QTest::newRow("too long") << QString(4000, u'a') << 4 << 4 << int(QrErrorKind::tooLarge);
    QTest::newRow("zero module size") << kCode << 0 << 4 << int(QrErrorKind::invalidSize);
    QTest::newRow("negative quiet zone") << kCode << 4 << -1 << int(QrErrorKind::invalidSize);
    QTest::newRow("huge image") << kCode << 100000 << 4 << int(QrErrorKind::invalidSize);
}

void TestQrImage::errors() {
    QFETCH(QString, text);
    QFETCH(int, moduleSize);
    QFETCH(int, quietZone);
    QFETCH(int, kind);

    try {
        // Either call may throw; coming back from both is the failure.
        renderQr(encodeQr(text), moduleSize, quietZone);
        QFAIL("no error");
    } catch (const QrCodeError& error) {
        QCOMPARE(int(error.kind()), kind);
        // An error message must not repeat the text, which may be a sign-in code. Every string
        // contains the empty one, so the row without text is let through.
        QVERIFY(!error.message().contains(text.left(8)) || text.isEmpty());
    }
}

QTEST_APPLESS_MAIN(TestQrImage)
#include "tst_qr_image.moc"
