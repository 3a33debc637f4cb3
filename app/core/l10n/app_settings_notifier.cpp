/*
 * Loads the language and theme from the preferences at construction, then changes them through
 * coroutines that write the store, update state_ and emit changed(), in that order. Stored and
 * passed languages are filtered alike, so state_.language holds only "mn", "en" or none.
 */
#include "core/l10n/app_settings_notifier.h"

#include "core/files/preferences.h"

#include <QtCore/QPointer>

namespace orbelin::core {

namespace {

QString languageKey() {
    return QString::fromLatin1(kLanguagePreferenceKey);
}
QString themeKey() {
    return QString::fromLatin1(kThemePreferenceKey);
}

std::optional<QString> keptLanguage(const std::optional<QString>& value) {
    if (value == u"mn" || value == u"en") {
        return value;
    }
    return std::nullopt;
}

}  // namespace

AppSettingsNotifier::AppSettingsNotifier(core::Preferences& preferences, QObject* parent)
    : QObject(parent), preferences_(preferences) {
    state_.language = keptLanguage(preferences_.getString(languageKey()));
    const auto theme = preferences_.getString(themeKey());
    // A missing key and an unknown name both give system.
    state_.themeMode =
        theme ? parseAppThemeMode(*theme).value_or(AppThemeMode::system) : AppThemeMode::system;
}

QCoro::Task<void> AppSettingsNotifier::setLanguage(std::optional<QString> language) {
    const std::optional<QString> value = keptLanguage(language);
    // The notifier can be destroyed while the write is suspended; the QPointer then turns null,
    // and the check after the co_await keeps the coroutine from touching freed members.
    QPointer<AppSettingsNotifier> self(this);
    if (value) {
        co_await preferences_.setString(languageKey(), *value);
    } else {
        co_await preferences_.remove(languageKey());
    }
    if (!self) {
        co_return;
    }
    state_.language = value;
    Q_EMIT changed();
}

QCoro::Task<void> AppSettingsNotifier::setThemeMode(AppThemeMode mode) {
    QPointer<AppSettingsNotifier> self(this);
    co_await preferences_.setString(themeKey(), toString(mode));
    if (!self) {
        co_return;
    }
    state_.themeMode = mode;
    Q_EMIT changed();
}

}  // namespace orbelin::core
