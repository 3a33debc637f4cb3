#pragma once

#include "devserver/http/reply.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtWebSockets/QWebSocketProtocol>

class QWebSocket;

namespace orbelin::devserver {

// The users' open sockets, so a route can push an event to every device of a user. The
// socket route registers each connection once its bearer is known; the hub does not own the
// sockets and forgets each one when it disconnects or is destroyed.
class EventHub : public QObject {
    Q_OBJECT

public:
    explicit EventHub(QObject* parent = nullptr);
    ~EventHub() override;

    // Registering a socket twice changes nothing.
    void add(QWebSocket* socket, qint64 userId, qint64 sessionId);
    void remove(QWebSocket* socket);

    // The frame as one text message to each socket of the user; how many were sent.
    int push(qint64 userId, const Json& frame);
    // To the sockets of one user, only those of `sessionId` or all but those of `exceptSession`.
    int pushToSession(qint64 userId, qint64 sessionId, const Json& frame);
    int pushExceptSession(qint64 userId, qint64 exceptSession, const Json& frame);
    // The session a registered socket belongs to; 0 for one not registered.
    qint64 sessionOf(const QWebSocket* socket) const;
    // Any text as it is (tests of malformed frames). frameBytes > 0 cuts the message into
    // frames of that size (one frame when it is the whole size) instead of the default.
    int pushText(qint64 userId, const QString& text, qint64 frameBytes = 0);

    // Closes the sockets of a user or of one session (an ended session, a closed account);
    // they leave the hub when their close completes.
    // code: a protocol or an application close code (4000-4999, beyond the enumeration).
    void closeUser(qint64 userId, int code, const QString& reason);
    void closeSession(qint64 sessionId, int code, const QString& reason);

    int socketCount(qint64 userId) const;
    int socketCount() const { return static_cast<int>(connections_.size()); }
    int sessionSocketCount(qint64 sessionId) const;

Q_SIGNALS:
    // A socket left the hub (closed or destroyed); the session may have others.
    void socketLeft(qint64 userId, qint64 sessionId);

private:
    struct Connection {
        QWebSocket* socket;
        qint64 userId;
        qint64 sessionId;
    };

    bool forget(const QObject* socket);

    QList<Connection> connections_;  // in the order they came
};

}  // namespace orbelin::devserver
