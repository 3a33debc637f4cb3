// Random texts, the Apple name reader and the result pages.
#include "features/auth/oauth/apple_user_name.h"
#include "features/auth/oauth/oauth_random.h"
#include "features/auth/oauth/result_pages.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtTest/QtTest>

using namespace orbelin;

// Covers the pure text helpers of the sign-ins: no server, browser or clock is needed, so each
// check is a plain call with a known answer.
class TestOAuthTexts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs the function without the _data suffix once per row. Base64 carries 6 bits per
    // character and no padding is kept, so the length is the bits divided by 6, rounded up: 32
    // bytes are 256 bits and give 43, 64 give 86, and 5 give 7.
    void randomTextsAreUnpaddedBase64Url_data() {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("length");
        QTest::newRow("state, nonce") << 32 << 43;
        QTest::newRow("code verifier") << 64 << 86;
        QTest::newRow("odd size") << 5 << 7;
    }
    void randomTextsAreUnpaddedBase64Url() {
        QFETCH(int, bytes);
        QFETCH(int, length);
        // Only the URL-safe alphabet passes: "+", "/" and the padding "=" do not. The pattern
        // would accept an empty text, but the length check before it rules that out.
        static const QRegularExpression alphabet(QStringLiteral("^[A-Za-z0-9_-]*$"));
        QSet<QString> seen;
        for (int i = 0; i < 20; ++i) {
            const QString text = auth::randomUrlSafeBytes(bytes);
            QCOMPARE(text.size(), length);
            QVERIFY2(alphabet.match(text).hasMatch(), qPrintable(text));
            // Decoding must give back the full number of bytes, which shows that the text carries
            // all the randomness asked for.
            QVERIFY(QByteArray::fromBase64(text.toLatin1(), QByteArray::Base64UrlEncoding).size() ==
                    bytes);
            seen.insert(text);
        }
        // All 20 texts must differ. Even the 5-byte row has 2^40 possible values for 190 pairs, so
        // a chance repeat is out of the question in practice.
        QCOMPARE(seen.size(), 20);
    }

    // The challenge is Base64url of the raw 32-byte digest, not of its hex form, which is why the
    // expected text has 43 characters.
    void pkceChallengeOfTheKnownVerifier() {
        // The S256 example pair of the PKCE standard.
        const QByteArray verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
        QCOMPARE(auth::base64UrlNoPadding(
                     QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)),
                 QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
        // These two bytes reach both characters that differ from plain Base64. Their bits split
        // into 111110, 111111 and 1111 filled up with 00, that is 62, 63 and 60: "-", "_" and "8".
        // The explicit length makes the array exactly two bytes.
        QCOMPARE(auth::base64UrlNoPadding(QByteArray("\xfb\xff", 2)), QStringLiteral("-_8"));
    }

    // The comparison is by text, so uppercase digits would fail even though they stand for the
    // same hash.
    void hashedNonceIsLowercaseHex() {
        QCOMPARE(
            auth::sha256Hex(QStringLiteral("abc")),
            QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    }

    // A row with absent set expects no name at all; its name column is then not compared.
    void appleUserName_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("absent");
        QTest::addColumn<QString>("name");
        const auto s = [](const char* text) {
            return QString::fromUtf8(text);
        };
        QTest::newRow("both names")
            << s(R"({"name":{"firstName":"Bat","lastName":"Dorj"}})") << false << s("Bat Dorj");
        // Parts are trimmed first and empty ones dropped, so no trailing blank is left where the
        // last name would be. Other keys, such as the e-mail, are ignored.
        QTest::newRow("blanks around, empty last")
            << s(R"({"name":{"firstName":"  Saraa ","lastName":""},"email":"s@x.mn"})") << false
            << s("Saraa");
        QTest::newRow("last only") << s(R"({"name":{"lastName":" Dorj"}})") << false << s("Dorj");
        // A number in place of a name drops that part only; the other part is still used.
        QTest::newRow("non-text parts dropped")
            << s(R"({"name":{"firstName":7,"lastName":"Dorj"}})") << false << s("Dorj");
        // Nothing is left after trimming, so the result is absent and not an empty text. Callers
        // need no separate check for an empty name.
        QTest::newRow("only blanks")
            << s(R"({"name":{"firstName":"  ","lastName":" "}})") << true << s("");
        // From here to the "empty" row the input has the wrong shape or isn't JSON. Each case must
        // end as an absent name, without an error, so that a bad name can't spoil a sign-in.
        QTest::newRow("name not an object") << s(R"({"name":"Bat"})") << true << s("");
        QTest::newRow("no name") << s(R"({"email":"a@b.c"})") << true << s("");
        QTest::newRow("array") << s(R"([1,2])") << true << s("");
        QTest::newRow("not JSON") << s("{name:") << true << s("");
        QTest::newRow("empty") << s("") << true << s("");
        QTest::newRow("unicode") << s(R"({"name":{"firstName":"Болд","lastName":"Бат"}})") << false
                                 << s("Болд Бат");
    }
    void appleUserName() {
        QFETCH(QString, user);
        QFETCH(bool, absent);
        QFETCH(QString, name);
        const auto parsed = auth::parseAppleUserName(user);
        QCOMPARE(!parsed.has_value(), absent);
        // The guard keeps absent rows from dereferencing an empty optional.
        if (parsed) {
            QCOMPARE(*parsed, name);
        }
    }

    // A missing parameter is different from the empty text in the table above, and both mean no
    // name.
    void appleUserNameAbsentParameter() {
        QVERIFY(!auth::parseAppleUserName(std::nullopt).has_value());
    }

    // Each page carries a Mongolian heading and an English paragraph, so one page serves both
    // languages.
    void resultPages_data() {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("paragraph");
        QTest::newRow("success") << auth::signInSuccessPage()
                                 << QStringLiteral("Нэвтэрлээ. Orbelin руу буцна уу.")
                                 << QStringLiteral("Signed in. Return to Orbelin.");
        QTest::newRow("cancelled") << auth::signInCancelledPage() << QStringLiteral("Нэвтэрсэнгүй.")
                                   << QStringLiteral("Sign-in was cancelled.");
    }
    void resultPages() {
        QFETCH(QByteArray, page);
        QFETCH(QString, heading);
        QFETCH(QString, paragraph);
        // The page is bytes for the loopback answer and must be UTF-8. The charset tag checked
        // below tells the browser so; without it the Cyrillic heading could be shown garbled.
        const QString text = QString::fromUtf8(page);
        QVERIFY(text.startsWith(QStringLiteral("<!DOCTYPE html>")));
        QVERIFY(text.contains(QStringLiteral("<meta charset=\"utf-8\">")));
        QVERIFY(text.contains(QStringLiteral("<title>Orbelin</title>")));
        QVERIFY(text.contains(QStringLiteral("<h2>") + heading + QStringLiteral("</h2>")));
        QVERIFY(text.contains(QStringLiteral("<p>") + paragraph + QStringLiteral("</p>")));
        // The style checks match exact text, so even an added blank after a colon in the page
        // fails them.
        QVERIFY(text.contains(QStringLiteral("font-family:sans-serif")));
        QVERIFY(text.contains(QStringLiteral("text-align:center")));
        QVERIFY(text.contains(QStringLiteral("margin-top:20vh")));
    }
};

// The helpers need no windows, so the runner without a GUI is enough.
QTEST_GUILESS_MAIN(TestOAuthTexts)
#include "tst_oauth_texts.moc"
