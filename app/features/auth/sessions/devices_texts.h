#pragma once

#include <QtCore/QString>

#include <exception>

namespace orbelin::core {
class AppLocalizations;
}

namespace orbelin::auth {

// The Devices section's and the scanner screen's own texts in the active language.
struct DevicesTexts {
    explicit DevicesTexts(const core::AppLocalizations& texts) : texts_(texts) {}

    QString devicesHeading() const;     // "Devices"
    QString linkComputerTitle() const;  // "Link a computer"
    QString linkComputerSubtitle() const;
    QString signOutAllTitle() const;  // "Sign out all computers"
    QString signOutAllText() const;
    QString signOutButton() const;   // "Sign out"
    QString cancelButton() const;    // "Cancel"
    QString tryAgainButton() const;  // "Try again"
    QString signOutSessionTitle(const QString& name) const;
    QString signOutSessionText() const;
    QString sessionSignedOut(const QString& name) const;
    QString allComputersSignedOut() const;
    QString devicesUnavailable() const;
    QString somethingWentWrong() const;
    // The list's failure view: its own text for a 404, else errorText or the generic text.
    QString listFailure(const std::exception_ptr& error) const;

    // Scanner screen.
    QString scanInstruction() const;
    QString notALinkCode() const;
    QString codeExpired() const;
    QString computerLinked() const;
    QString scanAgain() const;
    QString linkThisComputerQuestion() const;
    QString linkThisComputerButton() const;
    QString codeShownAt(const QString& time) const;
    QString onlyYourOwnComputer() const;
    QString whoeverUsesIt() const;

private:
    const core::AppLocalizations& texts_;
};

// True for core::ApiError of kind http with that status.
bool isHttpStatus(const std::exception_ptr& error, int status);

}  // namespace orbelin::auth
