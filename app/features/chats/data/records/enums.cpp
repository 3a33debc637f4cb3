/*
 * Converts the chat enums to their wire and store texts and back, through one constant table per
 * enum. Writing looks the value up as a string_view, and the QString versions widen that same
 * text, so both forms agree. Reading searches the same table for an exact match, with one overload
 * for 8-bit and one for UTF-16 text. Kinds, roles and permissions turn an unknown text into a
 * default, while variants, blocks and statuses give none.
 */
#include "features/chats/data/records/enums.h"

#include <array>
#include <utility>

namespace orbelin::chats {

namespace {

// N must equal the number of rows. A larger N fills the rest with pairs of the first enumerator
// and an empty text, and find would then match an empty text.
template <typename E, std::size_t N>
using Names = std::array<std::pair<E, std::string_view>, N>;

// Each enumerator needs a row here. Without the one for channel, writing it would give an empty
// text and reading "CHANNEL" would give direct.
constexpr Names<ChatKind, 3> kChatKinds{{
    {ChatKind::direct, "DIRECT"},
    {ChatKind::group, "GROUP"},
    {ChatKind::channel, "CHANNEL"},
}};
constexpr Names<MemberRole, 3> kRoles{{
    {MemberRole::owner, "OWNER"},
    {MemberRole::admin, "ADMIN"},
    {MemberRole::member, "MEMBER"},
}};
constexpr Names<MessageKind, 6> kMessageKinds{{
    {MessageKind::text, "TEXT"},
    {MessageKind::system, "SYSTEM"},
    {MessageKind::poll, "POLL"},
    {MessageKind::contact, "CONTACT"},
    {MessageKind::location, "LOCATION"},
    {MessageKind::sticker, "STICKER"},
}};
constexpr Names<ChatMediaKind, 4> kMediaKinds{{
    {ChatMediaKind::image, "IMAGE"},
    {ChatMediaKind::video, "VIDEO"},
    {ChatMediaKind::audio, "AUDIO"},
    {ChatMediaKind::file, "FILE"},
}};
constexpr Names<GroupPermission, 2> kPermissions{{
    {GroupPermission::all, "ALL"},
    {GroupPermission::admins, "ADMINS"},
}};
// Lower case, unlike the tables above, and matched exactly: "SENT" is not a status.
constexpr Names<MessageStatus, 3> kStatuses{{
    {MessageStatus::pending, "pending"},
    {MessageStatus::sent, "sent"},
    {MessageStatus::failed, "failed"},
}};
constexpr Names<MediaVariant, 2> kVariants{{
    {MediaVariant::round, "round"},
    {MediaVariant::gif, "gif"},
}};
constexpr Names<BlockedBy, 2> kBlocked{{
    {BlockedBy::me, "me"},
    {BlockedBy::them, "them"},
}};

// The view points at a string literal, so it stays valid for the whole run. A value without a row
// gives an empty view, not an error.
template <typename E, std::size_t N>
std::string_view textOf(const Names<E, N>& names, E value) {
    for (const auto& [v, text] : names) {
        if (v == value) {
            return text;
        }
    }
    return {};
}

// Gives none for an unknown text, which leaves each caller to choose between a default and passing
// the none on.
template <typename E, std::size_t N>
std::optional<E> find(const Names<E, N>& names, std::string_view text) {
    for (const auto& [v, name] : names) {
        if (name == text) {
            return v;
        }
    }
    return std::nullopt;
}

// Wire texts are ASCII, so a UTF-16 text matches only when every unit does.
template <typename E, std::size_t N>
std::optional<E> find(const Names<E, N>& names, QStringView text) {
    for (const auto& [v, name] : names) {
        // Equal lengths keep the index loop inside both texts. "GROUPS" is skipped against "GROUP"
        // before any unit is compared.
        if (static_cast<std::size_t>(text.size()) != name.size()) {
            continue;
        }
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) {
            // Compares whole 16-bit units, so U+0141 does not pass for 'A' (0x41) although their
            // low bytes are equal.
            same = text[static_cast<qsizetype>(i)].unicode() == static_cast<char16_t>(name[i]);
        }
        if (same) {
            return v;
        }
    }
    return std::nullopt;
}

// The table texts are ASCII, where Latin-1 gives the same characters, so each byte becomes one
// UTF-16 unit. The size is passed because a view need not end in a null.
QString qtext(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

std::string_view wireText(ChatKind value) {
    return textOf(kChatKinds, value);
}
std::string_view wireText(MemberRole value) {
    return textOf(kRoles, value);
}
std::string_view wireText(MessageKind value) {
    return textOf(kMessageKinds, value);
}
std::string_view wireText(ChatMediaKind value) {
    return textOf(kMediaKinds, value);
}
std::string_view wireText(GroupPermission value) {
    return textOf(kPermissions, value);
}
std::string_view statusText(MessageStatus value) {
    return textOf(kStatuses, value);
}
std::string_view variantText(MediaVariant value) {
    return textOf(kVariants, value);
}
std::string_view blockedText(BlockedBy value) {
    return textOf(kBlocked, value);
}

// Builds a new QString on each call; wireText gives the same text without a copy.
QString wireName(ChatKind value) {
    return qtext(wireText(value));
}
QString wireName(MemberRole value) {
    return qtext(wireText(value));
}
QString wireName(MessageKind value) {
    return qtext(wireText(value));
}
QString wireName(ChatMediaKind value) {
    return qtext(wireText(value));
}
QString wireName(GroupPermission value) {
    return qtext(wireText(value));
}
QString statusName(MessageStatus value) {
    return qtext(statusText(value));
}
QString variantName(MediaVariant value) {
    return qtext(variantText(value));
}
QString blockedName(BlockedBy value) {
    return qtext(blockedText(value));
}

// The caller cannot tell an unknown text from a real "DIRECT", and writing the result back gives
// "DIRECT", not the text that was read.
ChatKind chatKindFromWire(std::string_view text) {
    return find(kChatKinds, text).value_or(ChatKind::direct);
}
ChatKind chatKindFromWire(QStringView text) {
    return find(kChatKinds, text).value_or(ChatKind::direct);
}
// A text outside the table never makes someone an owner or admin.
MemberRole memberRoleFromWire(std::string_view text) {
    return find(kRoles, text).value_or(MemberRole::member);
}
MemberRole memberRoleFromWire(QStringView text) {
    return find(kRoles, text).value_or(MemberRole::member);
}
MessageKind messageKindFromWire(std::string_view text) {
    return find(kMessageKinds, text).value_or(MessageKind::text);
}
MessageKind messageKindFromWire(QStringView text) {
    return find(kMessageKinds, text).value_or(MessageKind::text);
}
ChatMediaKind mediaKindFromWire(std::string_view text) {
    return find(kMediaKinds, text).value_or(ChatMediaKind::file);
}
ChatMediaKind mediaKindFromWire(QStringView text) {
    return find(kMediaKinds, text).value_or(ChatMediaKind::file);
}
GroupPermission permissionFromWire(std::string_view text) {
    return find(kPermissions, text).value_or(GroupPermission::all);
}
GroupPermission permissionFromWire(QStringView text) {
    return find(kPermissions, text).value_or(GroupPermission::all);
}
// Has no default, so an unknown text looks the same to the caller as no variant at all.
std::optional<MediaVariant> variantFromText(std::string_view text) {
    return find(kVariants, text);
}
std::optional<MediaVariant> variantFromText(QStringView text) {
    return find(kVariants, text);
}
std::optional<BlockedBy> blockedFromText(std::string_view text) {
    return find(kBlocked, text);
}
std::optional<BlockedBy> blockedFromText(QStringView text) {
    return find(kBlocked, text);
}
// Unlike messageKindFromWire, this lets the caller see an unknown text, so it cannot pass for
// "sent".
std::optional<MessageStatus> statusFromText(std::string_view text) {
    return find(kStatuses, text);
}
std::optional<MessageStatus> statusFromText(QStringView text) {
    return find(kStatuses, text);
}

}  // namespace orbelin::chats
