/*
 * Checks the two functions that turn a link code into the https URL shown as a QR code and read it
 * back. The parser is fed a table of scanned texts, each with the configured host and the code it
 * should return, where an empty code means rejection. Many rows differ from the valid URL in one
 * detail, so a failing row points to the rule that broke. A second table builds payloads, compares
 * them with the exact URL and sends them through the parser, with the right host and with a
 * foreign one.
 */
#include "features/auth/link/link_qr.h"

#include <QtTest/QtTest>

using orbelin::auth::linkQrPayload;
using orbelin::auth::parseLinkQr;

namespace {

const QString kHost = QStringLiteral("orbelin.example");
const QString kUuid = QStringLiteral("3f2b8c1e-9a4d-4e6f-8b2a-1c3d5e7f9a0b");
// Ends in _ and -, the two characters that URL-safe base64 uses in place of / and +, so the
// accepting rows cover them.
const QString kSecret = QStringLiteral("Zm8zEQKmJI4tzR2vPZWfFIVneYUsqLQ_-");
// Built from the two constants above; globals in one file are initialised top to bottom, so it
// must stay below them.
const QString kCode = kUuid + u'.' + kSecret;

// Takes only what follows the #, so the fragment rows can vary the code and keep scheme, host and
// path valid.
QString url(const QString& fragment) {
    return QStringLiteral("https://orbelin.example/link#") + fragment;
}

}  // namespace

class TestLinkQr : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void payloadRoundTrip_data();
    void payloadRoundTrip();
};

void TestLinkQr::parse_data() {
    QTest::addColumn<QString>("scanned");
    QTest::addColumn<QString>("webHost");
    QTest::addColumn<QString>("expected");  // empty: not a link code

    const QString none;
    QTest::newRow("valid") << url(kCode) << kHost << kCode;
    // 443 is the https default, so naming it, or leaving the port empty as in the next row, gives
    // the same origin.
    QTest::newRow("explicit 443") << QStringLiteral("https://orbelin.example:443/link#") + kCode
                                  << kHost << kCode;
    QTest::newRow("empty port") << QStringLiteral("https://orbelin.example:/link#") + kCode << kHost
                                << kCode;
    QTest::newRow("blanks trimmed")
        << QStringLiteral(" \t") + url(kCode) + QStringLiteral("\n ") << kHost << kCode;
    // The code comes back in the case it was scanned in, not folded to lower case.
    QTest::newRow("upper-case hex")
        << url(kUuid.toUpper() + u'.' + kSecret) << kHost << kUuid.toUpper() + u'.' + kSecret;
    QTest::newRow("two padding") << url(kCode + QStringLiteral("==")) << kHost
                                 << kCode + QStringLiteral("==");
    // 16 and 128 characters are the shortest and longest accepted secrets; the rows with 15 and
    // 129 further down sit just outside.
    QTest::newRow("16 base64") << url(kUuid + u'.' + QString(16, u'a')) << kHost
                               << kUuid + u'.' + QString(16, u'a');
    QTest::newRow("128 base64") << url(kUuid + u'.' + QString(128, u'a')) << kHost
                                << kUuid + u'.' + QString(128, u'a');
    // Scheme and host are case-insensitive in a URI; path and code are not.
    QTest::newRow("upper-case scheme and host")
        << QStringLiteral("HTTPS://ORBELIN.Example/link#") + kCode << kHost << kCode;
    QTest::newRow("upper-case configured host") << url(kCode) << kHost.toUpper() << kCode;
    QTest::newRow("upper-case path")
        << QStringLiteral("https://orbelin.example/LINK#") + kCode << kHost << none;
    QTest::newRow("other host setting")
        << QStringLiteral("https://web.test/link#") + kCode << QStringLiteral("web.test") << kCode;
    // The port is part of the configured host. Without one in the URL the port is 443, which is
    // not 8443, so the next row is refused.
    QTest::newRow("configured port") << QStringLiteral("https://localhost:8443/link#") + kCode
                                     << QStringLiteral("localhost:8443") << kCode;
    QTest::newRow("configured port missing") << QStringLiteral("https://localhost/link#") + kCode
                                             << QStringLiteral("localhost:8443") << none;

    QTest::newRow("http") << QStringLiteral("http://orbelin.example/link#") + kCode << kHost
                          << none;
    QTest::newRow("no scheme") << QStringLiteral("orbelin.example/link#") + kCode << kHost << none;
    // Without // the host name is only part of a path, and the URL has no host to compare.
    QTest::newRow("no authority") << QStringLiteral("https:orbelin.example/link#") + kCode << kHost
                                  << none;
    QTest::newRow("wrong host") << QStringLiteral("https://evil.example/link#") + kCode << kHost
                                << none;
    QTest::newRow("subdomain") << QStringLiteral("https://www.orbelin.example/link#") + kCode
                               << kHost << none;
    QTest::newRow("suffix host") << QStringLiteral("https://orbelin.example.evil/link#") + kCode
                                 << kHost << none;
    QTest::newRow("other port") << QStringLiteral("https://orbelin.example:8443/link#") + kCode
                                << kHost << none;
    QTest::newRow("extra path") << QStringLiteral("https://orbelin.example/link/x#") + kCode
                                << kHost << none;
    QTest::newRow("trailing slash")
        << QStringLiteral("https://orbelin.example/link/#") + kCode << kHost << none;
    // Resolving the dots would give /link; the path has to match as written, so it is refused.
    QTest::newRow("dot segment") << QStringLiteral("https://orbelin.example/a/../link#") + kCode
                                 << kHost << none;
    QTest::newRow("query") << QStringLiteral("https://orbelin.example/link?a=1#") + kCode << kHost
                           << none;
    // A bare ? already counts as a query, just as a bare @ below counts as user info.
    QTest::newRow("empty query") << QStringLiteral("https://orbelin.example/link?#") + kCode
                                 << kHost << none;
    QTest::newRow("user info") << QStringLiteral("https://user@orbelin.example/link#") + kCode
                               << kHost << none;
    QTest::newRow("empty user info")
        << QStringLiteral("https://@orbelin.example/link#") + kCode << kHost << none;
    // The host is what follows the @, here evil.example; the familiar name is only user info.
    QTest::newRow("host as user info")
        << QStringLiteral("https://orbelin.example@evil.example/link#") + kCode << kHost << none;
    QTest::newRow("user info with password")
        << QStringLiteral("https://a:b@orbelin.example/link#") + kCode << kHost << none;
    QTest::newRow("not a URI") << QStringLiteral("https://orbelin.example:99999/link#") + kCode
                               << kHost << none;
    QTest::newRow("empty") << QString() << kHost << none;
    QTest::newRow("blank") << QStringLiteral("   ") << kHost << none;

    QTest::newRow("no fragment") << QStringLiteral("https://orbelin.example/link") << kHost << none;
    QTest::newRow("empty fragment") << url(QString()) << kHost << none;
    QTest::newRow("35 before dot") << url(kUuid.left(35) + u'.' + kSecret) << kHost << none;
    QTest::newRow("37 before dot") << url(kUuid + u'a' + u'.' + kSecret) << kHost << none;
    // Still 36 characters, so the length is right and only the final g is wrong.
    QTest::newRow("non-hex") << url(QStringLiteral("3f2b8c1e-9a4d-4e6f-8b2a-1c3d5e7f9a0g.") +
                                    kSecret)
                             << kHost << none;
    QTest::newRow("15 base64") << url(kUuid + u'.' + QString(15, u'a')) << kHost << none;
    QTest::newRow("129 base64") << url(kUuid + u'.' + QString(129, u'a')) << kHost << none;
    QTest::newRow("three padding") << url(kCode + QStringLiteral("===")) << kHost << none;
    // 17 letters clear the minimum of 16, which leaves the = in the middle as the reason to
    // refuse.
    QTest::newRow("padding inside")
        << url(kUuid + QStringLiteral(".abcdefgh=ijklmnopq")) << kHost << none;
    QTest::newRow("standard base64 plus") << url(kCode + u'+') << kHost << none;
    QTest::newRow("standard base64 slash") << url(kCode + u'/') << kHost << none;
    QTest::newRow("no dot") << url(kUuid + kSecret) << kHost << none;
    QTest::newRow("two dots") << url(kCode + u'.' + kSecret) << kHost << none;
    // Fails whether or not the escape is decoded: neither % nor a blank belongs to the alphabet.
    QTest::newRow("escaped space") << url(kCode + QStringLiteral("%20")) << kHost << none;
    QTest::newRow("second hash") << url(kCode + u'#') << kHost << none;
    QTest::newRow("inner space") << url(kUuid + QStringLiteral(". ") + kSecret) << kHost << none;
    // The x after the newline keeps trimming from removing it.
    QTest::newRow("inner newline") << url(kCode + QStringLiteral("\nx")) << kHost << none;
    QTest::newRow("non-ASCII") << url(kCode + QStringLiteral("\u00e9")) << kHost << none;
}

void TestLinkQr::parse() {
    QFETCH(QString, scanned);
    QFETCH(QString, webHost);
    QFETCH(QString, expected);

    const std::optional<QString> code = parseLinkQr(scanned, webHost);
    if (expected.isEmpty()) {
        QVERIFY2(!code.has_value(), qPrintable(code.value_or(QString())));
    } else {
        QVERIFY(code.has_value());
        QCOMPARE(*code, expected);
    }
}

void TestLinkQr::payloadRoundTrip_data() {
    QTest::addColumn<QString>("webHost");
    QTest::addColumn<QString>("code");

    QTest::newRow("default host") << orbelin::auth::configuredWebHost() << kCode;
    QTest::newRow("padded") << kHost << kCode + QStringLiteral("=");
    // A port in the host must survive into the URL and match again on parsing.
    QTest::newRow("host with port") << QStringLiteral("127.0.0.1:8443") << kCode;
}

void TestLinkQr::payloadRoundTrip() {
    QFETCH(QString, webHost);
    QFETCH(QString, code);

    const QString payload = linkQrPayload(code, webHost);
    QCOMPARE(payload, QStringLiteral("https://") + webHost + QStringLiteral("/link#") + code);
    QCOMPARE(parseLinkQr(payload, webHost), std::optional<QString>(code));
    QVERIFY(!parseLinkQr(payload, QStringLiteral("other.example")).has_value());
}

// No application object is created, so these tests can't rely on an event loop.
QTEST_APPLESS_MAIN(TestLinkQr)
#include "tst_link_qr.moc"
