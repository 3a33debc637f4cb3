/*
 * Supplies the build's API base URL and throws a StateError that names the setting when an origin
 * is not a strictly valid https URL with a host.
 */
#include "core/base/api_base_url.h"

#include "core/base/build_settings.h"
#include "core/base/state_error.h"

#include <QtCore/QUrl>

namespace orbelin::core {

QString configuredApiBaseUrl() {
    return core::build::apiBaseUrl();
}

void requireHttpsApiBase(const QString& url) {
    requireHttpsOrigin(url, "API_BASE_URL");
}

void requireHttpsOrigin(const QString& url, const char* setting) {
    // "https://", "https:///v1" and "https:host:1" have the scheme but no host.
    const QUrl parsed(url, QUrl::StrictMode);
    // QUrl stores the scheme in lower case, so "HTTPS" passes as well.
    if (!parsed.isValid() || parsed.scheme() != QLatin1String("https") || parsed.host().isEmpty()) {
        throw StateError(QStringLiteral("Release builds need an https:// ") +
                         QLatin1String(setting) + QStringLiteral(", got ") + url);
    }
}

}  // namespace orbelin::core
