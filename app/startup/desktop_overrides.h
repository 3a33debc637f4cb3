#pragma once

#include "core/files/app_folders.h"
#include "core/runtime/provider.h"

#include <memory>
#include <vector>

namespace orbelin::platform {
class FileDialogs;
}

namespace orbelin::core {

// The desktop's replacements of the phone defaults, in their fixed order. Value entries
// are made here; factory entries run lazily in the container. The browser sign-ins' cancel
// actions join this list with the browser sign-in code.
std::vector<Override> desktopOverrides(const core::AppFolders& folders,
                                       std::shared_ptr<platform::FileDialogs> dialogs);

}  // namespace orbelin::core
