#pragma once

#include "devserver/chat/chat_state.h"

#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtWebSockets/QWebSocketProtocol>

#include <functional>
#include <map>
#include <optional>
#include <string>

class QWebSocket;
class QWebSocketServer;

namespace orbelin::devserver {

class DevState;

// How the socket side misbehaves on request (test controls).
struct ChatSocketFaults {
    int refuseAuthCount = 0;  // the next N "auth" frames are answered by this close code
    int refuseAuthCode = 4401;
    bool silentAuth = false;               // never answer "auth"
    int dropSendCount = 0;                 // the next N "send" frames are swallowed without an echo
    std::optional<QString> sendErrorCode;  // answer the next "send" with this error code
    int sendErrorCount = 0;
    // Frames of one type ("send", "edit") answered by an error frame, the next `count` times;
    // without the client id when `withClientId` is false (as for an unreadable frame); an
    // empty code swallows the frame without any answer.
    struct TypeError {
        QString code;
        int count = 0;
        bool withClientId = true;
    };
    std::map<std::string, TypeError> typeErrors;
};

// The chat socket at /v1/ws and the frames the REST routes push: authentication with the
// "auth" frame, "ready", "send" with its echo, "edit", "read", "typing", presence, and error
// frames for what is refused.
class ChatHub : public QObject {
    Q_OBJECT
public:
    ChatHub(DevState& state, ChatState& chats, QObject* parent = nullptr);
    ~ChatHub() override;

    // Takes a socket whose WebSocket handshake is done.
    void accept(QWebSocket* socket);

    // The frame (made per member, as each sees it) to every member's sockets but `except`.
    void pushToRoom(const ChatRoomRecord& room, const std::function<Json(qint64 viewer)>& frame,
                    std::optional<qint64> exceptUser = std::nullopt);
    void pushMessage(const ChatRoomRecord& room, const ChatMessageRecord& message);

    // "call.*" frames from clients go here (user id and session of the sending socket).
    using CallFrameHandler = std::function<void(qint64 userId, qint64 sessionId, const Json&)>;
    void setCallFrameHandler(CallFrameHandler handler) { callFrames_ = std::move(handler); }

    ChatSocketFaults& faults() { return faults_; }
    int authenticatedCount() const { return authenticated_; }
    int connectionCount() const { return connections_; }
    // Frames received from clients, by type, in order.
    const QList<Json>& received() const { return received_; }
    void clearReceived() { received_.clear(); }
    // Called with each frame from a client as it arrives (benchmarks time sends by it).
    void setReceivedObserver(std::function<void(const Json&)> observer) {
        receivedObserver_ = std::move(observer);
    }
    // Pings every open socket; returns how many. A socket's pong proves that its client read
    // every frame sent to it before the ping and that every frame it sent before the pong
    // has been read here: the round trip tests wait on instead of time.
    int pingAll();
    // Sockets pinged whose pong has not come back yet (a socket that closed is not).
    int awaitedPongCount() const { return static_cast<int>(awaitingPong_.size()); }

private:
    void onText(QWebSocket* socket, const QString& text);
    void onAuth(QWebSocket* socket, const Json& frame);
    void onFrame(QWebSocket* socket, qint64 userId, const Json& frame);
    void sendError(QWebSocket* socket, const char* code, const Json& clientId);
    void pushPresence(qint64 userId, bool online);

    DevState& state_;
    ChatState& chats_;
    ChatSocketFaults faults_;
    CallFrameHandler callFrames_;
    QHash<QWebSocket*, qint64> users_;  // authenticated sockets
    QList<Json> received_;
    std::function<void(const Json&)> receivedObserver_;
    int authenticated_ = 0;
    int connections_ = 0;
    QSet<QWebSocket*> awaitingPong_;
};

}  // namespace orbelin::devserver
