/*
 * Gives each platform its qualified text form.
 */
#include "core/base/app_platform.h"

namespace orbelin::core {

QString toString(AppPlatform platform) {
    switch (platform) {
        case AppPlatform::mobile:
            return QStringLiteral("AppPlatform.mobile");
        case AppPlatform::desktop:
            return QStringLiteral("AppPlatform.desktop");
        case AppPlatform::web:
            return QStringLiteral("AppPlatform.web");
    }
    // Reached only by a value that is none of the enumerators, which yields a null string.
    return {};
}

}  // namespace orbelin::core
