/*
 * Builds three sign-in pages: asking for a display name, reporting a failed session restore, and
 * confirming an account linked from a phone. The constructors create labels and buttons with empty
 * text, wire the signals and finish with rebuild(), which fills in texts and enabled states from
 * the auth state and the guard, so the widgets it touches must exist before it runs. Saving the
 * name and retrying the restore go through submitGuarded, while the sign-out and the link refusal
 * run as plain tasks with busy states of their own. The pages do not navigate themselves; they
 * only call the auth controller or the link confirmation.
 */
#include "features/auth/widgets/plain_auth_screens.h"

#include "core/api/error_text.h"
#include "core/base/log.h"
#include "core/runtime/screen_cancel_token.h"
#include "core/runtime/service_container.h"
#include "features/auth/auth_providers.h"
#include "features/auth/controller/auth_controller.h"
#include "features/auth/link/linked_account_confirmation.h"
#include "features/auth/screens/auth_texts.h"
#include "features/auth/screens/auth_validation.h"
#include "features/auth/sessions/sessions_providers.h"
#include "features/auth/widgets/auth_buttons.h"
#include "features/auth/widgets/auth_fields.h"
#include "ui/images/avatar_images.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/avatar_circle.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/fields.h"
#include "ui/widgets/icon_view.h"
#include "ui/widgets/text_label.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace orbelin::auth {

namespace {

// A plain page: the surface colour behind a centred column at most `maxWidth` wide.
QVBoxLayout* centredColumn(QWidget* screen, int maxWidth) {
    screen->setAutoFillBackground(true);
    screen->setBackgroundRole(QPalette::Window);
    auto* outer = new QVBoxLayout(screen);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(screen);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    // Tab goes through the column's controls, never to the scroll area itself.
    scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(scroll);
    auto* content = new QWidget();
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(24, 24, 24, 24);
    auto* column = new QWidget(content);
    column->setMaximumWidth(maxWidth);
    // An aligned item keeps its size hint instead of filling the cell, so the column sits in the
    // middle in both directions. With a maxWidth of 420, a wide window shows at most 420 pixels of
    // controls and leaves the rest empty.
    row->addWidget(column, 1, Qt::AlignHCenter | Qt::AlignVCenter);
    scroll->setWidget(content);
    // Has to come after setWidget, which switches the widget's background filling on; with it off,
    // the screen's own background shows through.
    content->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

}  // namespace

// Display name.

ProfileNameScreen::ProfileNameScreen(core::ServiceContainer& container, ui::Navigator& navigator,
                                     QWidget* parent)
    : AuthScreen(container, navigator, QStringLiteral("profileNameScreen"), parent) {
    cancel_ = ref().watch(core::screenCancelTokenProvider(QStringLiteral("profile-name")));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(0);
    title_ = new ui::TextLabel({}, ui::appFont(22, 800, -0.4), &ui::AppColors::text, this);
    title_->setObjectName(QStringLiteral("profileNameTitle"));
    title_->setMinimumHeight(56);
    column->addWidget(title_);
    column->addSpacing(16);
    auto* form = new QWidget(this);
    form->setMaximumWidth(520);
    auto* formColumn = new QVBoxLayout(form);
    formColumn->setContentsMargins(0, 0, 0, 0);
    formColumn->setSpacing(14);
    name_ = new ui::TextField(QStringLiteral("name"), ui::Icon::person);
    name_->setLook(ui::FieldLook::outlined);
    name_->editor()->setInputMethodHints(Qt::ImhPreferUppercase);
    nameField_ = new LabeledField(QStringLiteral("name"), name_);
    formColumn->addWidget(nameField_);
    error_ = new FormNotice(form);
    error_->setObjectName(QStringLiteral("formNotice"));
    formColumn->addWidget(error_);
    submit_ = new SubmitButton(QStringLiteral("submit"), form);
    formColumn->addWidget(submit_);
    column->addWidget(form);
    column->addStretch(1);
    // Set once here and not in rebuild(), which would otherwise overwrite what the user has typed.
    if (const auto appleName = ref().read(authRepositoryProvider)->appleName()) {
        name_->editor()->setText(*appleName);
    }
    setFocusOrder({name_->editor(), submit_});
    connect(name_, &ui::TextField::submitted, this, &ProfileNameScreen::submit);
    connect(submit_, &QPushButton::clicked, this, &ProfileNameScreen::submit);
    rebuild();
}

void ProfileNameScreen::rebuild() {
    const AuthTexts t(texts());
    title_->setText(t.whatsYourName());
    nameField_->setLabel(t.nameLabel());
    error_->setMessage(guard().errorMessage().value_or(QString()));
    error_->setVisible(guard().errorMessage().has_value());
    submit_->sync(t.continueLabel(), guard());
}

void ProfileNameScreen::submit() {
    // Enter in the field arrives here without passing through the button, so the button's disabled
    // state alone would not stop a second request.
    if (!guard().canSubmit()) {
        return;
    }
    const QString name = name_->editor()->text();
    const auto error = validateDisplayName(texts(), name);
    // Passed on even when empty, so a message from an earlier attempt goes away once the name is
    // valid.
    nameField_->setError(error);
    if (error) {
        return;
    }
    // The work captures the controller, the name and the token by value and not the screen, so it
    // does not touch the widgets, and later typing does not change what is saved.
    submitGuarded(QStringLiteral("display name"), [auth = controllerPtr(), name, cancel = cancel_] {
        return auth->saveDisplayName(name, cancel);
    });
}

// Restore failed.

RestoreFailedScreen::RestoreFailedScreen(core::ServiceContainer& container,
                                         ui::Navigator& navigator, QWidget* parent)
    : AuthScreen(container, navigator, QStringLiteral("restoreFailedScreen"), parent) {
    auto* column = centredColumn(this, 420);
    column->addWidget(new ui::IconView(ui::Icon::cloudOff, 48, &ui::AppColors::textMuted, this), 0,
                      Qt::AlignHCenter);
    column->addSpacing(16);
    message_ = new ui::TextLabel({}, ui::appFont(15), &ui::AppColors::text, this);
    message_->setObjectName(QStringLiteral("restoreFailure"));
    message_->setWrap(true);
    message_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(message_);
    column->addSpacing(24);
    retry_ = new SubmitButton(QStringLiteral("retry"), this);
    column->addWidget(retry_);
    column->addSpacing(8);
    signInAgain_ = new ui::KitButton(ui::KitButton::Kind::text, {}, this);
    signInAgain_->setObjectName(QStringLiteral("signInAgain"));
    column->addWidget(signInAgain_, 0, Qt::AlignHCenter);
    setFocusOrder({retry_, signInAgain_});
    connect(retry_, &QPushButton::clicked, this, &RestoreFailedScreen::retry);
    connect(signInAgain_, &QPushButton::clicked, this, &RestoreFailedScreen::signInAgain);
    // A rate-limited restore cannot be retried before its wait is over.
    if (const auto* failed = std::get_if<AuthRestoreFailed>(&authState())) {
        if (const auto wait = failed->failure.retryAfter()) {
            // Started before rebuild(), so the first sync of the retry button already takes the
            // wait into account; a failure without retryAfter starts no cooldown.
            guard().cooldown().start(*wait);
        }
    }
    rebuild();
}

void RestoreFailedScreen::rebuild() {
    const AuthTexts t(texts());
    const auto* failed = std::get_if<AuthRestoreFailed>(&authState());
    // The state may have moved on while this screen is still shown, for instance after a
    // successful retry. The pointer is then null, and a network failure stands in so that the page
    // still has a text.
    const AuthFailure failure = failed ? failed->failure : AuthFailure(AuthFailureCode::network);
    message_->setText(core::errorText(texts(), failure).value_or(t.somethingWentWrong()));
    // Signing out does not go through the guard, so signingOut_ is passed beside it to block a
    // retry during the sign-out.
    retry_->sync(t.tryAgain(), guard(), !signingOut_);
    signInAgain_->setText(t.signInAgain());
    signInAgain_->setEnabled(!guard().busy() && !signingOut_);
}

void RestoreFailedScreen::retry() {
    if (signingOut_) {
        return;
    }
    submitGuarded(QStringLiteral("restore"),
                  [auth = controllerPtr(), alive = alive()]() -> QCoro::Task<void> {
                      // A plain return from restore() does not mean success: a failure can also be
                      // left in the controller's state, which is why the state is looked at after
                      // the wait.
                      auto restoring = auth->restore();
                      co_await std::move(restoring);
                      // Still failed: the guard takes the new failure and its retry-after.
                      if (const auto* failed = std::get_if<AuthRestoreFailed>(&auth->state());
                          alive && failed) {
                          throw AuthFailure(failed->failure);
                      }
                  });
}

void RestoreFailedScreen::signInAgain() {
    if (signingOut_) {
        return;
    }
    // Set before the task starts, so a second click or a retry is turned away from here on;
    // rebuild() shows the same in the buttons.
    signingOut_ = true;
    rebuild();
    tasks().start(QStringLiteral("sign in again"),
                  [this, auth = controllerPtr(), alive = alive()]() -> QCoro::Task<void> {
                      // A failed sign-out is only logged. The exception stops here so that the
                      // lines below still run and the buttons come back.
                      try {
                          auto signingOut = auth->signOut();
                          co_await std::move(signingOut);
                      } catch (const std::exception& error) {
                          core::logFailure(lcAuth, QStringLiteral("sign in again: sign-out failed"),
                                           error);
                      }
                      // The screen may have been destroyed during the wait, so no member is
                      // touched before this check.
                      if (alive) {
                          signingOut_ = false;
                          rebuild();
                      }
                  });
}

// Linked account.

LinkedAccountScreen::LinkedAccountScreen(core::ServiceContainer& container,
                                         ui::Navigator& navigator, QWidget* parent)
    : AuthScreen(container, navigator, QStringLiteral("linkedAccountScreen"), parent) {
    auto* column = centredColumn(this, 420);
    avatar_ = new ui::UserAvatar(0, {}, 78, this);
    avatar_->setObjectName(QStringLiteral("linkedAvatar"));
    column->addWidget(avatar_, 0, Qt::AlignHCenter);
    column->addSpacing(20);
    name_ = new ui::TextLabel({}, ui::appFont(20, 800, -0.3), &ui::AppColors::text, this);
    name_->setObjectName(QStringLiteral("linkedName"));
    name_->setAlignment(Qt::AlignCenter);
    column->addWidget(name_);
    column->addSpacing(8);
    question_ = new ui::TextLabel({}, ui::appFont(15), &ui::AppColors::textMuted, this);
    question_->setObjectName(QStringLiteral("linkedQuestion"));
    question_->setAlignment(Qt::AlignCenter);
    column->addWidget(question_);
    column->addSpacing(32);
    yes_ = new AuthButton(AuthButton::Kind::filled, {}, this);
    yes_->setObjectName(QStringLiteral("linkedYes"));
    column->addWidget(yes_);
    column->addSpacing(8);
    no_ = new AuthButton(AuthButton::Kind::outlined, {}, this);
    no_->setObjectName(QStringLiteral("linkedNo"));
    column->addWidget(no_);

    auto auth = controllerPtr();
    // Has to exist before rebuild() runs, as that asks it for isBusy(). The callback forwards its
    // flag unchanged to signOut and holds the controller by value.
    confirmation_ = std::make_unique<LinkedAccountConfirmation>(
        *ref().read(sessionsApiProvider),
        [auth](bool serverAlreadyKnows) { return auth->signOut(serverAlreadyKnows); });
    // The busy state belongs to the confirmation and not to the auth state, so it needs its own
    // way to a rebuild.
    connect(confirmation_.get(), &LinkedAccountConfirmation::changed, this, [this] { rebuild(); });
    setFocusOrder({yes_, no_});
    connect(yes_, &QPushButton::clicked, this, [auth] { auth->confirmLink(); });
    connect(no_, &QPushButton::clicked, this,
            [this] { tasks().start(QStringLiteral("link refusal"), confirmation_->refuse()); });
    rebuild();
}

// Defined here because the header only forward-declares LinkedAccountConfirmation, and unique_ptr
// needs the complete type to delete it.
LinkedAccountScreen::~LinkedAccountScreen() = default;

void LinkedAccountScreen::rebuild() {
    const AuthTexts t(texts());
    const auto* signedIn = std::get_if<AuthSignedIn>(&authState());
    // Once the state is no longer signed in, an empty account keeps the page drawable instead of
    // dereferencing a null pointer.
    const Account account = signedIn ? signedIn->account : Account{};
    const QString name = LinkedAccountConfirmation::linkedName(account);
    name_->setText(name);
    avatar_->setSeed(account.id);
    avatar_->setName(name);
    ui::AvatarImageSource* images = nullptr;
    if (account.avatar) {
        images = ref().read(ui::avatarImageSourceProvider).get();
    }
    avatar_->setImageRef(account.avatar, images);
    question_->setText(t.linkedQuestion());
    yes_->setText(t.yes());
    no_->setText(t.no());
    // Both go off together, so "Yes" cannot confirm the link while a refusal is under way.
    yes_->setEnabled(!confirmation_->isBusy());
    no_->setEnabled(!confirmation_->isBusy());
}

}  // namespace orbelin::auth
