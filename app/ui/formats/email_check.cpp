#include "ui/formats/email_check.h"

#include "core/l10n/app_localizations.h"

namespace orbelin::ui {

namespace {

// PCRE's \s is ASCII-only and its $ also matches before a final newline: spell out the
// ECMAScript white-space set and anchor at the very end, so the check reads the pattern the
// way the other clients of the backend do.
constexpr char16_t kNotAtOrSpace[] =
    u"[^@\\x{09}-\\x{0d} \\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}\\x{205f}"
    u"\\x{3000}\\x{feff}]+";

}  // namespace

const QRegularExpression& emailPattern() {
    static const QRegularExpression pattern = [] {
        const QString part = QString::fromUtf16(kNotAtOrSpace);
        return QRegularExpression(QLatin1Char('^') + part + QLatin1Char('@') + part +
                                  QStringLiteral("\\.") + part + QStringLiteral("\\z"));
    }();
    return pattern;
}

std::optional<QString> validateEmail(const core::AppLocalizations& texts,
                                     const std::optional<QString>& value) {
    const QString trimmed = value.value_or(QString()).trimmed();
    if (trimmed.isEmpty()) {
        return core::pickText(texts, QStringLiteral("Enter your email"),
                              QStringLiteral("Имэйлээ оруулна уу"));
    }
    if (emailPattern().match(trimmed).hasMatch()) {
        return std::nullopt;
    }
    return core::pickText(texts, QStringLiteral("Enter a valid email"),
                          QStringLiteral("Имэйл буруу байна"));
}

}  // namespace orbelin::ui
