/*
 * Turns a locale tag into one of two text objects. Both methods first reduce the tag with
 * canonicalLanguageCode, so a region or script plays no part: "mn_MN" and "mn-Cyrl-MN" both load
 * MongolianTexts.
 */
#include "core/l10n/app_localizations_delegate.h"

#include "core/l10n/language_codes.h"

namespace orbelin::core {

bool AppLocalizationsDelegate::isSupported(QStringView localeTag) const {
    const QString code = canonicalLanguageCode(localeTag);
    return code == u"en" || code == u"mn";
}

std::shared_ptr<const AppLocalizations> AppLocalizationsDelegate::load(
    QStringView localeTag) const {
    const QString code = canonicalLanguageCode(localeTag);
    // The comparison is case-sensitive and the code keeps the tag's case, so "EN" is not matched
    // here and ends in the throw.
    if (code == u"en") {
        return std::make_shared<const EnglishTexts>();
    }
    if (code == u"mn") {
        return std::make_shared<const MongolianTexts>();
    }
    const QString message =
        QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"") +
        localeTag.toString() +
        QStringLiteral(
            "\". This is likely an issue with the localizations generation tool. Please file an "
            "issue on GitHub with a reproducible sample app and the gen-l10n configuration that "
            "was used.");
    throw UnsupportedLocaleError(message.toStdString());
}

}  // namespace orbelin::core
