/*
 * Hands a URL to the desktop through Qt and returns its verdict.
 */
#include "features/auth/oauth/external_browser.h"

#include <QtGui/QDesktopServices>

namespace orbelin::auth {

bool openInExternalBrowser(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

}  // namespace orbelin::auth
