#pragma once

#include <QtCore/QString>

namespace orbelin::core {

// The compile-time API base URL of this build.
QString configuredApiBaseUrl();

// Throws StateError("Release builds need an https:// API_BASE_URL, got " + url) unless the
// URL's scheme is https. Run at start-up and when the API client is created.
void requireHttpsApiBase(const QString& url);

}  // namespace orbelin::core
