// The loopback listener and the Google and Apple browser flows: a fake browser plays the
// user's browser and the provider's redirect; virtual time runs the 300 s limit; the code
// exchange is answered by the dev server.
#include "core/api/api_client_options.h"
#include "core/api/http_client.h"
#include "core/base/clock.h"
#include "core/base/state_error.h"
#include "core/runtime/clock_provider.h"
#include "core/runtime/provider.h"
#include "features/auth/auth_providers.h"
#include "features/auth/oauth/apple_desktop_sign_in.h"
#include "features/auth/oauth/google_desktop_sign_in.h"
#include "features/auth/oauth/loopback_listener.h"
#include "features/auth/oauth/oauth_providers.h"
#include "features/auth/oauth/oauth_random.h"
#include "features/auth/oauth/result_pages.h"
#include "platform/platform_providers.h"
#include "support/async_test.h"
#include "support/dev_server_fixture.h"
#include "support/fake_browser.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QtTest>

#include <memory>
#include <vector>

using namespace orbelin;
using std::chrono::seconds;
using Page = test::FakeBrowser::Page;

namespace {

// Anchored at both ends and without '+', '/' or '=', so standard base64 or padded text does not
// match.
const QRegularExpression& base64UrlAlphabet() {
    static const QRegularExpression alphabet(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return alphabet;
}

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// Strict parsing keeps Qt from repairing the text, so an escape such as %2F in a test's query
// reaches the listener as written.
QUrl loopbackUrl(quint16 port, const QString& pathAndQuery) {
    return QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(port) + pathAndQuery,
                QUrl::StrictMode);
}

// Undoes percent escapes but leaves a plus sign alone, since QUrlQuery does not read '+' as a
// space.
QString queryValue(const QUrl& url, const QString& key) {
    return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded);
}

// Keeps the order in the URL and any repeated key, so comparing the list checks both.
QStringList queryKeys(const QUrl& url) {
    QStringList keys;
    for (const auto& [key, value] : QUrlQuery(url).queryItems()) {
        keys.append(key);
    }
    return keys;
}

// Escapes everything outside the unreserved characters. The JSON in a user field therefore cannot
// break the query apart, while the dot in an Apple state stays as it is.
QString encoded(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The bytes a raw client gets back for `request` (the listener runs on this thread, so the
// wait spins the event loop).
QByteArray rawExchange(quint16 port, const QByteArray& request) {
    QTcpSocket socket;
    QByteArray answer;
    // The answer may come in several pieces, so they are collected as they arrive.
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    QObject::connect(&socket, &QTcpSocket::connected, [&] { socket.write(request); });
    QDeadlineTimer deadline(30000);  // a ceiling
    // The loop ends when the listener closes the connection, which is what makes the answer
    // complete. If it stays open, the caller gets whatever came within 30 seconds of real time and
    // its comparison decides.
    while (socket.state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    // Picks up bytes still buffered when the connection closed.
    return answer + socket.readAll();
}

// Status 0 means that no HTTP answer came at all. Asking for the refusal error as well tells a
// closed port from a listener that is up and answers 400, or from a request that failed in another
// way.
bool refusesConnections(test::FakeBrowser& browser, quint16 port) {
    const Page page = browser.visitAndWait(loopbackUrl(port, QStringLiteral("/")));
    return page.status == 0 && page.error == QNetworkReply::ConnectionRefusedError;
}

// Google is sent straight back to the loopback address, so the port can be read from redirect_uri
// itself.
quint16 googlePort(const QUrl& authorization) {
    return static_cast<quint16>(
        QUrl(queryValue(authorization, QStringLiteral("redirect_uri"))).port());
}

// Apple's redirect_uri is a fixed web address, so the port travels as the first part of the state:
// "7.st" gives 7. Text that is not a number gives 0, which the flow test rules out.
quint16 applePort(const QUrl& authorization) {
    return queryValue(authorization, QStringLiteral("state"))
        .section(QLatin1Char('.'), 0, 0)
        .toUShort();
}

// Handles what is already pending without waiting for more. Several rounds let events posted by
// earlier handlers run too, which gives a wrong early result the chance to show before a test
// asserts that nothing happened.
void spin(int rounds = 5) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
    }
}

// Read once: the system store is slow to load under the sanitizers.
const QList<QSslCertificate>& trustedCertificates() {
    // The dev server's certificate is signed by its own test authority, so that authority is added
    // to the system's for the token request over TLS.
    static const QList<QSslCertificate> certificates =
        QSslConfiguration::systemCaCertificates() +
        core::readCaCertificates(test::DevServerFixture::caCertificatePath());
    return certificates;
}

// Tests that run the code exchange pass the dev server's address. The others end before a code
// arrives, so the fixed token host is not contacted.
auth::GoogleDesktopSignInConfig googleConfig(const QUrl& tokenHost = QUrl()) {
    auth::GoogleDesktopSignInConfig config;
    config.authHost = QStringLiteral("https://accounts.example");
    config.tokenHost =
        tokenHost.isEmpty() ? QStringLiteral("https://oauth2.example") : tokenHost.toString();
    config.clientId = QStringLiteral("desktop-client.apps");
    config.clientSecret = QStringLiteral("secret-0123456789abcdefghijklmnopqr");
    config.caCertificates = trustedCertificates();
    return config;
}

auth::AppleDesktopSignInConfig appleConfig() {
    auth::AppleDesktopSignInConfig config;
    config.authHost = QStringLiteral("https://appleid.example");
    config.serviceId = QStringLiteral("qz.orbelin.app.signin");
    config.redirectUri = QStringLiteral("https://web.example/auth/apple/callback");
    return config;
}

// Makes the dev server answer POST /token with this status and body. It has to be added before the
// redirect is played, because the flow sends the exchange as soon as it has a code.
devserver::Fault tokenAnswer(int status, QByteArray body) {
    devserver::Fault fault;
    fault.method = QStringLiteral("POST");
    fault.path = QStringLiteral("/token");
    fault.status = status;
    fault.body = std::move(body);
    return fault;
}

}  // namespace

// Qt Test runs the private slots one by one and calls a slot once per row of its _data namesake.
// Tests with a time limit own a VirtualClock, so those limits pass only through advance(); the
// 30000 ms bounds are real time and merely stop a hung test.
class TestLoopbackSignIn : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // ---- the listener, driven directly ----

    void straysGet400AndTheWaitGoesOn() {
        core::VirtualClock clock;
        auto listener = auth::LoopbackListener::bind(clock);
        test::FakeBrowser browser;
        // awaitRedirect is called directly with a known state, which leaves the browser launch and
        // the code exchange out of the picture.
        auto wait = auth::GoogleDesktopSignIn::awaitRedirect(*listener, QStringLiteral("s1"));
        // A wrong state, no query at all, a code without a state, and a state that merely begins
        // with the right one: "s1x" must not pass for "s1".
        for (const char* stray :
             {"/?state=wrong&code=x", "/favicon.ico", "/?code=x", "/?state=s1x"}) {
            const Page page = browser.visitAndWait(loopbackUrl(listener->port(), s(stray)));
            QCOMPARE(page.status, 400);
            QVERIFY(page.body.isEmpty());
            // A stray request must not use up the wait, otherwise a favicon request arriving first
            // would end the sign-in.
            QVERIFY(!wait.isReady());
        }
        // The path is not looked at; the state alone makes this the redirect.
        const Page page = browser.visitAndWait(
            loopbackUrl(listener->port(), QStringLiteral("/any/path?state=s1&code=4%2F0Ab+c")));
        QCOMPARE(page.status, 200);
        QCOMPARE(page.contentType, QByteArray("text/html; charset=utf-8"));
        QCOMPARE(page.body, auth::signInSuccessPage());
        // The value is decoded as form data: in 4%2F0Ab+c the escape becomes a slash and the plus
        // a space, giving "4/0Ab c".
        QCOMPARE(test::await(std::move(wait)), std::optional<QString>(QStringLiteral("4/0Ab c")));
    }

    void googleMatchingRequest_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("code");
        QTest::newRow("code") << s("state=st&code=abc&scope=email") << true << s("abc");
        // The error stands before the state here, so the parameters are not tied to an order.
        QTest::newRow("error, no code") << s("error=access_denied&state=st") << false << s("");
        QTest::newRow("neither") << s("state=st") << false << s("");
        // An empty code counts as no code. It must not go on to the exchange.
        QTest::newRow("empty code") << s("state=st&code=") << false << s("");
    }
    void googleMatchingRequest() {
        QFETCH(QString, query);
        QFETCH(bool, success);
        QFETCH(QString, code);
        core::VirtualClock clock;
        auto listener = auth::LoopbackListener::bind(clock);
        test::FakeBrowser browser;
        auto wait = auth::GoogleDesktopSignIn::awaitRedirect(*listener, QStringLiteral("st"));
        const Page page =
            browser.visitAndWait(loopbackUrl(listener->port(), QStringLiteral("/?") + query));
        // With a matching state the browser gets 200 even when the sign-in was refused, because a
        // person is looking at the page. 400 is kept for requests that are not the redirect.
        QCOMPARE(page.status, 200);
        QCOMPARE(page.body, success ? auth::signInSuccessPage() : auth::signInCancelledPage());
        const auto result = test::await(std::move(wait));
        QCOMPARE(result.has_value(), success);
        if (success) {
            QCOMPARE(*result, code);
        }
    }

    void appleMatchingRequest_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("name");
        // The first name is trimmed and the empty last name adds neither text nor a space, so the
        // expected name is "Bat". The email is not part of it.
        const QString user =
            encoded(s(R"({"name":{"firstName":" Bat ","lastName":""},"email":"b@x.mn"})"));
        QTest::newRow("first sign-in")
            << s("state=7.st&id_token=tok&user=") + user << true << s("Bat");
        QTest::newRow("later sign-in") << s("state=7.st&id_token=tok") << true << s("");
        // The value decodes to "{name", which does not parse. The name is an extra, so the sign-in
        // still succeeds without it.
        QTest::newRow("user not JSON")
            << s("state=7.st&id_token=tok&user=%7Bname") << true << s("");
        QTest::newRow("error") << s("state=7.st&error=user_cancelled_authorize") << false << s("");
        // As with Google's code, an empty token is treated like a missing one and ends as
        // cancelled.
        QTest::newRow("empty id_token") << s("state=7.st&id_token=") << false << s("");
    }
    void appleMatchingRequest() {
        QFETCH(QString, query);
        QFETCH(bool, success);
        QFETCH(QString, name);
        core::VirtualClock clock;
        auto listener = auth::LoopbackListener::bind(clock);
        test::FakeBrowser browser;
        auto wait = auth::AppleDesktopSignIn::awaitRedirect(*listener, QStringLiteral("7.st"));
        // "7.other" has the right port part but the wrong rest, so the whole state has to be
        // compared, not just the piece before the dot.
        QCOMPARE(browser
                     .visitAndWait(loopbackUrl(listener->port(),
                                               QStringLiteral("/?state=7.other&id_token=t")))
                     .status,
                 400);
        const Page page =
            browser.visitAndWait(loopbackUrl(listener->port(), QStringLiteral("/?") + query));
        QCOMPARE(page.status, 200);
        QCOMPARE(page.body, success ? auth::signInSuccessPage() : auth::signInCancelledPage());
        const auto result = test::await(std::move(wait));
        QCOMPARE(result.has_value(), success);
        if (success) {
            QCOMPARE(result->idToken, QStringLiteral("tok"));
            // A missing name is compared as an empty string, which is what the rows without a
            // usable name expect.
            QCOMPARE(result->name.value_or(QString()), name);
        }
    }

    // The expected status lines stop after the code and a space, so the reason phrase is left
    // open.
    void malformedRequestsAreRefusedAndTheWaitGoesOn_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("statusLine");
        QTest::newRow("not HTTP") << QByteArray("hello there\r\n\r\n")
                                  << QByteArray("HTTP/1.1 400 ");
        QTest::newRow("HTTP/2 preface")
            << QByteArray("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") << QByteArray("HTTP/1.1 400 ");
        // The query carries the very state the test waits for, yet 9000 bytes of header exceed the
        // head limit. The size check therefore has to win, and the oversized request must not end
        // the wait.
        QTest::newRow("head too large")
            << QByteArray("GET /?state=s HTTP/1.1\r\nX: " + QByteArray(9000, 'a') + "\r\n\r\n")
            << QByteArray("HTTP/1.1 431 ");
        // The body must not upset the answer: the client still reads a plain 400 for the wrong
        // state.
        QTest::newRow("POST with a body")
            << QByteArray(
                   "POST /?state=wrong HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nabcde")
            << QByteArray("HTTP/1.1 400 ");
    }
    void malformedRequestsAreRefusedAndTheWaitGoesOn() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, statusLine);
        core::VirtualClock clock;
        auto listener = auth::LoopbackListener::bind(clock);
        auto wait = auth::GoogleDesktopSignIn::awaitRedirect(*listener, QStringLiteral("s"));
        QVERIFY(rawExchange(listener->port(), request).startsWith(statusLine));
        // The refusal closes that one connection and leaves the wait running, which the
        // well-formed request below then completes.
        QVERIFY(!wait.isReady());
        const QByteArray answer = rawExchange(
            listener->port(), "GET /?state=s&code=c HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QVERIFY(answer.startsWith("HTTP/1.1 200 OK\r\n"));
        // The page is the last thing sent, so nothing may follow it before the connection closes.
        QVERIFY(answer.endsWith(auth::signInSuccessPage()));
        QCOMPARE(test::await(std::move(wait)), std::optional<QString>(QStringLiteral("c")));
    }

    void closingEndsTheWaitAndDropsOpenConnections() {
        core::VirtualClock clock;
        auto listener = auth::LoopbackListener::bind(clock);
        auto wait = auth::GoogleDesktopSignIn::awaitRedirect(*listener, QStringLiteral("s"));
        // A connection that sent half a request stays open until the close drops it.
        QTcpSocket idle;
        idle.connectToHost(QHostAddress(QHostAddress::LocalHost), listener->port());
        QObject::connect(&idle, &QTcpSocket::connected, [&] { idle.write("GET /?state=s"); });
        // Connected on the client's side means that the system finished the handshake; the
        // listener may not have picked the connection up yet.
        QTRY_COMPARE_WITH_TIMEOUT(idle.state(), QAbstractSocket::ConnectedState, 30000);
        // The single timer is the time limit for that connection's head. Waiting for it proves
        // that the listener has accepted the connection, so the close below really has something
        // to drop.
        QVERIFY(test::pumpUntil([&] { return clock.activeTimerCount() == 1; }));  // it holds it
        listener->close();
        // Closing completes the wait with no value instead of leaving it pending, so a caller
        // awaiting the redirect is released.
        QCOMPARE(test::await(std::move(wait)), std::optional<QString>());
        QTRY_COMPARE_WITH_TIMEOUT(idle.state(), QAbstractSocket::UnconnectedState, 30000);
        test::FakeBrowser browser;
        // The listener still reports its old port number after the close, and that port now
        // refuses connections.
        QVERIFY(refusesConnections(browser, listener->port()));
    }

    void idleAndTricklingConnectionsCannotLockTheBrowserOut() {
        core::VirtualClock clock;
        auto listener = auth::LoopbackListener::bind(clock);
        auto wait = auth::GoogleDesktopSignIn::awaitRedirect(*listener, QStringLiteral("s"));
        // Every slot taken by a local client that connects and sends half a head.
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        // Connecting them one at a time fixes their order, which the later checks on the front
        // (oldest) and the back (newest) rely on.
        for (int i = 0; i < auth::LoopbackListener::kMaxOpenConnections; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress(QHostAddress::LocalHost), listener->port());
            QVERIFY(socket->waitForConnected(30000));
            socket->write("GET /?sta");
            idle.push_back(std::move(socket));
        }
        // Every head limit running before the clock moves.
        QVERIFY(test::pumpUntil([&] {
            // Each accepted connection starts one timer on the virtual clock. If the clock moved
            // before the last had started, that connection would get a later deadline and outlive
            // the final advance.
            return clock.activeTimerCount() == auth::LoopbackListener::kMaxOpenConnections;
        }));
        // One second short of the limit, so a connection dropped here would have been dropped too
        // early.
        clock.advance(auth::LoopbackListener::kHeadLimit - std::chrono::seconds(1));
        spin();
        for (const auto& socket : idle) {
            QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);
        }
        // The browser's redirect takes the oldest slot.
        test::FakeBrowser browser;
        // With the slots full, the listener makes room by dropping the connection it has held
        // longest and does not turn the newcomer away.
        const Page page =
            browser.visitAndWait(loopbackUrl(listener->port(), QStringLiteral("/?state=s&code=c")));
        QCOMPARE(page.status, 200);
        QCOMPARE(test::await(std::move(wait)), std::optional<QString>(QStringLiteral("c")));
        QTRY_COMPARE_WITH_TIMEOUT(idle.front()->state(), QAbstractSocket::UnconnectedState, 30000);
        // One newcomer costs one slot: the newest idle connection is untouched, even though the
        // wait itself is already over.
        QCOMPARE(idle.back()->state(), QAbstractSocket::ConnectedState);
        // The rest run out of time for their heads.
        clock.advance(std::chrono::seconds(1));
        // That second completes the head limit. The front socket is already closed and passes at
        // once; the others are closed by their timers.
        for (const auto& socket : idle) {
            QTRY_COMPARE_WITH_TIMEOUT(socket->state(), QAbstractSocket::UnconnectedState, 30000);
        }
    }

    // ---- Google ----

    void googleAuthorizationRequest() {
        core::VirtualClock clock;
        test::FakeBrowser browser;
        // In this mode the browser records the address but plays no redirect, so the test decides
        // when and with what query to come back.
        browser.setMode(test::FakeBrowser::Mode::neverReturn);
        auth::GoogleDesktopSignIn google(googleConfig(), clock, browser.launcher());
        auto flow = google.signIn();
        // The address is there as soon as signIn() returns, without a turn of the event loop. The
        // other flow tests rely on this when they read openedUrls() right away.
        QCOMPARE(browser.openedUrls().size(), 1);
        const QUrl url = browser.openedUrls().first();
        QCOMPARE(url.toString(QUrl::RemoveQuery),
                 QStringLiteral("https://accounts.example/o/oauth2/v2/auth"));
        // The comparison covers the order too, and an extra parameter would fail it.
        QCOMPARE(queryKeys(url),
                 QStringList({s("client_id"), s("redirect_uri"), s("response_type"), s("scope"),
                              s("code_challenge"), s("code_challenge_method"), s("state"),
                              s("prompt")}));
        QCOMPARE(queryValue(url, s("client_id")), s("desktop-client.apps"));
        const quint16 port = googlePort(url);
        QVERIFY(port > 0);
        QCOMPARE(queryValue(url, s("redirect_uri")),
                 s("http://127.0.0.1:") + QString::number(port) + s("/"));
        QCOMPARE(queryValue(url, s("response_type")), s("code"));
        QCOMPARE(queryValue(url, s("scope")), s("openid email profile"));
        QCOMPARE(queryValue(url, s("code_challenge_method")), s("S256"));
        QCOMPARE(queryValue(url, s("prompt")), s("select_account"));
        // 43 characters is the unpadded base64url length of 32 bytes: 256 bits at 6 per character
        // make 42.67, rounded up. For the challenge those bytes are a SHA-256 digest.
        for (const char* key : {"state", "code_challenge"}) {
            const QString value = queryValue(url, s(key));
            QCOMPARE(value.size(), 43);
            QVERIFY(base64UrlAlphabet().match(value).hasMatch());
        }
        // The listener is up on that port while the browser is out.
        QCOMPARE(browser.visitAndWait(loopbackUrl(port, s("/favicon.ico"))).status, 400);
        // The favicon request got its 400 and did not end the flow, so the listener is still
        // pending.
        QVERIFY(google.hasPendingListener());
        google.cancel();
        // Cancelling gives an empty result, not an exception.
        QCOMPARE(test::await(std::move(flow)), std::optional<QString>());
    }

    void googleExchangesTheCodeWithPkce() {
        test::DevServerFixture dev;
        // Only id_token matters for the result; the flow returns "google-id" and ignores the
        // access token.
        dev.server().faults().add(
            tokenAnswer(200, R"({"access_token":"a","expires_in":3599,"id_token":"google-id"})"));
        core::VirtualClock clock;
        test::FakeBrowser browser;
        browser.setMode(test::FakeBrowser::Mode::neverReturn);
        auth::GoogleDesktopSignIn google(googleConfig(dev.baseUrl()), clock, browser.launcher());
        auto flow = google.signIn();
        const QUrl url = browser.openedUrls().first();
        const quint16 port = googlePort(url);
        const QString state = queryValue(url, s("state"));
        // The test plays the provider's redirect: the state is handed back as received, next to a
        // code with an escaped slash.
        const Page page = browser.visitAndWait(
            loopbackUrl(port, s("/?state=") + encoded(state) + s("&code=4%2F0AbCode")));
        QCOMPARE(page.body, auth::signInSuccessPage());
        QCOMPARE(test::await(std::move(flow)), std::optional<QString>(s("google-id")));

        // A code can be redeemed once, so a repeated request would be a mistake even if the first
        // one succeeded.
        QCOMPARE(dev.server().requests().count(s("POST"), s("/token")), 1);
        const auto request = dev.server().requests().all().last();
        QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        const QUrlQuery form(QString::fromLatin1(request.body));
        QStringList keys;
        for (const auto& [key, value] : form.queryItems()) {
            keys.append(key);
        }
        QCOMPARE(keys, QStringList({s("code"), s("client_id"), s("client_secret"),
                                    s("redirect_uri"), s("grant_type"), s("code_verifier")}));
        const auto field = [&](const char* key) {
            return form.queryItemValue(s(key), QUrl::FullyDecoded);
        };
        // The redirect carried 4%2F0AbCode. The code is decoded on the way in and escaped again
        // for the form, so one decoding here yields the slash; escaping it twice would leave %2F
        // in the value.
        QCOMPARE(field("code"), s("4/0AbCode"));
        QCOMPARE(field("client_id"), s("desktop-client.apps"));
        QCOMPARE(field("client_secret"), s("secret-0123456789abcdefghijklmnopqr"));
        // The exchange has to repeat the redirect_uri of the authorization request exactly,
        // including the port chosen for this flow and the final slash.
        QCOMPARE(field("redirect_uri"), s("http://127.0.0.1:") + QString::number(port) + s("/"));
        QCOMPARE(field("grant_type"), s("authorization_code"));
        const QString verifier = field("code_verifier");
        // 86 characters is the unpadded base64url length of 64 bytes: 512 bits at 6 per character
        // make 85.33, rounded up.
        QCOMPARE(verifier.size(), 86);
        QVERIFY(base64UrlAlphabet().match(verifier).hasMatch());
        // Recomputes the S256 challenge from the verifier. The hash is taken over the verifier's
        // characters, not over the bytes they encode, and it must equal the challenge that went
        // out in the browser's address.
        QCOMPARE(auth::base64UrlNoPadding(
                     QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)),
                 queryValue(url, s("code_challenge")));
        // The flow is over: nothing listens on the old port.
        QVERIFY(!google.hasPendingListener());
        QVERIFY(refusesConnections(browser, port));
    }

    // The transport column tells the two kinds of failure apart: an error status surfaces as
    // TransportError with that status, while a 200 without a usable token becomes a StateError.
    void googleExchangeFailuresArePassedOn_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("transport");
        QTest::newRow("invalid_grant") << 400 << QByteArray(R"({"error":"invalid_grant"})") << true;
        QTest::newRow("invalid_client")
            << 401 << QByteArray(R"({"error":"invalid_client"})") << true;
        QTest::newRow("no id_token") << 200 << QByteArray(R"({"access_token":"a"})") << false;
        QTest::newRow("empty id_token") << 200 << QByteArray(R"({"id_token":""})") << false;
        QTest::newRow("id_token not a text") << 200 << QByteArray(R"({"id_token":5})") << false;
        QTest::newRow("not an object") << 200 << QByteArray(R"(["id_token"])") << false;
        // The text is balanced and does hold an id_token, but behind 100,000 nested arrays. It has
        // to end as an ordinary "no id_token" failure and not exhaust the stack while parsing.
        QTest::newRow("nested too deep")
            << 200
            << QByteArray(R"({"x":)") + QByteArray(100'000, '[') + QByteArray(100'000, ']') +
                   QByteArray(R"(,"id_token":"t"})")
            << false;
    }
    void googleExchangeFailuresArePassedOn() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, transport);
        test::DevServerFixture dev;
        dev.server().faults().add(tokenAnswer(status, body));
        core::VirtualClock clock;
        test::FakeBrowser browser;
        browser.setMode(test::FakeBrowser::Mode::neverReturn);
        auth::GoogleDesktopSignIn google(googleConfig(dev.baseUrl()), clock, browser.launcher());
        auto flow = google.signIn();
        const QUrl url = browser.openedUrls().first();
        // The page shown to the browser is not checked here; the visit just delivers a valid code
        // so that the exchange starts.
        browser.visitAndWait(loopbackUrl(
            googlePort(url), s("/?code=c&state=") + encoded(queryValue(url, s("state")))));
        // Stays empty if the flow returns without throwing, and then the comparison below fails
        // for every row.
        QString failure;
        try {
            test::await(std::move(flow));
        } catch (const core::TransportError& error) {
            failure = s("transport");
            QCOMPARE(error.failure().status, status);
        } catch (const core::StateError& error) {
            failure = error.message();
        }
        QCOMPARE(failure, transport ? s("transport") : s("no id_token"));
        // A failed exchange has to clean up like a successful one: nothing pending and the port
        // closed.
        QVERIFY(!google.hasPendingListener());
        QVERIFY(refusesConnections(browser, googlePort(url)));
    }

    void googleTokenHostMustBeHttps_data() {
        QTest::addColumn<QString>("host");
        QTest::newRow("http") << s("http://127.0.0.1:1");
        QTest::newRow("no host") << s("https://");
        // Without the two slashes QUrl reads the rest as a path, so the scheme is https but the
        // host is empty. Checking the scheme alone would let it through.
        QTest::newRow("host in the path") << s("https:127.0.0.1:1");
    }
    void googleTokenHostMustBeHttps() {
        QFETCH(QString, host);
        core::VirtualClock clock;
        auth::GoogleDesktopSignInConfig config = googleConfig();
        config.tokenHost = host;
        try {
            // The host is checked in the constructor, so a bad setting fails before a browser
            // opens or a port is bound. The launcher is there just to complete the arguments.
            auth::GoogleDesktopSignIn google(config, clock, [](const QUrl&) { return false; });
            QFAIL("created");
        } catch (const core::StateError& error) {
            // The message repeats the rejected value, which lets whoever configured it see what
            // was actually read.
            QCOMPARE(error.message(),
                     s("Release builds need an https:// GOOGLE_TOKEN_HOST, got ") + host);
        }
    }

    // Four ways for a flow to end without a token. They share the checks at the end: an empty
    // result and a closed port.
    void googleEndsWithNone_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel") << s("cancel");
        QTest::newRow("wait limit") << s("limit");
        QTest::newRow("browser not opened") << s("noBrowser");
        QTest::newRow("sign-in object destroyed") << s("destroyed");
    }
    void googleEndsWithNone() {
        QFETCH(QString, how);
        core::VirtualClock clock;
        test::FakeBrowser browser;
        browser.setMode(how == s("noBrowser") ? test::FakeBrowser::Mode::failToOpen
                                              : test::FakeBrowser::Mode::neverReturn);
        auto google =
            std::make_unique<auth::GoogleDesktopSignIn>(googleConfig(), clock, browser.launcher());
        auto flow = google->signIn();
        // The fake browser records the address even when it reports that it could not open it, so
        // the port is known in the noBrowser case too.
        const quint16 port = googlePort(browser.openedUrls().first());
        if (how == s("cancel")) {
            QVERIFY(google->hasPendingListener());
            google->cancel();
        } else if (how == s("limit")) {
            // 299 seconds leave the flow waiting and its listener answering; one more reaches the
            // 300 second limit. The stray request in between must not restart the time.
            clock.advance(seconds(299));
            spin();
            QVERIFY(!flow.isReady());
            QCOMPARE(browser.visitAndWait(loopbackUrl(port, s("/"))).status, 400);
            clock.advance(seconds(1));
        } else if (how == s("destroyed")) {
            // Destroying the object has to complete the future it handed out, otherwise whoever
            // awaits it would hang.
            google.reset();
        }
        QCOMPARE(test::await(std::move(flow)), std::optional<QString>());
        // The pointer is empty in the destroyed case, where the refused connection alone shows
        // that the listener is gone.
        if (google) {
            QVERIFY(!google->hasPendingListener());
        }
        QVERIFY(refusesConnections(browser, port));
    }

    void aNewerFlowReplacesThePendingListener() {
        core::VirtualClock clock;
        test::FakeBrowser browser;
        browser.setMode(test::FakeBrowser::Mode::neverReturn);
        auth::GoogleDesktopSignIn google(googleConfig(), clock, browser.launcher());
        auto older = google.signIn();
        // Separates the two limits: the older flow is due at 300 seconds of clock time, the newer
        // one at 400.
        clock.advance(seconds(100));
        auto newer = google.signIn();
        const quint16 olderPort = googlePort(browser.openedUrls().at(0));
        const quint16 newerPort = googlePort(browser.openedUrls().at(1));
        google.cancel();  // reaches the newer flow only
        QCOMPARE(test::await(std::move(newer)), std::optional<QString>());
        QVERIFY(refusesConnections(browser, newerPort));
        // The object keeps track of the latest listener alone. Starting a second flow neither ends
        // the first nor closes its port, which still answers strays with 400.
        QVERIFY(!older.isReady());
        QCOMPARE(browser.visitAndWait(loopbackUrl(olderPort, s("/"))).status, 400);
        // The older flow still ends by itself and closes its own listener.
        clock.advance(seconds(200));
        // 100 and 200 seconds make the 300 of the older flow, counted from its own start and not
        // from the newer one's.
        QCOMPARE(test::await(std::move(older)), std::optional<QString>());
        QVERIFY(refusesConnections(browser, olderPort));
    }

    // ---- Apple ----

    void appleFlowReturnsTokenNonceAndName() {
        core::VirtualClock clock;
        test::FakeBrowser browser;
        browser.setMode(test::FakeBrowser::Mode::neverReturn);
        auth::AppleDesktopSignIn apple(appleConfig(), clock, browser.launcher());
        auto flow = apple.signIn();
        const QUrl url = browser.openedUrls().first();
        QCOMPARE(url.toString(QUrl::RemoveQuery), s("https://appleid.example/auth/authorize"));
        QCOMPARE(queryKeys(url),
                 QStringList({s("client_id"), s("redirect_uri"), s("response_type"),
                              s("response_mode"), s("scope"), s("state"), s("nonce")}));
        QCOMPARE(queryValue(url, s("client_id")), s("qz.orbelin.app.signin"));
        QCOMPARE(queryValue(url, s("redirect_uri")), s("https://web.example/auth/apple/callback"));
        QCOMPARE(queryValue(url, s("response_type")), s("code id_token"));
        // form_post sends Apple's answer to the redirect_uri, which is a web address and not this
        // machine. The test therefore plays the last hop itself, to the port named in the state.
        QCOMPARE(queryValue(url, s("response_mode")), s("form_post"));
        QCOMPARE(queryValue(url, s("scope")), s("name email"));
        const QString state = queryValue(url, s("state"));
        const quint16 port = applePort(url);
        QVERIFY(port > 0);
        // Takes what follows the first dot. This is the random part, as long as 32 bytes in
        // unpadded base64url; the port before it varies in length and is left out.
        QCOMPARE(state.section(QLatin1Char('.'), 1).size(), 43);
        QVERIFY(base64UrlAlphabet().match(state.section(QLatin1Char('.'), 1)).hasMatch());
        const QString nonce = queryValue(url, s("nonce"));
        // The address carries 64 lowercase hex digits, the form of a SHA-256 digest, and not the
        // raw nonce.
        QVERIFY(QRegularExpression(s("^[0-9a-f]{64}$")).match(nonce).hasMatch());

        const QString user = encoded(s(R"({"name":{"firstName":"Saraa","lastName":"Bold"}})"));
        const Page page = browser.visitAndWait(loopbackUrl(
            port, s("/?state=") + encoded(state) + s("&id_token=apple-id&user=") + user));
        QCOMPARE(page.body, auth::signInSuccessPage());
        const auto result = test::await(std::move(flow));
        QVERIFY(result.has_value());
        QCOMPARE(result->idToken, s("apple-id"));
        QCOMPARE(result->rawNonce.size(), 43);
        // The caller gets the raw nonce, whose hash must be the one sent to Apple. A nonce made
        // anew for the result would break that link to the token.
        QCOMPARE(auth::sha256Hex(result->rawNonce), nonce);
        // Both parts are present here, so they are joined with one space.
        QCOMPARE(result->name, std::optional<QString>(s("Saraa Bold")));
        QVERIFY(!apple.hasPendingListener());
        QVERIFY(refusesConnections(browser, port));
    }

    void appleEndsWithNone_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel") << s("cancel");
        QTest::newRow("wait limit") << s("limit");
        QTest::newRow("browser not opened") << s("noBrowser");
        QTest::newRow("no id_token") << s("error");
    }
    void appleEndsWithNone() {
        QFETCH(QString, how);
        core::VirtualClock clock;
        test::FakeBrowser browser;
        browser.setMode(how == s("noBrowser") ? test::FakeBrowser::Mode::failToOpen
                                              : test::FakeBrowser::Mode::neverReturn);
        auth::AppleDesktopSignIn apple(appleConfig(), clock, browser.launcher());
        auto flow = apple.signIn();
        const QUrl url = browser.openedUrls().first();
        // The noBrowser row matches none of these branches: its flow has to end by itself once the
        // launch fails.
        if (how == s("cancel")) {
            apple.cancel();
        } else if (how == s("limit")) {
            // A single step to the full limit is enough here; the second before it is covered by
            // the Google test.
            clock.advance(seconds(300));
        } else if (how == s("error")) {
            // The error comes with the right state, so it is taken as the user's answer and ends
            // the flow at once, without waiting for the limit.
            const Page page = browser.visitAndWait(
                loopbackUrl(applePort(url), s("/?error=user_cancelled_authorize&state=") +
                                                encoded(queryValue(url, s("state")))));
            QCOMPARE(page.body, auth::signInCancelledPage());
        }
        QVERIFY(!test::await(std::move(flow)).has_value());
        QVERIFY(!apple.hasPendingListener());
        QVERIFY(refusesConnections(browser, applePort(url)));
    }
    // ---- wiring ----

    void cancelProvidersStopTheContainersFlows() {
        // Shared because the clock provider hands out a shared pointer, unlike the tests above
        // that pass the clock by reference.
        auto clock = std::make_shared<core::VirtualClock>();
        test::FakeBrowser browser;
        browser.setMode(test::FakeBrowser::Mode::neverReturn);
        std::vector<core::Override> overrides;
        overrides.push_back(core::clockProvider.overrideWithValue(clock));
        overrides.push_back(auth::externalBrowserProvider.overrideWithValue(
            std::make_shared<auth::ExternalBrowserLauncher>(browser.launcher())));
        overrides.push_back(auth::googleDesktopSignInConfigProvider.overrideWithValue(
            std::make_shared<auth::GoogleDesktopSignInConfig>(googleConfig())));
        overrides.push_back(auth::appleDesktopSignInConfigProvider.overrideWithValue(
            std::make_shared<auth::AppleDesktopSignInConfig>(appleConfig())));
        // Installs the real cancel factories. They have to find the same sign-in objects that the
        // container gives to the rest of the app.
        overrides.push_back(
            auth::googleSignInCancelProvider.overrideWith(auth::makeGoogleSignInCancel));
        overrides.push_back(
            auth::appleSignInCancelProvider.overrideWith(auth::makeAppleSignInCancel));
        // The browser is declared before the container, so the launcher taken from it stays usable
        // while the container shuts down.
        core::ServiceContainer container(std::move(overrides));

        auto google = container.read(auth::googleDesktopSignInProvider);
        auto apple = container.read(auth::appleDesktopSignInProvider);
        // A second read returns the same object. Without that, a cancel could reach an instance
        // that has no flow running.
        QCOMPARE(container.read(auth::googleDesktopSignInProvider), google);
        auto googleFlow = google->signIn();
        auto appleFlow = apple->signIn();
        QCOMPARE(browser.openedUrls().size(), 2);

        (*container.read(auth::googleSignInCancelProvider))();
        QCOMPARE(test::await(std::move(googleFlow)), std::optional<QString>());
        // Cancelling Google leaves the Apple flow waiting, so the two cancel callbacks are not
        // mixed up.
        QVERIFY(!appleFlow.isReady());
        (*container.read(auth::appleSignInCancelProvider))();
        QVERIFY(!test::await(std::move(appleFlow)).has_value());
    }
};

// Runs the tests under a QCoreApplication: the sockets and timers need its event loop, but no
// window system has to be present.
QTEST_GUILESS_MAIN(TestLoopbackSignIn)
#include "tst_loopback_sign_in.moc"
