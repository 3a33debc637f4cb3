/*
 * Turns the backend's chat JSON into records and refuses what cannot be used. The feed readers
 * take one item each, the poll decoders accept several shapes of an answer, and serverRoomFromJson
 * adds length limits on top of ChatRoom::fromJson. The functions share no state, and a bad value
 * surfaces as an exception such as JsonTypeError for the caller to handle. deltaCursor works the
 * other way round and builds the time text that a feed request starts from.
 */
#include "features/chats/net/chat_api_records.h"

#include <QtCore/QString>

#include <limits>

namespace orbelin::chats {

using core::Json;
namespace json = core::json;

DeletedMessageRef DeletedMessageRef::fromJson(const Json& object) {
    json::requireObject(object, "DeletedMessageRef");
    return {json::reqString(object, "id"), json::reqString(object, "deletedAt")};
}

HiddenChange HiddenChange::fromJson(const Json& object) {
    json::requireObject(object, "HiddenChange");
    HiddenChange change;
    change.id = json::reqString(object, "id");
    const Json* hidden = json::member(object, "hidden");
    // A missing key, null, 0 or the text "false" all leave the message hidden.
    change.hidden = !(hidden && hidden->is_boolean() && !hidden->get<bool>());
    change.hiddenAt = json::reqString(object, "hiddenAt");
    return change;
}

ReactionChange ReactionChange::fromJson(const Json& object) {
    json::requireObject(object, "ReactionChange");
    ReactionChange change;
    change.id = json::reqString(object, "id");
    // Without the key the list stays empty, and the record does not tell the two cases apart.
    if (const Json* reactions = json::member(object, "reactions")) {
        change.reactions = parseReactions(*reactions);
    }
    change.results = json::optObjectOf(object, "results", PollResults::fromJson);
    change.reactedAt = json::reqString(object, "reactedAt");
    return change;
}

EditChange EditChange::fromJson(const Json& object) {
    json::requireObject(object, "EditChange");
    EditChange change;
    change.id = json::reqString(object, "id");
    change.text = json::reqString(object, "text");
    change.mentions = json::intList(object, "mentions");
    if (const Json* preview = json::member(object, "preview")) {
        change.preview = LinkPreview::fromJsonOrNull(*preview);
    }
    change.editedAt = json::reqString(object, "editedAt");
    return change;
}

QString deltaCursor(const std::optional<QString>& marker) {
    static const QString kEpoch = QStringLiteral("1970-01-01T00:00:00Z");
    if (!marker) {
        return kEpoch;
    }
    const std::optional<core::Timestamp> time = core::Timestamp::parseIso(*marker);
    if (!time) {
        return kEpoch;
    }
    // The step back asks again for the last seconds before the marker, so items already applied
    // can return and must be harmless twice: a marker at 10:00:03Z asks from 09:59:58Z.
    return time->plus(std::chrono::seconds(-5)).toIsoString();
}

namespace {

std::vector<qint64> userIdsOf(const Json& object) {
    // The first key present wins, even when its list is empty; lists under the other keys are not
    // merged in.
    for (const char* key : {"userIds", "voters", "users"}) {
        if (json::member(object, key)) {
            return json::intList(object, key);
        }
    }
    return {};
}

int optionIndex(std::int64_t value) {
    // Checked before the cast, which would otherwise wrap: 4294967296 would become option 0.
    if (value < 0 || value > std::numeric_limits<int>::max()) {
        throw core::JsonTypeError("poll option index out of range");
    }
    return static_cast<int>(value);
}

}  // namespace

std::vector<PollVote> decodePollVotes(const Json& reply) {
    std::vector<PollVote> votes;
    const Json* items = json::member(reply, "items");
    // "votes" is tried only when "items" is missing; if the one found is not a list, the grouped
    // form below is tried instead.
    if (!items) {
        items = json::member(reply, "votes");
    }
    if (items && items->is_array()) {
        for (const Json& element : *items) {
            json::requireObject(element, "PollVote");
            const auto user = json::member(element, "userId") ? json::reqInt(element, "userId")
                                                              : json::reqInt(element, "id");
            votes.push_back({user, optionIndex(json::reqInt(element, "option"))});
        }
        return votes;
    }
    const Json* options = json::member(reply, "options");
    if (!options) {
        options = json::member(reply, "voters");
    }
    if (!options || !options->is_array()) {
        return votes;
    }
    // The place in the outer list stands for the option: [[7, 9], [4]] gives users 7 and 9 option
    // 0 and user 4 option 1.
    int position = 0;
    for (const Json& element : *options) {
        if (element.is_array()) {
            for (const Json& user : element) {
                votes.push_back({json::toInt(user), position});
            }
        } else if (element.is_object()) {
            const auto option = json::optInt(element, "option");
            const int index = option ? optionIndex(*option) : position;
            for (const qint64 user : userIdsOf(element)) {
                votes.push_back({user, index});
            }
        }
        // Advances for skipped elements and for objects naming their own option too, so later
        // elements keep their place.
        ++position;
    }
    return votes;
}

std::optional<PollResults> decodePollResults(const Json& reply) {
    // A "results" that is null or another non-object does not end the search, as "counts" is still
    // tried. The key is checked first because the const operator[] needs an existing one.
    if (reply.is_object() && reply.contains("results")) {
        const Json& results = reply["results"];
        if (results.is_object()) {
            return PollResults::fromJson(results);
        }
    }
    const Json* counts = json::member(reply, "counts");
    if (counts && counts->is_array()) {
        return PollResults::fromJson(reply);
    }
    return std::nullopt;
}

namespace {

// The limit itself is allowed: a room name of 1,000 units passes and one of 1,001 throws.
void requireLength(const QString& text, qsizetype limit, const char* what) {
    if (text.size() > limit) {
        throw core::JsonTypeError(std::string("ChatRoom ") + what + " is too long");
    }
}

void requireLength(const std::optional<QString>& text, qsizetype limit, const char* what) {
    if (text) {
        requireLength(*text, limit, what);
    }
}

}  // namespace

ChatRoom serverRoomFromJson(const Json& object, core::Timestamp now) {
    // The limits are checked on the decoded fields, and one text that is too long refuses the
    // whole room rather than being cut.
    ChatRoom room = ChatRoom::fromJson(object, now);
    requireLength(room.name, kMaxRoomNameLength, "name");
    requireLength(room.description, kMaxDescriptionLength, "description");
    for (const auto* cursor : {&room.mutedUntil, &room.lastDeletedAt, &room.lastEditedAt,
                               &room.lastReactionAt, &room.lastHiddenAt, &room.lastThreadAt}) {
        requireLength(*cursor, kMaxShortTextLength, "time");
    }
    if (room.peer) {
        requireLength(room.peer->displayName, kMaxDisplayNameLength, "peer name");
        requireLength(room.peer->bio, kMaxBioLength, "peer bio");
    }
    for (const RoomMember& member : room.members.list()) {
        requireLength(member.displayName, kMaxDisplayNameLength, "member name");
    }
    for (const PinnedMessage& pin : room.pins) {
        requireLength(pin.messageId, kMaxShortTextLength, "pin");
        requireLength(pin.threadRootId, kMaxShortTextLength, "pin");
    }
    if (room.lastMessage) {
        requireLength(room.lastMessage->text, kMaxMessageTextLength, "last message");
    }
    return room;
}

}  // namespace orbelin::chats
