// The sign-in flows against the dev server: identity provider, exchange, backend session.
#include "auth_flows/auth_harness.h"

#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::test;
using auth::AuthFailureCode;

namespace {

// Needing verification and cancelling are ordinary outcomes too, so a call that returns without
// throwing has not necessarily signed in.
bool isSignedIn(const auth::SignInOutcome& outcome) {
    return std::holds_alternative<auth::SignedInOutcome>(outcome);
}

// The unreachable co_return makes this a coroutine. The exception then surfaces when the
// repository awaits the task, as it would in a browser flow that breaks halfway.
QCoro::Task<std::optional<QString>> failingGoogle() {
    throw std::runtime_error("code exchange failed");
    co_return std::nullopt;
}

}  // namespace

// Drives the repository directly, without a controller. The tests judge a flow by its outcome or
// AuthFailure code, by the requests the dev server recorded, and by which sessions are left: the
// identity session in the repository and the backend tokens in the API client and store. Each test
// has its own harness, so request counts start from zero.
class TestAuthFlows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void passwordSignInOfAVerifiedAccount() {
        AuthHarness h;
        h.createVerified();
        // The spaces around the address must be removed before it is sent, since the account is
        // registered without them.
        const auto outcome = await(
            h.repository->signInWithPassword(QStringLiteral("  bea@example.com "), kPassword));
        QVERIFY(isSignedIn(outcome));
        QCOMPARE(std::get<auth::SignedInOutcome>(outcome).account.email,
                 std::optional(QStringLiteral("bea@example.com")));
        QVERIFY(h.api->accessToken().has_value());
        QVERIFY(h.storedRefreshToken().has_value());
        // One sign-in makes one exchange. It has no app-check header because the test sets no
        // source, and no authorization because there is no backend session yet.
        const auto exchange = h.requestsTo("/v1/auth/firebase");
        QCOMPARE(exchange.size(), 1);
        QVERIFY(!exchange.first().hasHeader("X-Firebase-AppCheck"));
        QVERIFY(!exchange.first().hasAuthorization);
        const auto body = core::json::parse(exchange.first().body);
        QCOMPARE(core::json::reqString(body["device"], "kind"), QStringLiteral("desktop"));
        QCOMPARE(h.repository->providerIds(), QStringList{QStringLiteral("password")});
    }

    // Signing in with the right password but an unverified address stops before the backend
    // exchange and sends no mail by itself. The identity session is kept, because rechecking and
    // resending work from it.
    void unverifiedAccountNeedsVerificationWithoutExchange() {
        AuthHarness h;
        h.server().identity().createUser(QStringLiteral("cy@example.com"), kPassword, false);
        const auto outcome =
            await(h.repository->signInWithPassword(QStringLiteral("cy@example.com"), kPassword));
        const auto* needs = std::get_if<auth::NeedsVerificationOutcome>(&outcome);
        QVERIFY(needs);
        QCOMPARE(needs->email, QStringLiteral("cy@example.com"));
        QVERIFY(!needs->emailSent);
        QCOMPARE(h.count("POST", "/v1/auth/firebase"), 0);
        QVERIFY(h.repository->identitySession().has_value());
    }

    void wrongPasswordIsInvalidCredentials() {
        AuthHarness h;
        h.createVerified();
        const auto failure = authFailureOf([&] {
            await(h.repository->signInWithPassword(QStringLiteral("bea@example.com"),
                                                   QStringLiteral("nope nope")));
        });
        // Compared as integers so that QCOMPARE can print both values when they differ.
        QCOMPARE(static_cast<int>(failure.code()),
                 static_cast<int>(AuthFailureCode::invalidCredentials));
    }

    void signUpSendsVerificationThenRecheckSignsIn() {
        AuthHarness h;
        // Unlike a sign-in to an unverified account, sign-up sends the mail itself: emailSent is
        // true and one code is recorded. The leading space in the address is dropped here as well.
        const auto outcome =
            await(h.repository->signUp(QStringLiteral(" dan@example.com"), kPassword));
        const auto* needs = std::get_if<auth::NeedsVerificationOutcome>(&outcome);
        QVERIFY(needs);
        QCOMPARE(needs->email, QStringLiteral("dan@example.com"));
        QVERIFY(needs->emailSent);
        QCOMPARE(h.server().identity().sentOobCodes().size(), 1);
        QCOMPARE(h.count("POST", "/v1/auth/firebase"), 0);

        // Not verified yet: still waiting, and the resend works without the password.
        QVERIFY(std::holds_alternative<auth::NeedsVerificationOutcome>(
            await(h.repository->recheckVerification())));
        await(h.repository->resendVerification());
        QCOMPARE(h.server().identity().sentOobCodes().size(), 2);

        // Plays the part of the user following the link in the mail. Nothing tells the client
        // about it, so the next recheck has to find out from the server, and only then is the user
        // signed in.
        h.server().identity().setEmailVerified(QStringLiteral("dan@example.com"), true);
        QVERIFY(isSignedIn(await(h.repository->recheckVerification())));
    }

    // The same missing identity session ends differently in the two calls: a recheck returns the
    // cancelled outcome, while a resend throws signInFailed. Neither may send a request.
    void withoutIdentitySession_data() {
        QTest::addColumn<bool>("resend");
        QTest::newRow("recheck is cancelled") << false;
        QTest::newRow("resend fails") << true;
    }
    void withoutIdentitySession() {
        QFETCH(bool, resend);
        AuthHarness h;
        if (resend) {
            QVERIFY(authFailureOf([&] { await(h.repository->resendVerification()); }).code() ==
                    AuthFailureCode::signInFailed);
        } else {
            QVERIFY(std::holds_alternative<auth::SignInCancelled>(
                await(h.repository->recheckVerification())));
        }
        QCOMPARE(h.server().requests().all().size(), 0);
    }

    void passwordResetForAnUnknownAddressSucceeds() {
        AuthHarness h;
        await(h.repository->sendPasswordReset(QStringLiteral(" nobody@example.com ")));
        h.createVerified();
        await(h.repository->sendPasswordReset(QStringLiteral("bea@example.com")));
        QCOMPARE(h.server().identity().sentOobCodes().size(), 1);
    }

    // Each row makes the exchange fail with one backend error and states what must remain. The
    // identity session is dropped for a banned, deleted or conflicting account and for a refused
    // ID token. It is kept for device, rate limit, app-check and verification errors.
    void exchangeFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<int>("times");
        QTest::addColumn<int>("expected");  // AuthFailureCode, -1 = needs verification
        QTest::addColumn<int>("retryAfter");
        QTest::addColumn<bool>("identityCleared");
        QTest::addColumn<int>("exchanges");
        const auto code = [](AuthFailureCode c) {
            return static_cast<int>(c);
        };
        // INVALID_DEVICE is the one error here that leads to a second exchange. The fault answers
        // that one too, so the flow gives up with signInFailed after 2 requests and does not try a
        // third time.
        QTest::newRow("invalid device twice")
            << 400 << QByteArray("INVALID_DEVICE") << 2 << code(AuthFailureCode::signInFailed) << 0
            << false << 2;
        QTest::newRow("rate limited") << 429 << QByteArray("RATE_LIMITED") << 1
                                      << code(AuthFailureCode::tooManyAttempts) << 30 << false << 1;
        QTest::newRow("banned") << 403 << QByteArray("ACCOUNT_BANNED") << 1
                                << code(AuthFailureCode::accountBanned) << 0 << true << 1;
        QTest::newRow("deleted") << 403 << QByteArray("ACCOUNT_DELETED") << 1
                                 << code(AuthFailureCode::accountDeleted) << 0 << true << 1;
        QTest::newRow("conflict") << 409 << QByteArray("ACCOUNT_CONFLICT") << 1
                                  << code(AuthFailureCode::accountConflict) << 0 << true << 1;
        QTest::newRow("id token refused") << 401 << QByteArray("INVALID_ID_TOKEN") << 1
                                          << code(AuthFailureCode::signInFailed) << 0 << true << 1;
        QTest::newRow("app check") << 401 << QByteArray("APP_CHECK_FAILED") << 1
                                   << code(AuthFailureCode::appCheckFailed) << 0 << false << 1;
        // The backend can find an address unverified even though the identity provider let it
        // pass. That is returned as a NeedsVerificationOutcome and not thrown, hence -1 instead of
        // a failure code.
        QTest::newRow("not verified")
            << 403 << QByteArray("EMAIL_NOT_VERIFIED") << 1 << -1 << 0 << false << 1;
    }
    void exchangeFailures() {
        QFETCH(int, status);
        QFETCH(QByteArray, code);
        QFETCH(int, times);
        QFETCH(int, expected);
        QFETCH(int, retryAfter);
        QFETCH(bool, identityCleared);
        QFETCH(int, exchanges);
        AuthHarness h;
        h.createVerified();
        devserver::Fault fault =
            answerFault("POST", "/v1/auth/firebase", status,
                        "{\"error\":{\"code\":\"" + code + "\",\"message\":\"no\"}}");
        fault.times = times;
        // A row with 0 sends no wait and checks none. The rate limited row sends "30" and expects
        // 30 seconds in the failure.
        if (retryAfter > 0) {
            fault.retryAfter = QByteArray::number(retryAfter);
        }
        h.server().faults().add(fault);
        auto signIn = [&] {
            return await(
                h.repository->signInWithPassword(QStringLiteral("bea@example.com"), kPassword));
        };
        // The sign-in runs once in either branch, which the exchange count below depends on.
        if (expected < 0) {
            QVERIFY(std::holds_alternative<auth::NeedsVerificationOutcome>(signIn()));
        } else {
            const auto failure = authFailureOf([&] { signIn(); });
            QCOMPARE(static_cast<int>(failure.code()), expected);
            if (retryAfter > 0) {
                QCOMPARE(failure.retryAfter(), std::optional(std::chrono::seconds(retryAfter)));
            }
        }
        QCOMPARE(h.count("POST", "/v1/auth/firebase"), exchanges);
        QCOMPARE(!h.repository->identitySession().has_value(), identityCleared);
        QVERIFY(!h.api->accessToken().has_value());
        // Shows what clearing means for the caller: a recheck afterwards finds no identity session
        // and reports a cancel, so the user has to sign in afresh.
        if (identityCleared) {
            QVERIFY(std::holds_alternative<auth::SignInCancelled>(
                await(h.repository->recheckVerification())));
        }
    }

    // The counterpart to the row where the device is refused twice. The server turns down the
    // custom name, the repository repeats the exchange with the default name, and that second
    // request succeeds, giving 2 exchanges and a signed-in outcome.
    void refusedDeviceNameIsResentWithTheDefault() {
        AuthHarness h(QStringLiteral("Bea's laptop"));
        h.createVerified();
        h.server().identity().setRefuseDeviceNames(true);
        QVERIFY(isSignedIn(
            await(h.repository->signInWithPassword(QStringLiteral("bea@example.com"), kPassword))));
        const auto exchanges = h.requestsTo("/v1/auth/firebase");
        QCOMPARE(exchanges.size(), 2);
        const auto second = core::json::parse(exchanges.last().body);
        QCOMPARE(core::json::reqString(second["device"], "name"),
                 QStringLiteral("Windows computer"));
    }

    void sessionChangeDuringTheFlowCancels() {
        AuthHarness h;
        h.createVerified();
        // The app-check source doubles as a hook into the flow: it runs after the identity sign-in
        // and before the exchange. Resetting the session there must make the repository stop with
        // cancelled, send no exchange and drop the identity session it had just gained.
        h.appCheck = [&]() -> QCoro::Task<std::optional<QString>> {
            co_await h.api->resetSession();  // a sign-out while the flow runs
            co_return std::nullopt;
        };
        const auto failure = authFailureOf([&] {
            await(h.repository->signInWithPassword(QStringLiteral("bea@example.com"), kPassword));
        });
        QCOMPARE(static_cast<int>(failure.code()), static_cast<int>(AuthFailureCode::cancelled));
        QCOMPARE(h.count("POST", "/v1/auth/firebase"), 0);
        QVERIFY(!h.repository->identitySession().has_value());
    }

    void appCheckTokenIsSentWhenThereIsOne() {
        AuthHarness h;
        h.createVerified();
        h.appCheck = []() -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("att");
        };
        QVERIFY(isSignedIn(
            await(h.repository->signInWithPassword(QStringLiteral("bea@example.com"), kPassword))));
        QCOMPARE(h.requestsTo("/v1/auth/firebase").first().header("X-Firebase-AppCheck"),
                 QByteArray("att"));
    }

    // The cancelled rows leave the flow unset, so the harness yields no token and the outcome is
    // SignInCancelled. In the failing row the runtime_error has to be turned into an AuthFailure
    // with signInFailed. No request may be sent in any of them.
    void browserFlowOutcomes_data() {
        QTest::addColumn<bool>("apple");
        QTest::addColumn<bool>("fails");
        QTest::newRow("google cancelled") << false << false;
        QTest::newRow("google failed") << false << true;
        QTest::newRow("apple cancelled") << true << false;
    }
    void browserFlowOutcomes() {
        QFETCH(bool, apple);
        QFETCH(bool, fails);
        AuthHarness h;
        if (fails) {
            h.google = failingGoogle;
            QVERIFY(authFailureOf([&] { await(h.repository->signInWithGoogle()); }).code() ==
                    AuthFailureCode::signInFailed);
        } else {
            const auto outcome =
                await(apple ? h.repository->signInWithApple() : h.repository->signInWithGoogle());
            QVERIFY(std::holds_alternative<auth::SignInCancelled>(outcome));
        }
        QCOMPARE(h.server().requests().all().size(), 0);
    }

    void storeBackendSessionAfterAGenerationChangeIsCancelled() {
        AuthHarness h;
        // Taken before the reset, which moves the API client on to another generation. Storing
        // with the old number must be refused, or tokens from a flow begun before a sign-out would
        // bring the session back.
        const std::uint64_t g = h.api->sessionGeneration();
        await(h.api->resetSession());
        const auto failure = authFailureOf([&] {
            await(h.repository->storeBackendSession({QStringLiteral("a"), QStringLiteral("r"), 1},
                                                    g));
        });
        QCOMPARE(static_cast<int>(failure.code()), static_cast<int>(AuthFailureCode::cancelled));
        QVERIFY(!h.storedRefreshToken().has_value());
    }

    // The repository goes while a step waits; the step then ends as cancelled without
    // touching it (ASan reports a use of the freed repository otherwise).
    void repositoryDestroyedMidAwait_data() {
        // The exchange count shows where each flow stopped. The app-check wait comes before the
        // exchange, so 0 are sent. The refused device name has sent 1, and the usual repeat with
        // the default name must not follow. A restore makes no exchange at all.
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("exchanges");
        QTest::newRow("app-check wait") << QStringLiteral("appCheck") << 0;
        QTest::newRow("refused device name") << QStringLiteral("invalidDevice") << 1;
        QTest::newRow("refresh of a restore") << QStringLiteral("restore") << 0;
    }
    void repositoryDestroyedMidAwait() {
        QFETCH(QString, step);
        QFETCH(int, exchanges);
        AuthHarness h;
        bool waiting = false;
        std::shared_ptr<Running<auth::SignInOutcome>> signIn;
        std::shared_ptr<Running<std::optional<auth::Account>>> restore;
        if (step == QLatin1String("restore")) {
            h.signIn();
            devserver::Fault slow;
            slow.method = QStringLiteral("POST");
            slow.path = QStringLiteral("/v1/auth/refresh");
            slow.delayMs = 300;
            h.server().faults().add(slow);
            restore = startTask(h.repository->restoreSession());
            QVERIFY(pumpUntil([&] { return h.count("POST", "/v1/auth/refresh") == 1; }));
        } else {
            h.createVerified();
            if (step == QLatin1String("appCheck")) {
                // The sleep runs on the harness clock and so lasts until the test advances it. The
                // flag tells the test that the flow has reached this point, since no exchange
                // request is there to be counted yet.
                h.appCheck = [&]() -> QCoro::Task<std::optional<QString>> {
                    waiting = true;
                    co_await core::sleepFor(h.clock, std::chrono::seconds(2));
                    co_return QStringLiteral("att");
                };
            } else {
                devserver::Fault refused =
                    answerFault("POST", "/v1/auth/firebase", 400,
                                "{\"error\":{\"code\":\"INVALID_DEVICE\",\"message\":\"no\"}}");
                // The delay keeps the refusal on its way while the repository is destroyed, so the
                // decision about a repeat falls after that.
                refused.delayMs = 300;
                h.server().faults().add(refused);
            }
            signIn = startTask(
                h.repository->signInWithPassword(QStringLiteral("bea@example.com"), kPassword));
            QVERIFY(
                pumpUntil([&] { return waiting || h.count("POST", "/v1/auth/firebase") == 1; }));
        }
        // Comes only after the waits above have shown that the step is pending. Advancing the
        // clock then releases the app-check sleep, while the other two steps go on when their
        // delayed answer arrives.
        h.repository.reset();
        h.clock.advance(std::chrono::seconds(2));
        // Just one of the two tasks was started, so the pointer that is set tells which one to
        // follow.
        QVERIFY(pumpUntil([&] { return signIn ? signIn->done : restore->done; }));
        const std::exception_ptr error = signIn ? signIn->error : restore->error;
        QVERIFY(error);
        // Rethrowing the stored exception lets authFailureOf() check its type as it does for a
        // direct call.
        const auto failure = authFailureOf([&] { std::rethrow_exception(error); });
        QCOMPARE(static_cast<int>(failure.code()), static_cast<int>(AuthFailureCode::cancelled));
        QCOMPARE(h.count("POST", "/v1/auth/firebase"), exchanges);
        QCOMPARE(h.count("GET", "/v1/me"), 0);
    }

    // The exchange succeeds and tokens are stored before the account request fails, so the sign-in
    // has to be undone. Both tokens must be gone from the client, and one logout request must end
    // the session on the backend too.
    void accountUnreadableAfterStoringLogsOut() {
        AuthHarness h;
        h.createVerified();
        h.server().faults().add(
            answerFault("GET", "/v1/me", 500, "{\"error\":{\"code\":\"INTERNAL\"}}"));
        const auto failure = authFailureOf([&] {
            await(h.repository->signInWithPassword(QStringLiteral("bea@example.com"), kPassword));
        });
        QCOMPARE(static_cast<int>(failure.code()), static_cast<int>(AuthFailureCode::signInFailed));
        QVERIFY(!h.api->accessToken().has_value());
        QVERIFY(!h.storedRefreshToken().has_value());
        QCOMPARE(h.count("POST", "/v1/auth/logout"), 1);
    }
};

// The tests wait on network replies through an event loop, which the QCoreApplication made by this
// macro supplies without a display.
QTEST_GUILESS_MAIN(TestAuthFlows)
#include "tst_auth_flows.moc"
