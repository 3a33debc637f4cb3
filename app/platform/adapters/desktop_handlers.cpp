// GIO's headers stay in this file; Windows has no use for it.
#ifndef _WIN32

#include "platform/adapters/desktop_handlers.h"

#include <gio/gio.h>

namespace orbelin::platform {

bool desktopHasApplicationFor(const QString& mimeType) {
    const QByteArray type = mimeType.toUtf8();
    GAppInfo* application = g_app_info_get_default_for_type(type.constData(), FALSE);
    if (!application) {
        return false;
    }
    g_object_unref(application);
    return true;
}

}  // namespace orbelin::platform

#endif  // _WIN32
