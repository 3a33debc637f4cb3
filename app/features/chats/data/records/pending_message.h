#pragma once

#include "core/base/timestamp.h"
#include "features/chats/data/records/chat_message.h"

#include <QtCore/QString>

#include <optional>

namespace orbelin::chats {

// Who makes a new unsent message, and when: the signed-in user, a fresh UUID v4 client id
// and the current local time.
struct PendingOrigin {
    qint64 senderId = 0;
    QString clientId;
    core::Timestamp now;
};

// The special bodies a new message may carry.
struct PendingBody {
    std::optional<SharedLocation> location;
    std::optional<Poll> poll;
    std::optional<SharedContact> contact;
};

// A new pending message with no id and no seq: empty media, uploads, mentions and
// reactions; replyTo is the quote of `replySource` when that has a server id.
ChatMessage newPendingMessage(qint64 roomId, MessageKind kind, std::optional<QString> text,
                              const PendingOrigin& origin, const ChatMessage* replySource = nullptr,
                              PendingBody body = {});

// Location, contact and poll messages carry their fallback text.
ChatMessage newLocationMessage(qint64 roomId, SharedLocation location, const PendingOrigin& origin,
                               const ChatMessage* replySource = nullptr,
                               const QString& mapsHost = SharedLocation::defaultMapsHost());
ChatMessage newContactMessage(qint64 roomId, SharedContact contact, const PendingOrigin& origin,
                              const ChatMessage* replySource = nullptr);
ChatMessage newPollMessage(qint64 roomId, Poll poll, const PendingOrigin& origin,
                           const ChatMessage* replySource = nullptr);

}  // namespace orbelin::chats
