#pragma once

#include "core/base/json.h"
#include "core/base/timestamp.h"
#include "features/chats/data/records/chat_message.h"
#include "features/chats/data/records/media.h"

#include <QtCore/QString>

#include <optional>
#include <vector>

namespace orbelin::chats {

// One file of a room as the server lists it.
struct SharedFile {
    QString messageId;
    qint64 seq = 0;
    qint64 senderId = 0;
    core::Timestamp createdAt;
    MediaItem media;

    // Throws core::JsonTypeError on a missing or ill-typed key.
    static SharedFile fromJson(const core::Json& object);
    // A sent message carrying only the file, so the message-based link refresh and
    // download work on it.
    ChatMessage toMessage(qint64 roomId) const;
    friend bool operator==(const SharedFile&, const SharedFile&) = default;
};

// One page of a room's files, in the server's order; nextBefore is the cursor of the
// next page, none at the end.
struct SharedFilesPage {
    std::vector<SharedFile> items;
    std::optional<QString> nextBefore;

    // Strict: one bad item fails the whole page (core::JsonTypeError).
    static SharedFilesPage fromJson(const core::Json& reply);
};

}  // namespace orbelin::chats
