/*
 * Turns the server's file-list reply into typed records and wraps one listed file as a message. A
 * page is filled item by item before its cursor is read, and the first bad value throws, so a
 * caller gets a full page or none.
 */
#include "features/chats/net/shared_files.h"

namespace orbelin::chats {

namespace json = core::json;

SharedFile SharedFile::fromJson(const core::Json& object) {
    json::requireObject(object, "SharedFile");
    SharedFile file;
    file.messageId = json::reqString(object, "messageId");
    file.seq = json::reqInt(object, "seq");
    file.senderId = json::reqInt(object, "senderId");
    file.createdAt = json::reqTime(object, "createdAt");
    file.media = MediaItem::fromJson(json::reqObject(object, "media"));
    return file;
}

// The record holds no room id, so the caller must pass the room the page was asked for.
ChatMessage SharedFile::toMessage(qint64 roomId) const {
    ChatMessage message;
    message.id = messageId;
    message.roomId = roomId;
    message.seq = seq;
    message.senderId = senderId;
    message.kind = MessageKind::text;
    message.text = QString();
    message.media = {media};
    message.createdAt = createdAt;
    message.status = MessageStatus::sent;
    return message;
}

SharedFilesPage SharedFilesPage::fromJson(const core::Json& reply) {
    SharedFilesPage page;
    for (const core::Json& item : json::reqArray(reply, "items")) {
        page.items.push_back(SharedFile::fromJson(item));
    }
    // A missing key and an explicit null both mean the last page.
    const core::Json* next = json::member(reply, "nextBefore");
    if (next && !next->is_null()) {
        if (!next->is_string()) {
            throw core::JsonTypeError("nextBefore is not a string");
        }
        page.nextBefore = json::toQString(*next);
    }
    return page;
}

}  // namespace orbelin::chats
