#pragma once

#include "core/l10n/app_settings_notifier.h"
#include "core/runtime/provider.h"

namespace orbelin::core {

// The settings state holder over the loaded preferences; the root view watches it for the
// locale and the theme mode.
extern const Provider<AppSettingsNotifier> appSettingsProvider;

}  // namespace orbelin::core
