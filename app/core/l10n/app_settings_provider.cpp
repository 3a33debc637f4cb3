#include "core/l10n/app_settings_provider.h"

#include "core/runtime/keep_alive.h"
#include "platform/platform_providers.h"

namespace orbelin::core {

const Provider<AppSettingsNotifier> appSettingsProvider{
    "appSettings", [](Ref& ref) {
        auto preferences = ref.read(platform::sharedPreferencesProvider);
        return keepingAlive(std::make_unique<AppSettingsNotifier>(*preferences), preferences);
    }};

}  // namespace orbelin::core
