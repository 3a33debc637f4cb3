// Token refresh, session generation and session end against the dev server.
#include "api_harness.h"

#include <QtTest/QtTest>

#include <stdexcept>

using namespace orbelin;
using namespace orbelin::test;
using core::AccountClosed;
using core::ApiError;
using core::ApiErrorKind;
using core::Json;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Op = platform::MemorySecureStorage::Op;

// QTest columns carry their values through Qt's meta-type system, so the type has to be declared
// before addColumn and QFETCH use it. The macro has to stand at global scope, which is why it
// comes before the unnamed namespace.
Q_DECLARE_METATYPE(std::optional<AccountClosed>)

namespace {

// The client reports a lost session to callers as this one error, whatever the server really
// answered: SESSION_ENDED and the 403 for a closed account end up here too. By default a failing
// QCOMPARE returns from this helper only, so the calling test is marked as failed but goes on to
// its next line.
void verifyInvalidRefreshToken(const ApiError& error) {
    QCOMPARE(error.kind(), ApiErrorKind::http);
    QCOMPARE(error.status(), std::optional(401));
    QCOMPARE(error.code(), std::optional(QStringLiteral("INVALID_REFRESH_TOKEN")));
}

// The server still receives and counts such a request, so a test can wait for h.count to reach 1
// and know that the call is in flight with no answer to come.
devserver::Fault neverAnswering(const char* method, const char* path) {
    devserver::Fault fault = answerFault(method, path, 0, {});
    fault.neverAnswer = true;
    return fault;
}

// Turns a shared future into a task that await() can run. The future is taken by value, so the
// coroutine frame keeps its own copy while it is suspended.
QCoro::Task<void> waitFor(core::SharedFuture<void> future) {
    co_await future;
}

}  // namespace

// QtTest runs each private slot as a test and takes the rows for it from the slot of the same name
// ending in _data. Every test builds its own ApiHarness, so server, storage, clock and client
// start afresh and the order of the tests does not matter.
class TestApiClientSession : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fiveRequestsShareOneRefresh() {
        ApiHarness h;
        const auto tokens = h.signIn();
        // Expires the tokens on the server only. The client still holds its old one and learns of
        // the expiry from the 401 answers.
        h.server().auth().expireAccessTokens(h.userId);
        std::vector<std::shared_ptr<Running<Json>>> calls;
        for (int i = 0; i < 5; ++i) {
            calls.push_back(startTask(h.api->get(QStringLiteral("/v1/me"))));
        }
        QVERIFY(pumpUntil([&] {
            return std::all_of(calls.begin(), calls.end(), [](const auto& c) { return c->done; });
        }));
        for (const auto& call : calls) {
            QVERIFY(!call->error);
            QCOMPARE(call->value->at("id").get<qint64>(), h.userId);
        }
        QCOMPARE(h.count("POST", "/v1/auth/refresh"), 1);
        // Five first attempts are refused and each is repeated once after the shared refresh: 5 +
        // 5 = 10.
        QCOMPARE(h.count("GET", "/v1/me"), 10);
        const QByteArray fresh = QByteArrayLiteral("Bearer ") + h.api->accessToken()->toUtf8();
        QVERIFY(*h.api->accessToken() != tokens.accessToken);
        // Counts the requests that carry the new token. Only the five repeats may: a higher number
        // would mean that some first attempt had waited for the refresh, a lower one that a repeat
        // went out with the old token.
        int withFresh = 0;
        for (const auto& request : h.requestsTo("/v1/me")) {
            withFresh += request.authorization == fresh ? 1 : 0;
        }
        QCOMPARE(withFresh, 5);
        QVERIFY(h.storedRefreshToken() != tokens.refreshToken);
        // The refresh names this installation.
        const auto session = h.server().auth().session(tokens.sessionId);
        QVERIFY(session && session->device);
        QCOMPARE(session->device->kind, QStringLiteral("desktop"));
        QCOMPARE(session->device->name, QStringLiteral("Windows computer"));
        QCOMPARE(session->device->installId.size(), 36);
    }

    // The client does not refresh ahead of the first call. It sends the request without a token,
    // refreshes on the refusal and then repeats it.
    void noTokenHeldRefreshesBeforeTheSecondAttempt() {
        ApiHarness h;
        h.signIn();
        // As after a restart: only the refresh token survives.
        auto restarted = std::make_unique<core::ApiClient>(devServerOptions(h.dev.baseUrl()),
                                                           h.clock, h.sessions);
        const Json me = await(restarted->get(QStringLiteral("/v1/me")));
        QCOMPARE(me.at("id").get<qint64>(), h.userId);
        const auto requests = h.server().requests().all();
        // The bare attempt, the refresh and the repeat, in this order. The exact indexes below
        // work because signIn leaves no request of its own in the log.
        QCOMPARE(requests.size(), 3);
        QVERIFY(!requests[0].hasAuthorization);
        QCOMPARE(requests[1].path, QStringLiteral("/v1/auth/refresh"));
        QVERIFY(!requests[1].hasAuthorization);
        QVERIFY(requests[2].hasAuthorization);
    }

    void retriesAtOnceWhenAnotherRequestAlreadyRefreshed() {
        ApiHarness h;
        h.signIn();
        auto fault = answerFault("GET", "/v1/me", 401, R"({"error":{"code":"UNAUTHORIZED"}})");
        // Holds the 401 back long enough for the newer session to be stored first. With a quick
        // answer the client would still hold the refused token and would start a refresh.
        fault.delayMs = 400;
        h.server().faults().add(fault);
        auto running = startTask(h.api->get(QStringLiteral("/v1/me")));
        // The request must have left with the old token before the session is replaced, otherwise
        // its first attempt would already carry the new one.
        QVERIFY(pumpUntil([&] { return h.count("GET", "/v1/me") == 1; }));
        // Meanwhile a newer session is in place (as after someone else's refresh).
        const auto newer = h.server().auth().createSession(h.userId);
        await(h.api->storeSession({newer.accessToken, newer.refreshToken, newer.userId}));
        QVERIFY(pumpUntil([&] { return running->done; }));
        QVERIFY(!running->error);
        // The held token is no longer the one that was refused, so the client repeats the request
        // with it and spends no refresh.
        QCOMPARE(h.count("POST", "/v1/auth/refresh"), 0);
        QCOMPARE(h.requestsTo("/v1/me").last().authorization,
                 QByteArrayLiteral("Bearer ") + newer.accessToken.toUtf8());
    }

    // The first column is the reason the server gives, the second what the client makes of it. A
    // missing and an unknown reason both give an empty optional, and the session ends all the
    // same.
    void refreshRefusalsEndTheSession_data() {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<std::optional<AccountClosed>>("expected");
        QTest::newRow("phone changed")
            << QStringLiteral("phone_changed") << std::optional(AccountClosed::phoneChanged);
        QTest::newRow("removed") << QStringLiteral("removed")
                                 << std::optional(AccountClosed::removed);
        QTest::newRow("no reason") << QString() << std::optional<AccountClosed>();
        QTest::newRow("unknown reason")
            << QStringLiteral("solar_flare") << std::optional<AccountClosed>();
    }
    void refreshRefusalsEndTheSession() {
        QFETCH(QString, reason);
        QFETCH(std::optional<AccountClosed>, expected);
        ApiHarness h;
        const auto tokens = h.signIn();
        h.server().auth().endSession(tokens.sessionId, reason);
        // Read before the failing call, so that the check below proves the end of the session
        // raises the generation by exactly one.
        const auto generation = h.api->sessionGeneration();
        verifyInvalidRefreshToken(apiErrorOf([&] { await(h.api->get(QStringLiteral("/v1/me"))); }));
        QCOMPARE(h.expiredCount, 1);
        QCOMPARE(h.expiredReason, expected);
        // The reason arrived in expiredReason, but the client does not keep it: lastEndReason is
        // empty again once the call has failed.
        QCOMPARE(h.api->lastEndReason(), std::nullopt);
        QCOMPARE(h.api->accessToken(), std::nullopt);
        QCOMPARE(h.api->sessionGeneration(), generation + 1);
        QCOMPARE(h.storedRefreshToken(), std::nullopt);
    }

    // The refresh itself is answered with SESSION_ENDED here, and its reason stands beside the
    // error object. The caller still sees INVALID_REFRESH_TOKEN, and the unknown reason is dropped
    // without stopping the session from ending.
    void sessionEndedCodeWithUnknownReason() {
        ApiHarness h;
        h.signIn();
        h.server().auth().expireAccessTokens(h.userId);
        h.server().faults().add(
            answerFault("POST", "/v1/auth/refresh", 401,
                        R"({"error":{"code":"SESSION_ENDED"},"reason":"tea_time"})"));
        verifyInvalidRefreshToken(apiErrorOf([&] { await(h.api->get(QStringLiteral("/v1/me"))); }));
        QCOMPARE(h.expiredCount, 1);
        QCOMPARE(h.expiredReason, std::nullopt);
    }

    // Crosses the two ways an account can be closed with the two places where the client can find
    // out: the request itself or the refresh that follows its refusal.
    void closedAccountsEndTheSession_data() {
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<bool>("duringRefresh");
        QTest::newRow("deleted, request") << true << false;
        QTest::newRow("banned, request") << false << false;
        QTest::newRow("deleted, refresh") << true << true;
        QTest::newRow("banned, refresh") << false << true;
    }
    void closedAccountsEndTheSession() {
        QFETCH(bool, deleted);
        QFETCH(bool, duringRefresh);
        ApiHarness h;
        h.signIn();
        // With an expired token the request is first refused as unauthorized, and the refresh is
        // what meets the closed account. With a valid token the request gets that answer directly,
        // so no refresh is sent, as the count below checks.
        if (duringRefresh) {
            h.server().auth().expireAccessTokens(h.userId);
        }
        if (deleted) {
            h.server().auth().setDeleted(h.userId, true);
        } else {
            h.server().auth().setBanned(h.userId, true);
        }
        verifyInvalidRefreshToken(apiErrorOf([&] { await(h.api->get(QStringLiteral("/v1/me"))); }));
        QCOMPARE(h.expiredCount, 1);
        QCOMPARE(h.expiredReason,
                 std::optional(deleted ? AccountClosed::deleted : AccountClosed::banned));
        QCOMPARE(h.count("POST", "/v1/auth/refresh"), duringRefresh ? 1 : 0);
        QCOMPARE(h.storedRefreshToken(), std::nullopt);
    }

    // The same answer that ends the session on /v1/me must reach the caller unchanged here, with
    // status and code intact. The session already held stays in place and the expiry hook does not
    // run.
    void closedAccountAnswerOnAnAuthPathIsPassedOn() {
        ApiHarness h;
        const auto tokens = h.signIn();
        h.server().faults().add(answerFault("POST", "/v1/auth/firebase", 403,
                                            R"({"error":{"code":"ACCOUNT_DELETED"}})"));
        const ApiError error =
            apiErrorOf([&] { await(h.api->post(QStringLiteral("/v1/auth/firebase"))); });
        QCOMPARE(error.status(), std::optional(403));
        QCOMPARE(error.code(), std::optional(QStringLiteral("ACCOUNT_DELETED")));
        QCOMPARE(h.expiredCount, 0);
        QCOMPARE(h.api->accessToken(), std::optional(tokens.accessToken));
    }

    void refreshIsNotResentAfterAReceiveTimeout() {
        // A long connect time-out keeps the refresh's 10 s receive time-out the only one due.
        ApiHarness h(
            [](core::HttpClientOptions& options) { options.connectTimeout = seconds(60); });
        const auto tokens = h.signIn();
        h.server().auth().expireAccessTokens(h.userId);
        h.server().faults().add(neverAnswering("POST", "/v1/auth/refresh"));
        auto running = startTask(h.api->get(QStringLiteral("/v1/me")));
        QVERIFY(pumpUntil([&] { return h.count("POST", "/v1/auth/refresh") == 1; }));
        // The receive time-out starts once the client's HTTP thread reports the request
        // written, which may come after the server read it: virtual time moves on a few
        // times, then the failure is waited for.
        for (int i = 0; i < 5 && !running->done; ++i) {
            QCoreApplication::processEvents();
            h.clock.advance(seconds(10));
            pumpUntil([&] { return running->done; }, 200);
        }
        QVERIFY(pumpUntil([&] { return running->done; }));
        QCOMPARE(apiErrorOf(*running).kind(), ApiErrorKind::network);
        // The server had read the refresh and may have acted on it, so the client must not send it
        // again. The request fails as a network error instead.
        QCOMPARE(h.count("POST", "/v1/auth/refresh"), 1);
        // The user stays signed in with the token that was stored.
        QCOMPARE(h.expiredCount, 0);
        QCOMPARE(h.storedRefreshToken(), std::optional(tokens.refreshToken));
        QVERIFY(h.api->accessToken().has_value());
    }

    void refreshIsResentWhenTheConnectionWasResetBeforeSending() {
        ApiHarness h;
        const auto tokens = h.signIn();
        h.server().auth().expireAccessTokens(h.userId);
        // Breaks the connection before the server has read a request. Unlike after a receive
        // time-out, sending the refresh again cannot use the token twice.
        h.server().faults().resetNextConnections(1);
        // Passing the token that is held marks it as refused, which makes the client refresh
        // instead of returning it.
        const QString fresh = await(h.api->validAccessToken(tokens.accessToken));
        QVERIFY(fresh != tokens.accessToken);
        // The server saw one refresh only, since the attempt on the broken connection never
        // reached it.
        QCOMPARE(h.count("POST", "/v1/auth/refresh"), 1);
        QVERIFY(h.storedRefreshToken() != tokens.refreshToken);
        QCOMPARE(h.expiredCount, 0);
    }

    void refreshSurvivesOneStorageReadFailure() {
        ApiHarness h;
        const auto tokens = h.signIn();
        // The first read fails and the second succeeds, so one refresh goes out as usual. The next
        // test lets both reads fail.
        h.storage.failNext(Op::read, 1);
        await(waitFor(h.api->refreshOnce()));
        QCOMPARE(h.count("POST", "/v1/auth/refresh"), 1);
        QVERIFY(h.api->accessToken() != tokens.accessToken);
    }

    void unreadableStorageIsANetworkFailureNotASessionEnd() {
        ApiHarness h;
        const auto tokens = h.signIn();
        h.server().auth().expireAccessTokens(h.userId);
        // Two failures use up the read and its one repeat. Without a readable token there is
        // nothing to send, hence no refresh request, and the client cannot tell that the session
        // is over, hence no expiry.
        h.storage.failNext(Op::read, 2);
        const ApiError error = apiErrorOf([&] { await(h.api->get(QStringLiteral("/v1/me"))); });
        QCOMPARE(error.kind(), ApiErrorKind::network);
        QCOMPARE(h.expiredCount, 0);
        QCOMPARE(h.count("POST", "/v1/auth/refresh"), 0);
        QCOMPARE(h.storedRefreshToken(), std::optional(tokens.refreshToken));
        // Once the storage answers again, the session carries on.
        QCOMPARE(await(h.api->get(QStringLiteral("/v1/me"))).at("id").get<qint64>(), h.userId);
    }

    // The error is the same in both halves; what differs is the hook. It runs only if there was a
    // session to lose.
    void noStoredTokenEndsAHeldSessionOnly() {
        ApiHarness h;
        // Nobody has signed in yet: the call fails, but no expiry is reported.
        verifyInvalidRefreshToken(apiErrorOf([&] { await(waitFor(h.api->refreshOnce())); }));
        QCOMPARE(h.expiredCount, 0);
        h.signIn();
        // Removes the stored token behind the client's back while it still holds the access token,
        // so the next refresh finds a session that cannot go on.
        h.storage.clearValue(QStringLiteral("refresh_token"));
        verifyInvalidRefreshToken(apiErrorOf([&] { await(waitFor(h.api->refreshOnce())); }));
        QCOMPARE(h.expiredCount, 1);
        QCOMPARE(h.expiredReason, std::nullopt);
    }

    void resetSessionCancelsWorkInFlight() {
        ApiHarness h;
        h.signIn();
        h.server().faults().add(neverAnswering("GET", "/v1/me"));
        auto running = startTask(h.api->get(QStringLiteral("/v1/me")));
        // The tracked token and the signal belong to the current session and must be fetched
        // before the reset. Fetched afterwards, they would belong to the next one and would not be
        // cancelled.
        const auto tracked = h.api->trackCancelToken({});
        const auto ended = h.api->sessionEndedSignal();
        QVERIFY(pumpUntil([&] { return h.count("GET", "/v1/me") == 1; }));
        await(h.api->resetSession());
        QVERIFY(pumpUntil([&] { return running->done; }));
        QCOMPARE(apiErrorOf(*running).kind(), ApiErrorKind::cancelled);
        QCOMPARE(tracked->reason(), QStringLiteral("session ended"));
        QVERIFY(ended->isCancelled());
        // The reset puts a new signal in place, so work started for the next session is not
        // cancelled from the start.
        QVERIFY(!h.api->sessionEndedSignal()->isCancelled());
        QCOMPARE(h.api->inFlightCount(), 0);
        QCOMPARE(h.storage.values().contains(QStringLiteral("refresh_token")), false);
    }

    void signOutDuringARefreshLeavesNoToken() {
        ApiHarness h;
        const auto tokens = h.signIn();
        h.server().auth().expireAccessTokens(h.userId);
        h.server().faults().add(neverAnswering("POST", "/v1/auth/refresh"));
        auto running = startTask(h.api->get(QStringLiteral("/v1/me")));
        QVERIFY(pumpUntil([&] { return h.count("POST", "/v1/auth/refresh") == 1; }));
        await(h.api->logout());
        QVERIFY(pumpUntil([&] { return running->done; }));
        QCOMPARE(apiErrorOf(*running).kind(), ApiErrorKind::cancelled);
        QCOMPARE(h.storedRefreshToken(), std::nullopt);
        // Signing out is the user's own act and must not be reported as an expired session, even
        // though it cuts off a refresh.
        QCOMPARE(h.expiredCount, 0);
        QCOMPARE(h.count("POST", "/v1/auth/logout"), 1);
        // The refresh was never answered, so the stored token was still the valid one and the
        // logout call could end the session on the server with it.
        QVERIFY(h.server().auth().session(tokens.sessionId)->ended);
    }

    void resetWhileTheNewTokenIsWrittenLeavesNoToken() {
        ApiHarness h;
        h.signIn();
        h.server().auth().expireAccessTokens(h.userId);
        auto slow = answerFault("POST", "/v1/auth/refresh", 0, {});
        slow.delayMs = 300;  // the answer arrives after the storage is held
        h.server().faults().add(slow);
        auto running = startTask(h.api->get(QStringLiteral("/v1/me")));
        QVERIFY(pumpUntil([&] { return h.count("POST", "/v1/auth/refresh") == 1; }));
        // The refresh has been sent, so its token has already been read from storage. Holding the
        // storage any earlier would block that read and the refresh would never start.
        h.storage.hold();
        QVERIFY(pumpUntil([&] { return h.storage.pendingCount() == 1; }));  // the new token's write
        // The client is passed as a parameter because the lambda object is gone at the end of this
        // statement, while the coroutine goes on. Parameters are kept in the coroutine frame; a
        // capture would dangle.
        auto reset = startTask([](core::ApiClient& api) -> QCoro::Task<bool> {
            co_await api.resetSession();
            co_return true;
        }(*h.api));
        // The reset began while the write of the new token was still pending. Whatever the storage
        // then carries out, the token must not be left behind, or a signed-out user would have a
        // session again.
        h.storage.release();
        QVERIFY(pumpUntil([&] { return running->done && reset->done; }));
        QCOMPARE(apiErrorOf(*running).kind(), ApiErrorKind::cancelled);
        QCOMPARE(h.storedRefreshToken(), std::nullopt);
        QCOMPARE(h.api->accessToken(), std::nullopt);
    }

    // The argument names a token the caller found refused. If it is not the one held, or if none
    // is given, the held token is returned without a request; only a match causes a refresh.
    void validAccessToken() {
        ApiHarness h;
        const auto tokens = h.signIn();
        QCOMPARE(await(h.api->validAccessToken(QStringLiteral("an older one"))),
                 tokens.accessToken);
        QCOMPARE(await(h.api->validAccessToken()), tokens.accessToken);
        QCOMPARE(h.count("POST", "/v1/auth/refresh"), 0);
        const QString fresh = await(h.api->validAccessToken(tokens.accessToken));
        QVERIFY(fresh != tokens.accessToken);
        QCOMPARE(h.count("POST", "/v1/auth/refresh"), 1);
    }

    // A failed write surfaces as kind unknown, not as network like a failed read during a refresh.
    // The access token is dropped from memory too, so the client does not run on a session that
    // was not stored.
    void storeSessionWriteFailureDropsTheToken() {
        ApiHarness h;
        h.storage.failNext(Op::write);
        const ApiError error = apiErrorOf([&] {
            await(h.api->storeSession({QStringLiteral("a"), QStringLiteral("r"), 1}));
        });
        QCOMPARE(error.kind(), ApiErrorKind::unknown);
        QCOMPARE(h.api->accessToken(), std::nullopt);
    }

    // The last column is the number of logout requests expected. One is sent only when a token is
    // stored and the caller asks for the call.
    void logoutCallsTheBackendOnlyWithAStoredToken_data() {
        QTest::addColumn<bool>("hasToken");
        QTest::addColumn<bool>("callBackend");
        QTest::addColumn<int>("requests");
        QTest::newRow("token, call") << true << true << 1;
        QTest::newRow("token, local only") << true << false << 0;
        QTest::newRow("no token") << false << true << 0;
    }
    void logoutCallsTheBackendOnlyWithAStoredToken() {
        QFETCH(bool, hasToken);
        QFETCH(bool, callBackend);
        QFETCH(int, requests);
        ApiHarness h;
        const auto tokens = h.signIn();
        // A second key beside the refresh token: the check for an empty storage at the end proves
        // that logout removes this one as well.
        h.storage.setValue(QStringLiteral("link_unconfirmed"), QStringLiteral("1"));
        if (!hasToken) {
            h.storage.clearValue(QStringLiteral("refresh_token"));
        }
        await(h.api->logout(callBackend));
        QCOMPARE(h.count("POST", "/v1/auth/logout"), requests);
        if (requests) {
            const auto body = core::json::parse(h.requestsTo("/v1/auth/logout").first().body);
            QCOMPARE(core::json::reqString(body, "refreshToken"), tokens.refreshToken);
            // The refresh token in the body identifies the session, so the request carries no
            // Authorization header.
            QVERIFY(!h.requestsTo("/v1/auth/logout").first().hasAuthorization);
        }
        QVERIFY(h.storage.values().isEmpty());
        QCOMPARE(h.api->accessToken(), std::nullopt);
    }

    void logoutIgnoresTheNetwork() {
        ApiHarness h;
        h.signIn();
        // Breaks the connection of the logout call. The await must still finish without throwing,
        // and the local data must be cleared regardless.
        h.server().faults().resetNextConnections(1);
        await(h.api->logout());
        QVERIFY(h.storage.values().isEmpty());
    }

    // Clears only if the given access token is the one held. A late caller with another token
    // therefore cannot wipe a session that has since taken its place.
    void clearOvertakenSession() {
        ApiHarness h;
        const auto tokens = h.signIn();
        await(h.api->clearOvertakenSession(QStringLiteral("someone else's")));
        QCOMPARE(h.api->accessToken(), std::optional(tokens.accessToken));
        QCOMPARE(h.storedRefreshToken(), std::optional(tokens.refreshToken));
        await(h.api->clearOvertakenSession(tokens.accessToken));
        QCOMPARE(h.api->accessToken(), std::nullopt);
        QCOMPARE(h.storedRefreshToken(), std::nullopt);
    }

    void expireSessionSurvivesAFailingHook() {
        ApiHarness h;
        h.signIn();
        // The hook's exception must not replace the error that expireSession throws, nor stop the
        // token and the end reason from being cleared.
        h.api->setOnSessionExpired([] { throw std::runtime_error("hook failed"); });
        verifyInvalidRefreshToken(
            apiErrorOf([&] { await(h.api->expireSession(AccountClosed::removed)); }));
        QCOMPARE(h.api->lastEndReason(), std::nullopt);
        QCOMPARE(h.api->accessToken(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestApiClientSession)
#include "tst_api_client_session.moc"
