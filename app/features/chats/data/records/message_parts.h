#pragma once

#include "core/base/json.h"
#include "core/base/timestamp.h"
#include "features/chats/data/records/enums.h"
#include "features/chats/data/records/media.h"
#include "media/image_ref.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <vector>

namespace orbelin::chats {

// The quoted message of a reply.
struct ReplyPreview {
    QString id;
    std::optional<qint64> senderId;
    std::optional<QString> text;
    std::vector<MediaSummary> media;
    bool deleted = false;

    static ReplyPreview fromJson(const core::Json& object);
    // {"id","senderId" if set,"text" if set,"media" if not empty,"deleted"}: stored quotes
    // are matched by their {"id":"<id>", prefix.
    core::Json toJson() const;

    friend bool operator==(const ReplyPreview&, const ReplyPreview&) = default;
};

// Source message of a forward.
struct MessageRef {
    qint64 roomId = 0;
    QString messageId;

    friend bool operator==(const MessageRef&, const MessageRef&) = default;
};

// Total of one emoji and whether I am among the reactors.
struct ReactionCount {
    QString emoji;
    qint64 count = 0;
    bool me = false;

    static ReactionCount fromJson(const core::Json& object);
    core::Json toJson() const;

    friend bool operator==(const ReactionCount&, const ReactionCount&) = default;
};

// The reactions list reader: absent or null gives an empty list; each element must be an
// object (else core::JsonTypeError).
std::vector<ReactionCount> parseReactions(const core::Json& value);

// Preview of the first link of a message.
struct LinkPreview {
    QString url;
    QString title;
    QString description;
    QString siteName;
    std::optional<QString> imageId;
    std::optional<MediaItem> image;
    std::optional<QString> imageUrl;
    std::optional<QString> token;  // the server's preview token, sent back with the message

    // "image" that cannot be read as a media item gives no image, never a failure.
    static LinkPreview fromJson(const core::Json& object);
    // Map or none: an object is read, anything else gives none.
    static std::optional<LinkPreview> fromJsonOrNull(const core::Json& value);
    // Short form, also what a new message carries to the server.
    core::Json toJson() const;
    // Short form followed by "image" and "imageUrl" when set (the store's form).
    core::Json toFullJson() const;

    friend bool operator==(const LinkPreview&, const LinkPreview&) = default;
};

struct Poll {
    QString question;
    QStringList options;
    bool multiple = false;
    bool anonymous = false;

    static Poll fromJson(const core::Json& object);
    core::Json toJson() const;

    // "📊 <question>" then "<n>. <option>" per option, joined by line breaks.
    QString fallbackText() const;

    friend bool operator==(const Poll&, const Poll&) = default;
};

struct PollResults {
    std::vector<qint64> counts;  // one per option
    qint64 total = 0;            // number of voters
    std::vector<qint64> mine;    // indexes of my choices
    bool closed = false;

    static PollResults fromJson(const core::Json& object);
    static std::optional<PollResults> fromJsonOrNull(const core::Json& value);  // map or none
    core::Json toJson() const;

    static PollResults empty(qsizetype optionCount);

    friend bool operator==(const PollResults&, const PollResults&) = default;
};

// Contact card of a user.
struct SharedContact {
    qint64 userId = 0;
    std::optional<QString> name;
    std::optional<media::ImageRef> avatar;

    static SharedContact fromJson(const core::Json& object);
    core::Json toJson() const;

    // "👤 <name>" with trailing white space removed.
    QString previewText() const;

    friend bool operator==(const SharedContact&, const SharedContact&) = default;
};

// A shared place. The constructor rounds lat and lng to 5 decimals (half away from zero)
// and trims the label; an empty label becomes none.
struct SharedLocation {
    double lat = 0;
    double lng = 0;
    std::optional<QString> label;

    SharedLocation() = default;
    SharedLocation(double latitude, double longitude, std::optional<QString> placeLabel = {});

    static SharedLocation fromJson(const core::Json& object);
    core::Json toJson() const;

    // Both coordinates in range (bounds included, NaN fails), label at most 100 code points.
    bool isValid() const;
    QString coordinatesText() const;  // "<lat>, <lng>"
    // https://<host>/?q=<lat>,<lng>; the host is a setting, by default defaultMapsHost().
    QString mapsUrl(const QString& mapsHost = defaultMapsHost()) const;
    // "📍 <label or Байршил>\n<mapsUrl>", the same in every UI language.
    QString fallbackText(const QString& mapsHost = defaultMapsHost()) const;

    static QString defaultMapsHost() { return QStringLiteral("maps.google.com"); }

    friend bool operator==(const SharedLocation&, const SharedLocation&) = default;
};

// Sticker by pack and name.
struct StickerRef {
    QString pack;
    QString id;

    // An object with text "pack" and "id" gives a sticker; anything else gives none.
    static std::optional<StickerRef> fromJson(const core::Json& value);
    core::Json toJson() const;

    // Both parts match ^[a-z0-9_-]{1,32}$.
    bool isValid() const;

    friend bool operator==(const StickerRef&, const StickerRef&) = default;
};

// Call summary inside a system event.
struct CallEvent {
    QString id;
    QString kind = QStringLiteral("VOICE");  // "VOICE" or "VIDEO"
    QString endReason;
    qint64 durationS = 0;
    bool group = false;
    qint64 people = 0;

    static CallEvent fromJson(const core::Json& object);
    // {"id","kind","endReason","durationS"}, then "group":true and "people" for group calls.
    core::Json toJson() const;

    friend bool operator==(const CallEvent&, const CallEvent&) = default;
};

// Body of a system message ("created", "added", "pinned", "call", "disappear", ...).
struct SystemEvent {
    QString type;
    qint64 actor = 0;
    std::vector<qint64> targets;
    std::optional<CallEvent> call;
    std::optional<QString> messageId;      // of "pinned" and "unpinned"
    std::optional<qint64> disappearAfter;  // new timer in seconds of "disappear"

    static SystemEvent fromJson(const core::Json& object);
    core::Json toJson() const;

    friend bool operator==(const SystemEvent&, const SystemEvent&) = default;
};

// My unacknowledged edit; `clientId` is the edit's own UUID, not the message's.
struct PendingEdit {
    QString clientId;
    QString text;
    std::vector<qint64> mentions;
    core::Timestamp createdAt;

    static PendingEdit fromJson(const core::Json& object);
    // {"clientId","text","mentions" if not empty,"createdAt"}: matched by {"clientId":"<id>".
    core::Json toJson() const;

    friend bool operator==(const PendingEdit&, const PendingEdit&) = default;
};

// Summary kept on a thread root.
struct ThreadInfo {
    qint64 replies = 0;
    std::optional<core::Timestamp> lastReplyAt;
    std::vector<qint64> participants;  // user ids of repliers
    std::optional<QString> changedAt;  // server cursor, never parsed
    qint64 unread = 0;
    bool following = false;

    static ThreadInfo fromJson(const core::Json& object);
    static std::optional<ThreadInfo> fromJsonOrNull(const core::Json& value);  // map or none
    core::Json toJson() const;

    friend bool operator==(const ThreadInfo&, const ThreadInfo&) = default;
};

}  // namespace orbelin::chats
