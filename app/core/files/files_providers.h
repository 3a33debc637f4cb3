#pragma once

#include "core/files/app_folders.h"
#include "core/files/preferences.h"
#include "core/runtime/provider.h"

namespace orbelin::core {

inline const Provider<AppFolders> appFoldersProvider{"appFolders", [](Ref&) {
                                                         return std::make_shared<AppFolders>();
                                                     }};

// The loaded preferences store; only the start-up can provide it.
extern const Provider<Preferences> sharedPreferencesProvider;

}  // namespace orbelin::core
