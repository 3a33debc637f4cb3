// The request core against the dev server: bearer rule, answers, errors, retries and
// cancellation.
#include "api_harness.h"

#include "core/base/state_error.h"

#include <QtTest/QtTest>

#include <stdexcept>

using namespace orbelin;
using namespace orbelin::test;
using core::ApiError;
using core::ApiErrorKind;
using core::Json;
using std::chrono::milliseconds;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The verb and path are taken by value because a coroutine's parameters live in its frame, while a
// reference to a caller's temporary could dangle after the first suspension. The client is a
// reference, so it must outlive the task.
QCoro::Task<Json> callVerb(core::ApiClient& api, QString verb, QString path) {
    Json body = Json::object();
    body["a"] = 1;
    if (verb == QLatin1String("GET")) {
        co_return co_await api.get(path);
    }
    if (verb == QLatin1String("POST")) {
        co_return co_await api.post(path, body);
    }
    if (verb == QLatin1String("PUT")) {
        co_return co_await api.put(path, body);
    }
    if (verb == QLatin1String("PATCH")) {
        co_return co_await api.patch(path, body);
    }
    // Whatever is not one of the four verbs above ends here, so a mistyped verb in a row would be
    // sent as a DELETE. Like GET, it goes out without the body built above.
    co_return co_await api.del(path);
}

// Runs a call whose answer does not matter (a 404 of a path the dev server lacks).
void sendIgnoringAnswer(ApiHarness& h, const QString& verb, const QString& path) {
    // Only ApiError is swallowed. Another exception, such as the invalid_argument for a refused
    // path, still reaches the test and fails it.
    try {
        await(callVerb(*h.api, verb, path));
    } catch (const ApiError&) {
    }
}

}  // namespace

// The class has no data members: what a slot needs is built locally, so no request, fault or timer
// carries over from one row to the next.
class TestApiClientCore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Inspect and approve carry the token, while poll and start under the same link prefix do not,
    // so the rule cannot be decided by that prefix. The four rows without a token are signed in as
    // well: there it is the path that keeps the token back, not a lack of one.
    void bearerRule_data() {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("carriesToken");
        QTest::newRow("link inspect")
            << QStringLiteral("GET") << QStringLiteral("/v1/auth/link/inspect") << true << true;
        QTest::newRow("link approve")
            << QStringLiteral("POST") << QStringLiteral("/v1/auth/link/approve") << true << true;
        QTest::newRow("link poll")
            << QStringLiteral("POST") << QStringLiteral("/v1/auth/link/poll") << true << false;
        QTest::newRow("link start")
            << QStringLiteral("POST") << QStringLiteral("/v1/auth/link/start") << true << false;
        QTest::newRow("firebase") << QStringLiteral("POST") << QStringLiteral("/v1/auth/firebase")
                                  << true << false;
        QTest::newRow("logout") << QStringLiteral("POST") << QStringLiteral("/v1/auth/logout")
                                << true << false;
        QTest::newRow("chats") << QStringLiteral("GET") << QStringLiteral("/v1/chats") << true
                               << true;
        // The same path as the row above, which carries a token, so the missing session alone
        // makes the difference.
        QTest::newRow("no token held")
            << QStringLiteral("GET") << QStringLiteral("/v1/chats") << false << false;
    }
    void bearerRule() {
        QFETCH(QString, verb);
        QFETCH(QString, path);
        QFETCH(bool, signedIn);
        QFETCH(bool, carriesToken);
        ApiHarness h;
        const QString token = signedIn ? h.signIn().accessToken : QString();
        sendIgnoringAnswer(h, verb, path);
        const auto requests = h.server().requests().all();
        QVERIFY(!requests.isEmpty());
        // Signing in creates the session directly on the server object and sends no request, so
        // the first recorded one is the call under test. Checking just the first leaves out
        // whatever the client might send after the answer.
        const auto& first = requests.first();
        QCOMPARE(first.path, path);
        QCOMPARE(first.hasAuthorization, carriesToken);
        if (carriesToken) {
            QCOMPARE(first.authorization, QByteArrayLiteral("Bearer ") + token.toUtf8());
        }
        // This stands outside the condition: the features header is expected with and without a
        // token.
        QCOMPARE(first.header("X-Orbelin-Features"), QByteArrayLiteral("channels"));
    }

    void pathsOutsideTheApiAreRefused_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("absolute url") << QStringLiteral("https://evil.example/v1/me");
        // Resolved as a URL reference, this would keep the scheme and replace the host.
        QTest::newRow("scheme-relative") << QStringLiteral("//evil.example/v1/me");
        // The literal holds a single backslash. Some URL parsers read it as a slash, which would
        // turn this into the scheme-relative form above.
        QTest::newRow("backslash host") << QStringLiteral("/\\evil.example/v1/me");
        QTest::newRow("no leading slash") << QStringLiteral("v1/me");
        // Joined as text to a base URL that ends in its host name, this would lengthen the host
        // into a different domain.
        QTest::newRow("host-like start") << QStringLiteral(".evil.example/v1/me");
    }
    void pathsOutsideTheApiAreRefused() {
        QFETCH(QString, path);
        ApiHarness h;
        // Signed in, so that a request that did go out would have a token to carry.
        h.signIn();
        // The refusal is an invalid_argument and not an ApiError: a bad path is the caller's
        // mistake, not a failed request.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, await(h.api->get(path)));
        QCOMPARE(h.server().requests().all().size(), 0);
    }

    void idsArePercentEncoded() {
        ApiHarness h;
        h.signIn();
        // The last segment holds characters that would change the URL if left raw: the slash
        // becomes %2F, the question mark %3F, the equals sign %3D and the hash %23. The dots need
        // no encoding, because without a real slash after them they are not a parent step.
        const QString path = core::apiPath(
            {QStringLiteral("v1"), QStringLiteral("chats"), QStringLiteral("../me?x=1#y")});
        QCOMPARE(path, QStringLiteral("/v1/chats/..%2Fme%3Fx%3D1%23y"));
        sendIgnoringAnswer(h, QStringLiteral("GET"), path);
        QCOMPARE(h.server().requests().all().size(), 1);
        // The server records the path decoded, so the id arrives whole, with its question mark and
        // hash still in the path. The count below shows that it was not resolved to /v1/me.
        QCOMPARE(h.server().requests().all().first().path, QStringLiteral("/v1/chats/../me?x=1#y"));
        QCOMPARE(h.count("GET", "/v1/me"), 0);
    }

    void queryIsEncoded() {
        ApiHarness h;
        h.signIn();
        try {
            await(h.api->get(QStringLiteral("/v1/chats"),
                             {{QStringLiteral("q"), QStringLiteral("a&b=c+d é")},
                              {QStringLiteral("limit"), QStringLiteral("20")}}));
        } catch (const ApiError&) {
        }
        // Inside the value, & becomes %26, = becomes %3D and + becomes %2B, since a raw plus is
        // often read as a space. The space itself is sent as %20, and é as its two UTF-8 bytes,
        // %C3%A9. The separators between the pairs stay raw.
        QCOMPARE(h.server().requests().all().first().query,
                 QByteArrayLiteral("q=a%26b%3Dc%2Bd%20%C3%A9&limit=20"));
    }

    void answersThatAreNotObjectsGiveEmptyMaps_data() {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        // Two rows for each of the five verbs, plus the two below, make twelve.
        for (const char* verb : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
            QTest::addRow("%s list", verb) << QString::fromLatin1(verb) << QByteArray("[1,2]")
                                           << QByteArray("application/json");
            QTest::addRow("%s empty", verb)
                << QString::fromLatin1(verb) << QByteArray() << QByteArray("application/json");
        }
        QTest::newRow("text") << QStringLiteral("GET") << QByteArray("hello")
                              << QByteArray("text/plain");
        QTest::newRow("json string")
            << QStringLiteral("GET") << QByteArray("\"x\"") << QByteArray("application/json");
    }
    void answersThatAreNotObjectsGiveEmptyMaps() {
        QFETCH(QString, verb);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        ApiHarness h;
        h.signIn();
        h.server().faults().add(
            answerFault(verb.toLatin1().constData(), "/v1/things", 200, body, contentType));
        // A 200 with a list, a string, plain text or no body is a success with an empty object, so
        // callers can look up fields without checking the type first. JSON nested too deep is
        // treated differently, see deeplyNestedAnswersAreMalformed.
        QCOMPARE(await(callVerb(*h.api, verb, QStringLiteral("/v1/things"))), Json::object());
    }

    void objectAndBytesAnswers() {
        ApiHarness h;
        h.signIn();
        const Json me = await(h.api->get(QStringLiteral("/v1/me")));
        QCOMPARE(me.at("id").get<qint64>(), h.userId);
        // The length is given because the data starts with a zero byte, where a C string would
        // end: three escaped bytes and "raw" make 6. The byte 0xFF never occurs in UTF-8, so a
        // detour through text would change the result.
        const QByteArray bytes("\x00\x01\xFFraw", 6);
        h.server().faults().add(
            answerFault("GET", "/v1/blob", 200, bytes, "application/octet-stream"));
        QCOMPARE(await(h.api->getBytes(QStringLiteral("/v1/blob"))), bytes);
    }

    void errorAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<std::optional<QString>>("code");
        QTest::addColumn<std::optional<QString>>("reason");
        // A typed empty optional, because Qt Test checks that the type of a streamed value matches
        // its column, and a bare nullopt would not.
        const std::optional<QString> none;
        QTest::newRow("html 500") << 500 << QByteArray("<html><body>Internal error</body></html>")
                                  << QByteArray("text/html") << none << none;
        QTest::newRow("text 502") << 502 << QByteArray("upstream unavailable")
                                  << QByteArray("text/plain") << none << none;
        QTest::newRow("broken json")
            << 400 << QByteArray("{\"error\":") << QByteArray("application/json") << none << none;
        // The two texts sit at different levels: the code is inside the error object, the reason
        // is beside it at the top.
        QTest::newRow("code and reason")
            << 409
            << QByteArray(R"({"error":{"code":"GROUP_FULL","message":"full"},"reason":"cap"})")
            << QByteArray("application/json") << std::optional(QStringLiteral("GROUP_FULL"))
            << std::optional(QStringLiteral("cap"));
        QTest::newRow("403 other code")
            << 403 << QByteArray(R"({"error":{"code":"NOT_ADMIN"}})")
            << QByteArray("application/json") << std::optional(QStringLiteral("NOT_ADMIN")) << none;
    }
    void errorAnswers() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(std::optional<QString>, code);
        QFETCH(std::optional<QString>, reason);
        ApiHarness h;
        h.signIn();
        h.server().faults().add(answerFault("POST", "/v1/things", status, body, contentType));
        const ApiError error =
            apiErrorOf([&] { await(h.api->post(QStringLiteral("/v1/things"))); });
        // The status alone makes this an http error. A body that is HTML, plain text or cut-off
        // JSON only leaves code and reason empty.
        QCOMPARE(error.kind(), ApiErrorKind::http);
        QCOMPARE(error.status(), std::optional(status));
        QCOMPARE(error.code(), code);
        QCOMPARE(error.reason(), reason);
        // Holds for all rows, and matters most for the 403: a refusal with a code like NOT_ADMIN
        // must not end the session.
        QCOMPARE(h.expiredCount, 0);
    }

    // About 200 KB nested 100,000 deep, then another key: once a stack overflow in the client.
    void deeplyNestedAnswersAreMalformed_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<ApiErrorKind>("kind");
        // With a 2xx the unreadable body is itself the failure, hence unknown. With a 400 the
        // status already tells the kind, and the body can only add details.
        QTest::newRow("2xx") << 200 << ApiErrorKind::unknown;
        QTest::newRow("error") << 400 << ApiErrorKind::http;
    }
    void deeplyNestedAnswersAreMalformed() {
        QFETCH(int, status);
        QFETCH(ApiErrorKind, kind);
        const QByteArray body = R"({"error":{"code":"DEEP","x":)" + QByteArray(100'000, '[') +
                                QByteArray(100'000, ']') + R"(},"reason":"r"})";
        ApiHarness h;
        h.signIn();
        h.server().faults().add(answerFault("POST", "/v1/things", status, body));
        const ApiError error =
            apiErrorOf([&] { await(h.api->post(QStringLiteral("/v1/things"))); });
        QCOMPARE(error.kind(), kind);
        // The code stands before the deep part and the reason after it, yet neither is taken: a
        // body that fails to parse yields nothing, not the pieces read so far.
        QCOMPARE(error.code(), std::optional<QString>());
        QCOMPARE(error.reason(), std::optional<QString>());
    }

    void rateLimitCarriesRetryAfter() {
        ApiHarness h;
        auto fault =
            answerFault("POST", "/v1/auth/firebase", 429, R"({"error":{"code":"RATE_LIMITED"}})");
        fault.retryAfter = QByteArray("900");
        h.server().faults().add(fault);
        const ApiError error =
            apiErrorOf([&] { await(h.api->post(QStringLiteral("/v1/auth/firebase"))); });
        QCOMPARE(error.status(), std::optional(429));
        QCOMPARE(error.code(), std::optional(QStringLiteral("RATE_LIMITED")));
        // The server asks for 900 seconds. The plain getter caps that at 300, and the uncapped one
        // keeps the full value.
        QCOMPARE(error.retryAfter(), std::optional(std::chrono::seconds(300)));
        QCOMPARE(error.retryAfterUncapped(), std::optional(std::chrono::seconds(900)));
    }

    void getRetriesNetworkFailuresAfter500msAnd1s() {
        // Refused connections (nothing listens yet), then the server comes up.
        const quint16 port = unusedPort();
        ApiHarness h(atPort(port));
        auto late = idleDevServer();
        // The account and its tokens are made on the server object before it listens, so the
        // stored session is already valid when an attempt finally gets through.
        const qint64 user = late->auth().createUser(
            {QStringLiteral("bo@example.com"), QStringLiteral("Bo"), {}, {}});
        const auto tokens = late->auth().createSession(user);
        await(h.api->storeSession({tokens.accessToken, tokens.refreshToken, user}));

        auto running = startTask(h.api->get(QStringLiteral("/v1/me")));
        // The refused connection is a real socket event and has to be pumped, while the wait that
        // follows runs on the virtual clock and ends only through advance.
        QVERIFY(pumpUntil([&] { return h.retryDelays.size() == 1; }));
        QCOMPARE(h.retryDelays.back(), milliseconds(500));
        // 499 ms and then 1 ms pin the wait to 500 ms; the second wait is split into 999 and 1 in
        // the same way.
        h.clock.advance(milliseconds(499));
        QCOMPARE(h.retryDelays.size(), std::size_t(1));
        h.clock.advance(milliseconds(1));
        QVERIFY(pumpUntil([&] { return h.retryDelays.size() == 2; }));
        QCOMPARE(h.retryDelays.back(), milliseconds(1000));
        // Listening starts during the second wait, so the third attempt is the first that can
        // connect. That is why the server counts one request at the end.
        late->listen(port);
        h.clock.advance(milliseconds(999));
        QVERIFY(!running->done);
        h.clock.advance(milliseconds(1));
        QVERIFY(pumpUntil([&] { return running->done; }));
        QVERIFY(!running->error);
        QCOMPARE(running->value->at("id").get<qint64>(), user);
        QCOMPARE(late->requests().count(QStringLiteral("GET"), QStringLiteral("/v1/me")), 1);
    }

    void getFailsAsNetworkAfterThreeAttempts() {
        ApiHarness h(atPort(unusedPort()));
        auto running = startTask(h.api->get(QStringLiteral("/v1/me")));
        QVERIFY(pumpUntil([&] { return h.retryDelays.size() == 1; }));
        h.clock.advance(milliseconds(500));
        QVERIFY(pumpUntil([&] { return h.retryDelays.size() == 2; }));
        QVERIFY(!running->done);
        h.clock.advance(milliseconds(1000));
        QVERIFY(pumpUntil([&] { return running->done; }));
        QCOMPARE(apiErrorOf(*running).kind(), ApiErrorKind::network);
        // Three attempts have two waits between them, 500 ms and 1000 ms. A third delay would mean
        // that a fourth attempt was planned.
        QCOMPARE(h.retryDelays.size(), std::size_t(2));
        // A failed call must leave nothing behind, neither an entry in flight nor a running timer.
        QCOMPARE(h.api->inFlightCount(), 0);
        QCOMPARE(h.clock.activeTimerCount(), 0);
    }

    void resetConnectionsAreRetriedToo() {
        ApiHarness h;
        h.signIn();
        h.server().faults().resetNextConnections(1);
        auto running = startTask(h.api->get(QStringLiteral("/v1/me")));
        // The HTTP stack may reconnect by itself first; either way the answer arrives.
        pumpUntil([&] { return running->done || !h.retryDelays.empty(); });
        // This ends the client's first wait if there is one, and does no harm if the stack has
        // already reconnected.
        h.clock.advance(milliseconds(500));
        QVERIFY(pumpUntil([&] { return running->done; }));
        QVERIFY(!running->error);
        // One in both cases: the connection that was reset did not get as far as a recorded
        // request.
        QCOMPARE(h.count("GET", "/v1/me"), 1);
    }

    // After a network failure the client cannot know whether the server already acted on the
    // request, so sending a write again could apply it twice.
    void otherVerbsAreNeverRetriedOnNetworkFailure_data() {
        QTest::addColumn<QString>("verb");
        for (const char* verb : {"POST", "PUT", "PATCH", "DELETE"}) {
            QTest::newRow(verb) << QString::fromLatin1(verb);
        }
    }
    void otherVerbsAreNeverRetriedOnNetworkFailure() {
        QFETCH(QString, verb);
        ApiHarness h(atPort(unusedPort()));
        // Made-up tokens are enough, as nothing listens on the port to check them.
        await(h.api->storeSession({QStringLiteral("a"), QStringLiteral("r"), 1}));
        const ApiError error =
            apiErrorOf([&] { await(callVerb(*h.api, verb, QStringLiteral("/v1/me"))); });
        QCOMPARE(error.kind(), ApiErrorKind::network);
        // No delay was asked for and the clock was never moved, so the call failed on its first
        // attempt.
        QVERIFY(h.retryDelays.empty());
        QCOMPARE(h.clock.activeTimerCount(), 0);
    }

    void cancelledBeforeSending() {
        ApiHarness h;
        h.signIn();
        auto token = core::CancelToken::create();
        token->cancel(QStringLiteral("chatRoom closed"));
        const ApiError error =
            apiErrorOf([&] { await(h.api->get(QStringLiteral("/v1/me"), {}, token)); });
        QCOMPARE(error.kind(), ApiErrorKind::cancelled);
        // The token was cancelled before the call began, so the request must not reach the server
        // at all.
        QCOMPARE(h.server().requests().all().size(), 0);
    }

    void cancelledWhileWaitingForTheAnswer() {
        ApiHarness h;
        h.signIn();
        auto fault = answerFault("GET", "/v1/me", 0, {});
        fault.neverAnswer = true;
        h.server().faults().add(fault);
        auto token = core::CancelToken::create();
        auto running = startTask(h.api->get(QStringLiteral("/v1/me"), {}, token));
        // Waiting until the server has counted the request makes sure the cancel hits the wait for
        // the answer and not the connecting or sending.
        QVERIFY(pumpUntil([&] { return h.count("GET", "/v1/me") == 1; }));
        QCOMPARE(h.api->inFlightCount(), 1);
        token->cancel(QStringLiteral("chatRoom closed"));
        QVERIFY(pumpUntil([&] { return running->done; }));
        QCOMPARE(apiErrorOf(*running).kind(), ApiErrorKind::cancelled);
        QCOMPARE(h.api->inFlightCount(), 0);
        // The limits of the request run as timers on this clock, so cancelling has to remove them
        // too.
        QCOMPARE(h.clock.activeTimerCount(), 0);
    }

    void noLimitTimeOutNeverFires() {
        ApiHarness h([](core::HttpClientOptions& options) {
            // Both limits are lifted, because either one left in place would end the wait for the
            // answer.
            options.receiveTimeout = core::kNoTimeout;
            options.deadline = core::kNoTimeout;
        });
        h.signIn();
        auto fault = answerFault("GET", "/v1/me", 0, {});
        fault.neverAnswer = true;
        h.server().faults().add(fault);
        auto token = core::CancelToken::create();
        auto running = startTask(h.api->get(QStringLiteral("/v1/me"), {}, token));
        QVERIFY(pumpUntil([&] { return h.count("GET", "/v1/me") == 1; }));
        // The server can see the request before the client hears it went out; until then the
        // connect and send limits still run.
        QVERIFY(pumpUntil([&] { return h.clock.activeTimerCount() == 0; }));
        // Ten years of virtual time, so a limit that was merely set very long would be likely to
        // show. The events are then processed to let a timer that fired take effect before the
        // check.
        h.clock.advance(std::chrono::hours(24 * 365 * 10));
        QCoreApplication::processEvents();
        QVERIFY(!running->done);
        QCOMPARE(h.clock.activeTimerCount(), 0);
        // With no limit left, nothing else ends this call, so the test cancels it before the
        // harness goes away.
        token->cancel(QStringLiteral("test over"));
        QVERIFY(pumpUntil([&] { return running->done; }));
        QCOMPARE(apiErrorOf(*running).kind(), ApiErrorKind::cancelled);
    }

    void cancelledDuringTheRetryWait() {
        const quint16 port = unusedPort();
        ApiHarness h(atPort(port));
        auto token = core::CancelToken::create();
        auto running = startTask(h.api->get(QStringLiteral("/v1/me"), {}, token));
        QVERIFY(pumpUntil([&] { return h.retryDelays.size() == 1; }));
        auto late = idleDevServer();
        late->listen(port);  // up during the wait: only a new attempt would reach it
        token->cancel(QStringLiteral("chatRoom closed"));
        QVERIFY(pumpUntil([&] { return running->done; }));
        QCOMPARE(apiErrorOf(*running).kind(), ApiErrorKind::cancelled);
        QCOMPARE(h.clock.activeTimerCount(), 0);  // the wait's timer is gone
        // Far beyond the 500 ms wait. Had the retry survived the cancel, it would now reach the
        // listening server and be recorded there.
        h.clock.advance(milliseconds(5000));
        QCoreApplication::processEvents();
        QCOMPARE(late->requests().all().size(), 0);
        QCOMPARE(h.retryDelays.size(), std::size_t(1));
    }

    void trustComesFromTheConfiguredCa() {
        DevServerFixture dev;
        core::VirtualClock clock;
        platform::MemorySecureStorage storage;
        auth::SessionStore sessions(storage);
        Json body = Json::object();
        body["refreshToken"] = "unknown";
        core::ApiEndpointConfig config;
        config.baseUrl = dev.baseUrl().toString();
        // These options do not include the dev server's CA, so its certificate cannot be verified.
        // The second client differs only in the CA added to the same config.
        core::ApiClient untrusting(core::apiClientOptions(config), clock, sessions);
        // Logout suits this test because it needs no bearer token, and an unknown refresh token
        // still gets a normal answer, as the last check shows.
        const ApiError error =
            apiErrorOf([&] { await(untrusting.post(QStringLiteral("/v1/auth/logout"), body)); });
        QCOMPARE(error.kind(), ApiErrorKind::unknown);  // a bad certificate
        // The TLS handshake fails before the request is sent, so the refresh token in the body
        // never leaves the client.
        QCOMPARE(dev.server().requests().all().size(), 0);
        config.extraCaCertificates =
            core::readCaCertificates(DevServerFixture::caCertificatePath());
        core::ApiClient trusting(core::apiClientOptions(config), clock, sessions);
        QCOMPARE(await(trusting.post(QStringLiteral("/v1/auth/logout"), body)), Json::object());
    }

    void httpBaseUrlIsRefused_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("http") << QStringLiteral("http://api.orbelin.example");
        QTest::newRow("no host") << QStringLiteral("https://");
        QTest::newRow("empty host") << QStringLiteral("https:///v1");
        // The scheme is https, but without the two slashes the rest is parsed as a path and the
        // URL has no host. Checking the scheme alone would let it through.
        QTest::newRow("host in the path") << QStringLiteral("https:127.0.0.1:1");
    }
    void httpBaseUrlIsRefused() {
        QFETCH(QString, url);
        core::VirtualClock clock;
        platform::MemorySecureStorage storage;
        auth::SessionStore sessions(storage);
        core::ApiEndpointConfig config;
        config.baseUrl = url;
        try {
            // Building the options and the client both happen inside the try, so the refusal may
            // come from either step, but it has to come before a client exists.
            core::ApiClient api(core::apiClientOptions(config), clock, sessions);
            QFAIL("created");
        } catch (const core::StateError& error) {
            // The message repeats the URL exactly as configured, so that a wrong setting can be
            // recognised from the error.
            QCOMPARE(error.message(),
                     QStringLiteral("Release builds need an https:// API_BASE_URL, got ") + url);
        }
    }
};

// Runs on a QCoreApplication: the sockets need an event loop, but no display is needed.
QTEST_GUILESS_MAIN(TestApiClientCore)
#include "tst_api_client_core.moc"
