#pragma once

#include "core/api/http_client.h"
#include "core/base/api_base_url.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtNetwork/QSslCertificate>

#include <optional>

namespace orbelin::core {

// Where the backend is and what this build trusts. The extra CA certificates are for
// development runs and tests against the dev server only; release builds trust the
// system store alone.
struct ApiEndpointConfig {
    QString baseUrl = configuredApiBaseUrl();
    QList<QSslCertificate> extraCaCertificates;
};

// The system store plus the development CAs; none (the system store alone) without extra ones.
// Waits for the system store if its reading is still under way.
std::optional<QList<QSslCertificate>> trustedCaCertificates(const ApiEndpointConfig& config);

// Development builds (they trust an extra CA) start reading the system store on a worker, so
// the first client made waits for less of it; the app calls it before building its window.
void startReadingSystemCaStore();

// The backend client: base URL, "X-Orbelin-Features: channels", JSON, time-outs
// connect 10 s, send 20 s, receive 20 s.
HttpClientOptions apiClientOptions(const ApiEndpointConfig& config = {});

// The plain client of presigned uploads and media downloads: no base URL, no default
// headers, time-outs connect 10 s, send 60 s, receive 20 s.
HttpClientOptions storageClientOptions(const ApiEndpointConfig& config = {});

// The certificates of a PEM file; throws StateError when the file holds none.
QList<QSslCertificate> readCaCertificates(const QString& pemPath);

}  // namespace orbelin::core
