/*
 * Shows the sign-in page and turns each way in, by linked session, by password or through Apple
 * and Google, into a call on the auth controller. The constructor builds the card from top to
 * bottom and wires it, and rebuild() then refreshes texts, visibility and enabled states from the
 * auth state, the providers and the guard. Password and browser sign-ins share that guard and give
 * up early when it does not allow a submission. A linked session does not ask the guard for
 * permission but reports its failure there too, so all errors of the guard appear in one notice.
 */
#include "features/auth/widgets/sign_in_screen.h"

#include "core/api/api_error.h"
#include "core/api/error_text.h"
#include "core/base/error_type.h"
#include "core/base/log.h"
#include "core/runtime/service_container.h"
#include "features/auth/auth_providers.h"
#include "features/auth/controller/auth_controller.h"
#include "features/auth/screens/auth_texts.h"
#include "features/auth/screens/auth_validation.h"
#include "features/auth/widgets/auth_buttons.h"
#include "features/auth/widgets/auth_fields.h"
#include "features/auth/widgets/auth_page.h"
#include "features/auth/widgets/legal_notice.h"
#include "features/auth/widgets/link_sign_in_panel.h"
#include "ui/links/link_opener.h"
#include "ui/navigation/navigator.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/fields.h"
#include "ui/widgets/text_label.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

namespace orbelin::auth {

namespace {

QPushButton* textButton(const QString& key, QWidget* parent) {
    auto* button = new ui::KitButton(ui::KitButton::Kind::text, {}, parent);
    button->setObjectName(key);
    return button;
}

}  // namespace

SignInScreen::SignInScreen(core::ServiceContainer& container, ui::Navigator& navigator,
                           QWidget* parent)
    : AuthScreen(container, navigator, QStringLiteral("signInScreen"), parent) {
    auto* card = new AuthFormCard();
    page_ = new AuthPage(card, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page_);

    accountNotice_ = new FormNotice();
    accountNotice_->setObjectName(QStringLiteral("accountNotice"));
    card->addControl(accountNotice_);
    // On a phone panel_ and panelDivider_ keep their null defaults, so later uses of panel_ have
    // to check it first.
    if (*ref().read(deviceKindProvider) != core::SessionKind::phone) {
        panel_ = new LinkSignInPanel(
            container, [this, alive = alive()](core::Session session) -> QCoro::Task<void> {
                // The session is dropped when the screen is already gone, since onLinkedSession
                // works on its members.
                if (alive) {
                    auto signingIn = onLinkedSession(std::move(session));
                    co_await std::move(signingIn);
                }
            });
        card->addControl(panel_);
        panelDivider_ = new OrDivider();
        panelDivider_->setObjectName(QStringLiteral("linkPanelDivider"));
        card->addControl(panelDivider_, 20);
    }
    email_ = new EmailField();
    card->addControl(email_, 20);
    password_ = new ui::PasswordField(QStringLiteral("password"));
    password_->setLook(ui::FieldLook::outlined);
    forgot_ = textButton(QStringLiteral("forgotPassword"), nullptr);
    passwordField_ = new LabeledField(QStringLiteral("password"), password_, forgot_);
    card->addControl(passwordField_);
    error_ = new FormNotice();
    error_->setObjectName(QStringLiteral("formNotice"));
    card->addControl(error_);
    submit_ = new SubmitButton(QStringLiteral("submit"));
    submit_->setTrailingIcon(ui::Icon::arrowForward);
    card->addControl(submit_, 20);
    providersDivider_ = new OrDivider();
    card->addControl(providersDivider_, 18);
    apple_ = new AppleSignInButton();
    card->addControl(apple_, 18);
    cancelApple_ = textButton(QStringLiteral("cancelApple"), nullptr);
    card->addControl(cancelApple_, 4);
    google_ = new GoogleSignInButton();
    card->addControl(google_, 12);
    cancelGoogle_ = textButton(QStringLiteral("cancelGoogle"), nullptr);
    card->addControl(cancelGoogle_, 4);

    auto* newRow = new QWidget();
    auto* row = new QHBoxLayout(newRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addStretch(1);
    newHere_ = new ui::TextLabel({}, ui::appFont(14), &ui::AppColors::textMuted, newRow);
    row->addWidget(newHere_);
    createAccount_ = textButton(QStringLiteral("createAccount"), newRow);
    row->addWidget(createAccount_);
    row->addStretch(1);
    card->addControl(newRow, 18);
    legal_ = new LegalNotice(*ref().read(ui::linkOpenerProvider));
    card->addControl(legal_, 8);

    // Enter in the e-mail field only moves on to the password. setFocus has two overloads, and
    // qOverload<> picks the one without arguments.
    connect(email_, &EmailField::submitted, password_->editor(), qOverload<>(&QWidget::setFocus));
    connect(password_, &ui::PasswordField::submitted, this, &SignInScreen::submit);
    connect(submit_, &QPushButton::clicked, this, &SignInScreen::submit);
    connect(apple_, &QPushButton::clicked, this, &SignInScreen::signInWithApple);
    connect(google_, &QPushButton::clicked, this, &SignInScreen::continueWithGoogle);
    connect(forgot_, &QPushButton::clicked, this,
            [this] { this->navigator().push(QStringLiteral("/reset-password")); });
    connect(createAccount_, &QPushButton::clicked, this,
            [this] { this->navigator().push(QStringLiteral("/sign-up")); });
    // Tab goes through e-mail, password, its toggle and submit_ first; forgot_ comes after them
    // although it is placed with the password field. Without a panel the list holds a null pointer
    // in that position.
    setFocusOrder({email_->editor(), password_->editor(), password_->toggle(), submit_,
                   panel_ ? panel_->retryButton() : nullptr, forgot_, apple_, cancelApple_, google_,
                   cancelGoogle_, createAccount_, legal_});
    // Looked up at the click and not captured here, since the action may appear or go after the
    // screen was built. Both the pointer and the function inside it can be empty, and either way
    // the click does nothing.
    auto cancel = [this](const core::Provider<SignInCancel>& provider) {
        if (auto action = ref().read(provider); action && *action) {
            (*action)();
        }
    };
    connect(cancelApple_, &QPushButton::clicked, this,
            [cancel] { cancel(appleSignInCancelProvider); });
    connect(cancelGoogle_, &QPushButton::clicked, this,
            [cancel] { cancel(googleSignInCancelProvider); });
    rebuild();
}

void SignInScreen::rebuild() {
    const AuthTexts t(texts());
    auto* card = page_->card();
    page_->hero()->retranslate();
    card->setTitle(t.welcome());
    card->setSubtitle(t.signInSubtitle());
    const ui::SubmitGuard& g = guard();
    const auto* signedOut = std::get_if<AuthSignedOut>(&authState());
    // The reason for the last session's end gives way to newer news: it hides while a sign-in runs
    // and while an error is set, so this notice and the error notice are never shown together.
    const bool showAccountNotice = signedOut && signedOut->reason && !g.errorMessage() && !g.busy();
    if (showAccountNotice) {
        accountNotice_->setMessage(t.sessionEndNotice(*signedOut->reason));
    }
    accountNotice_->setVisible(showAccountNotice);
    if (panel_) {
        panel_->rebuild();
    }
    email_->retranslate();
    passwordField_->setLabel(t.passwordLabel());
    forgot_->setText(t.forgotPassword());
    // The links to other pages go only by busy(), while the sign-in buttons ask canSubmit(), so
    // anything else that holds a submission back does not block the way to a password reset.
    forgot_->setEnabled(!g.busy());
    error_->setMessage(g.errorMessage().value_or(QString()));
    error_->setVisible(g.errorMessage().has_value());
    submit_->sync(t.signIn(), g);

    const bool appleOffered = *ref().watch(appleSignInAvailableProvider);
    const bool googleOffered = *ref().watch(googleSignInAvailableProvider);
    const auto appleCancel = ref().watch(appleSignInCancelProvider);
    const auto googleCancel = ref().watch(googleSignInCancelProvider);
    providersDivider_->setVisible(appleOffered || googleOffered);
    apple_->setVisible(appleOffered);
    apple_->setText(t.signInWithApple());
    apple_->setEnabled(g.canSubmit());
    // Cancel needs three things: Apple is offered, this screen started the Apple attempt, and
    // there is an action to call. During a Google attempt appleWaiting_ is false, so only Google's
    // Cancel can show.
    cancelApple_->setVisible(appleOffered && appleWaiting_ && appleCancel && *appleCancel);
    cancelApple_->setText(t.cancel());
    google_->setVisible(googleOffered);
    google_->setText(t.continueWithGoogle());
    google_->setEnabled(g.canSubmit());
    cancelGoogle_->setVisible(googleOffered && googleWaiting_ && googleCancel && *googleCancel);
    cancelGoogle_->setText(t.cancel());
    newHere_->setText(t.newToOrbelin());
    createAccount_->setText(t.createAnAccount());
    createAccount_->setEnabled(!g.busy());
    legal_->retranslate();
}

void SignInScreen::submit() {
    if (!guard().canSubmit()) {
        return;
    }
    // Both checks run before the decision, so two bad fields are both marked after one press
    // instead of one after the other.
    const bool emailOk = email_->validate();
    const auto passwordError = validateSignInPassword(texts(), password_->editor()->text());
    passwordField_->setError(passwordError);
    if (!emailOk || passwordError) {
        return;
    }
    submitGuarded(QStringLiteral("sign in"),
                  [auth = controllerPtr(), email = email_->editor()->text(),
                   password = password_->editor()->text()] {
                      return auth->signInWithPassword(email, password);
                  });
}

void SignInScreen::signInWithApple() {
    runBrowserSignIn(true);
}

void SignInScreen::continueWithGoogle() {
    runBrowserSignIn(false);
}

void SignInScreen::runBrowserSignIn(bool apple) {
    // Checked before the waiting flag is set, so a refused attempt leaves no flag behind.
    if (!guard().canSubmit()) {
        return;
    }
    (apple ? appleWaiting_ : googleWaiting_) = true;
    rebuild();
    auto auth = controllerPtr();
    submitGuarded(
        apple ? QStringLiteral("apple sign-in") : QStringLiteral("google sign-in"),
        [auth, apple] { return apple ? auth->signInWithApple() : auth->signInWithGoogle(); },
        [this, apple](bool) {
            (apple ? appleWaiting_ : googleWaiting_) = false;
            // The flag is a plain member, so its change needs a rebuild of its own. The bool
            // argument is ignored: the flag goes down whatever its value.
            scheduleRebuild();
        });
}

QCoro::Task<void> SignInScreen::onLinkedSession(core::Session session) {
    const auto alive = this->alive();
    guard().clearError();
    auto auth = controllerPtr();
    std::exception_ptr failure;
    try {
        auto signingIn = auth->signInWithSession(std::move(session));
        co_await std::move(signingIn);
    } catch (...) {
        // Held for the code below, which hands the failure to the guard, so the awaiting panel
        // callback sees a normal return.
        failure = std::current_exception();
    }
    if (!failure) {
        co_return;
    }
    // Rethrown only to tell the kinds apart: an exception that is no std::exception has no what(),
    // so its type name goes to the debug log. Both kinds go on to the guard afterwards.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception&) {
    } catch (...) {
        qCDebug(lcAuth).noquote() << QStringLiteral("linked sign-in: ") + core::typeNameOf(failure);
    }
    // Only the guard call needs the screen; the logging above happens even when it has been
    // destroyed.
    if (alive) {
        guard().showFailure(failure);
    }
}

}  // namespace orbelin::auth
