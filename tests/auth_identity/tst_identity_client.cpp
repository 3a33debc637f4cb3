// The identity client over real TLS: URLs, key, bodies, and how failures are reduced.
#include "core/api/api_client_options.h"
#include "core/base/clock.h"
#include "core/base/state_error.h"
#include "features/auth/identity/firebase_rest_exception.h"
#include "features/auth/identity/guard_identity_call.h"
#include "features/auth/identity/identity_toolkit_client.h"
#include "support/async_test.h"
#include "support/dev_server_fixture.h"

#include <QtNetwork/QTcpServer>
#include <QtTest/QtTest>

using namespace orbelin;
using auth::AuthFailureCode;
using core::Json;

namespace {

// Describes a canned answer for one POST path. The body and content type are taken by value and
// moved in, so callers can pass literals or keep their own copies for a second use.
devserver::Fault answer(const char* path, int status, QByteArray body,
                        QByteArray contentType = "application/json") {
    devserver::Fault fault;
    fault.method = QStringLiteral("POST");
    fault.path = QLatin1String(path);
    fault.status = status;
    fault.body = std::move(body);
    fault.contentType = std::move(contentType);
    return fault;
}

// Both hosts point at the same server, so only the request path tells an accounts call from a
// token call. The key reappears in the requests as key=test-key, and the extra certificate lets
// the TLS connection to the dev server be verified.
auth::IdentityToolkitConfig configFor(const QUrl& base) {
    auth::IdentityToolkitConfig config;
    config.accountsHost = base.toString();
    config.secureTokenHost = base.toString();
    config.webApiKey = QStringLiteral("test-key");
    config.caCertificates = core::readCaCertificates(test::DevServerFixture::caCertificatePath());
    return config;
}

// The member order matters: the client's initializer calls dev.baseUrl() and takes the clock, so
// both have to be declared before it.
struct Harness {
    test::DevServerFixture dev;
    core::VirtualClock clock;
    auth::IdentityToolkitClient client{configFor(dev.baseUrl()), clock};
};

// Returns the code of a provider failure, or a marker in angle brackets that matches none of the
// expected codes. Other exception types are not caught and fail the test by themselves.
QString failureCodeOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const auth::FirebaseRestException& error) {
        return error.code();
    }
    return QStringLiteral("<no failure>");
}

}  // namespace

class TestIdentityClient : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signInSendsKeyAndBody() {
        Harness h;
        h.dev.server().faults().add(
            answer("/v1/accounts:signInWithPassword", 200,
                   R"({"idToken":"i","refreshToken":"r","email":"a@b.c"})"));
        const auto tokens = test::await(
            h.client.signInWithPassword(QStringLiteral("a@b.c"), QStringLiteral("secret1")));
        QCOMPARE(tokens.idToken, QStringLiteral("i"));
        QCOMPARE(tokens.email, QStringLiteral("a@b.c"));
        // The canned answer has no emailVerified field, and a missing flag reads as false.
        QVERIFY(!tokens.emailVerified);
        const auto request = h.dev.server().requests().all().last();
        QCOMPARE(request.query, QByteArray("key=test-key"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        const Json body = core::json::parse(request.body);
        // The whole body is compared as text, so an extra field or a flag sent as "true" in quotes
        // would fail as well.
        QCOMPARE(body.dump(),
                 std::string(R"({"email":"a@b.c","password":"secret1","returnSecureToken":true})"));
    }

    // The token and nonce go into postBody without percent-encoding: the nonce n=1 comes out as
    // nonce=n=1, and the plus sign in a.b+c stays a plus sign.
    void idpPostBodyKeepsTokensAsTheyAre() {
        Harness h;
        h.dev.server().faults().add(
            answer("/v1/accounts:signInWithIdp", 200, R"({"idToken":"i","refreshToken":"r"})"));
        test::await(
            h.client.signInWithAppleIdToken(QStringLiteral("a.b+c"), QStringLiteral("n=1")));
        const Json body = core::json::parse(h.dev.server().requests().all().last().body);
        QCOMPARE(body.at("postBody").get<std::string>(),
                 std::string("id_token=a.b+c&providerId=apple.com&nonce=n=1"));
        QCOMPARE(body.at("requestUri").get<std::string>(), std::string("http://localhost"));
    }

    void refreshSendsForm() {
        Harness h;
        h.dev.server().faults().add(
            answer("/v1/token", 200, R"({"id_token":"i2","refresh_token":"r2"})"));
        const auto pair = test::await(h.client.refreshIdToken(QStringLiteral("r/1+")));
        QCOMPARE(pair.idToken, QStringLiteral("i2"));
        const auto request = h.dev.server().requests().all().last();
        QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        // Here the value is encoded, unlike in postBody: r/1+ becomes r%2F1%2B. In a form body a
        // bare plus sign would be read as a blank.
        QCOMPARE(request.body, QByteArray("grant_type=refresh_token&refresh_token=r%2F1%2B"));
        QCOMPARE(request.query, QByteArray("key=test-key"));
    }

    // Each row holds one server answer and two expectations: the code carried by the client's own
    // exception, and the failure it turns into behind the guard. The rows with status 200 show
    // that a good status is not enough when the body cannot be used.
    void failures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("failure");
        // Only the part before the colon becomes the code, so the explanation "later" is dropped.
        QTest::newRow("too many attempts")
            << 400
            << QByteArray(
                   R"({"error":{"code":400,"message":"TOO_MANY_ATTEMPTS_TRY_LATER : later"}})")
            << QByteArray("application/json") << QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER")
            << auth::toString(AuthFailureCode::tooManyAttempts);
        QTest::newRow("invalid credentials")
            << 400 << QByteArray(R"({"error":{"message":"INVALID_LOGIN_CREDENTIALS"}})")
            << QByteArray("application/json") << QStringLiteral("INVALID_LOGIN_CREDENTIALS")
            << auth::toString(AuthFailureCode::invalidCredentials);
        // There is no JSON error to read in this body, so the code is built from the status: 503
        // gives HTTP_503.
        QTest::newRow("503 html") << 503 << QByteArray("<html>down</html>")
                                  << QByteArray("text/html") << QStringLiteral("HTTP_503")
                                  << auth::toString(AuthFailureCode::signInFailed);
        // An empty refresh token is refused even though the field is there, so a session that
        // could not be renewed is not accepted.
        QTest::newRow("empty refresh token")
            << 200 << QByteArray(R"({"idToken":"i","refreshToken":""})")
            << QByteArray("application/json") << QStringLiteral("BAD_RESPONSE")
            << auth::toString(AuthFailureCode::signInFailed);
        QTest::newRow("not json") << 200 << QByteArray("hello") << QByteArray("text/plain")
                                  << QStringLiteral("BAD_RESPONSE")
                                  << auth::toString(AuthFailureCode::signInFailed);
    }
    void failures() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, code);
        QFETCH(QString, failure);
        Harness h;
        // The fault is added before each of the two calls, so both see the same answer.
        h.dev.server().faults().add(
            answer("/v1/accounts:signInWithPassword", status, body, contentType));
        QCOMPARE(failureCodeOf([&] {
                     test::await(h.client.signInWithPassword(QStringLiteral("a@b.c"),
                                                             QStringLiteral("pw")));
                 }),
                 code);
        h.dev.server().faults().add(
            answer("/v1/accounts:signInWithPassword", status, body, contentType));
        // The second call goes through guardIdentityCall, which turns the provider exception into
        // an AuthFailure. QFAIL marks the test as failed and returns if nothing was thrown.
        try {
            test::await(auth::guardIdentityCall([&] {
                return h.client.signInWithPassword(QStringLiteral("a@b.c"), QStringLiteral("pw"));
            }));
            QFAIL("no failure");
        } catch (const auth::AuthFailure& error) {
            QCOMPARE(auth::toString(error.code()), failure);
        }
    }

    // Each row spoils one of the two hosts and keeps the other valid, so the message has to name
    // the right setting. The last row has the https scheme but no host name, which is refused as
    // well.
    void hostsMustBeHttps_data() {
        QTest::addColumn<QString>("accounts");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("message");
        const QString ok = QStringLiteral("https://127.0.0.1:1");
        const QString prefix = QStringLiteral("Release builds need an https:// ");
        QTest::newRow("http accounts")
            << QStringLiteral("http://127.0.0.1:1") << ok
            << prefix + QStringLiteral("IDENTITY_ACCOUNTS_HOST, got http://127.0.0.1:1");
        QTest::newRow("http token")
            << ok << QStringLiteral("http://id.example")
            << prefix + QStringLiteral("IDENTITY_TOKEN_HOST, got http://id.example");
        QTest::newRow("no host") << QStringLiteral("https:///v1") << ok
                                 << prefix +
                                        QStringLiteral("IDENTITY_ACCOUNTS_HOST, got https:///v1");
    }
    // The check happens in the constructor, so no request is sent and the addresses need not
    // exist. The message is compared in full, including the setting's name and the refused value.
    void hostsMustBeHttps() {
        QFETCH(QString, accounts);
        QFETCH(QString, token);
        QFETCH(QString, message);
        core::VirtualClock clock;
        auth::IdentityToolkitConfig config;
        config.accountsHost = accounts;
        config.secureTokenHost = token;
        try {
            auth::IdentityToolkitClient client(config, clock);
            QFAIL("created");
        } catch (const core::StateError& error) {
            QCOMPARE(error.message(), message);
        }
    }

    void refusedPortIsNetwork() {
        core::VirtualClock clock;
        quint16 port = 0;
        {
            // Listening on port 0 lets the system choose a free port. The number is read while the
            // probe is open; leaving the block closes it, so the connection made below finds no
            // listener.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            port = probe.serverPort();
        }
        auth::IdentityToolkitClient client(
            configFor(QUrl(QStringLiteral("https://127.0.0.1:%1").arg(port))), clock);
        // A connection that never opened has no status or body, so the code is the fixed word
        // network and not an HTTP_ code.
        QCOMPARE(failureCodeOf([&] { test::await(client.lookup(QStringLiteral("t"))); }),
                 QStringLiteral("network"));
    }
};

QTEST_GUILESS_MAIN(TestIdentityClient)
#include "tst_identity_client.moc"
