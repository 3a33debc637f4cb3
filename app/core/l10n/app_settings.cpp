/*
 * Converts theme modes to and from their stored names and decides which language applies: the
 * settings' own choice, or failing that the system's list.
 */
#include "core/l10n/app_settings.h"

#include "core/l10n/language_codes.h"

namespace orbelin::core {

QString toString(AppThemeMode mode) {
    switch (mode) {
        case AppThemeMode::light:
            return QStringLiteral("light");
        case AppThemeMode::dark:
            return QStringLiteral("dark");
        case AppThemeMode::system:
            break;
    }
    return QStringLiteral("system");
}

std::optional<AppThemeMode> parseAppThemeMode(const QString& name) {
    // Parses by comparing with toString, so a mode missing from this list would parse to nullopt.
    for (const AppThemeMode mode :
         {AppThemeMode::system, AppThemeMode::light, AppThemeMode::dark}) {
        if (name == toString(mode)) {
            return mode;
        }
    }
    return std::nullopt;
}

std::optional<QString> appLocaleOf(const AppSettings& settings) {
    if (settings.language == u"mn" || settings.language == u"en") {
        return settings.language;
    }
    return std::nullopt;
}

QString activeLanguageCode(const AppSettings& settings, const QStringList& systemLocales) {
    // value_or evaluates its argument first, so the system list is resolved even when the settings
    // name a language.
    return appLocaleOf(settings).value_or(resolveAppLocale(systemLocales));
}

}  // namespace orbelin::core
