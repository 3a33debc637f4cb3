#pragma once

#include "core/api/session_end.h"

#include <QtCore/QString>

namespace orbelin::core {
class AppLocalizations;
}

namespace orbelin::auth {

// The texts of the screens before sign-in, of the QR panel, of /linked and of the device
// notices, in the active language.
struct AuthTexts {
    explicit AuthTexts(const core::AppLocalizations& texts) : texts_(texts) {}

    // The screens' kit.
    QString heroHeading() const;
    QString heroBody() const;
    QString emailLabel() const;
    QString passwordLabel() const;
    QString orText() const;
    QString loading() const;
    QString cooldown(int seconds) const;  // "Try again in N s"
    QString legalPrefix() const;
    QString legalTerms() const;
    QString legalAnd() const;
    QString legalPrivacy() const;
    QString legalSuffix() const;

    // Sign-in.
    QString welcome() const;
    QString signInSubtitle() const;
    QString forgotPassword() const;
    QString signIn() const;
    QString signInWithApple() const;
    QString continueWithGoogle() const;
    QString cancel() const;
    QString newToOrbelin() const;
    QString createAnAccount() const;
    QString sessionEndNotice(core::AccountClosed reason) const;

    // Sign-up and reset.
    QString createAccount() const;
    QString repeatPassword() const;
    QString alreadyHaveAccount() const;
    QString resetPassword() const;
    QString resetLinkSent() const;
    QString sendLink() const;

    // Verify e-mail.
    QString verifyTitle() const;
    QString verifySent(const QString& email) const;
    QString verifyPrompt(const QString& email) const;
    QString iveVerified() const;
    QString resendIn(int seconds) const;
    QString resendEmail() const;
    QString useAnotherEmail() const;
    QString notVerifiedYet() const;
    QString emailSent() const;

    // Display name and restore failed.
    QString whatsYourName() const;
    QString nameLabel() const;
    QString continueLabel() const;
    QString somethingWentWrong() const;
    QString tryAgain() const;
    QString signInAgain() const;

    // The QR panel.
    QString linkUnsupported() const;
    QString linkTitle() const;
    QString linkInstruction() const;
    QString linkQrLabel() const;
    QString linkNetworkFailed() const;
    QString linkFailed() const;
    QString signingIn() const;

    // /linked.
    QString linkedQuestion() const;
    QString yes() const;
    QString no() const;

    // Device notices.
    QString newDeviceSignedIn(const QString& name) const;
    QString refusedTheLink(const QString& name) const;
    QString review() const;
    QString close() const;

private:
    QString pick(const char16_t* english, const char16_t* mongolian) const;

    const core::AppLocalizations& texts_;
};

}  // namespace orbelin::auth
