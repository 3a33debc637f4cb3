// The Devices section, the phone's scanner flow and the linked-account question, without
// widgets, against the dev server.
#include "auth_link/link_harness.h"
#include "core/l10n/app_localizations.h"
#include "features/auth/link/link_qr.h"
#include "features/auth/link/linked_account_confirmation.h"
#include "features/auth/sessions/devices_section.h"
#include "features/auth/sessions/link_computer_flow.h"
#include "features/auth/sessions/sessions_api.h"

#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::test;
using namespace std::chrono_literals;

namespace {

// Builds a session for the list. The platform is "windows" whatever the kind, so tests must not
// draw on it. The time must be valid ISO text, as the parse result is dereferenced unchecked.
auth::SessionInfo info(const char* id, core::SessionKind kind, const char* seen,
                       bool current = false) {
    auth::SessionInfo s;
    s.id = QLatin1String(id);
    s.kind = kind;
    s.name = QStringLiteral("Device ") + QLatin1String(id);
    s.platform = QStringLiteral("windows");
    s.lastSeenAt = *core::Timestamp::parseIso(QLatin1String(seen));
    s.current = current;
    return s;
}

// A coroutine that finishes without waiting, so a confirmation is answered as soon as it is asked.
QCoro::Task<bool> answer(bool value) {
    co_return value;
}

// Puts a section on top of a signed-in-able harness and records what it asks of its surroundings.
// The hooks capture this, so a rig must stay where it was built.
struct SectionRig {
    // isPhone picks the side being tested, confirmAnswer is the reply to each confirmation, and
    // mongolian picks the texts. The rig does not sign in; tests that need an account call
    // signInPhone() themselves.
    explicit SectionRig(bool isPhone, bool confirmAnswer = true, bool mongolian = false)
        : api(*h.api) {
        auth::DevicesSection::Hooks hooks;
        // Title and text are kept as one entry with a bar between them, so a test can compare the
        // whole question or cut out the title.
        hooks.confirm = [this, confirmAnswer](QString title, QString text) {
            confirms.append(title + u'|' + text);
            return answer(confirmAnswer);
        };
        hooks.showSnack = [this](QString text) {
            snacks.append(text);
        };
        hooks.showErrorSnack = [this](QString text) {
            errors.append(text);
        };
        hooks.refreshSessions = [this] {
            ++refreshes;
        };
        // Only counts the call. The co_return makes the lambda a coroutine, as the hook has to
        // return a task.
        hooks.signOut = [this]() -> QCoro::Task<void> {
            ++signOuts;
            co_return;
        };
        // The two text classes are different types, so the conditional needs one side cast to
        // their common base before it can yield a reference.
        section = std::make_unique<auth::DevicesSection>(
            api, isPhone, mongolian ? static_cast<const core::AppLocalizations&>(mn) : en, hooks);
    }

    // The order of the members matters: api is built from h, so h must come first.
    LinkHarness h;
    auth::SessionsApi api;
    core::EnglishTexts en;
    core::MongolianTexts mn;
    QStringList confirms, snacks, errors;
    int refreshes = 0;
    int signOuts = 0;
    // Declared last and so destroyed first, while the api, texts and lists that it and its hooks
    // refer to still exist.
    std::unique_ptr<auth::DevicesSection> section;
};

}  // namespace

// The section tests call an action, then look at two sides: what the dev server recorded, and what
// the rig's hooks were asked to show or do. The later tests treat the scanner flow and the refusal
// of a linked account in the same way, with their own callbacks.
class TestDevicesLogic : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The current session is given the oldest time on purpose: "c" must lead although it was seen
    // in January. The others follow by time, newest first: 9, 5 and 1 March.
    void orderIsCurrentThenMostRecent() {
        const auto sorted = auth::DevicesSection::ordered(
            {info("a", core::SessionKind::desktop, "2025-03-01T00:00:00Z"),
             info("b", core::SessionKind::phone, "2025-03-09T00:00:00Z"),
             info("c", core::SessionKind::phone, "2025-01-01T00:00:00Z", true),
             info("d", core::SessionKind::web, "2025-03-05T00:00:00Z")});
        QStringList ids;
        for (const auto& s : sorted) {
            ids.append(s.id);
        }
        QCOMPARE(ids, (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("d"),
                                   QStringLiteral("a")}));
    }

    // The two sides are mirror images: a phone can sign out other sessions but not itself here, a
    // computer only itself. "Sign out all" needs a phone and at least one session that is not a
    // phone, so two phones alone don't show it.
    void whatPhoneAndComputerShow() {
        SectionRig phone(true);
        SectionRig computer(false);
        const auto mine = info("1", core::SessionKind::phone, "2025-03-01T00:00:00Z", true);
        const auto other = info("2", core::SessionKind::desktop, "2025-03-01T00:00:00Z");
        const auto otherPhone = info("3", core::SessionKind::phone, "2025-03-01T00:00:00Z");
        QVERIFY(phone.section->showsLinkSection());
        QVERIFY(!computer.section->showsLinkSection());
        QVERIFY(!phone.section->showsSignOutButton(mine));
        QVERIFY(phone.section->showsSignOutButton(other));
        QVERIFY(computer.section->showsSignOutButton(mine));
        QVERIFY(!computer.section->showsSignOutButton(other));
        QVERIFY(phone.section->showsSignOutAll({mine, other}));
        QVERIFY(!phone.section->showsSignOutAll({mine, otherPhone}));
        QVERIFY(!computer.section->showsSignOutAll({mine, other}));
    }

    void signOutAnotherSession() {
        SectionRig rig(true);
        const qint64 user = rig.h.signInPhone();
        // Creates the session directly on the server for the same user, so the phone has a second
        // one to end.
        const auto laptop = rig.h.server().auth().createSession(
            user, {QStringLiteral("desktop"), QStringLiteral("i-l"), QStringLiteral("Laptop"),
                   QStringLiteral("windows")});
        // The server assigns the id, so the "0" given here is replaced by the real one; the name
        // is what the question and the snack quote.
        auto session = info("0", core::SessionKind::desktop, "2025-03-01T00:00:00Z");
        session.id = QString::number(laptop.sessionId);
        session.name = QStringLiteral("Laptop");
        await(rig.section->signOutSession(session));
        QCOMPARE(rig.confirms,
                 QStringList{QStringLiteral(
                     "Sign out Laptop?|It will have to sign in again to use your account.")});
        // The server's own record is checked, as the snack alone would not prove that the session
        // has ended.
        QVERIFY(rig.h.server().auth().session(laptop.sessionId)->ended);
        QCOMPARE(rig.refreshes, 1);
        QCOMPARE(rig.snacks, QStringList{QStringLiteral("Laptop was signed out")});
        QVERIFY(!rig.section->isBusy());

        // Already gone: a 404 counts as done, in Mongolian too.
        SectionRig mn(true, true, true);
        // The laptop was created through the first rig, so its id is not a session to be ended
        // here. The user wanted it gone and it is gone, so the success text is shown.
        mn.h.signInPhone();
        await(mn.section->signOutSession(session));
        // Cuts the entry at the bar and keeps the title alone.
        QCOMPARE(mn.confirms.first().section(u'|', 0, 0), QStringLiteral("“Laptop”-г гаргах уу?"));
        QCOMPARE(mn.snacks, QStringList{QStringLiteral("“Laptop” гарлаа")});
    }

    // Runs all three actions that ask first. A "no" must stop each before any request, refresh or
    // local sign-out.
    void declinedConfirmationSendsNothing() {
        SectionRig rig(true, false);
        rig.h.signInPhone();
        // Signing in has already left requests in the log, so it is emptied to make the zero below
        // count only the declined actions.
        rig.h.server().requests().clear();
        await(rig.section->signOutSession(
            info("9", core::SessionKind::desktop, "2025-03-01T00:00:00Z")));
        await(rig.section->signOutAllComputers());
        await(rig.section->signOutThisComputer(
            info("9", core::SessionKind::desktop, "2025-03-01T00:00:00Z", true)));
        QCOMPARE(rig.h.server().requests().all().size(), 0);
        QCOMPARE(rig.signOuts, 0);
        QCOMPARE(rig.refreshes, 0);
    }

    void signOutAllAndThisComputer() {
        SectionRig rig(true);
        const qint64 user = rig.h.signInPhone();
        const auto laptop = rig.h.server().auth().createSession(
            user, {QStringLiteral("desktop"), QStringLiteral("i-l"), QStringLiteral("Laptop"),
                   QStringLiteral("windows")});
        // Ends the linked sessions in one request, without naming them; the laptop's record below
        // shows that it was among them.
        await(rig.section->signOutAllComputers());
        QCOMPARE(
            rig.confirms.first(),
            QStringLiteral("Sign out all computers|Every computer and browser signed in to your "
                           "account will be signed out."));
        QVERIFY(rig.h.server().auth().session(laptop.sessionId)->ended);
        QCOMPARE(rig.snacks, QStringList{QStringLiteral("All computers were signed out.")});

        SectionRig computer(false);
        // This rig has not signed in. Signing out this computer is left to the signOut hook, which
        // is called once, and no snack follows.
        await(computer.section->signOutThisComputer(
            info("1", core::SessionKind::desktop, "2025-03-01T00:00:00Z", true)));
        QCOMPARE(computer.signOuts, 1);
        QVERIFY(computer.snacks.isEmpty());
    }

    // Two ways to fail: an answer with an error status, and a connection that gives no answer.
    // Each has its own text.
    void failedActionShowsItsText_data() {
        QTest::addColumn<bool>("network");
        QTest::addColumn<QString>("text");
        QTest::newRow("server error") << false << "Something went wrong. Please try again.";
        QTest::newRow("unreachable") << true << "Check your internet connection";
    }
    void failedActionShowsItsText() {
        QFETCH(bool, network);
        QFETCH(QString, text);
        SectionRig rig(true);
        rig.h.signInPhone();
        if (network) {
            // The fault must be in place before the action runs. Both faults name the path that
            // signOutAllComputers() posts to.
            rig.h.server().faults().add(droppedFault("POST", "/v1/sessions/end-linked"));
        } else {
            rig.h.server().faults().add(answerFault("POST", "/v1/sessions/end-linked", 500, "{}"));
        }
        await(rig.section->signOutAllComputers());
        // A failure shows one error and no success text. The busy mark must be cleared as well, or
        // the section would refuse further actions.
        QCOMPARE(rig.errors, QStringList{text});
        QVERIFY(rig.snacks.isEmpty());
        QCOMPARE(rig.refreshes, 1);  // the list is refreshed either way
        QVERIFY(!rig.section->isBusy());
    }

    void oneActionAtATime() {
        SectionRig rig(true);
        rig.h.signInPhone();
        // Started but not awaited, so it is still waiting for the server when the second one
        // comes. The request sits inside a lambda, so an action that is turned away never creates
        // it.
        auto first =
            startTask(rig.section->runAction([&rig]() { return rig.api.endAllLinkedSessions(); }));
        QVERIFY(rig.section->isBusy());
        auto second =
            startTask(rig.section->runAction([&rig]() { return rig.api.endAllLinkedSessions(); }));
        // Done without the event loop having run: the second action is refused at once with false
        // and is not queued behind the first.
        QVERIFY(second->done);
        QCOMPARE(*second->value, false);
        // Runs the event loop until the first action has its answer. It must finish before the
        // test returns, as it uses the rig.
        QVERIFY(pumpUntil([&] { return first->done; }));
        QCOMPARE(*first->value, true);
        // One request in all shows that the refused action sent nothing.
        QCOMPARE(rig.h.count("/v1/sessions/end-linked"), 1);
    }

    // For the list, a 404 has a text of its own, unlike in signing out a session, where it counts
    // as done. A cancelled request has no special text and gets the general one.
    void listFailureTexts() {
        core::EnglishTexts en;
        const auth::DevicesTexts texts(en);
        QCOMPARE(texts.listFailure(std::make_exception_ptr(core::ApiError::http(404))),
                 QStringLiteral("Devices aren't available yet. Try again later."));
        QCOMPARE(texts.listFailure(std::make_exception_ptr(core::ApiError::network())),
                 QStringLiteral("Check your internet connection"));
        QCOMPARE(texts.listFailure(std::make_exception_ptr(core::ApiError::cancelled())),
                 QStringLiteral("Something went wrong. Please try again."));
    }

    // ---- the phone's scanner flow ----

    void scannerFlow() {
        // Follows one code through the phases: scanning, inspecting, confirm, then a pause and a
        // second round, and at last the approval.
        LinkHarness h;
        const qint64 user = h.signInPhone();
        core::VirtualClock clock;
        core::EnglishTexts en;
        QStringList snacks;
        int refreshes = 0, leaves = 0;
        const QString host = QStringLiteral("orbelin.example");
        // The callbacks are filled by position: show a snack, refresh the sessions, leave the
        // page. They refer to the locals above, which must therefore outlive the flow.
        auth::LinkComputerFlow flow(*h.link, clock, en,
                                    {[&](QString t) { snacks.append(t); }, [&] { ++refreshes; },
                                     [&] {
                                         ++leaves;
                                     }},
                                    host);
        QVERIFY(!auth::LinkComputerFlow::canScan(platform::DeviceCapabilities::desktop()));

        int changes = 0;
        connect(&flow, &auth::LinkComputerFlow::changed, this, [&] { ++changes; });
        // Two different foreign codes give the same notice, so only the first one is a change. A
        // camera delivers scans in quick succession, and this keeps the page from being redrawn
        // for each.
        flow.onScan(QStringLiteral("https://example.com/"));
        flow.onScan(QStringLiteral("https://example.com/other"));
        QCOMPARE(flow.notice(),
                 std::optional(QStringLiteral("This isn't a Orbelin sign-in code.")));
        QCOMPARE(changes, 1);
        QCOMPARE(flow.phase(), auth::LinkScanPhase::scanning);

        // Plays the computer's part: it gets a code to show and a secret for polling, which is
        // used again at the end.
        const auth::LinkStart start = await(h.link->start(testDevice()));
        const QString raw = auth::linkQrPayload(start.code, host);
        flow.onScan(raw);
        // The phase changes within the call, before any answer, and the old notice is cleared at
        // the same time.
        QCOMPARE(flow.phase(), auth::LinkScanPhase::inspecting);
        QVERIFY(!flow.notice());
        // The inspect answer arrives through the event loop; from then on the computer's details
        // can be shown for confirmation.
        QVERIFY(pumpUntil([&] { return flow.phase() == auth::LinkScanPhase::confirm; }));
        QCOMPARE(flow.info()->name, QStringLiteral("Windows computer"));
        QVERIFY(flow.codeShownAtText().startsWith(QStringLiteral("Code shown at ")));

        // Cancel, scan again: the same code is ignored for 5 s after the pause.
        flow.pause();
        // The camera is likely still pointed at the same code, so without the delay a cancel would
        // lead straight back to the question.
        flow.scanAgain();
        flow.onScan(raw);
        QCOMPARE(flow.phase(), auth::LinkScanPhase::scanning);
        // Exactly 5 s is enough for the code to count again. The virtual clock is moved by hand,
        // so the test doesn't really wait.
        clock.advance(5s);
        flow.onScan(raw);
        QVERIFY(pumpUntil([&] { return flow.phase() == auth::LinkScanPhase::confirm; }));
        // One request for each accepted scan; the scan ignored in between sent none.
        QCOMPARE(h.count("/v1/auth/link/inspect"), 2);

        await(flow.approve());
        QCOMPARE(snacks, QStringList{QStringLiteral("Computer linked")});
        QCOMPARE(refreshes, 1);
        QCOMPARE(leaves, 1);
        // The computer's poll must now report the approval, for the phone's user. If the result
        // held another state, std::get would throw and fail the test.
        const auto result = await(h.link->poll(start.code, start.pollSecret));
        QCOMPARE(std::get<auth::LinkApproved>(result).session.userId, user);
    }

    // A code can run out between being shown and being scanned. The flow then pauses with a notice
    // and keeps neither the code nor the computer's details.
    void scannerRepeatAndExpiredCode() {
        LinkHarness h;
        h.signInPhone();
        core::VirtualClock clock;
        core::EnglishTexts en;
        const QString host = QStringLiteral("orbelin.example");
        // The callbacks are left empty, as this test ends before any approval.
        auth::LinkComputerFlow flow(*h.link, clock, en, {}, host);
        const auth::LinkStart start = await(h.link->start(testDevice()));
        // Expires the code on the server only. Its text stays well formed, so the phone learns of
        // the expiry from the inspect answer.
        h.server().links().expire(start.code);
        const QString raw = auth::linkQrPayload(start.code, host);
        flow.onScan(raw);
        QVERIFY(pumpUntil([&] { return flow.phase() == auth::LinkScanPhase::paused; }));
        QCOMPARE(flow.notice(), std::optional(QStringLiteral(
                                    "This code has expired. Scan the new code on your computer.")));
        QVERIFY(!flow.code() && !flow.info());
        // Returns to scanning and removes the notice, but the code just seen stays blocked until
        // its 5 s are over.
        flow.scanAgain();
        QVERIFY(!flow.notice());
        flow.onScan(raw);  // within 5 s of the pause
        QCOMPARE(flow.phase(), auth::LinkScanPhase::scanning);
        // The clock has not moved since the pause, so the repeated scan was dropped before any
        // request.
        QCOMPARE(h.count("/v1/auth/link/inspect"), 1);
    }

    // ---- the linked computer's "No" ----

    void linkedName_data() {
        // The display name comes first, then the e-mail, each trimmed. A name of blanks only
        // counts as missing, and with neither there is an empty text.
        QTest::addColumn<std::optional<QString>>("displayName");
        QTest::addColumn<std::optional<QString>>("email");
        QTest::addColumn<QString>("name");
        QTest::newRow("name") << std::optional(QStringLiteral(" Ann "))
                              << std::optional(QStringLiteral("a@x")) << "Ann";
        QTest::newRow("blank name: e-mail") << std::optional(QStringLiteral("  "))
                                            << std::optional(QStringLiteral(" a@x ")) << "a@x";
        QTest::newRow("neither") << std::optional<QString>() << std::optional<QString>() << "";
    }
    void linkedName() {
        QFETCH(std::optional<QString>, displayName);
        QFETCH(std::optional<QString>, email);
        QFETCH(QString, name);
        auth::Account account;
        account.displayName = displayName;
        account.email = email;
        QCOMPARE(auth::LinkedAccountConfirmation::linkedName(account), name);
    }

    // The sign-out must happen in both rows; what differs is whether the server heard of the
    // refusal.
    void refuseTellsTheBackendThenSignsOut_data() {
        QTest::addColumn<bool>("reachable");
        QTest::newRow("sent") << true;
        QTest::newRow("unreachable") << false;
    }
    void refuseTellsTheBackendThenSignsOut() {
        QFETCH(bool, reachable);
        LinkHarness h;
        const qint64 user = h.signInPhone();
        // Kept to look up the session after the refusal. The user has just signed in, so the list
        // is not empty.
        const auto sessionId = h.server().auth().activeSessions(user).front().id;
        if (!reachable) {
            h.server().faults().add(droppedFault("POST", "/v1/sessions/reject-link"));
        }
        auth::SessionsApi api(*h.api);
        std::vector<bool> signOuts;
        // The argument tells the sign-out whether the server has already ended the session. It is
        // recorded before the throw, so the failure doesn't hide the call.
        auth::LinkedAccountConfirmation confirmation(
            api, [&](bool serverAlreadyKnows) -> QCoro::Task<void> {
                signOuts.push_back(serverAlreadyKnows);
                throw std::runtime_error("sign-out failed");  // swallowed
                // Not reached, but it makes the lambda a coroutine. The exception is then stored
                // in the task and met where the task is awaited, not thrown from the call itself.
                co_return;
            });
        auto running = startTask([&]() -> QCoro::Task<bool> {
            co_await confirmation.refuse();
            co_return true;
        }());
        // Busy from the call on, while the request to the server is still under way.
        QVERIFY(confirmation.isBusy());
        // Returns at once because the first refusal is running. The single entry in signOuts below
        // shows that it added no second sign-out.
        await(confirmation.refuse());  // a second "No" does nothing
        QVERIFY(pumpUntil([&] { return running->done; }));
        // The exception from the sign-out must not come out of refuse().
        QVERIFY(!running->error);
        // One sign-out, with true if the request went through and false if it was dropped.
        QCOMPARE(signOuts, std::vector<bool>{reachable});
        QVERIFY(!confirmation.isBusy());
        // When the request was dropped, the server still holds the session as active, which is why
        // the sign-out had to be told so.
        QCOMPARE(h.server().auth().session(sessionId)->ended, reachable);
    }
};

// These classes work without widgets, so the tests run without a GUI.
QTEST_GUILESS_MAIN(TestDevicesLogic)
#include "tst_devices_logic.moc"
