/*
 * Declares three forms of the auth flow as subclasses of AuthScreen, which supplies the watched
 * state, the submit guard and the focus handling. Input enters through the public actions, and
 * each class's rebuild() override brings the widgets it holds in line with the current state. The
 * screens share no members with one another beyond what the base class gives them.
 */
#pragma once

#include "features/auth/widgets/auth_screen.h"

#include <optional>

class QPushButton;

namespace orbelin::ui {
class CooldownCountdown;
class PasswordField;
class TextLabel;
}  // namespace orbelin::ui

namespace orbelin::auth {

class AuthButton;
class AuthPage;
class EmailField;
class FormNotice;
class LabeledField;
class LegalNotice;
class SubmitButton;

// "/sign-up": e-mail, a new password twice; success moves to the verify screen.
class SignUpScreen : public AuthScreen {
    Q_OBJECT
public:
    SignUpScreen(core::ServiceContainer& container, ui::Navigator& navigator,
                 QWidget* parent = nullptr);
    void submit();
    AuthPage* page() const { return page_; }

protected:
    void rebuild() override;

private:
    // These pointers have no default value, so the constructor has to set them. A rebuild queued
    // by scheduleRebuild() runs from the event loop, after construction has finished.
    AuthPage* page_;
    EmailField* email_;
    LabeledField* passwordField_;
    ui::PasswordField* password_;
    LabeledField* confirmField_;
    ui::PasswordField* confirm_;
    FormNotice* error_;
    SubmitButton* submit_;
    QPushButton* signIn_;
    LegalNotice* legal_;
};

// "/reset-password": one e-mail field; the same confirmation whether an account exists.
class ResetPasswordScreen : public AuthScreen {
    Q_OBJECT
public:
    ResetPasswordScreen(core::ServiceContainer& container, ui::Navigator& navigator,
                        QWidget* parent = nullptr);
    void submit();

protected:
    void rebuild() override;

private:
    AuthPage* page_;
    EmailField* email_;
    ui::TextLabel* sent_;
    FormNotice* error_;
    SubmitButton* submit_;
    // A plain member that nothing watches: changing it does not trigger rebuild(), so the code
    // that sets it has to ask for one.
    bool linkSent_ = false;
};

// "/verify-email": "I've verified", a resend with its 60 s wait, and "Use another email".
class VerifyEmailScreen : public AuthScreen {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds resendWait{60};

    VerifyEmailScreen(core::ServiceContainer& container, ui::Navigator& navigator,
                      QWidget* parent = nullptr);
    void confirmVerified();
    void resend();
    void useAnotherEmail();

protected:
    void rebuild() override;

private:
    QString email() const;

    AuthPage* page_;
    ui::TextLabel* paragraph_;
    ui::TextLabel* info_;
    FormNotice* error_;
    SubmitButton* verified_;
    AuthButton* resend_;
    QPushButton* anotherEmail_;
    // A reference, so it must be bound in the constructor's initialiser list and cannot be pointed
    // at another countdown later.
    ui::CooldownCountdown& resendCountdown_;
    bool emailSent_ = false;
    std::optional<QString> infoText_;
    bool leaving_ = false;
};

}  // namespace orbelin::auth
