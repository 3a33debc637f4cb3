#pragma once

#include "core/base/json.h"
#include "core/base/timestamp.h"
#include "features/chats/data/records/enums.h"
#include "features/chats/data/records/media.h"
#include "features/chats/data/records/message_parts.h"
#include "media/image_ref.h"

#include <QtCore/QString>

#include <optional>
#include <vector>

namespace orbelin::chats {

// The other person of a direct chat.
struct PeerUser {
    qint64 id = 0;
    std::optional<QString> displayName;
    std::optional<QString> bio;
    std::optional<media::ImageRef> avatar;
    bool deleted = false;
    bool online = false;
    std::optional<core::Timestamp> lastSeenAt;
    bool bot = false;

    static PeerUser fromJson(const core::Json& object);
    core::Json toJson() const;  // "bot":true only for a bot

    friend bool operator==(const PeerUser&, const PeerUser&) = default;
};

// One member of a group or channel.
struct RoomMember {
    qint64 id = 0;
    std::optional<QString> displayName;
    std::optional<media::ImageRef> avatar;
    MemberRole role = MemberRole::member;
    bool left = false;
    bool deleted = false;

    static RoomMember fromJson(const core::Json& object);
    core::Json toJson() const;

    friend bool operator==(const RoomMember&, const RoomMember&) = default;
};

struct PinnedMessage {
    QString messageId;
    qint64 seq = 0;
    qint64 pinnedBy = 0;  // user id
    core::Timestamp pinnedAt;
    std::optional<QString> threadRootId;

    static PinnedMessage fromJson(const core::Json& object);
    core::Json toJson() const;

    friend bool operator==(const PinnedMessage&, const PinnedMessage&) = default;
};

// The room's newest visible main-timeline message in short form.
struct LastMessagePreview {
    qint64 seq = 0;
    qint64 senderId = 0;
    MessageKind kind = MessageKind::text;
    std::optional<SystemEvent> system;
    std::optional<QString> text;
    std::vector<MediaSummary> media;
    bool deleted = false;
    core::Timestamp createdAt;

    static LastMessagePreview fromJson(const core::Json& object);
    core::Json toJson() const;

    friend bool operator==(const LastMessagePreview&, const LastMessagePreview&) = default;
};

// My per-room list preferences.
struct ChatPrefs {
    std::optional<core::Timestamp> pinnedAt;
    std::optional<core::Timestamp> archivedAt;
    bool markedUnread = false;
    std::optional<QString> mutedUntil;

    static ChatPrefs fromJson(const core::Json& object);

    // Pinning and archiving exclude each other; when both are asked for, pinning wins.
    // `mutedUntil` is kept.
    ChatPrefs copyWith(std::optional<bool> newMarkedUnread, core::Timestamp now,
                       std::optional<bool> pinned = std::nullopt,
                       std::optional<bool> archived = std::nullopt) const;

    friend bool operator==(const ChatPrefs&, const ChatPrefs&) = default;
};

// One mention inside a composer draft.
struct DraftMention {
    qint64 userId = 0;
    QString label;
    qint64 start = 0;  // character offset of the mention in the text

    friend bool operator==(const DraftMention&, const DraftMention&) = default;
};

// Composer draft of a room, kept in the draft column.
struct RoomDraft {
    QString text;
    std::vector<DraftMention> mentions;

    // {"text","mentions":[{"id","label","start"}]}; mentions always written.
    core::Json toJson() const;
    // The column reader: a non-text value (NULL) gives none; a JSON object with a text
    // "text" gives that text and its well-formed mentions; any other text is taken whole
    // as a draft without mentions.
    static std::optional<RoomDraft> fromJsonText(const std::optional<QString>& columnText);

    friend bool operator==(const RoomDraft&, const RoomDraft&) = default;
};

}  // namespace orbelin::chats
