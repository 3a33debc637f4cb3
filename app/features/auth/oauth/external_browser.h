#pragma once

#include <QtCore/QUrl>

#include <functional>

namespace orbelin::auth {

// Opens a URL in the system's browser; true when it was opened. Tests put a fake in its
// place through externalBrowserProvider.
using ExternalBrowserLauncher = std::function<bool(const QUrl&)>;

// The desktop launcher: the system's default browser as an external application.
bool openInExternalBrowser(const QUrl& url);

}  // namespace orbelin::auth
