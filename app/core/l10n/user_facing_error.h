#pragma once

#include <QtCore/QString>

#include <chrono>
#include <optional>
#include <string_view>

namespace orbelin::core {

class AppLocalizations;

// A typed error that knows the user's sentence for itself. errorText (core/api) asks through
// this interface, so the error texts need not know the errors of the layers above.
class UserFacingError {
public:
    virtual ~UserFacingError() = default;

    // The sentence in the active language, or none when there is nothing to tell (a
    // cancelled request or sign-in). Never throws.
    virtual std::optional<QString> userText(const AppLocalizations& texts) const = 0;
    // How long a rate limit asks the user to wait before trying again; none for other errors.
    virtual std::optional<std::chrono::seconds> retryWait() const { return std::nullopt; }
};

// One sentence in both languages. "{support}" stands for the support address.
struct ErrorSentence {
    std::u16string_view english;
    std::u16string_view mongolian;
};

// The sentences that errors of several layers share.
namespace errorSentences {

inline constexpr ErrorSentence network{u"Check your internet connection",
                                       u"Интернэт холболтоо шалгана уу"};
inline constexpr ErrorSentence tooManyAttempts{u"Too many attempts. Please wait a moment.",
                                               u"Хэт олон оролдлого. Түр хүлээнэ үү"};
inline constexpr ErrorSentence generic{u"Something went wrong. Please try again.",
                                       u"Алдаа гарлаа. Дахин оролдоно уу"};
inline constexpr ErrorSentence accountBanned{u"Your account has been suspended. Contact {support}",
                                             u"Таны бүртгэл түр хаагдсан. {support}-д хандана уу"};
inline constexpr ErrorSentence accountDeleted{
    u"This account was deleted. To sign up again, contact {support}",
    u"Энэ бүртгэл устгагдсан. Дахин бүртгүүлэх бол {support}-д хандана уу"};
inline constexpr ErrorSentence appCheckFailed{
    u"Please install Orbelin from the App Store or Google Play and update to the latest version.",
    u"Аппаа албан ёсны App Store эсвэл Google Play-ээс татаж, хамгийн сүүлийн хувилбар руу "
    u"шинэчилнэ үү."};

}  // namespace errorSentences

// The sentence in the active language, with the support address filled in.
QString sentenceText(const AppLocalizations& language, const ErrorSentence& sentence);

// The support address shown in the account texts (a build setting).
QString supportEmailAddress();

}  // namespace orbelin::core
