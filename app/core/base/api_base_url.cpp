#include "core/base/api_base_url.h"

#include "core/base/build_settings.h"
#include "core/base/state_error.h"

#include <QtCore/QUrl>

namespace orbelin::core {

QString configuredApiBaseUrl() {
    return core::build::apiBaseUrl();
}

void requireHttpsApiBase(const QString& url) {
    if (QUrl(url).scheme() != QLatin1String("https")) {
        throw StateError(QStringLiteral("Release builds need an https:// API_BASE_URL, got ") + url);
    }
}

}  // namespace orbelin::core
