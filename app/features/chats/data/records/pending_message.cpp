/*
 * Builds chat messages that start out as pending. The location, contact and poll builders derive a
 * text from their body and hand both to newPendingMessage, which fills in the common fields.
 * Ownership of the body moves along the way, so the text has to be taken from it first.
 */
#include "features/chats/data/records/pending_message.h"

namespace orbelin::chats {

ChatMessage newPendingMessage(qint64 roomId, MessageKind kind, std::optional<QString> text,
                              const PendingOrigin& origin, const ChatMessage* replySource,
                              PendingBody body) {
    ChatMessage m;
    m.roomId = roomId;
    m.senderId = origin.senderId;
    m.clientId = origin.clientId;
    m.kind = kind;
    m.text = std::move(text);
    // The quote needs a server id: with a null source, or one that has no id yet, the message is
    // built without replyTo and no error is raised.
    if (replySource && replySource->id) {
        m.replyTo = replySource->toReplyPreview();
    }
    m.createdAt = origin.now;
    m.status = MessageStatus::pending;
    m.location = std::move(body.location);
    m.poll = std::move(body.poll);
    m.contact = std::move(body.contact);
    return m;
}

ChatMessage newLocationMessage(qint64 roomId, SharedLocation location, const PendingOrigin& origin,
                               const ChatMessage* replySource, const QString& mapsHost) {
    // Taken before std::move(location) below; with the two steps swapped the text would come from
    // a moved-from value.
    QString text = location.fallbackText(mapsHost);
    return newPendingMessage(roomId, MessageKind::location, std::move(text), origin, replySource,
                             {std::move(location), std::nullopt, std::nullopt});
}

ChatMessage newContactMessage(qint64 roomId, SharedContact contact, const PendingOrigin& origin,
                              const ChatMessage* replySource) {
    QString text = contact.previewText();
    return newPendingMessage(roomId, MessageKind::contact, std::move(text), origin, replySource,
                             {std::nullopt, std::nullopt, std::move(contact)});
}

ChatMessage newPollMessage(qint64 roomId, Poll poll, const PendingOrigin& origin,
                           const ChatMessage* replySource) {
    QString text = poll.fallbackText();
    return newPendingMessage(roomId, MessageKind::poll, std::move(text), origin, replySource,
                             {std::nullopt, std::move(poll), std::nullopt});
}

}  // namespace orbelin::chats
