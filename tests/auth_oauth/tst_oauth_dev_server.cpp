// Both browser sign-ins end to end: the fake browser goes to the dev server's Google or
// Apple page, on to the loopback listener (through the maker's callback page for Apple),
// and the id token it brings back signs in at the dev identity provider.
#include "core/api/api_client_options.h"
#include "core/api/http_client.h"
#include "core/base/clock.h"
#include "features/auth/identity/identity_toolkit_client.h"
#include "features/auth/oauth/apple_desktop_sign_in.h"
#include "features/auth/oauth/google_desktop_sign_in.h"
#include "features/auth/oauth/result_pages.h"
#include "support/async_test.h"
#include "support/dev_server_fixture.h"
#include "support/fake_browser.h"

#include <QtTest/QtTest>

using namespace orbelin;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// Joins the system authorities with the dev server's own, so clients given this list accept the
// server's certificate. The list is built on the first call and kept until the program ends, so
// the returned reference stays valid and a CA file changed later is not read again.
const QList<QSslCertificate>& trustedCertificates() {
    static const QList<QSslCertificate> certificates =
        QSslConfiguration::systemCaCertificates() +
        core::readCaCertificates(test::DevServerFixture::caCertificatePath());
    return certificates;
}

// Members are destroyed in reverse order: the browser goes first, the server last. The tests
// declare the sign-in objects after the harness, so those are gone before the clock and browser
// they were given.
struct Harness {
    test::DevServerFixture dev;
    core::VirtualClock clock;
    test::FakeBrowser browser;

    // Both hosts are the dev server, so the sign-in page and the code exchange meet in one place.
    // The client id and secret come from default-constructed options and match only while the
    // fixture's server runs with those defaults.
    auth::GoogleDesktopSignInConfig googleConfig() const {
        const devserver::DevServerOptions defaults;
        auth::GoogleDesktopSignInConfig config;
        config.authHost = dev.baseUrl().toString();
        config.tokenHost = dev.baseUrl().toString();
        config.clientId = defaults.googleClientId;
        config.clientSecret = defaults.googleClientSecret;
        config.caCertificates = trustedCertificates();
        return config;
    }

    // The redirect goes to a callback page on the dev server, not to the loopback address. That
    // page takes the posted form and passes the browser on to the listener.
    auth::AppleDesktopSignInConfig appleConfig() const {
        auth::AppleDesktopSignInConfig config;
        config.authHost = dev.baseUrl().toString();
        config.serviceId = devserver::DevServerOptions().appleServiceId;
        config.redirectUri = dev.baseUrl().toString() + s("/auth/apple/callback");
        return config;
    }

    // Points at the same server that issued the id token, so the identity provider can recognise
    // it.
    auth::IdentityToolkitConfig identityConfig() const {
        auth::IdentityToolkitConfig config;
        config.accountsHost = dev.baseUrl().toString();
        config.secureTokenHost = dev.baseUrl().toString();
        config.webApiKey = devserver::DevServerOptions().identityApiKey;
        config.caCertificates = trustedCertificates();
        return config;
    }

    // The browser may still be loading its last page when the sign-in task has finished, so the
    // wait has to come before the pages are read.
    test::FakeBrowser::Page lastPage() {
        browser.waitUntilIdle();
        // With no pages the index is -1 and value() returns a default-constructed page. The test
        // then fails on a comparison instead of stopping on a bad index.
        return browser.finalPages().value(browser.finalPages().size() - 1);
    }
};

}  // namespace

// Each test builds its own harness, so request counts start from nothing and an account or
// injected error set by one test can't reach the next.
class TestOAuthDevServer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void googleSignInEndToEnd() {
        Harness h;
        h.dev.server().identity().setGoogleAccount(s("tuya@example.mn"), true);
        auth::GoogleDesktopSignIn google(h.googleConfig(), h.clock, h.browser.launcher());
        const auto idToken = test::await(google.signIn());
        // An empty optional means a refused sign-in, so the value is checked before the text. The
        // checks below dereference it.
        QVERIFY(idToken.has_value() && !idToken->isEmpty());
        const auto page = h.lastPage();
        QCOMPARE(page.url.host(), s("127.0.0.1"));
        QCOMPARE(page.body, auth::signInSuccessPage());
        // One POST means the code was exchanged for tokens once, without a retry.
        QCOMPARE(h.dev.server().requests().count(s("POST"), s("/token")), 1);

        // Trading the token for a session shows that it is usable, not just non-empty: the e-mail
        // set on the account above must come back.
        auth::IdentityToolkitClient identity(h.identityConfig(), h.clock);
        const auto tokens = test::await(identity.signInWithGoogleIdToken(*idToken));
        QCOMPARE(tokens.email, s("tuya@example.mn"));
    }

    // A refusal is an ordinary outcome: the task returns an empty optional and does not throw. The
    // browser gets the cancelled page, and with no code to exchange the token address is not
    // called.
    void googleRefusalEndsWithNone() {
        Harness h;
        h.dev.server().identity().setGoogleAccount(s("tuya@example.mn"), true);
        h.dev.server().identity().setNextOAuthError(devserver::OAuthProvider::google,
                                                    s("access_denied"));
        auth::GoogleDesktopSignIn google(h.googleConfig(), h.clock, h.browser.launcher());
        QCOMPARE(test::await(google.signIn()), std::optional<QString>());
        QCOMPARE(h.lastPage().body, auth::signInCancelledPage());
        QCOMPARE(h.dev.server().requests().count(s("POST"), s("/token")), 0);
    }

    // The browser's part still goes through; the error comes from the token exchange and must
    // reach the caller as a TransportError with the server's status.
    void googleWrongClientSecretFailsTheExchange() {
        Harness h;
        h.dev.server().identity().setGoogleAccount(s("tuya@example.mn"), true);
        auto config = h.googleConfig();
        config.clientSecret = s("not-the-secret");
        auth::GoogleDesktopSignIn google(config, h.clock, h.browser.launcher());
        // Stays 0 if nothing is thrown, so a sign-in that wrongly succeeds fails the comparison
        // with 401 too.
        int status = 0;
        try {
            test::await(google.signIn());
        } catch (const core::TransportError& error) {
            status = error.failure().status;
        }
        QCOMPARE(status, 401);
        // The listener must be closed on the failing path as well, not only after a success.
        QVERIFY(!google.hasPendingListener());
    }

    void appleSignInEndToEnd() {
        Harness h;
        // The blanks around the first name are deliberate: the name must come back trimmed and
        // joined, so " Saraa " and "Bold" give "Saraa Bold".
        h.dev.server().identity().setAppleAccount(s("saraa@example.mn"), true, s(" Saraa "),
                                                  s("Bold"));
        auth::AppleDesktopSignIn apple(h.appleConfig(), h.clock, h.browser.launcher());
        const auto first = test::await(apple.signIn());
        QVERIFY(first.has_value() && !first->idToken.isEmpty());
        QCOMPARE(first->name, std::optional<QString>(s("Saraa Bold")));
        QCOMPARE(h.lastPage().body, auth::signInSuccessPage());
        // The form was posted to the callback page, which sent the browser to the loopback.
        QCOMPARE(h.dev.server().requests().count(s("POST"), s("/auth/apple/callback")), 1);

        auth::IdentityToolkitClient identity(h.identityConfig(), h.clock);
        // The raw nonce must come from the same sign-in as the token, so both are taken from one
        // result.
        const auto tokens =
            test::await(identity.signInWithAppleIdToken(first->idToken, first->rawNonce));
        QCOMPARE(tokens.email, s("saraa@example.mn"));

        // Apple names the user only the first time.
        const auto second = test::await(apple.signIn());
        // The same sign-in object is used again, so it must be ready for another round after
        // finishing one. The missing name is no failure: the result still has a value.
        QVERIFY(second.has_value());
        QVERIFY(!second->name.has_value());
        // A nonce ties a token to one sign-in, so it must be made anew each time and not kept in
        // the object.
        QVERIFY(second->rawNonce != first->rawNonce);
    }

    // Apple reports a refusal with its own error code, and it must end the same way as Google's:
    // an empty result and the cancelled page.
    void appleRefusalEndsWithNone() {
        Harness h;
        h.dev.server().identity().setAppleAccount(s("saraa@example.mn"), true, s("Saraa"),
                                                  s("Bold"));
        h.dev.server().identity().setNextOAuthError(devserver::OAuthProvider::apple,
                                                    s("user_cancelled_authorize"));
        auth::AppleDesktopSignIn apple(h.appleConfig(), h.clock, h.browser.launcher());
        QVERIFY(!test::await(apple.signIn()).has_value());
        QCOMPARE(h.lastPage().body, auth::signInCancelledPage());
    }
};

// Runs the tests with an event loop but without a GUI. The moc file is included below because the
// Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestOAuthDevServer)
#include "tst_oauth_dev_server.moc"
