/*
 * Looks up a platform's display names in a fixed table by exact, case-sensitive match, so
 * "windows" is found and "Windows" is not.
 */
#include "features/auth/platform_names.h"

#include <array>

namespace orbelin::auth {

namespace {

// Raise the 5 when adding a row; more rows than that don't compile.
constexpr std::array<PlatformNames, 5> kPlatforms{{
    {"android", "Android", "Android phone"},
    {"ios", "iOS", "iPhone"},
    {"windows", "Windows", "Windows computer"},
    {"macos", "macOS", "macOS computer"},
    {"linux", "Linux", "Linux computer"},
}};

}  // namespace

const PlatformNames* platformNamesOf(const QString& platform) {
    for (const PlatformNames& names : kPlatforms) {
        if (platform == QLatin1String(names.platform)) {
            // Points into the constant table, so it stays valid for the whole run and is not the
            // caller's to free.
            return &names;
        }
    }
    return nullptr;
}

}  // namespace orbelin::auth
