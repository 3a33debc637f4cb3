/*
 * Turns the API base URL into the chat socket's URL and opens a WebSocket to it, handing out a
 * ChatSocket only once the connection is up and, for wss, the certificate names the host. The
 * socket's signals and a timer race to set one shared OneShot. The coroutine waits on it, then
 * either wraps the socket or aborts it and throws ChatSocketOpenError. The providers at the end
 * supply the URL and a connect function bound to the app's clock and trusted certificates.
 */
#include "core/api/socket/chat_socket_connector.h"

#include "core/api/api_client_options.h"
#include "core/api/api_providers.h"
#include "core/api/tls_host_rule.h"
#include "core/base/clock.h"
#include "core/runtime/clock_provider.h"

#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QSslConfiguration>
#include <QtWebSockets/QWebSocket>

namespace orbelin::core {

QUrl chatSocketUrl(const QUrl& apiBaseUrl) {
    QUrl url;
    url.setScheme(apiBaseUrl.scheme() == QLatin1String("https") ? QStringLiteral("wss")
                                                                : QStringLiteral("ws"));
    url.setHost(apiBaseUrl.host());
    // Without a port in the base URL this passes -1, which QUrl takes as "no port", so the socket
    // scheme's default applies.
    url.setPort(apiBaseUrl.port());
    url.setPath(QStringLiteral("/v1/ws"));
    url.setQuery(QStringLiteral("features=channels"));
    return url;
}

// The URL is taken by value because it is read again after the wait, when the caller's own may be
// gone.
QCoro::Task<ChatSocketPtr> connectChatSocket(QUrl url, Clock& clock,
                                             std::optional<QList<QSslCertificate>> caCertificates) {
    auto socket = std::make_unique<QWebSocket>();
    // A frame or message above the app's limit is refused by the socket as its header (or
    // the piece that crosses the limit) comes in, before it is assembled in memory, and the
    // connection closes with 1009.
    socket->setMaxAllowedIncomingFrameSize(ChatSocket::kMaxFrameBytes);
    socket->setMaxAllowedIncomingMessageSize(ChatSocket::kMaxFrameBytes);
    if (caCertificates) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setCaCertificates(*caCertificates);
        socket->setSslConfiguration(ssl);
    }
    // 0 connected, 1 failed, 2 time limit, 3 certificate of another host.
    OneShot<int> outcome;
    QWebSocket* raw = socket.get();
    // Each handler holds a copy of the same shot and the first setValue wins, so an error followed
    // by disconnected still counts once.
    QObject::connect(raw, &QWebSocket::connected, raw,
                     [outcome]() mutable { outcome.setValue(0); });
    QObject::connect(raw, &QWebSocket::disconnected, raw,
                     [outcome]() mutable { outcome.setValue(1); });
    QObject::connect(raw, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), raw,
                     [outcome]() mutable { outcome.setValue(1); });
    std::unique_ptr<Timer> limit = clock.createTimer();
    limit->setSingleShot(true);
    QObject::connect(limit.get(), &Timer::timeout, raw,
                     [outcome]() mutable { outcome.setValue(2); });
    // Started before open(), so the limit covers the whole opening: name lookup, TCP, TLS and the
    // WebSocket upgrade.
    limit->start(kSocketOpenLimit);

    QNetworkRequest request(url);
    raw->open(request);
    int result = co_await outcome;
    limit->stop();
    raw->disconnect(raw);
    // Qt's own check also takes the common name; the token goes out only once the
    // certificate names the host by the app's rule.
    if (result == 0 && url.scheme() == QLatin1String("wss") &&
        !certificateMatchesHost(raw->sslConfiguration().peerCertificate(), url.host())) {
        result = 3;
    }
    if (result != 0) {
        raw->abort();
        // The coroutine resumes inside the signal that set the shot, which may be the socket's
        // own, so the socket is left for the event loop to delete.
        socket.release()->deleteLater();
        if (result == 2) {
            // The text repeats kSocketOpenLimit by hand; change both together.
            throw ChatSocketOpenError(ChatSocketOpenError::Kind::timeout,
                                      "the chat socket did not open within 10 s");
        }
        if (result == 3) {
            throw ChatSocketOpenError(ChatSocketOpenError::Kind::failed,
                                      "the chat server's certificate names another host");
        }
        throw ChatSocketOpenError(ChatSocketOpenError::Kind::failed,
                                  "the chat socket did not open");
    }
    co_return std::make_shared<ChatSocket>(std::move(socket));
}

const Provider<QUrl> chatSocketUrlProvider{
    "chatSocketUrl", [](Ref& ref) {
        auto endpoint = ref.read(apiEndpointConfigProvider);
        return std::make_shared<QUrl>(chatSocketUrl(QUrl(endpoint->baseUrl)));
    }};

const Provider<ChatSocketConnect> chatSocketConnectorProvider{
    "chatSocketConnector", [](Ref& ref) {
        std::shared_ptr<Clock> clock = ref.read(clockProvider);
        auto endpoint = ref.read(apiEndpointConfigProvider);
        const auto trusted = trustedCaCertificates(*endpoint);
        // The captured pointer keeps the clock alive as long as this function exists, since
        // connectChatSocket takes it only by reference. The certificates are resolved once, when
        // the provider builds its value.
        return std::make_shared<ChatSocketConnect>([clock, trusted](QUrl url) {
            return connectChatSocket(std::move(url), *clock, trusted);
        });
    }};

}  // namespace orbelin::core
