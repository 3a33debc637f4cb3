#pragma once

// This build's settings (cmake/OrbelinOptions.cmake). They live in one generated source, so a
// changed setting recompiles that file alone. Some are secrets of the app's own projects
// (the API key, the Google client secret): never log any of them.

#include <QtCore/QString>

namespace orbelin::core::build {

QString appVersion();
QString apiBaseUrl();
QString devCaFile();  // empty in releases
QString supportEmail();
QString webHost();
QString webOrigin();  // empty: https:// + webHost()
QString identityApiKey();
QString identityAccountsHost();
QString identityTokenHost();
QString googleAuthHost();
QString googleTokenHost();
QString googleClientId();
QString googleClientSecret();
QString appleAuthHost();
QString appleServiceId();

}  // namespace orbelin::core::build
