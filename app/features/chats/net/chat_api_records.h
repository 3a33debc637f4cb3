#pragma once

#include "core/base/json.h"
#include "core/base/timestamp.h"
#include "features/chats/data/records/chat_room.h"
#include "features/chats/data/records/message_parts.h"

#include <QtCore/QString>

#include <optional>
#include <vector>

namespace orbelin::chats {

// One item of the deletion feed.
struct DeletedMessageRef {
    QString id;
    QString deletedAt;  // kept as text: the next page's cursor
    static DeletedMessageRef fromJson(const core::Json& object);
};

// One item of the hide feed; "hidden" is true unless it is exactly false.
struct HiddenChange {
    QString id;
    bool hidden = true;
    QString hiddenAt;
    static HiddenChange fromJson(const core::Json& object);
};

// One item of the reaction feed: new reaction totals and, for polls, results.
struct ReactionChange {
    QString id;
    std::vector<ReactionCount> reactions;
    std::optional<PollResults> results;
    QString reactedAt;
    static ReactionChange fromJson(const core::Json& object);
};

// One item of the edit feed.
struct EditChange {
    QString id;
    QString text;
    std::vector<qint64> mentions;
    std::optional<LinkPreview> preview;
    QString editedAt;
    static EditChange fromJson(const core::Json& object);
};

struct ReadReceipt {
    qint64 userId = 0;
    std::optional<core::Timestamp> readAt;
    friend bool operator==(const ReadReceipt&, const ReadReceipt&) = default;
};

struct ReactionEntry {
    qint64 userId = 0;
    QString emoji;
    friend bool operator==(const ReactionEntry&, const ReactionEntry&) = default;
};

struct PollVote {
    qint64 userId = 0;
    int option = 0;
    friend bool operator==(const PollVote&, const PollVote&) = default;
};

// The longest texts a room from the server may hold, in UTF-16 units: ten times what the
// server lets anyone write (names 100 code points, display names 50, bios 150, descriptions
// 500, messages 4,000), so a real text always fits and a hostile one stops at the door
// instead of reaching the store and the screens.
inline constexpr qsizetype kMaxRoomNameLength = 1'000;
inline constexpr qsizetype kMaxDisplayNameLength = 500;
inline constexpr qsizetype kMaxBioLength = 1'500;
inline constexpr qsizetype kMaxDescriptionLength = 5'000;
inline constexpr qsizetype kMaxMessageTextLength = 40'000;
// Ids, times and cursors.
inline constexpr qsizetype kMaxShortTextLength = 256;

// ChatRoom::fromJson of a room the server sent, refused (JsonTypeError) when one of its texts
// is longer than its limit above.
ChatRoom serverRoomFromJson(const core::Json& object, core::Timestamp now);

// The "since" value of the first request of a delta feed: the stored marker in UTC minus
// 5 s; "1970-01-01T00:00:00Z" without a readable marker.
QString deltaCursor(const std::optional<QString>& marker);

// The two voter list forms of the poll votes answer.
std::vector<PollVote> decodePollVotes(const core::Json& reply);
// "results" when it is an object, else the reply itself when it has a "counts" list, else none.
std::optional<PollResults> decodePollResults(const core::Json& reply);

}  // namespace orbelin::chats
