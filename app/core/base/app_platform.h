#pragma once

#include <QtCore/QString>

namespace orbelin::core {

enum class AppPlatform { mobile, desktop, web };

// The build target, fixed at compile time. This deliverable is the desktop one.
inline constexpr AppPlatform buildTarget = AppPlatform::desktop;

// "AppPlatform.desktop"
QString toString(AppPlatform platform);

}  // namespace orbelin::core
