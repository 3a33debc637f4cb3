/*
 * Sends blocking HTTP requests to the dev server and takes the answers apart for the tests. The
 * request methods put the shared TLS settings and the manual redirect policy on a request, then
 * pass the reply to run(), which spins a local event loop until it finishes and copies it into a
 * WebResponse. A page fetched this way can go through parseForm(), and its fields through
 * formBody() into the next post(). An HTTP error status comes back as an ordinary response, while
 * a reply with no status at all throws.
 */
#include "support/web_client.h"

#include "support/dev_server_fixture.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QRegularExpression>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <stdexcept>

namespace orbelin::test {

namespace {

QString htmlUnescape(QString text) {
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    // The ampersand goes last: "&amp;lt;" has to end as the text "&lt;", and decoding the
    // ampersand first would turn it into "<".
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

}  // namespace

nlohmann::json WebResponse::json() const {
    // The final false switches exceptions off, so a body that is not JSON gives a discarded value,
    // which is_object() then reports as no object.
    return nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
}

QString WebResponse::errorCode() const {
    const auto parsed = json();
    // The order matters: operator[] on a const object needs the key to exist, so contains() has to
    // pass first.
    if (!parsed.is_object() || !parsed.contains("error") || !parsed["error"].is_object()) {
        return {};
    }
    return QString::fromStdString(parsed["error"].value("code", std::string()));
}

QByteArray WebResponse::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

QUrlQuery WebResponse::locationQuery() const {
    return QUrlQuery(QUrl::fromEncoded(location));
}

QString HtmlForm::field(const QString& name) const {
    // The first of several equal names wins. A missing field and one with an empty value both give
    // an empty string; has() tells them apart.
    for (const auto& [key, value] : fields) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

bool HtmlForm::has(const QString& name) const {
    for (const auto& field : fields) {
        if (field.first == name) {
            return true;
        }
    }
    return false;
}

WebClient::WebClient() : network_(std::make_unique<QNetworkAccessManager>()) {
    tls_ = QSslConfiguration::defaultConfiguration();
    // Replaces the default CA list instead of adding to it, so certificates signed by public
    // authorities are refused.
    tls_.setCaCertificates(QSslCertificate::fromPath(DevServerFixture::caCertificatePath()));
}

WebClient::~WebClient() = default;

WebResponse WebClient::run(QNetworkReply* reply) {
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The finished signal of a reply that is already done would not come again, and exec() would
    // then wait forever.
    if (!reply->isFinished()) {
        loop.exec();
    }
    WebResponse response;
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.body = reply->readAll();
    response.location = reply->rawHeader("Location");
    response.headers = reply->rawHeaderPairs();
    // Queued before the status check, so the reply is also released when the throw below leaves
    // the function.
    reply->deleteLater();
    if (response.status == 0) {
        throw std::runtime_error("no answer from the dev server");
    }
    return response;
}

WebResponse WebClient::get(const QUrl& url, const QByteArray& bearer) {
    QNetworkRequest request(url);
    request.setSslConfiguration(tls_);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    if (!bearer.isEmpty()) {
        request.setRawHeader("Authorization", "Bearer " + bearer);
    }
    return run(network_->get(request));
}

WebResponse WebClient::post(const QUrl& url, const QByteArray& body, const QByteArray& contentType,
                            const QByteArray& bearer) {
    QNetworkRequest request(url);
    request.setSslConfiguration(tls_);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    if (!bearer.isEmpty()) {
        request.setRawHeader("Authorization", "Bearer " + bearer);
    }
    return run(network_->post(request, body));
}

WebResponse WebClient::postJson(const QUrl& url, const nlohmann::json& body,
                                const QByteArray& bearer) {
    // Strings in the body must be valid UTF-8, because dump() throws on other bytes.
    return post(url, QByteArray::fromStdString(body.dump()), "application/json", bearer);
}

WebResponse WebClient::send(const QByteArray& method, const QUrl& url, const QByteArray& body,
                            const QByteArray& bearer,
                            const QList<std::pair<QByteArray, QByteArray>>& headers) {
    QNetworkRequest request(url);
    request.setSslConfiguration(tls_);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!bearer.isEmpty()) {
        request.setRawHeader("Authorization", "Bearer " + bearer);
    }
    // These come last, so a Content-Type or Authorization given here replaces the one set above.
    for (const auto& [name, value] : headers) {
        request.setRawHeader(name, value);
    }
    return run(network_->sendCustomRequest(request, method, body));
}

HtmlForm parseForm(const QByteArray& html) {
    const QString page = QString::fromUtf8(html);
    HtmlForm form;
    // The pattern expects exactly these attributes in this order; without a match captured(1) is
    // empty, and so is the action.
    static const QRegularExpression action(
        QStringLiteral("<form method=\"post\" action=\"([^\"]*)\">"));
    form.action = htmlUnescape(action.match(page).captured(1));
    static const QRegularExpression input(
        QStringLiteral("<input type=\"hidden\" name=\"([^\"]*)\" value=\"([^\"]*)\">"));
    auto it = input.globalMatch(page);
    while (it.hasNext()) {
        const auto match = it.next();
        form.fields.append({htmlUnescape(match.captured(1)), htmlUnescape(match.captured(2))});
    }
    return form;
}

QByteArray formBody(const QList<std::pair<QString, QString>>& fields) {
    QByteArray body;
    for (const auto& [name, value] : fields) {
        // Every pair adds at least "=", so a non-empty body means a pair came before. {"a b",
        // "x&y"} and {"c", "1"} give "a%20b=x%26y&c=1".
        if (!body.isEmpty()) {
            body += '&';
        }
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

QString s256(const QString& text) {
    // The 32-byte digest takes 43 characters once the single "=" of padding is dropped.
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString sha256Hex(const QString& text) {
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

}  // namespace orbelin::test
