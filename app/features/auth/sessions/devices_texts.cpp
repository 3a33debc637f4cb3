/*
 * Supplies the wording of the Devices section and the scanner screen, in English or Mongolian.
 * Each text method hands both versions to core::pickText, which chooses by the localizations
 * object that DevicesTexts refers to, so that object must outlive it. Names and times are joined
 * in before the choice is made. isHttpStatus looks inside a captured exception; listFailure uses
 * it to give a 404 its own message, and LinkComputerFlow::onError uses it in the same way for an
 * expired code.
 */
#include "features/auth/sessions/devices_texts.h"

#include "core/api/api_error.h"
#include "core/api/error_text.h"
#include "core/l10n/app_localizations.h"

namespace orbelin::auth {

// An exception_ptr does not show the type it holds, so the error is rethrown here and sorted by
// the catch clauses. Nothing escapes: an ApiError of another kind or status, and an exception of
// any other type, both give false. The pointer must hold an exception, since rethrowing a null one
// is undefined.
bool isHttpStatus(const std::exception_ptr& error, int status) {
    try {
        std::rethrow_exception(error);
    } catch (const core::ApiError& e) {
        return e.kind() == core::ApiErrorKind::http && e.status() == status;
    } catch (...) {
        return false;
    }
}

QString DevicesTexts::devicesHeading() const {
    return core::pickText(texts_, u"Devices", u"Төхөөрөмжүүд");
}

QString DevicesTexts::linkComputerTitle() const {
    return core::pickText(texts_, u"Link a computer", u"Компьютер холбох");
}

QString DevicesTexts::linkComputerSubtitle() const {
    return core::pickText(texts_, u"Scan the QR code on Orbelin on your computer",
                          u"Компьютер дээрх Orbelin-ийн QR кодыг уншуулна");
}

QString DevicesTexts::signOutAllTitle() const {
    return core::pickText(texts_, u"Sign out all computers", u"Бүх компьютерийг гаргах");
}

QString DevicesTexts::signOutAllText() const {
    return core::pickText(
        texts_, u"Every computer and browser signed in to your account will be signed out.",
        u"Таны бүртгэлээр нэвтэрсэн бүх компьютер, хөтчөөс гаргана.");
}

QString DevicesTexts::signOutButton() const {
    return core::pickText(texts_, u"Sign out", u"Гаргах");
}

QString DevicesTexts::cancelButton() const {
    return core::pickText(texts_, u"Cancel", u"Болих");
}

QString DevicesTexts::tryAgainButton() const {
    return core::pickText(texts_, u"Try again", u"Дахин оролдох");
}

// The name is joined on rather than put into a placeholder, so a name containing "%1" appears
// unchanged. "Chrome" gives "Sign out Chrome?". The Mongolian text needs the quotes to set the
// name apart from the case ending that follows it.
QString DevicesTexts::signOutSessionTitle(const QString& name) const {
    return core::pickText(texts_, QStringLiteral("Sign out ") + name + u'?',
                          QStringLiteral("“") + name + QStringLiteral("”-г гаргах уу?"));
}

QString DevicesTexts::signOutSessionText() const {
    return core::pickText(texts_, u"It will have to sign in again to use your account.",
                          u"Бүртгэлээ дахин ашиглахын тулд тэнд дахин нэвтрэх шаардлагатай.");
}

QString DevicesTexts::sessionSignedOut(const QString& name) const {
    return core::pickText(texts_, name + QStringLiteral(" was signed out"),
                          QStringLiteral("“") + name + QStringLiteral("” гарлаа"));
}

QString DevicesTexts::allComputersSignedOut() const {
    return core::pickText(texts_, u"All computers were signed out.", u"Бүх компьютер гарлаа.");
}

QString DevicesTexts::devicesUnavailable() const {
    return core::pickText(
        texts_, u"Devices aren't available yet. Try again later.",
        u"Төхөөрөмжийн жагсаалт одоогоор боломжгүй байна. Дараа дахин оролдоно уу.");
}

// The last resort when core::errorText has no text for an error, both in listFailure and in
// LinkComputerFlow::onError.
QString DevicesTexts::somethingWentWrong() const {
    return core::pickText(texts_, u"Something went wrong. Please try again.",
                          u"Алдаа гарлаа. Дахин оролдоно уу");
}

// The 404 test must come first, or core::errorText could answer with a wording that does not speak
// of the device list. For other errors its text wins, and the generic sentence fills in when it
// returns no value, so there is a message for every error.
QString DevicesTexts::listFailure(const std::exception_ptr& error) const {
    if (isHttpStatus(error, 404)) {
        return devicesUnavailable();
    }
    return core::errorText(texts_, error).value_or(somethingWentWrong());
}

QString DevicesTexts::scanInstruction() const {
    return core::pickText(
        texts_, u"Point your camera at the QR code on your computer's Orbelin sign-in screen.",
        u"Компьютер дээрх Orbelin-ийн нэвтрэх хуудасны QR код руу камераа чиглүүлнэ үү.");
}

// LinkComputerFlow::onScan compares this text with the notice on screen to tell whether the hint
// is already showing.
QString DevicesTexts::notALinkCode() const {
    return core::pickText(texts_, u"This isn't a Orbelin sign-in code.",
                          u"Энэ Orbelin-ийн нэвтрэх код биш байна.");
}

// Shown when inspecting or approving a code answers 404.
QString DevicesTexts::codeExpired() const {
    return core::pickText(texts_, u"This code has expired. Scan the new code on your computer.",
                          u"Кодын хугацаа дууссан. Компьютер дээрх шинэ кодыг уншуулна уу.");
}

QString DevicesTexts::computerLinked() const {
    return core::pickText(texts_, u"Computer linked", u"Компьютер холбогдлоо");
}

QString DevicesTexts::scanAgain() const {
    return core::pickText(texts_, u"Scan again", u"Дахин уншуулах");
}

QString DevicesTexts::linkThisComputerQuestion() const {
    return core::pickText(texts_, u"Link this computer?", u"Энэ компьютерийг холбох уу?");
}

QString DevicesTexts::linkThisComputerButton() const {
    return core::pickText(texts_, u"Link this computer", u"Холбох");
}

// The time arrives already formatted, so "09:30" gives "Code shown at 09:30".
QString DevicesTexts::codeShownAt(const QString& time) const {
    return core::pickText(texts_, QStringLiteral("Code shown at ") + time,
                          QStringLiteral("Код ") + time + QStringLiteral("-д гарсан"));
}

QString DevicesTexts::onlyYourOwnComputer() const {
    return core::pickText(texts_, u"Only scan a code shown on your own computer",
                          u"Зөвхөн өөрийн компьютер дээр гарсан кодыг уншуулаарай");
}

QString DevicesTexts::whoeverUsesIt() const {
    return core::pickText(
        texts_, u"Whoever uses that computer will be able to read and send your messages.",
        u"Тэр компьютерийг ашиглаж буй хүн таны мессежийг уншиж, илгээх боломжтой болно.");
}

}  // namespace orbelin::auth
