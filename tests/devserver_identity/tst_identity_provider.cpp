// The dev server as identity provider, driven by the app's own IdentityToolkitClient over
// real TLS: e-mail accounts, verification, refresh, and Google and Apple id tokens.
#include "core/api/api_client_options.h"
#include "core/base/clock.h"
#include "features/auth/identity/firebase_rest_exception.h"
#include "features/auth/identity/identity_toolkit_client.h"
#include "support/async_test.h"
#include "support/dev_server_fixture.h"
#include "support/web_client.h"

#include <QtTest/QtTest>

#include <functional>
#include <map>

using namespace orbelin;
using devserver::DevServerOptions;

namespace {

// Awaits the client's calls one after another against a server in the same process and compares
// tokens, account data and error codes. Each test builds its own Harness and prepares accounts
// either on the server object or through the client. Google and Apple id tokens are obtained by
// walking the provider's authorize page with a plain web client, and are then given to the
// identity client. Where a test needs a particular Google or Apple account, it sets it before that
// page is fetched. Expected failures go through providerCode(), which turns the exception into a
// code to compare.
const QString kPassword = QStringLiteral("secret1");

// Both hosts are the one dev server, which answers account calls and token refreshes alike. The
// key is a parameter because one test needs a client with a wrong one.
auth::IdentityToolkitConfig configFor(const QUrl& base, const QString& key) {
    auth::IdentityToolkitConfig config;
    config.accountsHost = base.toString();
    config.secureTokenHost = base.toString();
    config.webApiKey = key;
    // The client checks the server's TLS certificate against these, so the fixture's own CA has to
    // be among them.
    config.caCertificates = core::readCaCertificates(test::DevServerFixture::caCertificatePath());
    return config;
}

// The order of the members matters: client is initialised from dev.baseUrl() and clock, so both
// must stand above it. Destruction runs the other way, so the client goes before the server it
// talks to.
struct Harness {
    test::DevServerFixture dev;
    test::WebClient web;
    core::VirtualClock clock;
    auth::IdentityToolkitClient client{configFor(dev.baseUrl(), DevServerOptions{}.identityApiKey),
                                       clock};

    QUrl at(const QString& path) const { return dev.baseUrl().resolved(QUrl(path)); }

    // Through the Google page and the code exchange, as the desktop flow does.
    QString googleIdToken() {
        // The PKCE verifier. The page sees only its S256 hash and /token gets the verifier itself,
        // which must hash to the same value. 64 characters lie within the 43 to 128 that PKCE
        // allows.
        const QString verifier = QString(64, QLatin1Char('k'));
        // Nothing needs to listen here, as the code is read from the redirect's query. Both
        // requests use this one value, since OAuth ties a code to its redirect address.
        const QString redirect = QStringLiteral("http://127.0.0.1:50000/");
        QUrl authorize = at(QStringLiteral("/o/oauth2/v2/auth"));
        // formBody() yields percent-encoded name=value pairs, which serve as a query here and as a
        // POST body further down.
        authorize.setQuery(QString::fromLatin1(
            test::formBody({{QStringLiteral("client_id"), DevServerOptions{}.googleClientId},
                            {QStringLiteral("redirect_uri"), redirect},
                            {QStringLiteral("response_type"), QStringLiteral("code")},
                            {QStringLiteral("code_challenge"), test::s256(verifier)},
                            {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
                            {QStringLiteral("state"), QStringLiteral("s")}})));
        // Fully decoded, because formBody() encodes the code again for the token request; taken as
        // it stands in the URL, it could be escaped twice.
        const QString code = web.get(authorize).locationQuery().queryItemValue(
            QStringLiteral("code"), QUrl::FullyDecoded);
        const auto token =
            web.post(at(QStringLiteral("/token")),
                     test::formBody(
                         {{QStringLiteral("code"), code},
                          {QStringLiteral("client_id"), DevServerOptions{}.googleClientId},
                          {QStringLiteral("client_secret"), DevServerOptions{}.googleClientSecret},
                          {QStringLiteral("redirect_uri"), redirect},
                          {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                          {QStringLiteral("code_verifier"), verifier}}),
                     "application/x-www-form-urlencoded");
        // at() throws if the exchange was refused, so a missing token stops the test here.
        return QString::fromStdString(token.json().at("id_token").get<std::string>());
    }

    // The id token the Apple page posts, bound to SHA-256 hex of the raw nonce.
    QString appleIdToken(const QString& rawNonce) {
        QUrl authorize = at(QStringLiteral("/auth/authorize"));
        authorize.setQuery(QString::fromLatin1(
            test::formBody({{QStringLiteral("client_id"), DevServerOptions{}.appleServiceId},
                            {QStringLiteral("redirect_uri"),
                             at(QStringLiteral("/auth/apple/callback")).toString()},
                            {QStringLiteral("response_type"), QStringLiteral("code id_token")},
                            {QStringLiteral("response_mode"), QStringLiteral("form_post")},
                            {QStringLiteral("scope"), QStringLiteral("name email")},
                            {QStringLiteral("state"), QStringLiteral("50001.s")},
                            {QStringLiteral("nonce"), test::sha256Hex(rawNonce)}})));
        // With form_post the answer is a page with a form in it and not a redirect, so the token
        // is read from the form's field and the callback address is never called.
        return test::parseForm(web.get(authorize).body).field(QStringLiteral("id_token"));
    }
};

// Runs the call and returns the code of the FirebaseRestException it throws. A call that succeeds
// gives "<no failure>", which matches no expected code, so the comparison fails with a readable
// text. Other exceptions are not caught and end the test.
QString providerCode(const std::function<void()>& call) {
    try {
        call();
    } catch (const auth::FirebaseRestException& error) {
        return error.code();
    }
    return QStringLiteral("<no failure>");
}

}  // namespace

// Has no members: server, client and clock live in the Harness of each test, so no account or
// recorded code is left for the next one.
class TestIdentityProvider : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void emailAccountFromSignUpToRefresh() {
        Harness h;
        const QString email = QStringLiteral("ann@example.test");
        const auto signedUp =
            test::await(h.client.signUp(QStringLiteral("Ann@Example.test"), kPassword));
        QCOMPARE(signedUp.email, email);
        QVERIFY(!signedUp.emailVerified);

        test::await(h.client.sendVerificationEmail(signedUp.idToken));
        const auto sent = h.dev.server().identity().sentOobCodes();
        // Exactly one, the code just asked for: the sign-up before it must not have recorded one
        // of its own.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().requestType, QStringLiteral("VERIFY_EMAIL"));
        QCOMPARE(sent.first().email, email);

        auto info = test::await(h.client.lookup(signedUp.idToken));
        // Asking for the mail proves nothing yet, so the address is still unverified.
        QVERIFY(!info.emailVerified);
        QCOMPARE(info.providerIds, QStringList{QStringLiteral("password")});

        // Marks the address directly on the server object; the recorded code is not used.
        h.dev.server().identity().setEmailVerified(email, true);
        const auto signedIn = test::await(h.client.signInWithPassword(email, kPassword));
        QVERIFY(signedIn.idToken != signedUp.idToken);
        QVERIFY(test::await(h.client.lookup(signedIn.idToken)).emailVerified);

        const auto refreshed = test::await(h.client.refreshIdToken(signedIn.refreshToken));
        // A refresh must give a new id token, and the lookup below shows that it still stands for
        // the verified account.
        QVERIFY(refreshed.idToken != signedIn.idToken);
        QVERIFY(test::await(h.client.lookup(refreshed.idToken)).emailVerified);
        // Refreshes once more with the refresh token the last refresh returned, so the chain can
        // go on.
        QVERIFY(!test::await(h.client.refreshIdToken(refreshed.refreshToken)).idToken.isEmpty());
    }

    void passwordResetIsRecorded() {
        Harness h;
        h.dev.server().identity().createUser(QStringLiteral("bo@example.test"), kPassword, true);
        test::await(h.client.sendPasswordResetEmail(QStringLiteral("bo@example.test")));
        // first() is the reset, because a user created on the server object leaves no code in the
        // list.
        QCOMPARE(h.dev.server().identity().sentOobCodes().first().requestType,
                 QStringLiteral("PASSWORD_RESET"));
    }

    // The "call" column is a key into the map in providerErrors(). A new row needs an entry there
    // too, or calls.at() throws.
    void providerErrors_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("code");
        QTest::newRow("wrong key")
            << QStringLiteral("wrongKey") << QStringLiteral("API_KEY_INVALID");
        QTest::newRow("wrong password")
            << QStringLiteral("wrongPassword") << QStringLiteral("INVALID_PASSWORD");
        QTest::newRow("unknown e-mail")
            << QStringLiteral("unknownEmail") << QStringLiteral("EMAIL_NOT_FOUND");
        QTest::newRow("e-mail taken")
            << QStringLiteral("emailTaken") << QStringLiteral("EMAIL_EXISTS");
        QTest::newRow("weak password")
            << QStringLiteral("weakPassword") << QStringLiteral("WEAK_PASSWORD");
        QTest::newRow("malformed e-mail")
            << QStringLiteral("badEmail") << QStringLiteral("INVALID_EMAIL");
        QTest::newRow("unknown id token")
            << QStringLiteral("badIdToken") << QStringLiteral("INVALID_ID_TOKEN");
        QTest::newRow("unknown refresh token")
            << QStringLiteral("badRefresh") << QStringLiteral("INVALID_REFRESH_TOKEN");
        QTest::newRow("reset for no account")
            << QStringLiteral("resetUnknown") << QStringLiteral("EMAIL_NOT_FOUND");
    }

    void providerErrors() {
        QFETCH(QString, call);
        QFETCH(QString, code);
        Harness h;
        const QString email = QStringLiteral("cy@example.test");
        h.dev.server().identity().createUser(email, kPassword, true);
        // A second client for the same server that differs only in its key, so the key alone
        // explains the refusal.
        auth::IdentityToolkitClient wrongKey(
            configFor(h.dev.baseUrl(), QStringLiteral("not-the-key")), h.clock);
        // Built in full for each row, but nothing in it runs until providerCode() calls the one
        // entry picked. The lambdas capture by reference and must not outlive this function.
        const std::map<QString, std::function<void()>> calls{
            {QStringLiteral("wrongKey"),
             [&] {
                 test::await(wrongKey.signInWithPassword(email, kPassword));
             }},
            {QStringLiteral("wrongPassword"),
             [&] {
                 test::await(h.client.signInWithPassword(email, QStringLiteral("nope123")));
             }},
            {QStringLiteral("unknownEmail"),
             [&] {
                 test::await(
                     h.client.signInWithPassword(QStringLiteral("zz@example.test"), kPassword));
             }},
            {QStringLiteral("emailTaken"),
             [&] {
                 test::await(h.client.signUp(email, kPassword));
             }},
            {QStringLiteral("weakPassword"),
             [&] {
                 // Five characters, one short of the six Firebase asks for; kPassword has seven
                 // and passes.
                 test::await(
                     h.client.signUp(QStringLiteral("new@example.test"), QStringLiteral("12345")));
             }},
            {QStringLiteral("badEmail"),
             [&] {
                 test::await(h.client.signUp(QStringLiteral("no-at-sign"), kPassword));
             }},
            {QStringLiteral("badIdToken"),
             [&] {
                 test::await(h.client.lookup(QStringLiteral("oid_forged")));
             }},
            {QStringLiteral("badRefresh"),
             [&] {
                 test::await(h.client.refreshIdToken(QStringLiteral("oir_forged")));
             }},
            {QStringLiteral("resetUnknown"),
             [&] {
                 test::await(h.client.sendPasswordResetEmail(QStringLiteral("zz@example.test")));
             }},
        };
        QCOMPARE(providerCode(calls.at(call)), code);
        // A failed call must not leave a code behind. This matters most for "resetUnknown", which
        // asks for a mail to an address without an account.
        QVERIFY(h.dev.server().identity().sentOobCodes().isEmpty());
    }

    void googleIdTokenSignsIn() {
        Harness h;
        // Set before googleIdToken() fetches the page, which takes the account from here. The
        // capitals must come back in lower case.
        h.dev.server().identity().setGoogleAccount(QStringLiteral("Gail@Example.test"), true);
        const auto tokens = test::await(h.client.signInWithGoogleIdToken(h.googleIdToken()));
        QCOMPARE(tokens.email, QStringLiteral("gail@example.test"));
        QVERIFY(tokens.emailVerified);
        const auto info = test::await(h.client.lookup(tokens.idToken));
        // "google.com" alone: an account first made through Google has no password entry.
        QCOMPARE(info.providerIds, QStringList{QStringLiteral("google.com")});
    }

    // The id token is bound to "raw-nonce-1" in all rows; sentNonce is what the client passes
    // along with it. The last row sends the very hash the token was requested with and must still
    // fail, since the value sent is hashed before it is compared and would be hashed twice. An
    // empty code marks the row that succeeds.
    void appleIdTokenNeedsItsNonce_data() {
        QTest::addColumn<QString>("sentNonce");
        QTest::addColumn<QString>("code");
        QTest::newRow("raw nonce") << QStringLiteral("raw-nonce-1") << QString();
        QTest::newRow("other nonce")
            << QStringLiteral("raw-nonce-2") << QStringLiteral("INVALID_IDP_RESPONSE");
        QTest::newRow("hashed nonce") << test::sha256Hex(QStringLiteral("raw-nonce-1"))
                                      << QStringLiteral("INVALID_IDP_RESPONSE");
    }

    void appleIdTokenNeedsItsNonce() {
        QFETCH(QString, sentNonce);
        QFETCH(QString, code);
        Harness h;
        h.dev.server().identity().setAppleAccount(QStringLiteral("al@example.test"), true, {}, {});
        const QString idToken = h.appleIdToken(QStringLiteral("raw-nonce-1"));
        if (code.isEmpty()) {
            const auto tokens = test::await(h.client.signInWithAppleIdToken(idToken, sentNonce));
            QCOMPARE(tokens.email, QStringLiteral("al@example.test"));
            QCOMPARE(test::await(h.client.lookup(tokens.idToken)).providerIds,
                     QStringList{QStringLiteral("apple.com")});
        } else {
            QCOMPARE(providerCode(
                         [&] { test::await(h.client.signInWithAppleIdToken(idToken, sentNonce)); }),
                     code);
        }
    }

    // Takes a token that Google sign-in would accept and passes it as an Apple one. No Google
    // account is set first, as the page gives a token without that too. A failure while fetching
    // it is no FirebaseRestException, so it would end the test and not be taken for the refusal.
    void tokenOfOneProviderIsRefusedByTheOther() {
        Harness h;
        QCOMPARE(providerCode([&] {
                     test::await(
                         h.client.signInWithAppleIdToken(h.googleIdToken(), QStringLiteral("n")));
                 }),
                 QStringLiteral("INVALID_IDP_RESPONSE"));
    }

    // Someone registered the address without proving it; the owner then signs in with a
    // provider that vouches for it. The stranger's password must stop working.
    void verifiedProviderTakesOverAnUnprovedAccount() {
        Harness h;
        const QString email = QStringLiteral("dee@example.test");
        // Leaves an account whose address is unverified, as sign-up does; the Google account set
        // next has the same address, verified.
        test::await(h.client.signUp(email, kPassword));
        h.dev.server().identity().setGoogleAccount(email, true);
        const auto tokens = test::await(h.client.signInWithGoogleIdToken(h.googleIdToken()));
        QVERIFY(tokens.emailVerified);
        // The same address now lists Google only: the password entry is gone, not kept beside the
        // new one.
        QCOMPARE(test::await(h.client.lookup(tokens.idToken)).providerIds,
                 QStringList{QStringLiteral("google.com")});
        // INVALID_PASSWORD and not EMAIL_NOT_FOUND: the account is still there, but the password
        // that created it no longer opens it.
        QCOMPARE(providerCode([&] { test::await(h.client.signInWithPassword(email, kPassword)); }),
                 QStringLiteral("INVALID_PASSWORD"));
    }
};

QTEST_GUILESS_MAIN(TestIdentityProvider)
#include "tst_identity_provider.moc"
