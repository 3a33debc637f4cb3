#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <utility>

namespace orbelin::auth {

using OAuthParams = QList<std::pair<QString, QString>>;

// host (an origin, trailing "/" ignored) + path + "?" + the parameters in their order, each
// key and value percent-encoded.
QUrl oauthEndpointUrl(const QString& host, const QString& path, const OAuthParams& query = {});

// An application/x-www-form-urlencoded body of the parameters in their order.
QByteArray formUrlEncoded(const OAuthParams& fields);

// "http://127.0.0.1:<port>/"
QString loopbackRedirectUri(quint16 port);

}  // namespace orbelin::auth
