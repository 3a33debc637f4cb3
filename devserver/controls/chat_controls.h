#pragma once

#include "devserver/chat/chat_hub.h"
#include "devserver/chat/chat_state.h"

#include <QtCore/QString>

#include <functional>
#include <vector>

namespace orbelin::devserver {

class DevState;

// The chat backend as tests steer it: rooms and messages made directly, frames pushed as
// they are (also malformed ones), sockets closed with a code, and the socket's faults.
class ChatControls {
public:
    ChatControls(DevState& state, ChatState& chats, ChatHub& hub)
        : state_(state), chats_(chats), hub_(hub) {}

    qint64 openDirect(qint64 userId, qint64 peerId) { return chats_.openDirect(userId, peerId); }
    qint64 createGroup(const QString& name, qint64 ownerId, const std::vector<qint64>& members) {
        return chats_.createRoom(QStringLiteral("GROUP"), name, ownerId, members);
    }
    qint64 createChannel(const QString& name, qint64 ownerId, const std::vector<qint64>& members) {
        return chats_.createRoom(QStringLiteral("CHANNEL"), name, ownerId, members);
    }
    // As if the user had sent the frame's content: stored, echoed and pushed. Returns the id.
    QString post(qint64 userId, qint64 roomId, const QString& text,
                 std::optional<QString> threadRootId = std::nullopt);
    void deleteMessage(qint64 userId, qint64 roomId, const QString& messageId);
    void editMessage(qint64 userId, qint64 roomId, const QString& messageId, const QString& text);

    // One text message to every socket of the user, exactly as given; frameBytes > 0 sets
    // the size of its frames.
    int pushRaw(qint64 userId, const QString& text, qint64 frameBytes = 0);
    int pushFrame(qint64 userId, const Json& frame);
    // The chats a restart of the server forgets today (ChatState::forgetChats); the sockets
    // stay open until closed (closeSockets with 1001, as a stopping server closes them).
    void forgetChats() { chats_.forgetChats(); }
    // Closes every socket of the user with the code (4401, 4403, 4429, ...).
    void closeSockets(qint64 userId, int code);

    ChatSocketFaults& socketFaults() { return hub_.faults(); }
    int authenticatedCount() const { return hub_.authenticatedCount(); }
    int connectionCount() const { return hub_.connectionCount(); }
    const QList<Json>& receivedFrames() const { return hub_.received(); }
    void observeReceived(std::function<void(const Json&)> observer) {
        hub_.setReceivedObserver(std::move(observer));
    }
    // A ping to every open socket (how many), and the pongs still to come back: once none
    // is, the frames both ways up to the ping have been read.
    int pingSockets() { return hub_.pingAll(); }
    int awaitedPongCount() const { return hub_.awaitedPongCount(); }
    ChatState& state() { return chats_; }

private:
    DevState& state_;
    ChatState& chats_;
    ChatHub& hub_;
    qint64 nextClientId_ = 0;
};

}  // namespace orbelin::devserver
