// The screens before sign-in, driven through real widgets (clicks and typing) against the
// dev server over TLS, on virtual time.
#include "screen_harness.h"

#include "features/auth/widgets/auth_buttons.h"
#include "features/auth/widgets/auth_fields.h"
#include "features/auth/widgets/auth_form_screens.h"
#include "features/auth/widgets/auth_page.h"
#include "features/auth/widgets/plain_auth_screens.h"
#include "features/auth/widgets/sign_in_screen.h"
#include "ui/theme/fonts.h"
#include "ui/widgets/text_label.h"

#include <QtWidgets/QLabel>

using namespace orbelin;
using namespace orbelin::test;
using namespace std::chrono_literals;

namespace {

// The error label is named after its field: "email" is looked up as "emailError". A missing label,
// a hidden one and an empty one all give an empty string, so an empty result means that no error
// is on view.
QString errorOf(const ScreenHarness& h, const char* fieldKey) {
    auto* label = h.find<ui::TextLabel>(s(fieldKey) + QStringLiteral("Error"));
    return label && label->isVisible() ? label->text() : QString();
}

// Follows the same rule as errorOf: an absent or hidden notice reads as empty. Tests can therefore
// wait for a non-empty result as the sign that a request has failed.
QString noticeOf(const ScreenHarness& h, const char* key = "formNotice") {
    auto* notice = h.find<auth::FormNotice>(s(key));
    return notice && notice->isVisible() ? notice->message() : QString();
}

// Fills in just the request to match. The caller sets what should happen to it, such as a status,
// a delay or a dropped connection, and then adds it to the server.
devserver::Fault fault(const char* method, const char* path) {
    devserver::Fault f;
    f.method = s(method);
    f.path = s(path);
    return f;
}

}  // namespace

// Each test makes its own ScreenHarness and so starts signed out with an empty window. There is no
// router here: a change of state does not swap the screen, so tests that need the next screen
// close the first and show the next themselves.
class TstAuthScreens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once, before the first test, so the fonts are in place when the first
    // screen is laid out.
    void initTestCase() { ui::registerAppFonts(); }

    // Goes through the form in stages: empty, e-mail only, wrong password, right password. The
    // first two must stop in the screen and the last two must reach the server.
    void signInChecksTheFormBeforeSendingAndSignsIn() {
        ScreenHarness h;
        h.dev.server().identity().createUser(s("bea@example.com"), kGoodPassword, true);
        h.show<auth::SignInScreen>();
        h.click("submit");
        QCOMPARE(errorOf(h, "email"), s("Enter your email"));
        QCOMPARE(errorOf(h, "password"), s("Enter your password"));
        h.type("email", s("bea@example.com"));
        h.click("submit");
        QCOMPARE(errorOf(h, "email"), QString());
        QCOMPARE(errorOf(h, "password"), s("Enter your password"));
        // Two clicks have been made by now and neither sent anything, as a field was still empty
        // each time.
        QCOMPARE(h.requests("POST", "/v1/accounts:signInWithPassword"), 0);

        // A wrong password is the server's to refuse: its text shows, the fields keep theirs.
        h.type("password", s("x"));
        // One character is far below the sign-up rule, yet it is sent. Signing in asks only that
        // the password is not empty.
        h.click("submit");
        QVERIFY(h.waitFor([&] { return !noticeOf(h).isEmpty(); }));
        QCOMPARE(h.requests("POST", "/v1/accounts:signInWithPassword"), 1);
        QCOMPARE(h.editor("email")->text(), s("bea@example.com"));
        QCOMPARE(h.editor("password")->text(), s("x"));
        QVERIFY(h.button("submit")->isEnabled());

        // type() adds to the text, so without this the field would hold "x" followed by the good
        // password.
        h.editor("password")->clear();
        h.type("password", kGoodPassword);
        // Return in the password field has to submit the form just as the button does.
        QTest::keyClick(h.editor("password"), Qt::Key_Return);
        // Waits for any state other than signed out, then checks which one it is. An account
        // without a name stops at AuthNeedsName, so both outcomes count as a successful sign-in.
        QVERIFY(h.waitFor([&] { return !auth::isState<auth::AuthSignedOut>(h.state()); }));
        QVERIFY2(auth::isState<auth::AuthNeedsName>(h.state()) ||
                     auth::isState<auth::AuthSignedIn>(h.state()),
                 qPrintable(auth::describe(h.state())));
        // The screen reports success through the controller's state and makes no navigation call
        // of its own.
        QVERIFY(h.navigator.calls.isEmpty());
    }

    void rateLimitedSignInCountsDownAndDimsTheProviders() {
        ScreenHarness h;
        h.dev.server().identity().createUser(s("bea@example.com"), kGoodPassword, true);
        // The limit sits on the call that follows the password check. The password itself is
        // accepted, and the wait must still reach the form.
        devserver::Fault limit = fault("POST", "/v1/auth/firebase");
        limit.status = 429;
        limit.body = "{\"error\":{\"code\":\"RATE_LIMITED\"}}";
        limit.retryAfter = "30";
        h.dev.server().faults().add(limit);
        h.show<auth::SignInScreen>();
        h.type("email", s("bea@example.com"));
        h.type("password", kGoodPassword);
        h.click("submit");
        QVERIFY(h.waitFor([&] { return !noticeOf(h).isEmpty(); }));
        // The pointers are kept while time moves on, so the checks below also show that the same
        // buttons are updated in place.
        auto* submit = h.button("submit");
        auto* google = h.find<auth::GoogleSignInButton>(s("google"));
        QCOMPARE(submit->text(), s("Try again in 30 s"));
        QVERIFY(!submit->isEnabled());
        // The wait covers the whole screen: Apple and Google are blocked along with the form, and
        // the Google logo is dimmed to match.
        QVERIFY(!h.button("apple")->isEnabled());
        QVERIFY(!google->isEnabled());
        QCOMPARE(google->logoOpacity(), 0.38);
        // The wait is 30 s, so after 1 s the label reads 30 - 1 = 29. The next step jumps the
        // remaining 29 s at once and must end the wait without passing through each second.
        h.advance(1s);
        QCOMPARE(submit->text(), s("Try again in 29 s"));
        h.advance(29s);
        QCOMPARE(submit->text(), s("Sign in"));
        QVERIFY(submit->isEnabled() && google->isEnabled() && h.button("apple")->isEnabled());
        QCOMPARE(google->logoOpacity(), 1.0);
    }

    // The server goes away in the middle of the request: the error shows and every button
    // can be used again.
    void signInSurvivesTheServerGoingAway() {
        ScreenHarness h;
        devserver::Fault drop = fault("POST", "/v1/accounts:signInWithPassword");
        drop.drop = true;
        drop.times = -1;
        h.dev.server().faults().add(drop);
        auto* screen = h.show<auth::SignInScreen>();
        h.type("email", s("bea@example.com"));
        h.type("password", kGoodPassword);
        h.click("submit");
        // Checked before the event loop runs again, so the guard has to be taken during the click
        // itself. A second click could otherwise start a second request.
        QVERIFY(screen->submitGuard().busy());
        QVERIFY(h.waitFor([&] { return !noticeOf(h).isEmpty(); }));
        QCOMPARE(noticeOf(h), s("Check your internet connection"));
        for (const char* key : {"submit", "apple", "google", "forgotPassword", "createAccount"}) {
            QVERIFY2(h.button(key)->isEnabled(), key);
        }
        QVERIFY(auth::isState<auth::AuthSignedOut>(h.state()));
    }

    // A screen closed while its request runs is not touched when the request ends.
    void aScreenClosedMidRequestIsLeftAlone() {
        ScreenHarness h;
        h.dev.server().identity().createUser(s("bea@example.com"), kGoodPassword, true);
        devserver::Fault slow = fault("POST", "/v1/accounts:signInWithPassword");
        // The delay is real time, not virtual. It keeps the request open long enough for the
        // screen to be deleted while the answer is still due.
        slow.delayMs = 300;
        h.dev.server().faults().add(slow);
        auto* screen = h.show<auth::SignInScreen>();
        h.type("email", s("bea@example.com"));
        h.type("password", kGoodPassword);
        h.click("submit");
        // Deleted directly, not through deleteLater, so the screen is gone before any reply can be
        // handled. It also leaves the window's children, so the harness does not delete it again.
        delete screen;
        // The controller belongs to the container and outlives the screen. The sign-in therefore
        // runs to its end and changes the state with no screen there to see it.
        QVERIFY(h.waitFor([&] { return !h.controller->isBusy(); }));
        h.settle();
        QVERIFY(!auth::isState<auth::AuthSignedOut>(h.state()));
    }

    void signUpRules_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<QString>("passwordError");
        QTest::addColumn<QString>("repeatError");
        const QString rule = s("At least 8 characters, with a letter and a number");
        QTest::newRow("letters and a digit")
            << s("abcdefgh1") << s("abcdefgh1") << QString() << QString();
        // Nine letters pass the length rule, and the next row's eight digits do too, so each of
        // these rows fails for its one missing kind of character.
        QTest::newRow("no digit") << s("abcdefghi") << s("abcdefghi") << rule << QString();
        QTest::newRow("no letter") << s("12345678") << s("12345678") << rule << QString();
        // Six letters and a digit make 7 characters, one short of the limit, with nothing else
        // wrong.
        QTest::newRow("seven") << s("abcdef1") << s("abcdef1") << rule << QString();
        // Seven Cyrillic letters and a digit make 8 characters, so the length is enough. The row
        // is refused because those letters do not count as letters for the rule.
        QTest::newRow("cyrillic") << s("абвгдеж1") << s("абвгдеж1") << rule << QString();
        // An empty password gets its own message instead of the rule. The repeat is empty too, so
        // the two match and the second field shows no error.
        QTest::newRow("empty") << QString() << QString() << s("Enter your password") << QString();
        // The repeat differs by one space at the end. It must count as different, so passwords are
        // compared without trimming.
        QTest::newRow("trailing blank")
            << s("abcdefgh1") << s("abcdefgh1 ") << QString() << s("Passwords don't match");
    }
    void signUpRules() {
        QFETCH(QString, password);
        QFETCH(QString, repeat);
        QFETCH(QString, passwordError);
        QFETCH(QString, repeatError);
        ScreenHarness h;
        // Nothing valid goes out: the e-mail is left empty.
        h.show<auth::SignUpScreen>();
        h.type("password", password);
        h.type("confirmPassword", repeat);
        h.click("submit");
        // The three fields are judged in the same click, so the missing e-mail does not hide the
        // password errors. It also keeps the rows with a good password from being sent.
        QCOMPARE(errorOf(h, "email"), s("Enter your email"));
        QCOMPARE(errorOf(h, "password"), passwordError);
        QCOMPARE(errorOf(h, "confirmPassword"), repeatError);
        QCOMPARE(h.requests("POST", "/v1/accounts:signUp"), 0);
    }

    void signUpThenVerifyWithTheResendWait() {
        ScreenHarness h;
        h.show<auth::SignUpScreen>();
        h.type("email", s("new@example.com"));
        h.type("password", s("abcdefgh1"));
        h.type("confirmPassword", s("abcdefgh1"));
        h.click("submit");
        QVERIFY(h.waitFor([&] { return auth::isState<auth::AuthNeedsVerification>(h.state()); }));
        // The state has moved on but the sign-up screen is still in the window. It has to go
        // first, because both screens would otherwise share the layout and lookups by key would
        // search both.
        h.closeScreen();

        h.show<auth::VerifyEmailScreen>();
        auto* resend = h.button("resend");
        auto* text = h.find<ui::TextLabel>(s("verifyText"));
        QCOMPARE(text->text(),
                 s("We sent a link to new@example.com. Open it, then come back here."));
        // The wait is already running when the screen opens, as signing up has just sent a mail.
        // Virtual time has not moved since, so the full 60 s are left.
        QCOMPARE(resend->text(), s("Resend in 60 s"));
        QVERIFY(!resend->isEnabled());
        h.advance(59s);
        QCOMPARE(resend->text(), s("Resend in 1 s"));
        h.advance(1s);
        QCOMPARE(resend->text(), s("Resend email"));
        // Taken as a starting point because the mail from sign-up may already be counted; the
        // check below looks for exactly one more.
        const int sent = static_cast<int>(h.dev.server().identity().sentOobCodes().size());
        h.click("resend");
        // The label going back to 60 s is the sign that the mail went out and the wait began anew.
        QVERIFY(h.waitFor([&] { return resend->text() == s("Resend in 60 s"); }));
        QCOMPARE(h.find<ui::TextLabel>(s("verifyInfo"))->text(), s("Email sent"));
        QCOMPARE(static_cast<int>(h.dev.server().identity().sentOobCodes().size()), sent + 1);

        // Not verified yet: the screen says so and stays.
        h.click("verified");
        // This label already shows "Email sent", so waiting for any text would succeed at once.
        // The exact message has to be awaited.
        QVERIFY(h.waitFor([&] {
            return h.find<ui::TextLabel>(s("verifyInfo"))->text() ==
                   s("Your email isn't verified yet");
        }));
        // Stands in for the user opening the link. The app learns of it when "verified" is clicked
        // again and the server is asked.
        h.dev.server().identity().setEmailVerified(s("new@example.com"), true);
        h.click("verified");
        QVERIFY(h.waitFor([&] { return !auth::isState<auth::AuthNeedsVerification>(h.state()); }));
    }

    void useAnotherEmailReturnsToSignIn() {
        ScreenHarness h;
        h.show<auth::SignUpScreen>();
        h.type("email", s("other@example.com"));
        h.type("password", s("abcdefgh1"));
        h.type("confirmPassword", s("abcdefgh1"));
        h.click("submit");
        QVERIFY(h.waitFor([&] { return auth::isState<auth::AuthNeedsVerification>(h.state()); }));
        h.closeScreen();
        h.show<auth::VerifyEmailScreen>();
        h.click("anotherEmail");
        // Read straight after the click, while leaving the account is still under way. Both
        // buttons must be off by then, so neither action can start over the other.
        QVERIFY(!h.button("anotherEmail")->isEnabled());
        QVERIFY(!h.button("verified")->isEnabled());
        QVERIFY(h.waitFor([&] { return auth::isState<auth::AuthSignedOut>(h.state()); }));
    }

    void resetShowsTheSameConfirmationAndTypingHidesIt() {
        ScreenHarness h;
        h.show<auth::ResetPasswordScreen>();
        auto* sent = h.find<ui::TextLabel>(s("resetLinkSent"));
        // No account was created for this address, yet the confirmation is the same as for a known
        // one. The answer does not give away who has an account.
        h.type("email", s("nobody@example.com"));
        h.click("submit");
        QVERIFY(h.waitFor([&] { return sent->isVisible(); }));
        QCOMPARE(sent->text(), s("If an account uses this email, we sent a reset link."));
        h.type("email", s("x"));
        QVERIFY(!sent->isVisible());
        h.click("back");
        // Leaving uses "go", while the links on the sign-in screen use "push", which opens a
        // screen on top.
        QCOMPARE(h.navigator.calls, QStringList{s("go /sign-in")});
    }

    void signInLinksOpenTheirScreensOnTop() {
        ScreenHarness h;
        h.show<auth::SignInScreen>();
        h.click("forgotPassword");
        h.click("createAccount");
        QCOMPARE(h.navigator.calls, (QStringList{s("push /reset-password"), s("push /sign-up")}));
        // Emits the label's signal directly, which avoids having to find the link's position in
        // the text. The screen turns the link name "privacy" into the path /legal/privacy.
        h.find<QLabel>(s("legalNotice"))->linkActivated(s("privacy"));
        QCOMPARE(h.opener->opened.size(), 1);
        QCOMPARE(h.opener->opened.first().path(), s("/legal/privacy"));
    }

    void displayNameRules_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("passes");
        // This emoji takes two UTF-16 units, so 50 of them have a QString size of 100. The row
        // must pass and 51 must not, which shows that the limit of 50 counts whole characters and
        // not units.
        QString fifty;
        for (int i = 0; i < 50; ++i) {
            fifty += QString::fromUtf8("😀");
        }
        QTest::newRow("50 emoji") << fifty << true;
        QTest::newRow("51 emoji") << fifty + QString::fromUtf8("😀") << false;
        // Three blanks are empty once trimmed, so they fall below the minimum of 1. The next row
        // is trimmed as well and is saved as "Bea".
        QTest::newRow("blanks") << s("   ") << false;
        QTest::newRow("name") << s("  Bea  ") << true;
    }
    void displayNameRules() {
        QFETCH(QString, name);
        QFETCH(bool, passes);
        ScreenHarness h;
        h.dev.server().identity().createUser(s("bea@example.com"), kGoodPassword, true);
        // Signs in through the controller, without a screen, to arrive quickly at the state that
        // asks for a name.
        test::await(h.controller->signInWithPassword(s("bea@example.com"), kGoodPassword));
        QVERIFY(auth::isState<auth::AuthNeedsName>(h.state()));
        h.show<auth::ProfileNameScreen>();
        // Puts the name in as a whole, replacing whatever the field held.
        h.editor("name")->setText(name);
        h.click("submit");
        QCOMPARE(errorOf(h, "name").isEmpty(), passes);
        if (passes) {
            QVERIFY(h.waitFor([&] { return auth::isState<auth::AuthSignedIn>(h.state()); }));
            const auto& account = std::get<auth::AuthSignedIn>(h.state()).account;
            QCOMPARE(account.displayName.value_or(QString()), name.trimmed());
        } else {
            QCOMPARE(errorOf(h, "name"), s("Name must be 1 to 50 characters"));
            // The name was refused in the screen, so the profile was never sent.
            QCOMPARE(h.requests("PATCH", "/v1/me"), 0);
        }
    }

    void restoreFailedRetriesAndSignsInAgain() {
        ScreenHarness h;
        const qint64 user =
            h.dev.server().auth().createUser({s("cai@example.com"), s("Cai"), {}, {}});
        // Makes a session on the server and stores its refresh token, as if the user had signed in
        // earlier. The harness's own restore found nothing stored; the one below finds this token
        // and has to call the server.
        const auto tokens = h.dev.server().auth().createSession(user);
        test::await(
            h.container->read(auth::sessionStoreProvider)->writeRefreshToken(tokens.refreshToken));
        devserver::Fault down = fault("POST", "/v1/auth/refresh");
        down.drop = true;
        // The fault has to outlast one call: both the restore and the retry below run into it.
        down.times = -1;
        h.dev.server().faults().add(down);
        test::await(h.controller->restore());
        QVERIFY2(auth::isState<auth::AuthRestoreFailed>(h.state()),
                 qPrintable(auth::describe(h.state())));
        auto* screen = h.show<auth::RestoreFailedScreen>();
        QCOMPARE(h.find<ui::TextLabel>(s("restoreFailure"))->text(),
                 s("Check your internet connection"));
        h.click("retry");
        QVERIFY(screen->submitGuard().busy());
        // The screen redraws on the guard's change notice, a turn of the loop after it ends.
        QVERIFY(h.waitFor(
            [&] { return !screen->submitGuard().busy() && h.button("retry")->isEnabled(); }));
        // The retry failed as well, so the screen keeps its state and stays usable.
        QVERIFY(auth::isState<auth::AuthRestoreFailed>(h.state()));
        h.dev.server().faults().clear();
        h.click("signInAgain");
        // Signing in again switches "retry" off at once, so the two actions cannot overlap.
        QVERIFY(!h.button("retry")->isEnabled());
        QVERIFY(h.waitFor([&] { return auth::isState<auth::AuthSignedOut>(h.state()); }));
    }

    void wideWindowsShowTheWelcomePanelAndOneBackground() {
        ScreenHarness h;
        auto* screen = h.show<auth::SignInScreen>();
        // Tests both sides of the limit. At 1099 the card takes the full width; one pixel more
        // brings in the welcome panel and sets the card to 520, which leaves 1100 - 520 = 580
        // beside it.
        h.window->resize(1099, 800);
        h.settle();
        QVERIFY(!screen->page()->hero()->isVisible());
        QCOMPARE(screen->page()->card()->width(), 1099);
        h.window->resize(1100, 800);
        h.settle();
        QVERIFY(screen->page()->hero()->isVisible());
        QCOMPARE(screen->page()->card()->width(), 520);
        // The window may hold more than one background widget of this name, so the visible ones
        // are counted, not those that exist.
        int shown = 0;
        for (auto* bubbles : h.window->findChildren<QWidget*>(s("authBubbles"))) {
            shown += bubbles->isVisible() ? 1 : 0;
        }
        QCOMPARE(shown, 1);
    }

    // Covers the three faces of the button: waiting, ready and busy. In setState the second value
    // means busy and the third is the seconds left; above 0 they replace the label and disable the
    // button.
    void submitButtonStates() {
        ScreenHarness h;
        auto* button = new auth::SubmitButton(s("submit"));
        // Adding the button to the layout makes the window its parent, so it needs no delete here.
        h.window->layout()->addWidget(button);
        h.window->show();
        button->setState(s("Sign in"), false, 3);
        QCOMPARE(button->text(), s("Try again in 3 s"));
        QVERIFY(!button->isEnabled());
        button->setState(s("Sign in"), false, 0);
        QCOMPARE(button->text(), s("Sign in"));
        QVERIFY(button->isEnabled());
        button->setState(s("Sign in"), true, 0);
        QVERIFY(!button->isEnabled() && button->isBusy());
        // Screen readers are told "Loading" while the button is busy, in place of the action's
        // label.
        QCOMPARE(button->accessibleName(), s("Loading"));
    }

    // Checks a message that appears after a click as well as the fixed labels, so the language has
    // to reach the form's checks too.
    void mongolianTextsOnTheSignInScreen() {
        ScreenHarness h(true);
        h.show<auth::SignInScreen>();
        QCOMPARE(h.button("submit")->text(), QString::fromUtf8("Нэвтрэх"));
        QCOMPARE(h.button("google")->text(), QString::fromUtf8("Google-ээр үргэлжлүүлэх"));
        h.click("submit");
        QCOMPARE(errorOf(h, "password"), QString::fromUtf8("Нууц үгээ оруулна уу"));
    }
};

// Widgets and key events need a full QApplication, which this macro creates before it runs the
// tests.
QTEST_MAIN(TstAuthScreens)
#include "tst_auth_screens.moc"
