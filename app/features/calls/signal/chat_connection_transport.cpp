/*
 * Adapts the chat connection to the calls' transport: its signals are passed on, and a frame goes
 * straight to the current socket or is refused.
 */
#include "features/calls/signal/chat_connection_transport.h"

#include "core/api/socket/chat_connection.h"

namespace orbelin::calls {

// The connection is held by reference, so it must outlive this object.
ChatConnectionTransport::ChatConnectionTransport(core::ChatConnection& connection, QObject* parent)
    : CallSignalTransport(parent), connection_(connection) {
    connect(&connection_, &core::ChatConnection::stateChanged, this,
            [this] { Q_EMIT stateChanged(); });
    connect(&connection_, &core::ChatConnection::callFrame, this,
            [this](const core::Json& frame) { Q_EMIT callFrame(frame); });
}

bool ChatConnectionTransport::isOnline() const {
    return connection_.state() == core::ChatConnectionState::online;
}

bool ChatConnectionTransport::sendFrame(const core::Json& frame) {
    const core::ChatSocketPtr& socket = connection_.currentSocket();
    // Both tests are needed, as the socket can be null; a refused frame is not queued.
    if (!isOnline() || !socket) {
        return false;
    }
    socket->send(frame);
    return true;
}

void ChatConnectionTransport::holdConnection(bool hold) {
    connection_.holdConnection(hold);
}

}  // namespace orbelin::calls
