/*
 * Builds the settings notifier on the shared preferences and hands both to keepingAlive, because
 * the notifier holds only a reference to them.
 */
#include "core/l10n/app_settings_provider.h"

#include "core/files/files_providers.h"
#include "core/runtime/keep_alive.h"

namespace orbelin::core {

const Provider<AppSettingsNotifier> appSettingsProvider{
    "appSettings", [](Ref& ref) {
        auto preferences = ref.read(core::sharedPreferencesProvider);
        return keepingAlive(std::make_unique<AppSettingsNotifier>(*preferences), preferences);
    }};

}  // namespace orbelin::core
