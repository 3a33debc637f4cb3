#pragma once

#include "core/base/cancel_token.h"
#include "features/auth/widgets/auth_screen.h"

class QPushButton;

namespace orbelin::ui {
class TextField;
class TextLabel;
class UserAvatar;
}  // namespace orbelin::ui

namespace orbelin::auth {

class AuthButton;
class FormNotice;
class LabeledField;
class LinkedAccountConfirmation;
class SubmitButton;

// "/profile/name": the first display name, prefilled with the name of the last Apple
// sign-in. Closing the screen cancels the request with "profile-name closed".
class ProfileNameScreen : public AuthScreen {
    Q_OBJECT
public:
    ProfileNameScreen(core::ServiceContainer& container, ui::Navigator& navigator,
                      QWidget* parent = nullptr);
    void submit();

protected:
    void rebuild() override;

private:
    ui::TextLabel* title_;
    LabeledField* nameField_;
    ui::TextField* name_;
    FormNotice* error_;
    SubmitButton* submit_;
    core::CancelTokenPtr cancel_;
};

// "/restore-failed": the restore's failure, "Try again" and "Sign in again".
class RestoreFailedScreen : public AuthScreen {
    Q_OBJECT
public:
    RestoreFailedScreen(core::ServiceContainer& container, ui::Navigator& navigator,
                        QWidget* parent = nullptr);
    void retry();
    void signInAgain();

protected:
    void rebuild() override;

private:
    ui::TextLabel* message_;
    SubmitButton* retry_;
    QPushButton* signInAgain_;
    bool signingOut_ = false;
};

// "/linked": whose account a phone signed this computer in to; "Yes" keeps it, "No" tells
// the backend and signs out.
class LinkedAccountScreen : public AuthScreen {
    Q_OBJECT
public:
    LinkedAccountScreen(core::ServiceContainer& container, ui::Navigator& navigator,
                        QWidget* parent = nullptr);
    ~LinkedAccountScreen() override;

protected:
    void rebuild() override;

private:
    ui::UserAvatar* avatar_;
    ui::TextLabel* name_;
    ui::TextLabel* question_;
    AuthButton* yes_;
    AuthButton* no_;
    std::unique_ptr<LinkedAccountConfirmation> confirmation_;
};

}  // namespace orbelin::auth
