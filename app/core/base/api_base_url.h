#pragma once

#include <QtCore/QString>

namespace orbelin::core {

// The compile-time API base URL of this build.
QString configuredApiBaseUrl();

// Throws StateError("Release builds need an https:// API_BASE_URL, got " + url) unless the
// URL's scheme is https and it names a host. Run at start-up and when the API client is
// created.
void requireHttpsApiBase(const QString& url);

// The same rule for the other origins that receive secrets (identity provider, Google code
// exchange): StateError("Release builds need an https:// " + setting + ", got " + url).
void requireHttpsOrigin(const QString& url, const char* setting);

}  // namespace orbelin::core
