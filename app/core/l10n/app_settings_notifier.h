#pragma once

#include "core/l10n/app_settings.h"

#include <QtCore/QObject>

#include <qcoro/qcorotask.h>

#include <optional>

namespace orbelin::core {

class Preferences;

// Holds AppSettings, read from the preferences "settings.language" and "settings.theme".
// Each setter writes the store first and publishes (changed()) only after the write
// succeeded; a failed write throws and leaves the state as it was.
class AppSettingsNotifier : public QObject {
    Q_OBJECT
public:
    // Reads the first state synchronously. The preferences must outlive the notifier.
    explicit AppSettingsNotifier(core::Preferences& preferences, QObject* parent = nullptr);

    const AppSettings& state() const { return state_; }

    // "mn" or "en"; anything else (none, "system") removes the key and follows the system.
    QCoro::Task<void> setLanguage(std::optional<QString> language);
    QCoro::Task<void> setThemeMode(AppThemeMode mode);

Q_SIGNALS:
    void changed();

private:
    core::Preferences& preferences_;
    AppSettings state_;
};

// The name the wiring code uses for the same holder.
using AppSettingsController = AppSettingsNotifier;

inline constexpr const char* kLanguagePreferenceKey = "settings.language";
inline constexpr const char* kThemePreferenceKey = "settings.theme";

}  // namespace orbelin::core
