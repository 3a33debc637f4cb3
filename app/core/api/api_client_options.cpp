#include "core/api/api_client_options.h"

#include "core/base/build_settings.h"
#include "core/base/state_error.h"

#include <QtNetwork/QSslConfiguration>

#include <future>

namespace orbelin::core {

using std::chrono::seconds;

HttpClientOptions apiClientOptions(const ApiEndpointConfig& config) {
    HttpClientOptions options;
    options.baseUrl = QUrl(config.baseUrl);
    options.defaultHeaders = {
        {QByteArrayLiteral("X-Orbelin-Features"), QByteArrayLiteral("channels")}};
    options.connectTimeout = seconds(10);
    options.sendTimeout = seconds(20);
    options.receiveTimeout = seconds(20);
    options.caCertificates = trustedCaCertificates(config);
    return options;
}

HttpClientOptions storageClientOptions(const ApiEndpointConfig& config) {
    HttpClientOptions options;
    options.connectTimeout = seconds(10);
    options.sendTimeout = seconds(60);
    options.receiveTimeout = seconds(20);
    options.caCertificates = trustedCaCertificates(config);
    options.httpsOnly = true;
    // Only builds that trust a development CA may fetch from a plain loopback server.
    options.allowLoopbackHttp = !config.extraCaCertificates.isEmpty();
    return options;
}

QList<QSslCertificate> readCaCertificates(const QString& pemPath) {
    const QList<QSslCertificate> certificates =
        QSslCertificate::fromPath(pemPath, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
    if (certificates.isEmpty()) {
        throw StateError(QStringLiteral("No CA certificate in ") + pemPath);
    }
    return certificates;
}

namespace {

// Parsing the system store takes hundreds of milliseconds and every client of a development
// run asks: it is read once per process, on a thread of its own.
std::shared_future<QList<QSslCertificate>> systemCaStore() {
    static const std::shared_future<QList<QSslCertificate>> store =
        std::async(std::launch::async, [] { return QSslConfiguration::systemCaCertificates(); });
    return store;
}

}  // namespace

void startReadingSystemCaStore() {
    if (!build::devCaFile().isEmpty()) {
        (void)systemCaStore();
    }
}

std::optional<QList<QSslCertificate>> trustedCaCertificates(const ApiEndpointConfig& config) {
    if (config.extraCaCertificates.isEmpty()) {
        return std::nullopt;
    }
    return systemCaStore().get() + config.extraCaCertificates;
}

}  // namespace orbelin::core
