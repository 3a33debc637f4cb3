/*
 * Keeps the list of open sockets with their user and session, and sends frames to or closes those
 * that match. A socket joins by add and leaves when it disconnects or is destroyed; both ways end
 * in forget, so socketLeft is emitted once per entry. The push functions return how many sockets a
 * frame was sent to, 0 for a user with none open. The hub deletes no socket itself.
 */
#include "devserver/events/event_hub.h"

#include <QtWebSockets/QWebSocket>

namespace orbelin::devserver {

EventHub::EventHub(QObject* parent) : QObject(parent) {}

// Cutting the signals first keeps a late disconnected or destroyed from reaching the hub while
// connections_ is torn down; socketLeft is not emitted here.
EventHub::~EventHub() {
    for (const Connection& connection : std::as_const(connections_)) {
        connection.socket->disconnect(this);
    }
}

void EventHub::add(QWebSocket* socket, qint64 userId, qint64 sessionId) {
    for (const Connection& connection : std::as_const(connections_)) {
        // A second add changes nothing, not even the user or session, so a socket does not get the
        // same frame twice or a second pair of signal links.
        if (connection.socket == socket) {
            return;
        }
    }
    connections_.append(Connection{socket, userId, sessionId});
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { remove(socket); });
    // Only the address is compared: the socket is half destroyed by then, and its
    // connections go with it.
    connect(socket, &QObject::destroyed, this, [this](QObject* gone) { forget(gone); });
}

void EventHub::remove(QWebSocket* socket) {
    if (forget(socket)) {
        socket->disconnect(this);
    }
}

bool EventHub::forget(const QObject* socket) {
    for (qsizetype i = 0; i < connections_.size(); ++i) {
        if (connections_.at(i).socket == socket) {
            // Taken out before the signal, so a slot that asks socketCount after a user's last
            // socket has left gets 0.
            const Connection gone = connections_.takeAt(i);
            Q_EMIT socketLeft(gone.userId, gone.sessionId);
            return true;
        }
    }
    return false;
}

// The dump arguments keep the JSON on one line and leave non-ASCII letters unescaped.
int EventHub::push(qint64 userId, const Json& frame) {
    // Text from a request is valid UTF-8 already; replace rather than fail if it is not.
    return pushText(userId, QString::fromStdString(frame.dump(
                                -1, ' ', false, nlohmann::detail::error_handler_t::replace)));
}

int EventHub::pushToSession(qint64 userId, qint64 sessionId, const Json& frame) {
    const QString text = QString::fromStdString(frame.dump());
    int sent = 0;
    for (const Connection& connection : std::as_const(connections_)) {
        if (connection.userId == userId && connection.sessionId == sessionId) {
            connection.socket->sendTextMessage(text);
            ++sent;
        }
    }
    return sent;
}

int EventHub::pushExceptSession(qint64 userId, qint64 exceptSession, const Json& frame) {
    const QString text = QString::fromStdString(frame.dump());
    int sent = 0;
    for (const Connection& connection : std::as_const(connections_)) {
        if (connection.userId == userId && connection.sessionId != exceptSession) {
            connection.socket->sendTextMessage(text);
            ++sent;
        }
    }
    return sent;
}

qint64 EventHub::sessionOf(const QWebSocket* socket) const {
    for (const Connection& connection : connections_) {
        if (connection.socket == socket) {
            return connection.sessionId;
        }
    }
    // 0 stands for a socket that is not in the list.
    return 0;
}

int EventHub::pushText(qint64 userId, const QString& text, qint64 frameBytes) {
    int sent = 0;
    for (const Connection& connection : std::as_const(connections_)) {
        if (connection.userId == userId) {
            // The frames are written out before sendTextMessage returns.
            const quint64 usual = connection.socket->outgoingFrameSize();
            if (frameBytes > 0) {
                connection.socket->setOutgoingFrameSize(quint64(frameBytes));
            }
            connection.socket->sendTextMessage(text);
            // Put back so that later messages go out as usual. With frameBytes 4, ten ASCII
            // characters leave as frames of 4, 4 and 2 bytes.
            connection.socket->setOutgoingFrameSize(usual);
            ++sent;
        }
    }
    return sent;
}

void EventHub::closeUser(qint64 userId, int code, const QString& reason) {
    // close() may emit disconnected at once, which edits the list: close a copy.
    const QList<Connection> connections = connections_;
    for (const Connection& connection : connections) {
        if (connection.userId == userId) {
            // The cast lets codes pass that the enum does not name, such as an application's own
            // from 4000 up.
            connection.socket->close(static_cast<QWebSocketProtocol::CloseCode>(code), reason);
        }
    }
}

void EventHub::closeSession(qint64 sessionId, int code, const QString& reason) {
    // A copy for the same reason as in closeUser; here the session id alone decides, whatever the
    // user.
    const QList<Connection> connections = connections_;
    for (const Connection& connection : connections) {
        if (connection.sessionId == sessionId) {
            connection.socket->close(static_cast<QWebSocketProtocol::CloseCode>(code), reason);
        }
    }
}

int EventHub::socketCount(qint64 userId) const {
    int count = 0;
    for (const Connection& connection : connections_) {
        if (connection.userId == userId) {
            ++count;
        }
    }
    return count;
}

int EventHub::sessionSocketCount(qint64 sessionId) const {
    int count = 0;
    for (const Connection& connection : connections_) {
        if (connection.sessionId == sessionId) {
            ++count;
        }
    }
    return count;
}

}  // namespace orbelin::devserver
