#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace orbelin::core {

enum class AppThemeMode { system, light, dark };

// "system", "light", "dark": the stored names.
QString toString(AppThemeMode mode);
// The mode whose name equals the text exactly; nullopt for anything else.
std::optional<AppThemeMode> parseAppThemeMode(const QString& name);

// The user's language and theme choice. language is "mn", "en" or none (follow the system).
struct AppSettings {
    std::optional<QString> language;
    AppThemeMode themeMode = AppThemeMode::system;

    friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

// The locale the settings fix, or none to let the system's language list decide.
std::optional<QString> appLocaleOf(const AppSettings& settings);

// The language in force: the settings' choice, else resolveAppLocale of the system's list.
QString activeLanguageCode(const AppSettings& settings, const QStringList& systemLocales);

}  // namespace orbelin::core
