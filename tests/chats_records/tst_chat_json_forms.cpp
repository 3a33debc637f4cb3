// Readers and writers of the chat sub-records: each case reads a JSON text and writes the
// record back, so one table shows the reading rules, the defaults and the written key order.
#include "core/base/json.h"
#include "features/chats/data/records/sub_records.h"

#include <QtTest/QtTest>

#include <functional>
#include <map>

using namespace orbelin;
using namespace orbelin::chats;
using core::Json;
using media::ImageRef;

namespace {

// Neither marker is valid JSON as it stands, so it cannot be mistaken for a dumped record; a JSON
// string would carry quotes.
const char* const kError = "ERROR";
// Stands for a reader that returned nothing, as opposed to one that threw. The table keeps the two
// outcomes apart.
const char* const kNone = "none";

// Gives readers with an optional result the same string form as the others, so one comparison
// serves both.
template <typename T>
std::string written(const std::optional<T>& value) {
    return value ? core::json::dump(value->toJson()) : std::string(kNone);
}

using Reader = std::function<std::string(const Json&)>;

// Maps the record column of the table to a function that reads and writes that type. A key ending
// in "?" uses the reader that may return nothing. The map is built on first use and lives until
// the program ends, so references and iterators into it stay valid.
const std::map<QString, Reader>& readers() {
    static const std::map<QString, Reader> table{
        {QStringLiteral("ImageRef"),
         [](const Json& j) {
             return core::json::dump(ImageRef::fromJson(j).toJson());
         }},
        {QStringLiteral("ImageRef?"),
         [](const Json& j) {
             return written(ImageRef::fromJsonOrNull(j));
         }},
        {QStringLiteral("MediaItem"),
         [](const Json& j) {
             return core::json::dump(MediaItem::fromJson(j).toJson());
         }},
        {QStringLiteral("MediaSummary"),
         [](const Json& j) {
             return core::json::dump(MediaSummary::fromJson(j).toJson());
         }},
        {QStringLiteral("ReplyPreview"),
         [](const Json& j) {
             return core::json::dump(ReplyPreview::fromJson(j).toJson());
         }},
        {QStringLiteral("ReactionCount"),
         [](const Json& j) {
             return core::json::dump(ReactionCount::fromJson(j).toJson());
         }},
        {QStringLiteral("Reactions"),
         [](const Json& j) {
             // Starts as an array so that an empty list is dumped as [], which the row with null
             // input expects.
             Json list = Json::array();
             for (const auto& r : parseReactions(j)) {
                 list.push_back(r.toJson());
             }
             return core::json::dump(list);
         }},
        {QStringLiteral("LinkPreview"),
         [](const Json& j) {
             return core::json::dump(LinkPreview::fromJson(j).toJson());
         }},
        {QStringLiteral("LinkPreviewFull"),
         [](const Json& j) {
             // Same reader as the entry above but the long written form, which also holds the
             // image and its URL.
             return core::json::dump(LinkPreview::fromJson(j).toFullJson());
         }},
        {QStringLiteral("LinkPreview?"),
         [](const Json& j) {
             return written(LinkPreview::fromJsonOrNull(j));
         }},
        {QStringLiteral("Poll"),
         [](const Json& j) {
             return core::json::dump(Poll::fromJson(j).toJson());
         }},
        {QStringLiteral("PollResults"),
         [](const Json& j) {
             return core::json::dump(PollResults::fromJson(j).toJson());
         }},
        {QStringLiteral("PollResults?"),
         [](const Json& j) {
             return written(PollResults::fromJsonOrNull(j));
         }},
        {QStringLiteral("SharedContact"),
         [](const Json& j) {
             return core::json::dump(SharedContact::fromJson(j).toJson());
         }},
        {QStringLiteral("SharedLocation"),
         [](const Json& j) {
             return core::json::dump(SharedLocation::fromJson(j).toJson());
         }},
        {QStringLiteral("StickerRef"),
         [](const Json& j) {
             // Uses written() although its key has no "?", because this fromJson itself returns an
             // optional.
             return written(StickerRef::fromJson(j));
         }},
        {QStringLiteral("SystemEvent"),
         [](const Json& j) {
             return core::json::dump(SystemEvent::fromJson(j).toJson());
         }},
        {QStringLiteral("CallEvent"),
         [](const Json& j) {
             return core::json::dump(CallEvent::fromJson(j).toJson());
         }},
        {QStringLiteral("PendingEdit"),
         [](const Json& j) {
             return core::json::dump(PendingEdit::fromJson(j).toJson());
         }},
        {QStringLiteral("ThreadInfo"),
         [](const Json& j) {
             return core::json::dump(ThreadInfo::fromJson(j).toJson());
         }},
        {QStringLiteral("ThreadInfo?"),
         [](const Json& j) {
             return written(ThreadInfo::fromJsonOrNull(j));
         }},
        {QStringLiteral("PeerUser"),
         [](const Json& j) {
             return core::json::dump(PeerUser::fromJson(j).toJson());
         }},
        {QStringLiteral("RoomMember"),
         [](const Json& j) {
             return core::json::dump(RoomMember::fromJson(j).toJson());
         }},
        {QStringLiteral("PinnedMessage"),
         [](const Json& j) {
             return core::json::dump(PinnedMessage::fromJson(j).toJson());
         }},
        {QStringLiteral("LastMessagePreview"),
         [](const Json& j) {
             return core::json::dump(LastMessagePreview::fromJson(j).toJson());
         }},
    };
    return table;
}

// 64 bytes 0..63, Base64.
const char* const kWave64 =
    "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+Pw==";
// 63 bytes.
const char* const kWave63 =
    "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+";

}  // namespace

// Checks how the chat sub-records are read from JSON and written back. The main table names a
// record type, an input text and the exact text expected; readAndWrite finds the reader for that
// name, runs it, and turns a type error into a marker that is compared like any other output. The
// other slots cover what text cannot show well: waveform bytes, coordinate rounding, and equality
// of whole records after a round trip. The slots share only constant data, so they do not depend
// on their order.
class TstChatJsonForms : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readAndWrite_data();
    void readAndWrite();
    void waveformValues();
    void locationRounding_data();
    void locationRounding();
    void writeThenReadIsEqual();
};

// Inputs often list their keys in another order than the expected text, which shows that the
// written order belongs to the record and does not follow the input.
void TstChatJsonForms::readAndWrite_data() {
    QTest::addColumn<QString>("record");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");

    // Input and expected text are copied as raw bytes, so the emoji stay UTF-8. The copy also lets
    // rows pass constData() of a temporary, which lives until the call returns.
    const auto row = [](const char* name, const char* record, const char* input,
                        const char* expected) {
        QTest::newRow(name) << QString::fromLatin1(record) << QByteArray(input)
                            << QByteArray(expected);
    };
    // Held as QByteArray so that the rows below can join them to JSON pieces with +.
    const QByteArray w64(kWave64);
    const QByteArray w63(kWave63);

    // ImageRef: strict.
    row("image ok, order and time", "ImageRef",
        R"({"expiresAt":"2025-03-07T09:05:00Z","url":"https://cdn/a.jpg","id":"i1"})",
        R"({"id":"i1","url":"https://cdn/a.jpg","expiresAt":"2025-03-07T09:05:00.000Z"})");
    // The offset is turned into UTC, 10:05 at +01:00 becoming 09:05Z, and the six decimals are
    // kept where whole seconds are written with three.
    row("image micro time", "ImageRef",
        R"({"id":"i","url":"u","expiresAt":"2025-03-07T10:05:00.123456+01:00"})",
        R"({"id":"i","url":"u","expiresAt":"2025-03-07T09:05:00.123456Z"})");
    row("image url missing", "ImageRef", R"({"id":"i","expiresAt":"2025-03-07T09:05:00Z"})",
        kError);
    // A number is not converted to text; the wrong type is an error.
    row("image id number", "ImageRef", R"({"id":1,"url":"u","expiresAt":"2025-03-07T09:05:00Z"})",
        kError);
    row("image bad time", "ImageRef", R"({"id":"i","url":"u","expiresAt":"yesterday"})", kError);
    row("image not object", "ImageRef", R"([])", kError);
    // Only null counts as no image here. The next row shows that a value of another type is still
    // an error.
    row("image or null: null", "ImageRef?", "null", kNone);
    row("image or null: text", "ImageRef?", R"("x")", kError);

    // MediaItem.
    row("media minimal", "MediaItem",
        R"({"id":"m","url":"u","size":5.7,"mime":"image/jpeg","expiresAt":"2025-03-07T09:05:00.5Z"})",
        R"({"id":"m","kind":"FILE","url":"u","size":5,"mime":"image/jpeg","expiresAt":"2025-03-07T09:05:00.500Z"})");
    // The size is 2^53 + 1, which a double cannot hold, so reading it through floating point would
    // change the last digit.
    row("media full reordered", "MediaItem",
        (QByteArray(R"({"variant":"round","waveform":")") + w64 +
         R"(","expiresAt":"2025-03-07T09:05:00Z","mime":"video/mp4","size":9007199254740993,"name":"a.mp4","durationMs":1200,"height":240,"width":320,"thumbUrl":"t","url":"u","kind":"VIDEO","id":"m"})")
            .constData(),
        (QByteArray(
             R"({"id":"m","kind":"VIDEO","url":"u","thumbUrl":"t","width":320,"height":240,"durationMs":1200,"name":"a.mp4","size":9007199254740993,"mime":"video/mp4","expiresAt":"2025-03-07T09:05:00.000Z","waveform":")") +
         w64 + R"(","variant":"round"})")
            .constData());
    // Valid Base64 but one byte short of 64. The waveform is left out and the rest of the item
    // survives.
    row("media 63-byte waveform dropped", "MediaItem",
        (QByteArray(
             R"({"id":"m","kind":"AUDIO","url":"u","size":1,"mime":"a","expiresAt":"2025-03-07T09:05:00Z","waveform":")") +
         w63 + "\"}")
            .constData(),
        R"({"id":"m","kind":"AUDIO","url":"u","size":1,"mime":"a","expiresAt":"2025-03-07T09:05:00.000Z"})");
    // Three values that are not understood, and no error: lower-case "image" falls back to FILE,
    // while the undecodable waveform and the upper-case variant are left out.
    row("media broken waveform and odd variant", "MediaItem",
        R"({"id":"m","kind":"image","url":"u","size":1,"mime":"a","expiresAt":"2025-03-07T09:05:00Z","waveform":"@@@","variant":"ROUND"})",
        R"({"id":"m","kind":"FILE","url":"u","size":1,"mime":"a","expiresAt":"2025-03-07T09:05:00.000Z"})");
    // Even a waveform of the wrong JSON type is dropped, unlike width and thumbUrl below, where a
    // wrong type fails the item.
    row("media numeric waveform dropped", "MediaItem",
        R"({"id":"m","url":"u","size":1,"mime":"a","expiresAt":"2025-03-07T09:05:00Z","waveform":[1,2],"variant":"gif"})",
        R"({"id":"m","kind":"FILE","url":"u","size":1,"mime":"a","expiresAt":"2025-03-07T09:05:00.000Z","variant":"gif"})");
    // Size has no default, so an item without it cannot be read.
    row("media size missing", "MediaItem",
        R"({"id":"m","url":"u","mime":"a","expiresAt":"2025-03-07T09:05:00Z"})", kError);
    row("media width text", "MediaItem",
        R"({"id":"m","url":"u","size":1,"mime":"a","expiresAt":"2025-03-07T09:05:00Z","width":"5"})",
        kError);
    row("media thumbUrl number", "MediaItem",
        R"({"id":"m","url":"u","size":1,"mime":"a","expiresAt":"2025-03-07T09:05:00Z","thumbUrl":3})",
        kError);
    // For optional fields null means the same as missing, and the keys are not written back.
    row("media null optionals", "MediaItem",
        R"({"id":"m","url":"u","size":1,"mime":"a","expiresAt":"2025-03-07T09:05:00Z","thumbUrl":null,"width":null,"name":null})",
        R"({"id":"m","kind":"FILE","url":"u","size":1,"mime":"a","expiresAt":"2025-03-07T09:05:00.000Z"})");
    // The unknown key x is ignored on reading and so is gone from the output.
    row("summary", "MediaSummary", R"({"name":"a.pdf","kind":"FILE","x":1})",
        R"({"kind":"FILE","name":"a.pdf"})");
    row("summary name number", "MediaSummary", R"({"kind":"FILE","name":2})", kError);

    // ReplyPreview.
    row("reply minimal", "ReplyPreview", R"({"id":"r"})", R"({"id":"r","deleted":false})");
    row("reply full", "ReplyPreview",
        R"({"deleted":true,"media":[{"kind":"VIDEO"},{"kind":"FILE","name":"a"}],"text":"hi","senderId":7,"id":"r"})",
        R"({"id":"r","senderId":7,"text":"hi","media":[{"kind":"VIDEO"},{"kind":"FILE","name":"a"}],"deleted":true})");
    // An empty list is not written in a quote. LastMessagePreview differs and writes "media":[].
    row("reply empty media left out", "ReplyPreview", R"({"id":"r","media":[]})",
        R"({"id":"r","deleted":false})");
    // One bad element fails the whole quote; it is not skipped.
    row("reply media element not object", "ReplyPreview", R"({"id":"r","media":[1]})", kError);
    // This flag must be a real boolean when present. Compare "me" in a reaction, where the text
    // "true" simply reads as false.
    row("reply deleted text", "ReplyPreview", R"({"id":"r","deleted":"true"})", kError);
    row("reply sender text", "ReplyPreview", R"({"id":"r","senderId":"5"})", kError);

    // Reactions.
    row("reaction", "ReactionCount", R"({"me":"true","count":2.9,"emoji":"👍"})",
        R"({"emoji":"👍","count":2,"me":false})");
    row("reaction me", "ReactionCount", R"({"emoji":"x","count":1,"me":true})",
        R"({"emoji":"x","count":1,"me":true})");
    row("reaction emoji missing", "ReactionCount", R"({"count":1})", kError);
    // A null list reads as no reactions, while an element that is not an object, two rows on, is
    // an error.
    row("reactions null", "Reactions", "null", "[]");
    row("reactions list", "Reactions", R"([{"emoji":"a","count":1}])",
        R"([{"emoji":"a","count":1,"me":false}])");
    row("reactions element text", "Reactions", R"(["a"])", kError);

    // LinkPreview.
    row("preview defaults", "LinkPreview", R"({"url":"https://a","title":null})",
        R"({"url":"https://a","title":"","description":"","siteName":""})");
    // Two values are filled in: imageId is taken from the image's id, and an image without a kind
    // becomes IMAGE, not the FILE that a media item read alone would get.
    row("preview image id from image", "LinkPreviewFull",
        R"({"url":"https://a","image":{"id":"M","url":"u","size":1,"mime":"image/png","expiresAt":"2025-03-07T09:05:00Z"}})",
        R"({"url":"https://a","title":"","description":"","siteName":"","imageId":"M","image":{"id":"M","kind":"IMAGE","url":"u","size":1,"mime":"image/png","expiresAt":"2025-03-07T09:05:00.000Z"}})");
    // Filling in happens only for what is missing: imageId X stays although the image's id is M,
    // and the image stays VIDEO.
    row("preview image own kind wins", "LinkPreviewFull",
        R"({"url":"a","imageId":"X","imageUrl":"iu","token":"t","image":{"id":"M","kind":"VIDEO","url":"u","size":1,"mime":"m","expiresAt":"2025-03-07T09:05:00Z"}})",
        R"({"url":"a","title":"","description":"","siteName":"","imageId":"X","token":"t","image":{"id":"M","kind":"VIDEO","url":"u","size":1,"mime":"m","expiresAt":"2025-03-07T09:05:00.000Z"},"imageUrl":"iu"})");
    // The image has no url, mime or expiry time, so it cannot be read as a media item. It is
    // dropped without an error, yet its id is still used as imageId.
    row("preview broken image ignored", "LinkPreviewFull",
        R"({"url":"a","image":{"id":"M","size":1}})",
        R"({"url":"a","title":"","description":"","siteName":"","imageId":"M"})");
    // The short form leaves out the image and imageUrl but keeps imageId M, so the link to the
    // image is not lost.
    row("preview short form drops image", "LinkPreview",
        R"({"url":"a","imageUrl":"iu","image":{"id":"M","url":"u","size":1,"mime":"m","expiresAt":"2025-03-07T09:05:00Z"}})",
        R"({"url":"a","title":"","description":"","siteName":"","imageId":"M"})");
    row("preview url missing", "LinkPreview", R"({"title":"t"})", kError);
    row("preview title number", "LinkPreview", R"({"url":"a","title":1})", kError);
    // This reader answers none for a value that is not an object, where the one for ImageRef
    // throws.
    row("preview or none: list", "LinkPreview?", "[]", kNone);
    row("preview or none: text", "LinkPreview?", R"("a")", kNone);

    // Poll and results.
    row("poll", "Poll",
        R"({"anonymous":true,"multiple":"true","options":["a","b"],"question":"q"})",
        R"({"question":"q","options":["a","b"],"multiple":false,"anonymous":true})");
    // A poll has no default for its options, and the next row shows that a single option of
    // another type is an error too.
    row("poll options missing", "Poll", R"({"question":"q"})", kError);
    row("poll option number", "Poll", R"({"question":"q","options":["a",1]})", kError);
    // Results may lack each of their fields and still be read. A field that is there with the
    // wrong type, as in the counts row below, is an error.
    row("results defaults", "PollResults", "{}",
        R"({"counts":[],"total":0,"mine":[],"closed":false})");
    // Fractions are cut off, not rounded up: 1.5 becomes 1.
    row("results numbers", "PollResults",
        R"({"counts":[1.5,2],"total":3,"mine":[0],"closed":true})",
        R"({"counts":[1,2],"total":3,"mine":[0],"closed":true})");
    row("results counts text", "PollResults", R"({"counts":"1"})", kError);
    row("results or none: list", "PollResults?", "[1]", kNone);

    // Contact and location.
    row("contact display name", "SharedContact", R"({"userId":4,"displayName":"Bat"})",
        R"({"userId":4,"name":"Bat"})");
    // displayName is used only when name is missing. Either way the value is written back as name,
    // so reading the output again gives the same contact.
    row("contact name wins", "SharedContact",
        R"({"avatar":{"id":"a","url":"u","expiresAt":"2025-03-07T09:05:00Z"},"displayName":"B","name":"A","userId":4})",
        R"({"userId":4,"name":"A","avatar":{"id":"a","url":"u","expiresAt":"2025-03-07T09:05:00.000Z"}})");
    // A contact may have no avatar, but one that is present must be an object.
    row("contact avatar text", "SharedContact", R"({"userId":4,"avatar":"a"})", kError);
    row("contact user missing", "SharedContact", R"({"name":"A"})", kError);
    row("location rounded, blank label", "SharedLocation",
        R"({"lat":47.918456,"lng":106,"label":"  "})", R"({"lat":47.91846,"lng":106.0})");
    // The label is trimmed when read. Whole coordinates are written as 1.0 and 2.0 because they
    // are stored as doubles.
    row("location label trimmed", "SharedLocation", R"({"lat":1,"lng":2,"label":" Home "})",
        R"({"lat":1.0,"lng":2.0,"label":"Home"})");
    row("location lat text", "SharedLocation", R"({"lat":"1","lng":2})", kError);
    row("location lng missing", "SharedLocation", R"({"lat":1})", kError);

    // Sticker: never an error.
    row("sticker", "StickerRef", R"({"id":"wave","pack":"cats"})",
        R"({"pack":"cats","id":"wave"})");
    // A wrong type, a missing id and a value that is not an object all give none, so a caller must
    // handle an absent sticker but no exception.
    row("sticker pack number", "StickerRef", R"({"pack":1,"id":"wave"})", kNone);
    row("sticker id missing", "StickerRef", R"({"pack":"cats"})", kNone);
    row("sticker not object", "StickerRef", R"("cats/wave")", kNone);

    // System and call events.
    row("system minimal", "SystemEvent", R"({"type":"created","actor":3})",
        R"({"type":"created","actor":3,"targets":[]})");
    // The nested call has just an id; its other fields are filled with the same defaults as a call
    // read alone.
    row("system full", "SystemEvent",
        R"({"disappearAfter":60,"messageId":"m","call":{"id":"c"},"targets":[1,2],"actor":3,"type":"pinned"})",
        R"({"type":"pinned","actor":3,"targets":[1,2],"call":{"id":"c","kind":"VOICE","endReason":"","durationS":0},"messageId":"m","disappearAfter":60})");
    // A call that is not an object is dropped and the event is kept. A target of the wrong type,
    // in the next row, fails the whole event.
    row("system call not object", "SystemEvent", R"({"type":"call","actor":3,"call":"c"})",
        R"({"type":"call","actor":3,"targets":[]})");
    row("system target text", "SystemEvent", R"({"type":"added","actor":3,"targets":[1,"2"]})",
        kError);
    row("system type missing", "SystemEvent", R"({"actor":3})", kError);
    row("call empty", "CallEvent", "{}",
        R"({"id":"","kind":"VOICE","endReason":"","durationS":0})");
    // The duration is cut from 61.9 to 61. The keys group and people are written here because the
    // call is a group call.
    row("call group", "CallEvent",
        R"({"people":3,"group":true,"durationS":61.9,"endReason":"hangup","kind":"VIDEO","id":"c"})",
        R"({"id":"c","kind":"VIDEO","endReason":"hangup","durationS":61,"group":true,"people":3})");
    // The text "true" does not make it a group call, and without the group flag the number of
    // people is not written either.
    row("call group text flag", "CallEvent", R"({"group":"true","people":3})",
        R"({"id":"","kind":"VOICE","endReason":"","durationS":0})");
    // Kind may be missing, which gives VOICE, but a number in its place is an error.
    row("call kind number", "CallEvent", R"({"kind":2})", kError);

    // Pending edit and thread summary.
    row("edit no mentions", "PendingEdit",
        R"({"createdAt":"2025-03-07T09:05:00.000001Z","mentions":[],"text":"t","clientId":"e"})",
        R"({"clientId":"e","text":"t","createdAt":"2025-03-07T09:05:00.000001Z"})");
    // Mentions are written only when there are some; the empty list in the row above disappears.
    row("edit mentions", "PendingEdit",
        R"({"clientId":"e","text":"t","mentions":[5],"createdAt":"2025-03-07T09:05:00Z"})",
        R"({"clientId":"e","text":"t","mentions":[5],"createdAt":"2025-03-07T09:05:00.000Z"})");
    row("edit text missing", "PendingEdit",
        R"({"clientId":"e","createdAt":"2025-03-07T09:05:00Z"})", kError);
    row("thread defaults", "ThreadInfo", "{}",
        R"({"replies":0,"participants":[],"unread":0,"following":false})");
    // The two times are treated differently: lastReplyAt is rewritten with three decimals, while
    // changedAt comes back with its seven digits unchanged, so it must not be passed through a
    // timestamp of lower precision.
    row("thread full", "ThreadInfo",
        R"({"following":true,"unread":2,"changedAt":"2025-03-07T09:05:00.1234567Z","participants":[1],"lastReplyAt":"2025-03-07T09:05:00Z","replies":4})",
        R"({"replies":4,"lastReplyAt":"2025-03-07T09:05:00.000Z","participants":[1],"changedAt":"2025-03-07T09:05:00.1234567Z","unread":2,"following":true})");
    // An unreadable time is left out, and a following value of 1 reads as false. Replies is
    // stricter: text there is an error.
    row("thread bad time tolerated", "ThreadInfo", R"({"lastReplyAt":"soon","following":1})",
        R"({"replies":0,"participants":[],"unread":0,"following":false})");
    row("thread replies text", "ThreadInfo", R"({"replies":"4"})", kError);
    row("thread or none: text", "ThreadInfo?", R"("t")", kNone);

    // Room parts.
    row("peer minimal", "PeerUser", R"({"id":5})",
        R"({"id":5,"displayName":null,"bio":null,"avatar":null,"deleted":false,"online":false,"lastSeenAt":null})");
    // The bot key is written only when true, as the minimal peer shows. Missing name, bio, avatar
    // and time are written as null instead of being left out.
    row("peer bot", "PeerUser",
        R"({"bot":true,"lastSeenAt":"2025-03-07T09:05:00Z","online":true,"deleted":false,"bio":"b","displayName":"D","id":5})",
        R"({"id":5,"displayName":"D","bio":"b","avatar":null,"deleted":false,"online":true,"lastSeenAt":"2025-03-07T09:05:00.000Z","bot":true})");
    // A value that is not text counts as no time, but text that does not parse is an error, as the
    // next row shows.
    row("peer last seen not text", "PeerUser", R"({"id":5,"lastSeenAt":5})",
        R"({"id":5,"displayName":null,"bio":null,"avatar":null,"deleted":false,"online":false,"lastSeenAt":null})");
    row("peer last seen malformed", "PeerUser", R"({"id":5,"lastSeenAt":"x"})", kError);
    row("peer online text", "PeerUser", R"({"id":5,"online":"yes"})", kError);
    row("peer id missing", "PeerUser", R"({"displayName":"D"})", kError);
    row("member owner", "RoomMember", R"({"role":"OWNER","id":1,"left":true})",
        R"({"id":1,"displayName":null,"avatar":null,"role":"OWNER","left":true,"deleted":false})");
    // Role names match by exact case. An unknown role, like a null one, gives the plain MEMBER and
    // never a higher role.
    row("member role lower case", "RoomMember", R"({"id":1,"role":"owner"})",
        R"({"id":1,"displayName":null,"avatar":null,"role":"MEMBER","left":false,"deleted":false})");
    row("member role null", "RoomMember", R"({"id":1,"role":null})",
        R"({"id":1,"displayName":null,"avatar":null,"role":"MEMBER","left":false,"deleted":false})");
    // Unlike the role, the left flag has no tolerance for a wrong type.
    row("member left text", "RoomMember", R"({"id":1,"left":"no"})", kError);
    row("pin", "PinnedMessage",
        R"({"threadRootId":"t","pinnedAt":"2025-03-07T09:05:00Z","pinnedBy":2,"seq":9,"messageId":"m"})",
        R"({"messageId":"m","seq":9,"pinnedBy":2,"pinnedAt":"2025-03-07T09:05:00.000Z","threadRootId":"t"})");
    row("pin time missing", "PinnedMessage", R"({"messageId":"m","seq":9,"pinnedBy":2})", kError);
    // Missing text and media are written as null and [], so these keys are present in each case,
    // unlike in a quote.
    row("last message minimal", "LastMessagePreview",
        R"({"seq":3,"senderId":2,"createdAt":"2025-03-07T09:05:00Z"})",
        R"({"seq":3,"senderId":2,"kind":"TEXT","text":null,"media":[],"deleted":false,"createdAt":"2025-03-07T09:05:00.000Z"})");
    row("last message system", "LastMessagePreview",
        R"({"createdAt":"2025-03-07T09:05:00Z","deleted":true,"media":[{"kind":"IMAGE"}],"text":"x","system":{"type":"left","actor":2},"kind":"SYSTEM","senderId":2,"seq":3})",
        R"({"seq":3,"senderId":2,"kind":"SYSTEM","system":{"type":"left","actor":2,"targets":[]},"text":"x","media":[{"kind":"IMAGE"}],"deleted":true,"createdAt":"2025-03-07T09:05:00.000Z"})");
    // A kind that is not known reads as TEXT, so the preview still loads.
    row("last message unknown kind", "LastMessagePreview",
        R"({"seq":3,"senderId":2,"kind":"GIF","createdAt":"2025-03-07T09:05:00Z"})",
        R"({"seq":3,"senderId":2,"kind":"TEXT","text":null,"media":[],"deleted":false,"createdAt":"2025-03-07T09:05:00.000Z"})");
    // The system part must be an object when present; it is not dropped the way a bad call inside
    // an event is.
    row("last message system text", "LastMessagePreview",
        R"({"seq":3,"senderId":2,"system":"x","createdAt":"2025-03-07T09:05:00Z"})", kError);
}

// Runs one row: find the reader, parse, read and write, then compare the text.
void TstChatJsonForms::readAndWrite() {
    QFETCH(QString, record);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);

    const auto it = readers().find(record);
    // Stops before the iterator is used if a row names a record with no reader, and prints that
    // name.
    QVERIFY2(it != readers().end(), qPrintable(record));
    // Parsed outside the try block, so an exception caused by a malformed input text is not turned
    // into the ERROR that a row may expect.
    const Json json = core::json::parse(input);
    std::string actual;
    // Only a type error counts as an expected failure. Another exception escapes and fails the
    // test.
    try {
        actual = it->second(json);
    } catch (const core::JsonTypeError&) {
        actual = kError;
    }
    // The comparison is byte for byte, so key order, number format and decimals in times all
    // count.
    QCOMPARE(QByteArray::fromStdString(actual), expected);
}

// The fixture holds byte values equal to their positions, so a shifted, swapped or lost byte shows
// up at its index.
void TstChatJsonForms::waveformValues() {
    const auto wave = decodeWaveform(core::Json(kWave64));
    QVERIFY(wave);
    for (std::size_t i = 0; i < wave->size(); ++i) {
        // Both sides are cast to int because QCOMPARE needs one type, and a failure then prints
        // numbers.
        QCOMPARE(int((*wave)[i]), int(i));
    }
    QCOMPARE(QByteArray::fromStdString(encodeWaveform(*wave)), QByteArray(kWave64));
    // Readable Base64 of the wrong length is refused, never padded, and so is the empty text.
    QVERIFY(!decodeWaveform(core::Json(kWave63)));
    QVERIFY(!decodeWaveform(core::Json("")));
    // The temporary QString lives to the end of the full expression, so the view stays valid
    // during the call. Do not store such a view.
    QVERIFY(decodeWaveform(QStringView(QString::fromLatin1(kWave64))));
}

// The record itself rounds to five decimals on construction; this is separate from the rounding of
// its texts.
void TstChatJsonForms::locationRounding_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("rounded");
    QTest::newRow("up") << 47.918456 << 47.91846;
    QTest::newRow("down") << 106.900004 << 106.9;
    QTest::newRow("negative") << -47.918456 << -47.91846;
    // In units of the fifth decimal this is 2.5, which goes to 3. Rounding half to even would give
    // 2, that is 0.00002.
    QTest::newRow("half away from zero") << 0.000025 << 0.00003;
    QTest::newRow("half away from zero, negative") << -0.000025 << -0.00003;
    // -0.0 and 0.0 compare as equal, so this row fixes the value zero; the sign shows only in the
    // formatted text.
    QTest::newRow("tiny negative") << -0.000001 << -0.0;
}

// Each value is tried as latitude and as longitude, with zero in the other place, because the
// constructor has to round both.
void TstChatJsonForms::locationRounding() {
    QFETCH(double, value);
    QFETCH(double, rounded);
    QCOMPARE(SharedLocation(value, 0).lat, rounded);
    QCOMPARE(SharedLocation(0, value).lng, rounded);
}

// Compares whole records, not texts, so a field forgotten by both the writer and the reader is
// noticed if it is set here. Give new fields a value in these fixtures.
void TstChatJsonForms::writeThenReadIsEqual() {
    // Six decimals are used so that a time cut to milliseconds on the way would make the records
    // differ.
    const auto t = core::Timestamp::parseIso(std::string_view("2025-03-07T09:05:00.123456Z"));
    QVERIFY(t);
    // All zeros except one byte at 255, the largest value, so a detour through signed numbers
    // would be visible.
    Waveform wave{};
    wave[10] = 255;
    // Each optional field has a value and the neighbouring numbers differ, so two that were
    // swapped on one side would not compare equal.
    const MediaItem media{QStringLiteral("m"),
                          ChatMediaKind::audio,
                          QStringLiteral("u"),
                          QStringLiteral("t"),
                          1,
                          2,
                          3,
                          QStringLiteral("n"),
                          4,
                          QStringLiteral("audio/mp4"),
                          *t,
                          wave,
                          MediaVariant::round};
    QCOMPARE(MediaItem::fromJson(media.toJson()), media);

    const ImageRef avatar{QStringLiteral("a"), QStringLiteral("u"), *t};
    // The flags are all true, the opposite of what the reader assumes when the keys are missing;
    // bio stays empty to cover null.
    const PeerUser peer{9, QStringLiteral("D"), std::nullopt, avatar, true, true, *t, true};
    QCOMPARE(PeerUser::fromJson(peer.toJson()), peer);

    // Nests a call in an event in a preview. The call must be a group call for the 3 people to
    // survive writing.
    const LastMessagePreview last{
        4,
        9,
        MessageKind::system,
        SystemEvent{QStringLiteral("call"),
                    9,
                    {1, 2},
                    CallEvent{QStringLiteral("c"), QStringLiteral("VIDEO"),
                              QStringLiteral("missed"), 0, true, 3},
                    std::nullopt,
                    std::nullopt},
        std::nullopt,
        {MediaSummary{ChatMediaKind::image, std::nullopt}},
        false,
        *t};
    QCOMPARE(LastMessagePreview::fromJson(last.toJson()), last);

    // The imageId equals the id of the media item, so it is consistent whether it is read from its
    // own key or taken from the image.
    LinkPreview preview{
        QStringLiteral("https://a"), QStringLiteral("T"),  {}, {}, QStringLiteral("m"), media,
        QStringLiteral("iu"),        QStringLiteral("tok")};
    LinkPreview full = LinkPreview::fromJson(preview.toFullJson());
    full.image->kind = media.kind;  // the stored item keeps its own kind
    QCOMPARE(full, preview);
    // The short form loses the image by design, so equality with the source cannot be expected;
    // only the absence is checked.
    const LinkPreview shortForm = LinkPreview::fromJson(preview.toJson());
    QVERIFY(!shortForm.image && !shortForm.imageUrl);

    // A call that is not a group call reads back with no people.
    const CallEvent oneToOne{QStringLiteral("c"), QStringLiteral("VOICE"), {}, 5, false, 2};
    // It goes in with 2 people and comes back with 0. Just this field is checked, since the whole
    // records are not equal.
    QCOMPARE(CallEvent::fromJson(oneToOne.toJson()).people, 0);
}

// No display is needed here either, as the records use core types only.
QTEST_GUILESS_MAIN(TstChatJsonForms)
#include "tst_chat_json_forms.moc"
