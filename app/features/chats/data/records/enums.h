#pragma once

#include <QtCore/QString>

#include <optional>
#include <string_view>

namespace orbelin::chats {

enum class ChatKind { direct, group, channel };
enum class MemberRole { owner, admin, member };
enum class MessageKind { text, system, poll, contact, location, sticker };
enum class MessageStatus { pending, sent, failed };
enum class ChatMediaKind { image, video, audio, file };
enum class MediaVariant { round, gif };
enum class BlockedBy { me, them };
enum class GroupPermission { all, admins };
// Local check results of a poll draft (validatePoll); never sent or stored.
enum class PollProblem {
    noQuestion,
    questionTooLong,
    optionTooLong,
    tooFewOptions,
    tooManyOptions,
    duplicateOption
};

// Upper-case wire and store texts ("DIRECT", "OWNER", "TEXT", "IMAGE", "ADMINS").
QString wireName(ChatKind value);
QString wireName(MemberRole value);
QString wireName(MessageKind value);
QString wireName(ChatMediaKind value);
QString wireName(GroupPermission value);
// The same as UTF-8 literals, for JSON writers.
std::string_view wireText(ChatKind value);
std::string_view wireText(MemberRole value);
std::string_view wireText(MessageKind value);
std::string_view wireText(ChatMediaKind value);
std::string_view wireText(GroupPermission value);

// Lower-case texts: "pending"/"sent"/"failed", "round"/"gif", "me"/"them".
QString statusName(MessageStatus value);
QString variantName(MediaVariant value);
QString blockedName(BlockedBy value);
std::string_view statusText(MessageStatus value);
std::string_view variantText(MediaVariant value);
std::string_view blockedText(BlockedBy value);

// Readers match exactly (case-sensitive). Unknown texts take the defaults the formats
// define: direct, member, text, file, all; no variant, not blocked, no status.
ChatKind chatKindFromWire(std::string_view text);
ChatKind chatKindFromWire(QStringView text);
MemberRole memberRoleFromWire(std::string_view text);
MemberRole memberRoleFromWire(QStringView text);
MessageKind messageKindFromWire(std::string_view text);
MessageKind messageKindFromWire(QStringView text);
ChatMediaKind mediaKindFromWire(std::string_view text);
ChatMediaKind mediaKindFromWire(QStringView text);
GroupPermission permissionFromWire(std::string_view text);
GroupPermission permissionFromWire(QStringView text);
std::optional<MediaVariant> variantFromText(std::string_view text);
std::optional<MediaVariant> variantFromText(QStringView text);
std::optional<BlockedBy> blockedFromText(std::string_view text);
std::optional<BlockedBy> blockedFromText(QStringView text);
// nullopt for an unknown text: the store treats that as a broken row.
std::optional<MessageStatus> statusFromText(std::string_view text);
std::optional<MessageStatus> statusFromText(QStringView text);

}  // namespace orbelin::chats
