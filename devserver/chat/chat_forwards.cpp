// Forwards: the server copies the source message's content into the new message.
#include "devserver/chat/chat_state.h"

namespace orbelin::devserver {

void ChatState::copyForwarded(qint64 userId, const Json& reference,
                              ChatMessageRecord& message) const {
    if (!reference.is_object() || !reference.contains("roomId") ||
        !reference["roomId"].is_number_integer() || !reference.contains("messageId") ||
        !reference["messageId"].is_string()) {
        throw ChatRefusal(400, "BAD_FRAME");
    }
    const auto sourceRoom = rooms_.find(reference["roomId"].get<qint64>());
    // A room the sender is not in is reported like a message that cannot be forwarded.
    if (sourceRoom == rooms_.end() || !sourceRoom->second.isActiveMember(userId)) {
        throw ChatRefusal(403, "FORWARD_NOT_ALLOWED");
    }
    const auto found = messageIndex_.find(toQString(reference["messageId"]));
    if (found == messageIndex_.end() || found->first != sourceRoom->first) {
        throw ChatRefusal(404, "FORWARD_SOURCE_DELETED");
    }
    const ChatMessageRecord& source = sourceRoom->second.messages[found->second];
    if (source.deleted) {
        throw ChatRefusal(404, "FORWARD_SOURCE_DELETED");
    }
    if (source.kind == QLatin1String("SYSTEM")) {
        throw ChatRefusal(403, "FORWARD_NOT_ALLOWED");
    }
    message.forwarded = true;
    message.kind = source.kind;
    message.text = source.text;
    message.media = source.media;
    message.extra = source.extra;
    message.poll = source.poll;
}

}  // namespace orbelin::devserver
