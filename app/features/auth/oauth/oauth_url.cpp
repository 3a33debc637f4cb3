/*
 * Builds the request URLs, form bodies and loopback redirect address of the OAuth exchanges; query
 * strings and bodies share one encoder.
 */
#include "features/auth/oauth/oauth_url.h"

namespace orbelin::auth {

QUrl oauthEndpointUrl(const QString& host, const QString& path, const OAuthParams& query) {
    QString text = host;
    // Host "h//" with path "/x" gives "h/x". The path must bring its own leading slash, since none
    // is added.
    while (text.endsWith(QLatin1Char('/'))) {
        text.chop(1);
    }
    text += path;
    if (!query.isEmpty()) {
        text += QLatin1Char('?') + QString::fromLatin1(formUrlEncoded(query));
    }
    // Strict mode turns malformed text into an invalid QUrl instead of repairing it.
    return QUrl(text, QUrl::StrictMode);
}

QByteArray formUrlEncoded(const OAuthParams& fields) {
    QByteArray out;
    for (const auto& [key, value] : fields) {
        // Each field adds at least "=", so an empty buffer means the first field, even when key
        // and value are empty.
        if (!out.isEmpty()) {
            out += '&';
        }
        out += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return out;
}

QString loopbackRedirectUri(quint16 port) {
    return QStringLiteral("http://127.0.0.1:") + QString::number(port) + QLatin1Char('/');
}

}  // namespace orbelin::auth
