#include "features/auth/link/link_qr.h"

#include "core/base/build_settings.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>

namespace orbelin::auth {

namespace {

constexpr int kHttpsPort = 443;

// The authority exactly as written (between "//" and the first "/", "?" or "#"), since
// QUrl drops an empty user-info and decodes escapes.
QString rawAuthority(const QString& text) {
    const qsizetype start = text.indexOf(QLatin1String("//"));
    if (start < 0) {
        return {};
    }
    qsizetype end = start + 2;
    while (end < text.size() && text.at(end) != u'/' && text.at(end) != u'?' &&
           text.at(end) != u'#') {
        ++end;
    }
    return text.mid(start + 2, end - start - 2);
}

bool isLinkCode(const QString& fragment) {
    // \A and \z: "$" would also match before a trailing newline.
    static const QRegularExpression pattern(
        QStringLiteral("\\A[0-9a-fA-F-]{36}\\.[A-Za-z0-9_-]{16,128}={0,2}\\z"));
    return pattern.match(fragment).hasMatch();
}

}  // namespace

QString configuredWebHost() {
    return core::build::webHost();
}

QString linkQrPayload(const QString& code, const QString& webHost) {
    return QStringLiteral("https://") + webHost + QStringLiteral("/link#") + code;
}

std::optional<QString> parseLinkQr(const QString& scanned, const QString& webHost) {
    const QString text = scanned.trimmed();
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid()) {
        return std::nullopt;
    }
    // The configured host goes through the same normalisation (lower case, IDN) as the
    // scanned one; a port in it is the one our own payloads carry.
    const QUrl expected(QStringLiteral("https://") + webHost, QUrl::StrictMode);
    if (!expected.isValid() || expected.host().isEmpty()) {
        return std::nullopt;
    }
    if (url.scheme() != QLatin1String("https") || url.host() != expected.host() ||
        url.port(kHttpsPort) != expected.port(kHttpsPort)) {
        return std::nullopt;
    }
    if (url.path(QUrl::FullyEncoded) != QLatin1String("/link") || url.hasQuery()) {
        return std::nullopt;
    }
    if (rawAuthority(text).contains(u'@') || !url.userInfo().isEmpty()) {
        return std::nullopt;
    }
    const QString fragment = url.fragment(QUrl::FullyEncoded);
    if (!url.hasFragment() || !isLinkCode(fragment)) {
        return std::nullopt;
    }
    return fragment;
}

}  // namespace orbelin::auth
