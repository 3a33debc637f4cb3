#pragma once

#include <QtCore/QString>

namespace orbelin::auth {

// What one platform the backend names ("android", "ios", "windows", "macos", "linux") is
// called: its label in the session list and the device name used when nothing better is
// known. One table, so a new platform is added in one place.
struct PlatformNames {
    const char* platform;
    const char* label;       // "Windows"
    const char* deviceName;  // "Windows computer"
};

// nullptr for a platform not in the table.
const PlatformNames* platformNamesOf(const QString& platform);

}  // namespace orbelin::auth
