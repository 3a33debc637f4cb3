#pragma once

#include "core/api/session.h"
#include "features/auth/widgets/auth_screen.h"

class QPushButton;

namespace orbelin::ui {
class PasswordField;
class TextLabel;
}  // namespace orbelin::ui

namespace orbelin::auth {

class AppleSignInButton;
class AuthPage;
class EmailField;
class FormNotice;
class GoogleSignInButton;
class LabeledField;
class LegalNotice;
class LinkSignInPanel;
class OrDivider;
class SubmitButton;

// "/sign-in": the QR panel (not on a phone), e-mail and password, Apple and Google, and the
// links to sign-up and the password reset.
class SignInScreen : public AuthScreen {
    Q_OBJECT
public:
    SignInScreen(core::ServiceContainer& container, ui::Navigator& navigator,
                 QWidget* parent = nullptr);

    AuthPage* page() const { return page_; }
    LinkSignInPanel* linkPanel() const { return panel_; }

    void submit();
    void signInWithApple();
    void continueWithGoogle();
    // The session of an approved QR link; not through the guard.
    QCoro::Task<void> onLinkedSession(core::Session session);

protected:
    void rebuild() override;

private:
    void runBrowserSignIn(bool apple);

    AuthPage* page_;
    FormNotice* accountNotice_;
    LinkSignInPanel* panel_ = nullptr;
    OrDivider* panelDivider_ = nullptr;
    EmailField* email_;
    LabeledField* passwordField_;
    ui::PasswordField* password_;
    QPushButton* forgot_;
    FormNotice* error_;
    SubmitButton* submit_;
    OrDivider* providersDivider_;
    AppleSignInButton* apple_;
    QPushButton* cancelApple_;
    GoogleSignInButton* google_;
    QPushButton* cancelGoogle_;
    ui::TextLabel* newHere_;
    QPushButton* createAccount_;
    LegalNotice* legal_;
    bool googleWaiting_ = false;
    bool appleWaiting_ = false;
};

}  // namespace orbelin::auth
