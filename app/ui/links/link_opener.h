#pragma once

#include "core/runtime/provider.h"

#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>

namespace orbelin::core {
class AppLocalizations;
}

namespace orbelin::ui {

// Opens a link in an external application (the browser or the registered mail handler) and
// says whether that worked. Replaceable through linkOpenerProvider.
class LinkOpener {
public:
    virtual ~LinkOpener() = default;
    virtual bool openExternal(const QUrl& url) = 0;
};

// Through the desktop's URL handlers; refuses every link isOpenableLink refuses.
class DesktopLinkOpener final : public LinkOpener {
public:
    bool openExternal(const QUrl& url) override;
};

extern const core::Provider<LinkOpener> linkOpenerProvider;

// Only https, http and mailto links leave the app; file:, javascript:, custom schemes and
// links without a host (mailto aside) are refused.
bool isOpenableLink(const QUrl& url);

// Asks the opener when the link may leave the app. False when it is refused, the opener
// fails or throws; the failure is logged by error type.
bool tryOpenLink(LinkOpener& opener, const QUrl& url);

// "Couldn't open the link".
QString couldNotOpenLinkText(const core::AppLocalizations& texts);

enum class LegalPage { terms, privacy };

// "terms" or "privacy": the last path segment of the document's address.
QString toString(LegalPage page);

// https://<maker's web host><path>?<query>; the host is a build setting (host, optionally :port).
QUrl productWebUri(const QString& path, const QUrlQuery& query = {});
QUrl productWebUri(const QString& host, const QString& path, const QUrlQuery& query);

// /legal/<page>?lang=mn for Mongolian, ?lang=en for every other language code.
QUrl legalPageUri(LegalPage page, const QString& languageCode);

}  // namespace orbelin::ui
