/*
 * Implements the sign-up, password reset and e-mail verification screens. Each constructor creates
 * the controls, puts them in a card, connects them and ends with rebuild(), which copies the
 * texts, the guard's state and the screen's own flags into the widgets. An action changes those
 * flags and hands its request to submitGuarded, and the reset and verification screens rebuild
 * again from its completion callback. Leaving the verification screen for another address is the
 * exception: it runs as a plain task with its own lock, leaving_.
 */
#include "features/auth/widgets/auth_form_screens.h"

#include "core/base/log.h"
#include "core/runtime/service_container.h"
#include "features/auth/controller/auth_controller.h"
#include "features/auth/screens/auth_texts.h"
#include "features/auth/screens/auth_validation.h"
#include "features/auth/widgets/auth_buttons.h"
#include "features/auth/widgets/auth_fields.h"
#include "features/auth/widgets/auth_page.h"
#include "features/auth/widgets/legal_notice.h"
#include "ui/guard/cooldown_countdown.h"
#include "ui/links/link_opener.h"
#include "ui/navigation/navigator.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/fields.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/text_label.h"

#include <QtWidgets/QVBoxLayout>

namespace orbelin::auth {

namespace {

// The screen owns the page through the parent pointer, and the zero margins let the page cover it
// to the edges. The returned page is how rebuild() later reaches the hero and the card.
AuthPage* fillWithPage(QWidget* screen, AuthFormCard* card) {
    auto* page = new AuthPage(card, screen);
    auto* layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    return page;
}

ui::PasswordField* outlinedPassword(const QString& key) {
    auto* field = new ui::PasswordField(key);
    field->setLook(ui::FieldLook::outlined);
    return field;
}

FormNotice* formNotice() {
    auto* notice = new FormNotice();
    notice->setObjectName(QStringLiteral("formNotice"));
    return notice;
}

// With no error in the guard this empties the notice as well as hiding it, so the same error
// coming back later counts as a new message and is announced again.
void showError(FormNotice* notice, const ui::SubmitGuard& guard) {
    notice->setMessage(guard.errorMessage().value_or(QString()));
    notice->setVisible(guard.errorMessage().has_value());
}

ui::TextLabel* paragraph(QWidget* parent = nullptr) {
    auto* label = new ui::TextLabel({}, ui::appFont(15), &ui::AppColors::text, parent);
    label->setWrap(true);
    label->setLineHeight(1.45);
    return label;
}

}  // namespace

// Sign-up.

SignUpScreen::SignUpScreen(core::ServiceContainer& container, ui::Navigator& navigator,
                           QWidget* parent)
    : AuthScreen(container, navigator, QStringLiteral("signUpScreen"), parent) {
    // Inside the constructor the plain name means the navigator parameter, so this-> is needed to
    // call the accessor.
    auto* card = new AuthFormCard([this] { this->navigator().go(QStringLiteral("/sign-in")); });
    page_ = fillWithPage(this, card);
    email_ = new EmailField();
    card->addControl(email_);
    password_ = outlinedPassword(QStringLiteral("password"));
    // Two pointers are kept for each password: the inner one to read the text and the focus
    // targets, the outer one for the label and the error.
    passwordField_ = new LabeledField(QStringLiteral("password"), password_);
    card->addControl(passwordField_);
    confirm_ = outlinedPassword(QStringLiteral("confirmPassword"));
    confirmField_ = new LabeledField(QStringLiteral("confirmPassword"), confirm_);
    card->addControl(confirmField_);
    error_ = formNotice();
    card->addControl(error_);
    submit_ = new SubmitButton(QStringLiteral("submit"));
    card->addControl(submit_, 20);
    signIn_ = new ui::KitButton(ui::KitButton::Kind::text, {});
    signIn_->setObjectName(QStringLiteral("haveAccount"));
    card->addControl(signIn_, 12);
    legal_ = new LegalNotice(*ref().read(ui::linkOpenerProvider));
    card->addControl(legal_, 8);

    // Submitting one field moves the focus to the next, and the last one submits the form.
    // qOverload<>() picks the setFocus without arguments, as QWidget also has one that takes a
    // focus reason.
    connect(email_, &EmailField::submitted, password_->editor(), qOverload<>(&QWidget::setFocus));
    connect(password_, &ui::PasswordField::submitted, confirm_->editor(),
            qOverload<>(&QWidget::setFocus));
    setFocusOrder({email_->editor(), password_->editor(), password_->toggle(), confirm_->editor(),
                   confirm_->toggle(), submit_, signIn_, legal_, card->backButton()});
    connect(confirm_, &ui::PasswordField::submitted, this, &SignUpScreen::submit);
    connect(submit_, &QPushButton::clicked, this, &SignUpScreen::submit);
    connect(signIn_, &QPushButton::clicked, this,
            [this] { this->navigator().go(QStringLiteral("/sign-in")); });
    // Must stay last, because rebuild() uses the controls created above.
    rebuild();
}

void SignUpScreen::rebuild() {
    const AuthTexts t(texts());
    page_->hero()->retranslate();
    page_->card()->setTitle(t.createAccount());
    email_->retranslate();
    passwordField_->setLabel(t.passwordLabel());
    confirmField_->setLabel(t.repeatPassword());
    showError(error_, guard());
    submit_->sync(t.createAccount(), guard());
    signIn_->setText(t.alreadyHaveAccount());
    // Locked only while a request runs; during a cooldown the user can still go to the sign-in
    // screen.
    signIn_->setEnabled(!guard().busy());
    legal_->retranslate();
}

void SignUpScreen::submit() {
    // The repeated-password field also leads here, and a disabled button does not stop that route,
    // so the guard is asked directly.
    if (!guard().canSubmit()) {
        return;
    }
    const QString password = password_->editor()->text();
    // The three checks run before any result is tested, so every wrong field shows its error at
    // once. Fields that pass get an empty error, which clears one left from the last try.
    const bool emailOk = email_->validate();
    const auto passwordError = validateNewPassword(texts(), password);
    const auto confirmError =
        validateRepeatedPassword(texts(), confirm_->editor()->text(), password);
    passwordField_->setError(passwordError);
    confirmField_->setError(confirmError);
    if (!emailOk || passwordError || confirmError) {
        return;
    }
    // The request works on its own copies of the address and the password, so later edits in the
    // fields do not change what is sent.
    submitGuarded(QStringLiteral("sign up"),
                  [auth = controllerPtr(), email = email_->editor()->text(), password] {
                      return auth->signUp(email, password);
                  });
}

// Reset password.

ResetPasswordScreen::ResetPasswordScreen(core::ServiceContainer& container,
                                         ui::Navigator& navigator, QWidget* parent)
    : AuthScreen(container, navigator, QStringLiteral("resetPasswordScreen"), parent) {
    auto* card = new AuthFormCard([this] { this->navigator().go(QStringLiteral("/sign-in")); });
    page_ = fillWithPage(this, card);
    email_ = new EmailField();
    card->addControl(email_);
    sent_ = paragraph();
    sent_->setObjectName(QStringLiteral("resetLinkSent"));
    sent_->setRole(&ui::AppColors::successText);
    card->addControl(sent_);
    error_ = formNotice();
    card->addControl(error_);
    submit_ = new SubmitButton(QStringLiteral("submit"));
    card->addControl(submit_, 20);
    setFocusOrder({email_->editor(), submit_, card->backButton()});
    connect(email_, &EmailField::submitted, this, &ResetPasswordScreen::submit);
    // textEdited fires for the user's typing and not for setText. The success text speaks of the
    // address it was sent to, so the first edit hides it; later keystrokes find the flag already
    // cleared and skip the rebuild.
    connect(email_->editor(), &QLineEdit::textEdited, this, [this] {
        if (linkSent_) {
            linkSent_ = false;
            rebuild();
        }
    });
    connect(submit_, &QPushButton::clicked, this, &ResetPasswordScreen::submit);
    rebuild();
}

void ResetPasswordScreen::rebuild() {
    const AuthTexts t(texts());
    page_->hero()->retranslate();
    page_->card()->setTitle(t.resetPassword());
    email_->retranslate();
    sent_->setText(t.resetLinkSent());
    sent_->setVisible(linkSent_);
    showError(error_, guard());
    submit_->sync(t.sendLink(), guard());
}

void ResetPasswordScreen::submit() {
    // The guard is asked first, so a submit during a running request or a cooldown leaves the
    // field's error as it is.
    if (!guard().canSubmit() || !email_->validate()) {
        return;
    }
    // Hides the success text of an earlier request before the new one starts. It comes back only
    // if the callback reports success, so a failure never stands beside it.
    linkSent_ = false;
    rebuild();
    submitGuarded(
        QStringLiteral("password reset"),
        [auth = controllerPtr(), email = email_->editor()->text()] {
            return auth->sendPasswordReset(email);
        },
        [this](bool done) {
            if (done) {
                linkSent_ = true;
                rebuild();
            }
        });
}

// Verify e-mail.

VerifyEmailScreen::VerifyEmailScreen(core::ServiceContainer& container, ui::Navigator& navigator,
                                     QWidget* parent)
    : AuthScreen(container, navigator, QStringLiteral("verifyEmailScreen"), parent)
    , resendCountdown_(guard().addCooldown()) {
    // Built without a back action, unlike the cards of the other two screens; the way back is the
    // "another email" button.
    auto* card = new AuthFormCard();
    page_ = fillWithPage(this, card);
    paragraph_ = paragraph();
    paragraph_->setObjectName(QStringLiteral("verifyText"));
    card->addControl(paragraph_, 0);
    info_ = paragraph();
    info_->setObjectName(QStringLiteral("verifyInfo"));
    info_->setRole(&ui::AppColors::accent);
    card->addControl(info_);
    error_ = formNotice();
    card->addControl(error_);
    verified_ = new SubmitButton(QStringLiteral("verified"));
    card->addControl(verified_, 20);
    resend_ = new AuthButton(AuthButton::Kind::outlined);
    resend_->setObjectName(QStringLiteral("resend"));
    card->addControl(resend_, 12);
    anotherEmail_ = new ui::KitButton(ui::KitButton::Kind::text, {});
    anotherEmail_->setObjectName(QStringLiteral("anotherEmail"));
    card->addControl(anotherEmail_, 12);
    setFocusOrder({verified_, resend_, anotherEmail_});
    connect(verified_, &QPushButton::clicked, this, &VerifyEmailScreen::confirmVerified);
    connect(resend_, &QPushButton::clicked, this, &VerifyEmailScreen::resend);
    connect(anotherEmail_, &QPushButton::clicked, this, &VerifyEmailScreen::useAnotherEmail);

    // get_if gives null when the session is in some other state, and the e-mail then counts as not
    // sent. The flag is read once here; afterwards a successful resend sets it.
    const auto* state = std::get_if<AuthNeedsVerification>(&authState());
    emailSent_ = state && state->emailSent;
    if (emailSent_) {
        // A fresh sign-up cannot ask for a second e-mail within the first minute.
        resendCountdown_.start(resendWait);
    }
    rebuild();
}

// Gives an empty address once the state is no longer AuthNeedsVerification, so a rebuild that
// comes after the state has moved on still works.
QString VerifyEmailScreen::email() const {
    const auto* state = std::get_if<AuthNeedsVerification>(&authState());
    return state ? state->email : QString();
}

void VerifyEmailScreen::rebuild() {
    const AuthTexts t(texts());
    page_->hero()->retranslate();
    page_->card()->setTitle(t.verifyTitle());
    paragraph_->setText(emailSent_ ? t.verifySent(email()) : t.verifyPrompt(email()));
    info_->setText(infoText_.value_or(QString()));
    info_->setVisible(infoText_.has_value());
    showError(error_, guard());
    // Shows the spinner whenever the guard is busy, so also during a resend. The last argument
    // keeps the button disabled while the user is leaving.
    verified_->sync(t.iveVerified(), guard(), !leaving_);
    const int resendLeft = resendCountdown_.secondsLeft();
    const int cooldownLeft = guard().cooldown().secondsLeft();
    // The wait between two e-mails comes before the guard's cooldown: with 30 and 10 seconds left
    // the button reads resendIn(30), with 0 and 10 it reads cooldown(10), and with both at 0 the
    // normal label. It is enabled only when both have run out, no request is running and the user
    // is not leaving.
    resend_->setText(resendLeft > 0     ? t.resendIn(resendLeft)
                     : cooldownLeft > 0 ? t.cooldown(cooldownLeft)
                                        : t.resendEmail());
    resend_->setEnabled(guard().canSubmit() && !leaving_ && resendLeft <= 0);
    anotherEmail_->setText(t.useAnotherEmail());
    anotherEmail_->setEnabled(!leaving_);
}

void VerifyEmailScreen::confirmVerified() {
    if (leaving_) {
        return;
    }
    infoText_.reset();
    // The request returns no value, so its answer travels in a shared bool. Both callbacks hold
    // it, because this method has returned by the time they use it.
    auto result = std::make_shared<bool>(false);
    submitGuarded(
        QStringLiteral("verification check"),
        [auth = controllerPtr(), result]() -> QCoro::Task<void> {
            auto checking = auth->confirmVerified();
            *result = co_await std::move(checking);
        },
        [this, result](bool done) {
            // The bool also stays false when the request fails, so done must be tested too;
            // otherwise a failed check would be shown as "not verified yet". A true answer shows
            // no text here.
            if (done && !*result) {
                infoText_ = AuthTexts(texts()).notVerifiedYet();
                rebuild();
            }
        });
}

void VerifyEmailScreen::resend() {
    if (leaving_ || resendCountdown_.secondsLeft() > 0) {
        return;
    }
    infoText_.reset();
    submitGuarded(
        QStringLiteral("verification resend"),
        [auth = controllerPtr()] { return auth->resendVerification(); },
        [this](bool done) {
            // After a failure the resend wait is not started, so only the guard decides when the
            // user may try again.
            if (!done) {
                return;
            }
            resendCountdown_.start(resendWait);
            // Switches the paragraph from the prompt to the "sent" wording, also for a user who
            // came here without a fresh sign-up.
            emailSent_ = true;
            infoText_ = AuthTexts(texts()).emailSent();
            rebuild();
        });
}

// Does not go through submitGuarded, so a running request or a cooldown does not block it.
// leaving_ takes over as the lock: the rebuild disables all three buttons, and confirmVerified and
// resend return early. After success the flag stays set, and only a failure releases it.
void VerifyEmailScreen::useAnotherEmail() {
    if (leaving_) {
        return;
    }
    leaving_ = true;
    rebuild();
    tasks().start(QStringLiteral("use another email"),
                  [this, auth = controllerPtr(), alive = alive()]() -> QCoro::Task<void> {
                      // The exception is kept so that the success path can return first and the
                      // failure is handled after the try block.
                      std::exception_ptr failure;
                      try {
                          auto leaving = auth->useAnotherEmail();
                          co_await std::move(leaving);
                      } catch (...) {
                          failure = std::current_exception();
                      }
                      if (!failure) {
                          co_return;
                      }
                      // Logged before the check below, so the failure is recorded even if the
                      // screen has gone; this line uses no member of the screen.
                      core::logFailure(lcAuth, QStringLiteral("use another email failed"), failure);
                      // The screen may have been destroyed while the request was awaited, so its
                      // members may be touched only after this test.
                      if (alive) {
                          leaving_ = false;
                          // Stores the message in the guard, where the rebuild picks it up through
                          // showError, so it has to come first.
                          guard().showFailure(failure);
                          rebuild();
                      }
                  });
}

}  // namespace orbelin::auth
