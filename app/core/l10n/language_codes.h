#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QStringView>

namespace orbelin::core {

// The app's languages, in the order the root view offers them.
inline QStringList supportedLanguageCodes() {
    return {QStringLiteral("en"), QStringLiteral("mn")};
}

// The language subtag of a locale tag ("mn_MN", "mn-Cyrl-MN", "iw") with a deprecated code
// replaced by the language subtag registry's preferred value ("iw" -> "he"); any other code
// is returned unchanged.
QString canonicalLanguageCode(QStringView localeTag);

// The locale used when the settings name no language: only the system's first preferred
// locale counts, and it gives "mn" when its language is Mongolian, "en" in every other case
// (also for an empty list).
QString resolveAppLocale(const QStringList& systemLocales);

}  // namespace orbelin::core
