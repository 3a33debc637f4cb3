/*
 * Checks the fields of the sign-in, sign-up and name forms. Each validator returns std::nullopt
 * when the value is accepted and otherwise the message to show, in the active language. None of
 * them changes the value, so a caller that wants a trimmed name must trim it itself.
 */
#include "features/auth/screens/auth_validation.h"

#include "core/l10n/app_localizations.h"

namespace orbelin::auth {

namespace {

// Shared by both password checks, so an empty field gets the same message at sign-in and at
// sign-up.
QString enterYourPassword(const core::AppLocalizations& texts) {
    return core::pickText(texts, QStringLiteral("Enter your password"),
                          QString::fromUtf16(u"Нууц үгээ оруулна уу"));
}

}  // namespace

std::optional<QString> validateSignInPassword(const core::AppLocalizations& texts,
                                              const QString& value) {
    if (value.isEmpty()) {
        return enterYourPassword(texts);
    }
    return std::nullopt;
}

std::optional<QString> validateNewPassword(const core::AppLocalizations& texts,
                                           const QString& value) {
    if (value.isEmpty()) {
        return enterYourPassword(texts);
    }
    bool letter = false;
    bool digit = false;
    // Only ASCII counts: "abcdefg1" passes, while "нууцүг12", also 8 units long, has digits but no
    // Latin letter and is refused. Other characters are allowed and still add to the length.
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        letter = letter || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
        digit = digit || (u >= u'0' && u <= u'9');
    }
    if (value.size() >= 8 && letter && digit) {
        return std::nullopt;
    }
    return core::pickText(
        texts, QStringLiteral("At least 8 characters, with a letter and a number"),
        QString::fromUtf16(u"Хамгийн багадаа 8 тэмдэгт, латин үсэг ба тоо орсон байна"));
}

std::optional<QString> validateRepeatedPassword(const core::AppLocalizations& texts,
                                                const QString& value, const QString& password) {
    // Two empty strings are equal and pass here; an empty password is reported by
    // validateNewPassword.
    if (value == password) {
        return std::nullopt;
    }
    return core::pickText(texts, QStringLiteral("Passwords don't match"),
                          QString::fromUtf16(u"Нууц үг таарахгүй байна"));
}

std::optional<QString> validateDisplayName(const core::AppLocalizations& texts,
                                           const QString& value) {
    const QString trimmed = value.trimmed();
    qsizetype codePoints = 0;
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        // A surrogate pair is one code point.
        if (trimmed.at(i).isHighSurrogate() && i + 1 < trimmed.size() &&
            trimmed.at(i + 1).isLowSurrogate()) {
            ++i;
        }
        ++codePoints;
    }
    // A name of spaces only is trimmed to nothing, counts 0 and gets the message.
    if (codePoints >= 1 && codePoints <= 50) {
        return std::nullopt;
    }
    return core::pickText(texts, QStringLiteral("Name must be 1 to 50 characters"),
                          QString::fromUtf16(u"Нэр 1–50 тэмдэгт байна"));
}

}  // namespace orbelin::auth
