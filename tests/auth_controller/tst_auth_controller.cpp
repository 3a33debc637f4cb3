// The authentication controller against the dev server: restore, session end, sign-out, QR.
#include "auth_flows/auth_harness.h"
#include "core/files/preferences.h"
#include "features/auth/account_cache.h"
#include "features/auth/controller/auth_controller.h"
#include "features/auth/controller/sign_out_cleanup_gate.h"
#include "features/auth/controller/sign_out_hooks.h"

#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::test;

namespace {

// Puts an AuthController on top of the wired repository from AuthHarness. The base class is
// complete before any member here is built, so repository and sessions can already be passed on.
// Members are built in declaration order and destroyed in reverse, so the controller stays last:
// the cache, hooks and gate it is given exist before it and outlive it.
struct ControllerHarness : AuthHarness {
    ControllerHarness()
        : preferences(core::Preferences::inMemory())
        , cached(*preferences)
        , controller(*repository, sessions, cached, hooks, gate) {}

    // Must stay above cached, which is built from *preferences. The store is in memory, so no test
    // finds an account cached by another.
    std::unique_ptr<core::Preferences> preferences;
    auth::CachedUserStore cached;
    auth::SignOutHooks hooks;
    auth::SignOutCleanupGate gate;
    auth::AuthController controller;
};

}  // namespace

// Qt Test runs the private slots as test functions, and a slot ending in _data fills the table for
// its namesake. Each test builds its own harness, so no session, fault or cached account carries
// over. Signed-in starts mostly come from the harness's signIn(), which leaves the controller in
// AuthLoading until restore() runs.
class TestAuthController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // With no stored session, restore() has nothing to ask the server about and goes from loading
    // straight to signed out. The busy count must be back at 0, or the controller would still look
    // occupied after the start.
    void firstStartEndsSignedOutWithoutAccountRequest() {
        ControllerHarness h;
        QVERIFY(auth::isState<auth::AuthLoading>(h.controller.state()));
        await(h.controller.restore());
        QCOMPARE(h.controller.state(), auth::AuthState(auth::AuthSignedOut{}));
        QCOMPARE(h.count("GET", "/v1/me"), 0);
        QCOMPARE(h.controller.busyCount(), 0);
    }

    void restoreWithAStoredSessionSignsIn() {
        ControllerHarness h;
        h.signIn();
        // Written before restore() so that the flag can only reach the signed-in state by being
        // read back from the session store.
        await(h.sessions.writeLinkUnconfirmed(true));
        await(h.controller.restore());
        const auto* signedIn = std::get_if<auth::AuthSignedIn>(&h.controller.state());
        QVERIFY(signedIn);
        QCOMPARE(signedIn->account.id, h.userId);
        QVERIFY(signedIn->linkUnconfirmed);
        // The cache is polled instead of checked at once, because the write may finish after
        // restore() has returned.
        QVERIFY(pumpUntil([&] { return h.cached.read().has_value(); }));
    }

    // Changes in one event-loop turn reach watchers as one changed(), after the last one;
    // stateChanged still comes with each.
    void changesInOneTurnGiveOneChanged() {
        ControllerHarness h;
        h.signIn();
        await(h.sessions.writeLinkUnconfirmed(true));
        await(h.controller.restore());
        // Delivers any changed() still queued from the restore. Without this turn it could arrive
        // after the connect below and add an entry to seen.
        QCoreApplication::processEvents();
        QList<auth::AuthState> seen;
        int transitions = 0;
        connect(&h.controller, &auth::AuthController::changed, this,
                [&] { seen.append(h.controller.state()); });
        connect(&h.controller, &auth::AuthController::stateChanged, this, [&] { ++transitions; });
        // Two transitions with no event loop turn between them: the link is confirmed, then the
        // session ends. stateChanged has therefore fired twice by the next line while seen is
        // still empty.
        h.controller.confirmLink();
        Q_EMIT h.repository->sessionEnded(std::nullopt);
        QCOMPARE(transitions, 2);
        QVERIFY(seen.isEmpty());
        QVERIFY(pumpUntil([&] { return !seen.isEmpty(); }));
        // One more turn gives a wrongly queued second changed() the chance to show up before the
        // list is compared. The single entry is signed out, because the handler reads the state on
        // delivery and so misses the confirmed state in between.
        QCoreApplication::processEvents();
        QCOMPARE(seen, QList<auth::AuthState>{auth::AuthState(auth::AuthSignedOut{})});
    }

    void rateLimitedRestoreFails() {
        ControllerHarness h;
        h.signIn();
        devserver::Fault fault =
            answerFault("POST", "/v1/auth/refresh", 429, "{\"error\":{\"code\":\"RATE_LIMITED\"}}");
        // The server's wait of "30" has to come out of the failure as 30 seconds, next to the code
        // that RATE_LIMITED is mapped to.
        fault.retryAfter = "30";
        h.server().faults().add(fault);
        await(h.controller.restore());
        const auto* failed = std::get_if<auth::AuthRestoreFailed>(&h.controller.state());
        QVERIFY(failed);
        QVERIFY(failed->failure.code() == auth::AuthFailureCode::tooManyAttempts);
        QCOMPARE(failed->failure.retryAfter(), std::optional(std::chrono::seconds(30)));
    }

    void sessionEndWhileSignedInSignsOutWithTheReason() {
        ControllerHarness h;
        h.signIn();
        await(h.controller.restore());
        QVERIFY(auth::isState<auth::AuthSignedIn>(h.controller.state()));
        // Only the state that follows matters here, so an ApiError from ending the session is
        // accepted, as is a normal return. Any other exception still fails the test. The end
        // reaches the controller through the expiry callback that AuthHarness sets on the API
        // client.
        try {
            await(h.api->expireSession(core::AccountClosed::limit));
        } catch (const core::ApiError&) {
        }
        QCOMPARE(h.controller.state(),
                 auth::AuthState(auth::AuthSignedOut{core::AccountClosed::limit}));
    }

    // The flag is passed to signOut() and decides on the logout request: false expects one POST,
    // true expects none. Everything else must come out the same in both rows.
    void signOutRunsEveryHookThenLogsOut_data() {
        QTest::addColumn<bool>("serverAlreadyKnows");
        QTest::newRow("normal") << false;
        QTest::newRow("server already knows") << true;
    }
    void signOutRunsEveryHookThenLogsOut() {
        QFETCH(bool, serverAlreadyKnows);
        ControllerHarness h;
        h.signIn();
        await(h.controller.restore());
        QStringList ran;
        // This hook fails on purpose, to show that one failing hook stops neither the next hook
        // nor the sign-out. The co_return after the throw is not reached, but it makes the lambda
        // a coroutine, so the exception is kept in the task and appears when the task is awaited,
        // not when the hook is called.
        h.hooks.add([&]() -> QCoro::Task<void> {
            ran.append(QStringLiteral("first"));
            throw std::runtime_error("push gone");
            co_return;
        });
        h.hooks.add([&]() -> QCoro::Task<void> {
            ran.append(QStringLiteral("second"));
            co_return;
        });
        await(h.controller.signOut(serverAlreadyKnows));
        QCOMPARE(ran, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
        QCOMPARE(h.controller.state(), auth::AuthState(auth::AuthSignedOut{}));
        QCOMPARE(h.count("POST", "/v1/auth/logout"), serverAlreadyKnows ? 0 : 1);
        QVERIFY(!h.storedRefreshToken().has_value());
        // Clearing the cached account may finish after signOut() returns, so it is polled, unlike
        // the refresh token, which must be gone already.
        QVERIFY(pumpUntil([&] { return !h.cached.read().has_value(); }));
    }

    // Follows the link flag through a whole sign-in. The user is created without a display name,
    // so signInWithSession() stops at AuthNeedsName with the flag set to true. Saving a name moves
    // on to AuthSignedIn with the flag still set, and confirmLink() then clears it.
    void linkedSignInIntoANamelessAccount() {
        ControllerHarness h;
        const qint64 userId =
            h.server().auth().createUser({QStringLiteral("eve@example.com"), {}, {}, {}});
        const devserver::SessionTokens tokens = h.server().auth().createSession(userId);
        await(h.controller.signInWithSession(
            {tokens.accessToken, tokens.refreshToken, tokens.userId}));
        QCOMPARE(h.controller.state(), auth::AuthState(auth::AuthNeedsName{true}));
        QVERIFY(await(h.sessions.readLinkUnconfirmed()));
        await(h.controller.saveDisplayName(QStringLiteral("Eve")));
        const auto* signedIn = std::get_if<auth::AuthSignedIn>(&h.controller.state());
        QVERIFY(signedIn && signedIn->linkUnconfirmed);
        h.controller.confirmLink();
        // The state changes within the confirmLink() call itself, while the stored flag is removed
        // later and so has to be polled for.
        QVERIFY(!std::get<auth::AuthSignedIn>(h.controller.state()).linkUnconfirmed);
        QVERIFY(pumpUntil([&] { return !h.storage.value(QStringLiteral("link_unconfirmed")); }));
    }

    // The refresh's request is read and the connection dropped: the client sees no network.
    void offlineRestoreUsesTheCachedAccount_data() {
        // Only a cached account with a usable name signs in offline. A name of two spaces counts
        // as no name, so that row fails with the network code just like the row with an empty
        // cache.
        QTest::addColumn<bool>("cached");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("cached with a name") << true << QStringLiteral("Ann") << true;
        QTest::newRow("cached with a blank name") << true << QStringLiteral("  ") << false;
        QTest::newRow("nothing cached") << false << QString() << false;
    }

    void offlineRestoreUsesTheCachedAccount() {
        QFETCH(bool, cached);
        QFETCH(QString, displayName);
        QFETCH(bool, signedIn);
        ControllerHarness h;
        h.signIn();
        if (cached) {
            auth::Account account;
            account.id = h.userId;
            account.displayName = displayName;
            // Written straight to the cache, since signIn() on the harness bypasses the controller
            // and the test decides itself what is cached.
            await(h.cached.write(account));
        }
        devserver::Fault drop;
        drop.method = QStringLiteral("POST");
        drop.path = QStringLiteral("/v1/auth/refresh");
        drop.times = -1;
        drop.drop = true;
        h.server().faults().add(drop);

        await(h.controller.restore());
        if (signedIn) {
            const auto* state = std::get_if<auth::AuthSignedIn>(&h.controller.state());
            QVERIFY(state);
            QCOMPARE(state->account.id, h.userId);
        } else {
            const auto* failed = std::get_if<auth::AuthRestoreFailed>(&h.controller.state());
            QVERIFY(failed);
            QVERIFY(failed->failure.code() == auth::AuthFailureCode::network);
        }
        QVERIFY(h.storedRefreshToken().has_value());  // an offline start keeps the session
    }

    // The backend ends the session while the restore runs: the end is remembered, not
    // acted on, and the restore ends signed out with its reason.
    void refreshRefusedDuringRestoreEndsSignedOutWithTheReason() {
        ControllerHarness h;
        const auto tokens = h.signIn();
        // Ending the session on the server makes the stored tokens useless before the restore
        // starts. The text "limit" given here has to come back as AccountClosed::limit in the
        // final state.
        h.server().auth().endSession(tokens.sessionId, QStringLiteral("limit"));
        QList<auth::AuthState> seen;
        QObject::connect(&h.controller, &auth::AuthController::changed,
                         [&] { seen.append(h.controller.state()); });
        await(h.controller.restore());
        QCOMPARE(h.controller.state(),
                 auth::AuthState(auth::AuthSignedOut{core::AccountClosed::limit}));
        QCOMPARE(h.count("GET", "/v1/me"), 0);
        // Watchers may see loading or the final state and nothing else. A signed-in state, or a
        // signed-out state without the reason, would be a false intermediate step.
        for (const auto& state : seen) {
            QVERIFY(auth::isState<auth::AuthLoading>(state) || state == h.controller.state());
        }
    }

    // A sign-out while the sign-in waits for GET /v1/me: the late result is not applied.
    void signOutDuringSignInKeepsTheStateSignedOut() {
        ControllerHarness h;
        h.createVerified();
        devserver::Fault slow;
        slow.method = QStringLiteral("GET");
        slow.path = QStringLiteral("/v1/me");
        // The delay holds the answer back long enough for the sign-out to run in the middle of the
        // sign-in. The body is a valid named account, so applying it late would visibly sign the
        // user in again.
        slow.delayMs = 400;
        slow.status = 200;
        slow.body = R"({"id":1,"displayName":"Bea"})";
        h.server().faults().add(slow);
        auto running = startTask(
            h.controller.signInWithPassword(QStringLiteral("bea@example.com"), kPassword).then([] {
                return true;
            }));
        // Waiting for the request to be counted makes sure the sign-in has got as far as the
        // account request. An earlier sign-out would interrupt a different step.
        QVERIFY(pumpUntil([&] { return h.count("GET", "/v1/me") == 1; }));
        await(h.controller.signOut());
        QCOMPARE(h.controller.state(), auth::AuthState(auth::AuthSignedOut{}));
        // The state is checked a second time after the sign-in has ended and the loop has turned,
        // because the first check came while the late answer could still be on its way.
        QVERIFY(pumpUntil([&] { return running->done; }));
        QCoreApplication::processEvents();
        QCOMPARE(h.controller.state(), auth::AuthState(auth::AuthSignedOut{}));
        QVERIFY(!h.storedRefreshToken().has_value());
    }

    void signInWaitsForARunningCleanup() {
        ControllerHarness h;
        h.createVerified();
        // The cleanup sleeps on the harness clock, so it stays unfinished until the test advances
        // that clock. The clock is a parameter and not a capture, so the coroutine does not depend
        // on the lambda object staying alive.
        auto slow = [](core::Clock& c) -> QCoro::Task<void> {
            co_await core::sleepFor(c, std::chrono::seconds(1));
        };
        h.gate.track(core::SharedFuture<void>::fromTask(slow(h.clock)));
        auto running = startTask(
            h.controller.signInWithPassword(QStringLiteral("bea@example.com"), kPassword).then([] {
                return true;
            }));
        // The account request goes out while the cleanup is still running, yet the state stays at
        // loading: the gate holds back the result of the sign-in, not its requests.
        QVERIFY(pumpUntil([&] { return h.count("GET", "/v1/me") == 1; }));
        QCoreApplication::processEvents();
        QVERIFY(auth::isState<auth::AuthLoading>(h.controller.state()));
        h.clock.advance(std::chrono::seconds(1));
        QVERIFY(pumpUntil([&] { return running->done; }));
        // The final state is left open on purpose of scope: the point is that the sign-in leaves
        // loading once the cleanup is done.
        QVERIFY(!auth::isState<auth::AuthLoading>(h.controller.state()));
    }
};

// Runs the tests with a QCoreApplication, which provides the event loop without needing a display.
// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestAuthController)
#include "tst_auth_controller.moc"
