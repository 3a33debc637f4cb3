#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QSslConfiguration>

#include <nlohmann/json.hpp>

#include <memory>
#include <utility>

namespace orbelin::test {

struct WebResponse {
    int status = 0;
    QByteArray body;
    QByteArray location;  // the Location header of a redirect
    QList<std::pair<QByteArray, QByteArray>> headers;

    // The first header of that name (case-insensitive), empty when there is none.
    QByteArray header(const QByteArray& name) const;
    nlohmann::json json() const;
    QString errorCode() const;  // the backend's "error"."code"
    QUrlQuery locationQuery() const;
};

// A posted HTML form: its action and hidden fields, in page order.
struct HtmlForm {
    QString action;
    QList<std::pair<QString, QString>> fields;
    QString field(const QString& name) const;
    bool has(const QString& name) const;
};

// Plain requests to the dev server that trust only the development CA and never follow
// redirects, so each step of a browser flow can be looked at.
class WebClient {
public:
    WebClient();
    ~WebClient();

    WebResponse get(const QUrl& url, const QByteArray& bearer = {});
    WebResponse post(const QUrl& url, const QByteArray& body, const QByteArray& contentType,
                     const QByteArray& bearer = {});
    WebResponse postJson(const QUrl& url, const nlohmann::json& body,
                         const QByteArray& bearer = {});
    // Any method, with raw extra headers sent as given (bytes need not be text).
    WebResponse send(const QByteArray& method, const QUrl& url, const QByteArray& body = {},
                     const QByteArray& bearer = {},
                     const QList<std::pair<QByteArray, QByteArray>>& headers = {});

private:
    WebResponse run(QNetworkReply* reply);

    std::unique_ptr<QNetworkAccessManager> network_;
    QSslConfiguration tls_;
};

// The one form of an HTML page.
HtmlForm parseForm(const QByteArray& html);

// A form body from name/value pairs.
QByteArray formBody(const QList<std::pair<QString, QString>>& fields);

// base64url(SHA-256(text)) without padding, and SHA-256 hex.
QString s256(const QString& text);
QString sha256Hex(const QString& text);

}  // namespace orbelin::test
