#include "features/chats/data/codec/room_columns.h"

#include "features/chats/data/codec/column_json.h"
#include "features/chats/data/codec/store_time.h"

namespace orbelin::chats {

using detail::Json;

RowValue peerColumn(const std::optional<PeerUser>& peer) {
    return peer ? detail::jsonText(peer->toJson()) : RowValue(QStringLiteral("null"));
}

namespace {

template <typename Value>
std::optional<PeerUser> peerOf(const Value& value) {
    const auto json = detail::tryParseColumn(value);
    if (!json || !json->is_object()) {
        return std::nullopt;
    }
    try {
        return PeerUser::fromJson(*json);
    } catch (const core::JsonTypeError&) {
        return std::nullopt;  // read softly, like every other non-object
    }
}

}  // namespace

std::optional<PeerUser> peerFromColumn(const RowValue& value) {
    return peerOf(value);
}

std::optional<PeerUser> peerFromColumn(const ColumnRef& value) {
    return peerOf(value);
}

RowValue lastMessageColumn(const std::optional<LastMessagePreview>& preview) {
    return preview ? detail::jsonText(preview->toJson()) : RowValue{};
}

std::optional<LastMessagePreview> lastMessageFromColumn(const RowValue& value) {
    return detail::objectColumn(value, "last_message", LastMessagePreview::fromJson);
}

std::optional<LastMessagePreview> lastMessageFromColumn(const ColumnRef& value) {
    return detail::objectColumn(value, "last_message", LastMessagePreview::fromJson);
}

RowValue membersColumn(const std::vector<RoomMember>& members) {
    return detail::objectListColumn(members);
}

std::vector<RoomMember> membersFromColumn(const RowValue& value) {
    return detail::objectArrayColumn(value, "members", RoomMember::fromJson);
}

std::vector<RoomMember> membersFromColumn(const ColumnRef& value) {
    return detail::objectArrayColumn(value, "members", RoomMember::fromJson);
}

RowValue pinsColumn(const std::vector<PinnedMessage>& pins) {
    return detail::objectListColumn(pins);
}

std::vector<PinnedMessage> pinsFromColumn(const RowValue& value) {
    return detail::objectArrayColumn(value, "pins", PinnedMessage::fromJson);
}

std::vector<PinnedMessage> pinsFromColumn(const ColumnRef& value) {
    return detail::objectArrayColumn(value, "pins", PinnedMessage::fromJson);
}

RowValue avatarColumn(const std::optional<media::ImageRef>& avatar) {
    return avatar ? detail::jsonText(avatar->toJson()) : RowValue{};
}

std::optional<media::ImageRef> avatarFromColumn(const RowValue& value) {
    return detail::objectColumn(value, "avatar", media::ImageRef::fromJson);
}

std::optional<media::ImageRef> avatarFromColumn(const ColumnRef& value) {
    return detail::objectColumn(value, "avatar", media::ImageRef::fromJson);
}

RowValue blockedColumn(const std::optional<BlockedBy>& blocked) {
    return blocked ? RowValue(blockedName(*blocked)) : RowValue{};
}

RowValue myRoleColumn(const std::optional<MemberRole>& role) {
    return role ? RowValue(wireName(*role)) : RowValue{};
}

RowValue draftColumn(const RoomDraft& draft) {
    if (draft.text.trimmed().isEmpty()) {
        return {};
    }
    return detail::jsonText(draft.toJson());
}

RowFields prefsRow(const ChatPrefs& prefs, bool withMute) {
    RowFields row;
    row.push_back({"pinned_at", timeValue(prefs.pinnedAt)});
    row.push_back({"archived_at", timeValue(prefs.archivedAt)});
    row.push_back({"marked_unread", static_cast<std::int64_t>(prefs.markedUnread ? 1 : 0)});
    if (withMute) {
        row.push_back({"muted_until", prefs.mutedUntil ? RowValue(*prefs.mutedUntil) : RowValue{}});
    }
    return row;
}

}  // namespace orbelin::chats
