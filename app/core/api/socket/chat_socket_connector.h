#pragma once

#include "core/api/socket/chat_socket.h"
#include "core/runtime/provider.h"

#include <QtCore/QList>
#include <QtCore/QUrl>
#include <QtNetwork/QSslCertificate>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace orbelin::core {

class Clock;

// Opening the socket failed or took too long.
class ChatSocketOpenError : public std::runtime_error {
public:
    enum class Kind { timeout, failed };
    ChatSocketOpenError(Kind kind, const char* what) : std::runtime_error(what), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

using ChatSocketPtr = std::shared_ptr<ChatSocket>;
using ChatSocketConnect = std::function<QCoro::Task<ChatSocketPtr>(QUrl url)>;

inline constexpr std::chrono::milliseconds kSocketOpenLimit{10'000};

// The socket URL of an API base URL: wss for https (else ws), the same host and port, path
// "/v1/ws" and query "features=channels"; the base URL's own path and query are replaced.
QUrl chatSocketUrl(const QUrl& apiBaseUrl);

// Opens a WebSocket to the URL and waits until it is connected, at most kSocketOpenLimit
// on the clock. `caCertificates` is the whole trusted set (development), none = the
// system store. No ping is sent by the client.
QCoro::Task<ChatSocketPtr> connectChatSocket(QUrl url, Clock& clock,
                                             std::optional<QList<QSslCertificate>> caCertificates);

extern const Provider<QUrl> chatSocketUrlProvider;
// connectChatSocket over the app's clock and the endpoint's trusted certificates.
extern const Provider<ChatSocketConnect> chatSocketConnectorProvider;

}  // namespace orbelin::core
