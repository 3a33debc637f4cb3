/*
 * Lets tests act on the chat backend from inside the process. Posting, deleting and editing change
 * ChatState first and then push the result through the hub, so a change that throws is never
 * announced. Raw pushes and socket closing go straight to the event sockets and leave the stored
 * chats alone.
 */
#include "devserver/controls/chat_controls.h"

#include "devserver/chat/server_client_ids.h"
#include "devserver/state/dev_state.h"

namespace orbelin::devserver {

QString ChatControls::post(qint64 userId, qint64 roomId, const QString& text,
                           std::optional<QString> threadRootId) {
    // The same frame shape a client sends, so the message goes through ChatState::send instead of
    // a separate path.
    Json frame{{"type", "send"},
               {"clientId", serverClientId("ctl", ++nextClientId_)},
               {"roomId", roomId},
               {"text", toStd(text)}};
    if (threadRootId) {
        frame["threadRootId"] = toStd(*threadRootId);
    }
    const ChatState::Sent sent = chats_.send(userId, frame);
    hub_.pushMessage(*chats_.room(roomId), *sent.message);
    return sent.message->id;
}

void ChatControls::deleteMessage(qint64 userId, qint64 roomId, const QString& messageId) {
    const ChatMessageRecord& m = chats_.remove(userId, roomId, messageId);
    // The callback ignores its argument, so each call of it yields the same frame.
    hub_.pushToRoom(*chats_.room(roomId), [&](qint64) {
        return Json{{"type", "deleted"}, {"roomId", roomId}, {"messageId", toStd(m.id)}};
    });
}

void ChatControls::editMessage(qint64 userId, qint64 roomId, const QString& messageId,
                               const QString& text) {
    // The edit passes an empty last argument, and the pushed frame matches it with an empty
    // mentions list. editedAt is dereferenced below, so edit must have set it.
    const ChatMessageRecord& m = chats_.edit(userId, roomId, messageId, text, {});
    hub_.pushToRoom(*chats_.room(roomId), [&](qint64) {
        return Json{{"type", "edited"},          {"roomId", roomId},
                    {"messageId", toStd(m.id)},  {"text", toStd(text)},
                    {"mentions", Json::array()}, {"editedAt", toStd(*m.editedAt)}};
    });
}

int ChatControls::pushRaw(qint64 userId, const QString& text, qint64 frameBytes) {
    return state_.events().pushText(userId, text, frameBytes);
}

int ChatControls::pushFrame(qint64 userId, const Json& frame) {
    return state_.events().push(userId, frame);
}

void ChatControls::closeSockets(qint64 userId, int code) {
    state_.events().closeUser(userId, code, QStringLiteral("closed by test"));
}

}  // namespace orbelin::devserver
