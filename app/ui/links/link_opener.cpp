/*
 * Decides which links may leave the app, hands them to an opener, and builds the web addresses of
 * the product's own pages. Callers normally go through tryOpenLink, which turns a refusal, a
 * failure or an exception into false. Legal page addresses pass through both productWebUri
 * overloads, the shorter of which supplies the configured host.
 */
#include "ui/links/link_opener.h"

#include "core/base/build_settings.h"
#include "core/base/error_type.h"
#include "core/l10n/app_localizations.h"
#include "ui/ui_log.h"

#include <QtGui/QDesktopServices>

#include <exception>

namespace orbelin::ui {

const core::Provider<LinkOpener> linkOpenerProvider{
    "linkOpener", [](core::Ref&) {
        return std::make_shared<DesktopLinkOpener>();
    }};

bool isOpenableLink(const QUrl& url) {
    if (!url.isValid() || url.isRelative()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    // A mailto link has no host; its recipient sits in the path, so that is what must be present.
    if (scheme == QLatin1String("mailto")) {
        return !url.path().isEmpty();
    }
    if (scheme == QLatin1String("https") || scheme == QLatin1String("http")) {
        return !url.host().isEmpty();
    }
    return false;
}

bool DesktopLinkOpener::openExternal(const QUrl& url) {
    if (!isOpenableLink(url)) {
        return false;
    }
    return QDesktopServices::openUrl(url);
}

bool tryOpenLink(LinkOpener& opener, const QUrl& url) {
    // Checked here as well as in DesktopLinkOpener, because a replacement opener need not check
    // the link itself.
    if (!isOpenableLink(url)) {
        qCDebug(lcUi) << "link not opened (refused scheme)";
        return false;
    }
    try {
        return opener.openExternal(url);
    } catch (const std::exception& error) {
        // Only the error's type is logged, not its message or the link.
        qCDebug(lcUi).noquote()
            << QStringLiteral("link not opened (%1)").arg(core::typeNameOf(error));
    } catch (...) {
        qCDebug(lcUi) << "link not opened (unknown)";
    }
    return false;
}

QString couldNotOpenLinkText(const core::AppLocalizations& texts) {
    return core::pickText(texts, QStringLiteral("Couldn't open the link"),
                          QStringLiteral("Холбоосыг нээж чадсангүй"));
}

QString toString(LegalPage page) {
    return page == LegalPage::terms ? QStringLiteral("terms") : QStringLiteral("privacy");
}

QUrl productWebUri(const QString& host, const QString& path, const QUrlQuery& query) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    // Splits "example.org:8080" into host and port 8080. A leading colon is not taken as a
    // separator, and a port that isn't a number is dropped while the host part is kept.
    const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
    if (colon > 0) {
        bool ok = false;
        const int port = host.mid(colon + 1).toInt(&ok);
        url.setHost(host.left(colon));
        if (ok) {
            url.setPort(port);
        }
    } else {
        url.setHost(host);
    }
    // QUrl treats a path without a leading slash as invalid once a host is set. An empty path
    // becomes "/".
    url.setPath(path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path);
    if (!query.isEmpty()) {
        url.setQuery(query);
    }
    return url;
}

QUrl productWebUri(const QString& path, const QUrlQuery& query) {
    return productWebUri(core::build::webHost(), path, query);
}

QUrl legalPageUri(LegalPage page, const QString& languageCode) {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("lang"), languageCode == QLatin1String("mn")
                                                   ? QStringLiteral("mn")
                                                   : QStringLiteral("en"));
    return productWebUri(QStringLiteral("/legal/") + toString(page), query);
}

}  // namespace orbelin::ui
