// Server JSON of messages and rooms: the fixtures carry every key; the tables change one key
// of a minimal object at a time and look at the outcome in the record's row form.
#include "core/base/json.h"
#include "core/base/json_list.h"
#include "features/chats/data/codec/message_page_json.h"
#include "features/chats/data/codec/row.h"
#include "features/chats/data/records/chat_message.h"
#include "features/chats/data/records/chat_room.h"
#include "support/test_paths.h"

#include <QtCore/QFile>
#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::chats;
using core::Json;

namespace {

// Stands in the expected column for a read that throws core::JsonTypeError; the test bodies put
// the same bytes in the actual value when they catch it.
const QByteArray kError("ERROR");
// Tells patched to remove the key. It is not well-formed JSON, so it cannot be mistaken for a
// value that a row wants to set.
const QByteArray kAbsent("<absent>");

// Stops the whole run when the file cannot be opened; returning empty bytes would instead show up
// later as a puzzling JSON syntax failure.
QByteArray readFixture(const char* name) {
    QFile file(orbelin::test::fixtureFile(QStringLiteral("chats/") + QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("fixture %s missing", name);
    }
    return file.readAll();
}

// Flattens a row value to bytes so that one expected column serves integers, texts and nulls. A
// stored null gives NULL in capitals, which keeps it apart from a column holding the JSON text
// null.
QByteArray text(const RowValue& value) {
    if (isNull(value)) {
        return "NULL";
    }
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
        // The cast picks one overload of number: std::int64_t is long on some platforms and long
        // long on others.
        return QByteArray::number(static_cast<qlonglong>(*i));
    }
    if (const auto* s = std::get_if<QString>(&value)) {
        return s->toUtf8();
    }
    // Marks a value that is neither null, integer nor text, so a row meeting one fails visibly in
    // the comparison.
    return "?";
}

// A column that the row lacks gives a text of its own, so a misspelt or dropped column cannot pass
// for a null one.
QByteArray column(const RowFields& row, const char* name) {
    const RowValue* v = findField(row, name);
    return v ? text(*v) : QByteArray("<no column>");
}

// Parses the base afresh on each call, so a change made for one row cannot leak into the next. The
// value is JSON source: a text needs its own quotes, as in "POLL", while a bare 5 is a number.
Json patched(const char* base, const QByteArray& key, const QByteArray& value) {
    Json json = core::json::parse(QByteArray(base));
    if (value == kAbsent) {
        // Erasing a key that the base does not have changes nothing; the "role absent" row relies
        // on this, since the base room has no myRole.
        json.erase(key.toStdString());
    } else {
        json[key.toStdString()] = core::json::parse(value);
    }
    return json;
}

// Small enough that a changed key is the one cause of a row's outcome. Adding a member here would
// alter what the rows for absent and defaulted keys show.
const char* const kBaseMessage =
    R"({"id":"m1","seq":5,"senderId":7,"clientId":"c1","createdAt":"2025-03-07T09:05:00Z"})";
// These numbers give a read mark of 10 - 3 = 7, which the "unread" row of roomKeys_data expects.
const char* const kBaseRoom = R"({"id":1,"lastSeq":10,"unread":3,"peerLastReadSeq":2})";
// The same instant as the createdAt of the base message, 2025-03-07T09:05:00Z, in milliseconds.
const core::Timestamp kNow = core::Timestamp::fromMillis(1'741'338'300'000);

}  // namespace

// A slot with a _data partner runs once per row of that partner's table; the others run once. The
// two page slots also use the helpers defined further down, in the second unnamed namespace.
class TstChatMessageJson : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fullMessage();
    void messageKeys_data();
    void messageKeys();
    void messageExpiry();
    void stickerOfDeletedMessage();
    void groupRoom();
    void roomKeys_data();
    void roomKeys();
    void roomActivityTime();
    void messagePage_data();
    void messagePage();
};

// Checks one message twice: first the fields of the record, then the texts of its row. The row
// checks compare exact bytes, so a change of key order, spacing or number format in the stored
// JSON fails here even when the meaning is the same.
void TstChatMessageJson::fullMessage() {
    const ChatMessage m =
        ChatMessage::fromJson(core::json::parse(readFixture("message_full.json")), 3);
    // The room id is the second argument of fromJson, not a value looked up in the message.
    QCOMPARE(m.roomId, 3);
    QCOMPARE(m.id, QStringLiteral("m41"));
    QCOMPARE(m.seq, 41);
    QCOMPARE(m.status, MessageStatus::sent);
    // 9007199254740993 is 2^53 + 1, which a double cannot hold; a detour through floating point
    // would give ...992.
    QCOMPARE(m.mentions, (std::vector<qint64>{12, 9007199254740993LL}));
    QVERIFY(m.mentionAll);
    // Reading server JSON leaves these three unset, even from the full fixture.
    QVERIFY(m.uploads.empty() && !m.forwardOf && !m.pendingEdit);
    QCOMPARE(m.location->lat, 47.91846);
    QCOMPARE(m.location->label, QStringLiteral("Home"));
    QCOMPARE(m.contact->name, QStringLiteral("Bat"));
    QCOMPARE(m.preview->imageId, QStringLiteral("pimg"));
    QCOMPARE(m.preview->image->kind, ChatMediaKind::image);
    // This is 2025-03-08T09:05:00.250Z, so the fraction of the second has to survive the read.
    QCOMPARE(m.expiresAt->millis(), 1'741'424'700'250);
    QVERIFY(!m.threadRootId);
    // Looks at the digits below the millisecond: the time ends in .000123, so cutting it to
    // milliseconds would leave 0 here.
    QCOMPARE(m.createdAt.micros() % 1000, 123);

    // The stored forms, byte for byte: queries match their starts.
    const RowFields row = m.toServerRow();
    // A time is written with three fraction digits when they suffice and with six when it has
    // microseconds; compare edited_at just below.
    QCOMPARE(column(row, "created_at"), QByteArray("2025-03-07T09:05:00.000123Z"));
    QCOMPARE(column(row, "edited_at"), QByteArray("2025-03-07T09:05:30.123Z"));
    QCOMPARE(column(row, "status"), QByteArray("sent"));
    QCOMPARE(column(row, "kind"), QByteArray("TEXT"));
    QCOMPARE(column(row, "system"), QByteArray("NULL"));
    QCOMPARE(column(row, "mentions"), QByteArray("[12,9007199254740993]"));
    QCOMPARE(column(row, "mention_all"), QByteArray("1"));
    // The quoted message's media is reduced to its kind; no url or id is stored with it.
    QCOMPARE(
        column(row, "reply_to"),
        QByteArray(
            R"({"id":"m0","senderId":12,"text":"earlier","media":[{"kind":"IMAGE"}],"deleted":false})"));
    const QByteArray expectedMedia = QByteArray(
        R"([{"id":"md1","kind":"AUDIO","url":"https://cdn/md1","durationMs":3500,"size":2048,"mime":"audio/mp4","expiresAt":"2025-03-07T10:00:00.000Z","waveform":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+Pw=="}])");
    QCOMPARE(column(row, "media"), expectedMedia);
    QCOMPARE(
        column(row, "reactions"),
        QByteArray(R"([{"emoji":"👍","count":2,"me":true},{"emoji":"😂","count":1,"me":false}])"));
    // Preview, poll, contact and location share this one column, in this order, and each has its
    // own key.
    const QByteArray expectedExtra = QByteArray(
        R"({"preview":{"url":"https://example.org/a","title":"A","description":"","siteName":"Example","imageId":"pimg","token":"ptok","image":{"id":"pimg","kind":"IMAGE","url":"https://cdn/pimg","size":100,"mime":"image/png","expiresAt":"2025-03-07T10:00:00.000Z"},"imageUrl":"https://example.org/a.png"},"poll":{"question":"Lunch?","options":["Pizza","Soup"],"multiple":false,"anonymous":true},"contact":{"userId":12,"name":"Bat","avatar":{"id":"av12","url":"https://cdn/av12.jpg","expiresAt":"2025-03-07T10:00:00.000Z"}},"location":{"lat":47.91846,"lng":106.9,"label":"Home"}})");
    QCOMPARE(column(row, "extra"), expectedExtra);
    QCOMPARE(column(row, "poll_results"),
             QByteArray(R"({"counts":[2,0],"total":2,"mine":[0],"closed":false})"));
    QCOMPARE(column(row, "sticker"), QByteArray(R"({"pack":"cats","id":"wave"})"));
    // The two times are kept differently: lastReplyAt is written in the three-digit form, while
    // changedAt keeps its single fraction digit, .5Z. Rewriting changedAt in the common form would
    // break this comparison.
    QCOMPARE(
        column(row, "thread"),
        QByteArray(
            R"({"replies":2,"lastReplyAt":"2025-03-07T09:06:00.000Z","participants":[12],"changedAt":"2025-03-07T09:06:00.5Z","unread":1,"following":true})"));
    QCOMPARE(column(row, "forward_of"), QByteArray("NULL"));
}

// Each row sets one key of the base message and names the row column to look at. Where the
// expected value is kError the read itself has to throw, so the column named does not affect the
// result.
void TstChatMessageJson::messageKeys_data() {
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("columnName");
    QTest::addColumn<QByteArray>("expected");

    const auto row = [](const char* name, const char* key, const char* value, const char* col,
                        const QByteArray& expected) {
        QTest::newRow(name) << QByteArray(key) << QByteArray(value) << QByteArray(col) << expected;
    };
    row("id number", "id", "1", "id", kError);
    row("id missing", "id", "<absent>", "id", kError);
    row("seq text", "seq", R"("5")", "seq", kError);
    // A real number is cut to its integer part, not rounded: 5.7 gives 5. A number written as
    // text, as in the row "seq text", throws instead.
    row("seq real keeps integer part", "seq", "5.7", "seq", "5");
    row("seq 64-bit", "seq", "9007199254740993", "seq", "9007199254740993");
    row("sender null", "senderId", "null", "sender_id", kError);
    row("client id number", "clientId", "5", "client_id", kError);
    // createdAt has no fallback: a malformed or missing one fails the message, whereas a malformed
    // expiresAt simply reads as none, as messageExpiry shows.
    row("created malformed", "createdAt", R"("yesterday")", "created_at", kError);
    row("created missing", "createdAt", "<absent>", "created_at", kError);
    row("kind poll", "kind", R"("POLL")", "kind", "POLL");
    // Kinds match by exact case, so "poll" is an unknown text and falls back to TEXT. The number
    // in the next row is a wrong type and throws.
    row("kind lower case", "kind", R"("poll")", "kind", "TEXT");
    row("kind number", "kind", "5", "kind", kError);
    row("system text", "system", R"("x")", "system", kError);
    row("system null", "system", "null", "system", "NULL");
    row("text number", "text", "5", "text", kError);
    row("text null", "text", "null", "text", "NULL");
    row("media null", "media", "null", "media", "NULL");
    row("media object", "media", "{}", "media", kError);
    row("media element number", "media", "[1]", "media", kError);
    row("reply text", "replyTo", R"("r")", "reply_to", kError);
    row("mention text element", "mentions", R"([1,"2"])", "mentions", kError);
    row("mentions text", "mentions", R"("1")", "mentions", kError);
    // mentionAll is lenient: "true" and 1 both count as false without an error. The deleted and
    // forwarded flags are strict, and a wrong type there throws.
    row("mention all text", "mentionAll", R"("true")", "mention_all", "0");
    row("mention all number", "mentionAll", "1", "mention_all", "0");
    row("mention all true", "mentionAll", "true", "mention_all", "1");
    row("deleted text", "deleted", R"("true")", "deleted", kError);
    row("deleted null", "deleted", "null", "deleted", "0");
    row("forwarded number", "forwarded", "1", "forwarded", kError);
    row("forwarded true", "forwarded", "true", "forwarded", "1");
    // The reverse of pinnedAt in a room: here a value that is not text reads as absent, while a
    // text that is not a time throws.
    row("edited not text", "editedAt", "5", "edited_at", "NULL");
    row("edited malformed", "editedAt", R"("soon")", "edited_at", kError);
    // The offset is turned into UTC before storing, so 09:06 at +08:00 becomes 01:06Z.
    row("edited", "editedAt", R"("2025-03-07T09:06:00+08:00")", "edited_at",
        "2025-03-07T01:06:00.000Z");
    row("reactions element number", "reactions", "[1]", "reactions", kError);
    // An empty list is stored as NULL rather than as [], the same as having no reactions.
    row("reactions empty", "reactions", "[]", "reactions", "NULL");
    // A preview of the wrong type is dropped and the message still reads, but an object that lacks
    // its url throws. Both cases must stay apart.
    row("preview not object", "preview", R"("x")", "extra", "NULL");
    row("preview without url", "preview", "{}", "extra", kError);
    row("poll list", "poll", "[]", "extra", "NULL");
    row("results text", "results", R"("x")", "poll_results", "NULL");
    // A contact without a numeric userId is dropped as a whole instead of failing the message; the
    // next row shows the same for a missing one.
    row("contact user text", "contact", R"({"userId":"5"})", "extra", "NULL");
    row("contact without user", "contact", R"({"name":"x"})", "extra", "NULL");
    // Parts that are not there leave no key behind: extra holds the contact alone, without nulls
    // for poll, preview or location.
    row("contact", "contact", R"({"userId":5})", "extra", R"({"contact":{"userId":5}})");
    row("location lat text", "location", R"({"lat":"1","lng":2})", "extra", "NULL");
    // Coordinates are held as floating point, so the integers 1 and 2 come back as 1.0 and 2.0.
    row("location", "location", R"({"lat":1,"lng":2})", "extra",
        R"({"location":{"lat":1.0,"lng":2.0}})");
    row("sticker pack number", "sticker", R"({"pack":1,"id":"a"})", "sticker", "NULL");
    row("thread root number", "threadRootId", "5", "thread_root_id", kError);
    row("thread root", "threadRootId", R"("r1")", "thread_root_id", "r1");
    row("thread text", "thread", R"("x")", "thread", "NULL");
    // The key <whole> is a signal to messageKeys to use the value as the entire message instead of
    // patching it into the base.
    row("not an object", "<whole>", "[]", "id", kError);
}

void TstChatMessageJson::messageKeys() {
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, columnName);
    QFETCH(QByteArray, expected);

    const Json json =
        key == "<whole>" ? core::json::parse(value) : patched(kBaseMessage, key, value);
    QByteArray actual;
    // Both the read and the making of the row are inside the try. Only a type error becomes
    // kError; an exception of another kind, such as a syntax error from a mistyped row, is not
    // turned into an expected result.
    try {
        actual = column(ChatMessage::fromJson(json, 1).toServerRow(), columnName.constData());
    } catch (const core::JsonTypeError&) {
        actual = kError;
    }
    QCOMPARE(actual, expected);
}

// An unusable expiry means that the message has none; it never fails the read.
void TstChatMessageJson::messageExpiry() {
    const auto read = [](const char* value) {
        return ChatMessage::fromJson(patched(kBaseMessage, "expiresAt", value), 1).expiresAt;
    };
    QCOMPARE(read(R"("2025-03-07T09:05:00.999Z")")->millis(), 1'741'338'300'999);
    QVERIFY(!read(R"("never")"));
    QVERIFY(!read(R"("")"));
    // The number is the very instant that the first case gives as text, yet it must not be taken
    // for a time: only the text form counts.
    QVERIFY(!read("1741338300999"));
}

// The same JSON is read before and after deleted is set, so the missing sticker is shown to come
// from the flag and not from a sticker that could not be read.
void TstChatMessageJson::stickerOfDeletedMessage() {
    Json json = core::json::parse(QByteArray(kBaseMessage));
    json["kind"] = "STICKER";
    json["sticker"] = Json::parse(R"({"pack":"cats","id":"wave"})");
    QVERIFY(ChatMessage::fromJson(json, 1).sticker);
    json["deleted"] = true;
    const ChatMessage deleted = ChatMessage::fromJson(json, 1);
    QVERIFY(deleted.deleted);
    QVERIFY(!deleted.sticker);
    // A deleted message's row keeps no content at all.
    json["text"] = "gone";
    // Set although the message is deleted, to show that the row clears the flag as well as the
    // text.
    json["mentionAll"] = true;
    const RowFields row = ChatMessage::fromJson(json, 1).toServerRow();
    QCOMPARE(column(row, "text"), QByteArray("NULL"));
    QCOMPARE(column(row, "mention_all"), QByteArray("0"));
    QCOMPARE(column(row, "deleted"), QByteArray("1"));
}

// Reads a full group and checks the record first, then the stored columns, where several lenient
// reads have to show their fallback.
void TstChatMessageJson::groupRoom() {
    const ChatRoom r = ChatRoom::fromJson(core::json::parse(readFixture("room_group.json")), kNow);
    QCOMPARE(r.id, 9007199254740993LL);
    QCOMPARE(r.kind, ChatKind::group);
    QCOMPARE(r.myRole, MemberRole::owner);
    QCOMPARE(r.lastSeq, 40);
    // Derived, not sent: lastSeq 40 less 3 unread gives 37, and unreadCount then gives the 3 back.
    QCOMPARE(r.myLastReadSeq, 37);
    QCOMPARE(r.unreadCount(), 3);
    // With a last message present its createdAt sets the activity time; the kNow passed in is not
    // used for it.
    QCOMPARE(r.updatedAt, r.lastMessage->createdAt);
    QCOMPARE(r.whoCanPost, GroupPermission::admins);
    QCOMPARE(r.whoCanAdd, GroupPermission::all);  // "all" is not an exact wire text
    // Kept as the text it came in. Its nine fraction digits are finer than the microseconds a
    // parsed time is checked for above, so parsing and writing it again could change the cursor.
    QCOMPARE(r.lastDeletedAt, QStringLiteral("2025-03-07T08:00:00.123456789Z"));  // raw cursor
    QVERIFY(!r.lastReactionAt);
    QVERIFY(r.pinnedAt);
    QVERIFY(!r.archivedAt);  // tolerant time
    QVERIFY(r.markedUnread);
    QCOMPARE(r.disappearAfter, 86400);
    QVERIFY(!r.isNonMember());
    QVERIFY(!r.draft);

    const RowFields row = r.toRow(false);
    // The JSON text null, in small letters, and not a null column, which the helper would show as
    // NULL.
    QCOMPARE(column(row, "peer"), QByteArray("null"));
    // Members keep a fixed set of keys: one without a name or avatar gets explicit nulls, and one
    // who left stays in the list with left set to true.
    QCOMPARE(
        column(row, "members"),
        QByteArray(
            R"([{"id":7,"displayName":"Me","avatar":null,"role":"OWNER","left":false,"deleted":false},{"id":12,"displayName":"Bat","avatar":null,"role":"ADMIN","left":false,"deleted":false},{"id":13,"displayName":null,"avatar":null,"role":"MEMBER","left":true,"deleted":false}])"));
    QCOMPARE(
        column(row, "pins"),
        QByteArray(
            R"([{"messageId":"m3","seq":3,"pinnedBy":7,"pinnedAt":"2025-03-06T09:05:00.000Z"}])"));
    const QByteArray expectedAvatar = QByteArray(
        R"({"id":"g1","url":"https://cdn/g1.jpg","expiresAt":"2025-03-07T10:00:00.000Z"})");
    QCOMPARE(column(row, "avatar"), expectedAvatar);
    QCOMPARE(column(row, "who_can_post"), QByteArray("ADMINS"));
    QCOMPARE(column(row, "who_can_add"), QByteArray("ALL"));
    QCOMPARE(column(row, "my_role"), QByteArray("OWNER"));
    QCOMPARE(column(row, "muted_until"), QByteArray("forever"));
    QCOMPARE(column(row, "pinned_at"), QByteArray("2025-03-05T09:05:00.000Z"));
    QCOMPARE(column(row, "archived_at"), QByteArray("NULL"));
    QCOMPARE(column(row, "marked_unread"), QByteArray("1"));
}

// The field column is a row column name, apart from myLastReadSeq and blocked, which roomKeys
// reads from the record itself. For kError rows the throw comes first, so any field will do.
void TstChatMessageJson::roomKeys_data() {
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("expected");

    const auto row = [](const char* name, const char* key, const char* value, const char* field,
                        const QByteArray& expected) {
        QTest::newRow(name) << QByteArray(key) << QByteArray(value) << QByteArray(field)
                            << expected;
    };
    row("unread missing", "unread", "<absent>", "myLastReadSeq", kError);
    row("unread", "unread", "3", "myLastReadSeq", "7");
    row("last seq missing", "lastSeq", "<absent>", "myLastReadSeq", kError);
    row("peer read missing", "peerLastReadSeq", "<absent>", "myLastReadSeq", kError);
    row("id text", "id", R"("1")", "myLastReadSeq", kError);
    // Absent and null differ: no myRole at all means MEMBER, while an explicit null is stored as
    // NULL. Treating them alike would lose the non-members that roomActivityTime checks.
    row("role absent", "myRole", "<absent>", "my_role", "MEMBER");
    row("role null", "myRole", "null", "my_role", "NULL");
    row("role owner", "myRole", R"("OWNER")", "my_role", "OWNER");
    row("role admin", "myRole", R"("ADMIN")", "my_role", "ADMIN");
    // A role that cannot be recognised, whether by its case or by its type, falls back to MEMBER
    // and never to a higher role.
    row("role lower case", "myRole", R"("owner")", "my_role", "MEMBER");
    row("role number", "myRole", "5", "my_role", "MEMBER");
    row("kind channel", "kind", R"("CHANNEL")", "kind", "CHANNEL");
    row("kind lower case", "kind", R"("group")", "kind", "DIRECT");
    row("last message text", "lastMessage", R"("x")", "kind", kError);
    row("last message list", "lastMessage", "[]", "kind", kError);
    row("peer text", "peer", R"("x")", "peer", kError);
    // The stored peer spells out every missing value as null or false, and the bot flag, false
    // here, is not written.
    row("peer", "peer", R"({"id":4,"bot":false})", "peer",
        R"({"id":4,"displayName":null,"bio":null,"avatar":null,"deleted":false,"online":false,"lastSeenAt":null})");
    row("name number", "name", "4", "name", kError);
    row("members object", "members", "{}", "members", kError);
    row("blocked me", "blocked", R"("me")", "blocked", "me");
    // The match is by exact case; an unrecognised text and a number both leave the room without a
    // blocked state instead of failing it.
    row("blocked upper case", "blocked", R"("ME")", "blocked", "NULL");
    row("blocked number", "blocked", "1", "blocked", "NULL");
    row("description null", "description", "null", "description", "NULL");
    row("description number", "description", "1", "description", kError);
    row("post admins", "whoCanPost", R"("ADMINS")", "who_can_post", "ADMINS");
    // An unrecognised permission falls back to ALL, and so does one of the wrong type, as in the
    // next row.
    row("post lower case", "whoCanPost", R"("admins")", "who_can_post", "ALL");
    row("add number", "whoCanAdd", "1", "who_can_add", "ALL");
    row("pins element text", "pins", R"(["p"])", "pins", kError);
    row("cursor number", "lastEditedAt", "1", "kind", kError);
    row("muted number", "mutedUntil", "1", "muted_until", kError);
    // Cut to the integer part, as with a message's seq: 2.5 gives 2.
    row("member count real", "memberCount", "2.5", "member_count", "2");
    row("member count text", "memberCount", R"("2")", "member_count", kError);
    // Null and 0 mean the same here and share one stored form, whereas a text throws.
    row("disappear null", "disappearAfter", "null", "disappear_after", "0");
    row("disappear text", "disappearAfter", R"("5")", "disappear_after", kError);
    row("pinned malformed", "pinnedAt", R"("bad")", "pinned_at", "NULL");
    row("pinned number", "pinnedAt", "5", "pinned_at", kError);
    row("pinned", "pinnedAt", R"("2025-03-07T09:05:00Z")", "pinned_at", "2025-03-07T09:05:00.000Z");
    row("marked text", "markedUnread", R"("true")", "marked_unread", kError);
}

void TstChatMessageJson::roomKeys() {
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, expected);

    QByteArray actual;
    try {
        const ChatRoom room = ChatRoom::fromJson(patched(kBaseRoom, key, value), kNow);
        if (field == "myLastReadSeq") {
            // Taken from the record, as the value is worked out from lastSeq and unread while
            // reading.
            actual = QByteArray::number(room.myLastReadSeq);
        } else if (field == "blocked") {
            // The value is optional, so it is tested before it is dereferenced; NULL is written by
            // hand to match what the column helper gives.
            actual = room.blocked ? blockedName(*room.blocked).toUtf8() : QByteArray("NULL");
        } else {
            actual = column(room.toRow(false), field.constData());
        }
    } catch (const core::JsonTypeError&) {
        actual = kError;
    }
    QCOMPARE(actual, expected);
}

// Covers what depends on more than one key: the activity time with no last message, and
// membership, which needs role and kind together.
void TstChatMessageJson::roomActivityTime() {
    const ChatRoom empty = ChatRoom::fromJson(core::json::parse(QByteArray(kBaseRoom)), kNow);
    // Without a last message there is no time to take from the room, so the kNow that was passed
    // in is used.
    QCOMPARE(empty.updatedAt, kNow);
    QVERIFY(!empty.lastMessage);

    Json left = core::json::parse(QByteArray(kBaseRoom));
    left["kind"] = "GROUP";
    left["myRole"] = nullptr;
    // A null role means that the user is outside the group. The same null in a DIRECT room, just
    // below, does not.
    QVERIFY(ChatRoom::fromJson(left, kNow).isNonMember());
    left["kind"] = "DIRECT";
    QVERIFY(!ChatRoom::fromJson(left, kNow).isNonMember());
}

namespace {

// What reading the page element by element gives, each element parsed alone and read with
// fromJson: the outcome ("ok", "syntax" for text that is not an object of well-formed
// members, "type" for a reply without a list), the messages and the number skipped (elements
// the parser refuses among them).
struct PageOutcome {
    QByteArray outcome = "ok";
    std::vector<ChatMessage> messages;
    int skipped = 0;
};

// Serves as the reference for the page reader. The list walker hands over each parsed element
// through the first callback and the text of each refused one through the second, and both kinds
// of failure add to skipped.
PageOutcome pageByElements(const QByteArray& text) {
    PageOutcome out;
    try {
        core::json::forEachListElement(
            std::string_view(text.constData(), static_cast<size_t>(text.size())), "messages",
            [&](const Json& element) {
                // This inner try keeps an element's failure with that element. Without it a
                // JsonTypeError from one message would reach the outer handler and turn the whole
                // page into "type".
                try {
                    out.messages.push_back(ChatMessage::fromJson(element, 3));
                } catch (const std::exception&) {
                    ++out.skipped;
                }
            },
            [&](std::string_view) { ++out.skipped; });
    } catch (const core::JsonSyntaxError&) {
        // Starts from a fresh outcome because elements may already have been collected before the
        // bad text was reached; a page that fails as a whole must report no messages and no skips.
        out = PageOutcome{"syntax", {}, 0};
    } catch (const core::JsonTypeError&) {
        out = PageOutcome{"type", {}, 0};
    }
    return out;
}

// Puts the result of readMessagePage into the same shape as the reference. The room id is 3 in
// both, or the messages would not compare equal.
PageOutcome pageByReader(const QByteArray& text) {
    PageOutcome out;
    try {
        MessagePageRead read = readMessagePage(
            std::string_view(text.constData(), static_cast<size_t>(text.size())), 3);
        out.messages = std::move(read.messages);
        out.skipped = static_cast<int>(read.skips.size());
        for (const MessagePageRead::Skip& skip : read.skips) {
            // A skip must say which error caused it. An empty type name replaces the outcome, so
            // the comparison with the reference fails.
            if (skip.typeName.isEmpty()) {
                out.outcome = "skip without its error";
            }
        }
    } catch (const core::JsonSyntaxError&) {
        out.outcome = "syntax";
    } catch (const core::JsonTypeError&) {
        out.outcome = "type";
    }
    return out;
}

// A message as the server writes it, its members replaced or added by those of `patch`
// (members, each with its comma before it).
QByteArray wireMessage(const QByteArray& patch = {}, const char* id = "m1") {
    // The text is parsed and written again, so each key appears once and the spelling of the patch
    // is normalised. Rows that depend on raw bytes, such as repeated keys, escapes or broken
    // tokens, have to use bareMessage.
    Json out = core::json::parse(QByteArray(
        R"({"id":"m1","seq":5,"senderId":7,"clientId":"c1","kind":"text","text":"hi","media":[],)"
        R"("mentions":[],"mentionAll":false,"deleted":false,"forwarded":false,)"
        R"("createdAt":"2025-03-07T09:05:00Z","editedAt":null,"reactions":[],)"
        R"("threadRootId":null,"thread":null})"));
    // Set before the patch is applied, so a patch may still replace the id; the "id null" row
    // needs this.
    out["id"] = id;
    if (!patch.isEmpty()) {
        // mid(1) drops the leading comma, so the rest can be wrapped in braces and parsed as an
        // object.
        const Json members = core::json::parse("{" + patch.mid(1) + "}");
        for (const auto& [key, value] : members.items()) {
            out[key] = value;
        }
    }
    return core::json::dumpBytes(out);
}

// The required members alone with `tail` written after them as it is.
QByteArray bareMessage(const QByteArray& tail = {}) {
    // Nothing is parsed here, so the tail may be malformed or may repeat a key that is already
    // there. It must bring its own leading comma.
    return R"({"id":"m1","seq":5,"senderId":7,"clientId":"c1","createdAt":"2025-03-07T09:05:00Z")" +
           tail + "}";
}

// Joins nothing itself: the commas between elements, missing or doubled ones included, are up to
// the caller.
QByteArray page(const QByteArray& elements) {
    return R"({"messages":[)" + elements + "]}";
}

// Lists inside one another, the innermost empty: 3 gives [[[]]].
QByteArray nested(int levels) {
    return QByteArray(levels, '[') + QByteArray(levels, ']');
}

}  // namespace

void TstChatMessageJson::messagePage_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("outcome");
    QTest::addColumn<int>("skipped");
    // Elements read straight from the bytes; -1 where the whole text goes the general way.
    QTest::addColumn<int>("inPlace");

    const QByteArray m = wireMessage();
    // The last number guards speed, not meaning: it counts the elements taken without the parser,
    // so a row can read correctly and still fail when a usual shape falls back to the general way.
    const auto row = [](const char* name, const QByteArray& text, const char* outcome, int skipped,
                        int inPlace) {
        QTest::newRow(name) << text << QByteArray(outcome) << skipped << inPlace;
    };
    // Usual pages.
    row("two messages", page(m + "," + wireMessage({}, "m2")), "ok", 0, 2);
    row("empty list", page({}), "ok", 0, 0);
    row("white space", " {\n \"messages\" : [\t" + m + " ,\r\n" + m + " ] } \n", "ok", 0, 2);
    row("minimal message", page(bareMessage()), "ok", 0, 1);
    row("other keys of the reply", R"({"a":{"b":[1,2.5,"x"]},"messages":[)" + m + R"(],"z":true})",
        "ok", 0, 1);
    row("unknown member", page(wireMessage(R"(,"hidden":true,"x":{"y":[1,{"z":null}]})")), "ok", 0,
        1);
    row("escapes in text", page(wireMessage(R"(,"text":"a\"b\\c\/d\n\t")")), "ok", 0, 1);
    row("non-ASCII text", page(wireMessage(",\"text\":\"Сайн уу 👋\"")), "ok", 0, 1);
    row("mentions", page(wireMessage(R"(,"mentions":[1, 2,-3])")), "ok", 0, 1);
    row("kind null", page(wireMessage(R"(,"kind":null)")), "ok", 0, 1);
    row("kind unknown", page(wireMessage(R"(,"kind":"zzz")")), "ok", 0, 1);
    row("flags true", page(wireMessage(R"(,"mentionAll":true,"deleted":true,"forwarded":true)")),
        "ok", 0, 1);
    row("times",
        page(wireMessage(
            R"(,"editedAt":"2025-03-07T10:00:00.5Z","expiresAt":"2026-01-01T00:00:00Z")")),
        "ok", 0, 1);
    // In contrast to the later row with a bad editedAt, the message is kept, just without an
    // expiry, and this leniency does not cost it the fast way.
    row("expiry not a time", page(wireMessage(R"(,"expiresAt":"soon")")), "ok", 0, 1);
    row("text null", page(wireMessage(R"(,"text":null)")), "ok", 0, 1);
    // Null composites are still read in place. The rows further down give them contents, and those
    // elements go the general way.
    row("composites null",
        page(wireMessage(R"(,"system":null,"replyTo":null,"preview":null,"poll":null,)"
                         R"("results":null,"contact":null,"location":null,"sticker":null)")),
        "ok", 0, 1);
    // Elements read the general way, beside usual ones.
    row("unicode escape", page(bareMessage(R"(,"text":"\u00e9")") + "," + m), "ok", 0, 1);
    // An escape matters only where its text is needed: in a member that is not used it can be
    // passed over, so the element stays in place.
    row("unicode escape in an unknown member", page(bareMessage(R"(,"x":"\u00e9")")), "ok", 0, 1);
    // The key spells text with an escape. Comparing raw key bytes would miss it, so the element is
    // left to the general way.
    row("escaped key", page(bareMessage(R"(,"\u0074ext":"k")")), "ok", 0, 0);
    // Of the two elements just the usual one counts as read in place; the repeated seq sends its
    // own element to the general way, not its neighbour.
    row("repeated key", page(bareMessage(R"(,"seq":6)") + "," + m), "ok", 0, 1);
    row("seq with a fraction", page(wireMessage(R"(,"seq":5.7)")), "ok", 0, 0);
    row("mention with a fraction", page(wireMessage(R"(,"mentions":[1.5])")), "ok", 0, 0);
    // The value is forgiven as false, but an unusual type is left to the general way, so the count
    // is 0 with nothing skipped. The next two rows work alike.
    row("mentionAll not a flag", page(wireMessage(R"(,"mentionAll":"yes")")), "ok", 0, 0);
    row("editedAt a number", page(wireMessage(R"(,"editedAt":5)")), "ok", 0, 0);
    row("expiresAt a number", page(wireMessage(R"(,"expiresAt":5)")), "ok", 0, 0);
    row("every member", page(readFixture("message_full.json") + "," + m), "ok", 0, 1);
    row("reactions", page(wireMessage(R"(,"reactions":[{"emoji":"x","count":2,"me":true}])")), "ok",
        0, 0);
    row("thread and reply",
        page(wireMessage(R"(,"thread":{"replies":2},"replyTo":{"id":"m0","senderId":1})")), "ok", 0,
        0);
    row("system and sticker",
        page(wireMessage(R"(,"system":{"type":"x","actor":1},"sticker":{"pack":"p","id":"s"})")),
        "ok", 0, 0);
    // A poll that is an object but incomplete fails its message, while a poll that is no object at
    // all is merely dropped, as "poll list" in messageKeys_data shows.
    row("unreadable poll", page(wireMessage(R"(,"poll":{"question":"q"})")), "ok", 1, 0);
    row("deleted with sticker", page(wireMessage(R"(,"deleted":true,"sticker":{"id":"s"})")), "ok",
        0, 0);
    // Unreadable elements are skipped, the rest kept.
    row("seq a string", page(wireMessage(R"(,"seq":"5")") + "," + m), "ok", 1, 1);
    row("id null", page(wireMessage(R"(,"id":null)")), "ok", 1, 0);
    row("no createdAt", page(R"({"id":"m1","seq":5,"senderId":7,"clientId":"c1"})"), "ok", 1, 0);
    row("createdAt not a time", page(wireMessage(R"(,"createdAt":"noon")")), "ok", 1, 0);
    row("editedAt not a time", page(wireMessage(R"(,"editedAt":"noon")")), "ok", 1, 0);
    row("kind a number", page(wireMessage(R"(,"kind":3)")), "ok", 1, 0);
    row("text a number", page(wireMessage(R"(,"text":3)")), "ok", 1, 0);
    row("deleted a string", page(wireMessage(R"(,"deleted":"x")")), "ok", 1, 0);
    // This is 2^63, one more than the highest signed value; wrapping it would give a negative seq.
    row("seq past 64 bits", page(wireMessage(R"(,"seq":9223372036854775808)")), "ok", 1, 0);
    row("empty element", page("{}," + m), "ok", 1, 1);
    // Something other than an object in the list makes the one-pass reader give up the whole text,
    // hence -1, yet the final result still skips that element alone.
    row("element not an object", page("5," + m), "ok", 1, -1);
    // Elements the parser refuses are skipped alone, the others kept.
    row("comma in element", page(bareMessage(",") + "," + m), "ok", 1, 1);
    // 1e400 is beyond the range of a double, so the element is refused even though the member is
    // unknown and its value unused.
    row("number out of range", page(bareMessage(R"(,"x":1e400)") + "," + m), "ok", 1, 1);
    row("seq of 2^64", page(wireMessage(R"(,"seq":18446744073709551616)") + "," + m), "ok", 1, 1);
    // Unlike 1e400, 2^64 is within the range of a double, so in a member that nobody reads it does
    // no harm.
    row("2^64 in an unknown member", page(bareMessage(R"(,"x":18446744073709551616)")), "ok", 0, 1);
    row("lone surrogate", page(bareMessage(R"(,"text":"\ud800")") + "," + m), "ok", 1, 1);
    row("leading zero", page(bareMessage(R"(,"x":05)")), "ok", 1, 0);
    row("leading zero in seq", R"({"messages":[{"seq":05}]})", "ok", 1, 0);
    row("bad word in a member", page(bareMessage(R"(,"x":tru)")), "ok", 1, 0);
    // The NUL bytes are appended as single characters because a QByteArray made from a C string
    // ends at the first NUL.
    row("NUL after a member's value", page(bareMessage(QByteArray(R"(,"x":true)") + '\0' + '\0')),
        "ok", 1, 0);
    row("NUL after an element's member",
        page(bareMessage(QByteArray(R"(,"text":"\u00e9","x":1)") + '\0')), "ok", 1, 0);
    // The literal is split after \x01 because a hex escape takes in every hex digit that follows,
    // and b is one.
    row("control character",
        page(bareMessage(",\"text\":\"a\x01"
                         "b\"")),
        "ok", 1, 0);
    // The byte C3 opens a two-byte sequence, but the bracket after it is no continuation byte.
    row("invalid UTF-8", page(bareMessage(",\"text\":\"a\xC3(\"") + "," + m), "ok", 1, 1);
    // The reply is level 1, the list 2, the element 3 and the member's value 4, so nested(254)
    // reaches level 257. The rows with nested(253) end at 256 and are read, which puts the limit
    // at 256.
    row("member too deep", page(bareMessage(",\"x\":" + nested(254))), "ok", 1, 0);
    row("too deep in a general element",
        page(bareMessage(R"(,"text":"\u00e9","x":)" + nested(254))), "ok", 1, 0);
    // The bad number stands outside the list, and the page still reads as an empty one; only the
    // one-pass reader gives up.
    row("bad number in the reply", R"({"n":1.2.3,"messages":[]})", "ok", 0, -1);
    // Replies that are not JSON, or hold no list.
    row("no text", "", "syntax", 0, -1);
    // From here the damage lies between the elements or around the list, so it cannot be pinned on
    // one element and the whole page fails.
    row("trailing comma", page(m + ","), "syntax", 0, -1);
    row("empty element between commas", page(m + ",," + m), "syntax", 0, -1);
    row("missing comma", page(m + m), "syntax", 0, -1);
    // The open string swallows the closing brackets of element, list and reply, so no end of the
    // element can be found.
    row("unclosed string", page(bareMessage(R"(,"text":"abc)")), "syntax", 0, -1);
    row("unclosed list", R"({"messages":[)" + m, "syntax", 0, -1);
    row("text after the reply", page(m) + "x", "syntax", 0, -1);
    // The element is closed by the bracket of the list. This counts as a broken reply, not as one
    // bad element to skip.
    row("unclosed element", R"({"messages":[{"id":"m1"]})", "syntax", 0, -1);
    // A leading byte order mark is accepted, but only by the general way.
    row("byte order mark", "\xEF\xBB\xBF" + page(m), "ok", 0, -1);
    row("reply a list", "[" + m + "]", "type", 0, -1);
    row("list null", R"({"messages":null})", "type", 0, -1);
    row("list an object", R"({"messages":{}})", "type", 0, -1);
    row("no list", R"({"rooms":[]})", "type", 0, -1);
    // The last list wins: the {} in the first would count as a skipped element, and none is
    // counted.
    row("two lists", R"({"messages":[{}],"messages":[)" + m + "]}", "ok", 0, -1);
    // Nesting counts from the reply: a member of an element is four levels deep.
    row("deepest member", page(bareMessage(",\"x\":" + nested(253))), "ok", 0, 1);
    row("deepest in a general element", page(bareMessage(R"(,"text":"\u00e9","x":)" + nested(253))),
        "ok", 0, 0);
}

// The one-pass reading gives what reading element by element gives, and takes the usual
// elements without the parser.
void TstChatMessageJson::messagePage() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, outcome);
    QFETCH(int, skipped);
    QFETCH(int, inPlace);

    // Each text is read by both ways. The table is checked against the reference first, so a wrong
    // row is told apart from a wrong page reader.
    const PageOutcome expected = pageByElements(text);
    QCOMPARE(expected.outcome, outcome);  // the row says what the general reading gives
    QCOMPARE(expected.skipped, skipped);
    const PageOutcome read = pageByReader(text);
    QCOMPARE(read.outcome, expected.outcome);
    QCOMPARE(read.skipped, expected.skipped);
    QCOMPARE(read.messages.size(), expected.messages.size());
    // Compares whole records in order and names the index of the first that differs; the sizes
    // were compared before, so the index is valid in both lists.
    for (size_t i = 0; i < read.messages.size(); ++i) {
        QVERIFY2(read.messages[i] == expected.messages[i], QByteArray::number(qulonglong(i)));
    }
    // Called directly because readMessagePage hides which way was taken. An empty result means
    // that the one-pass reader gave up the whole text, and is compared as -1.
    const auto onePass = detail::readMessagePageInOnePass(
        std::string_view(text.constData(), static_cast<size_t>(text.size())), 3);
    QCOMPARE(onePass ? onePass->readInPlace : -1, inPlace);
}

QTEST_GUILESS_MAIN(TstChatMessageJson)
#include "tst_chat_message_json.moc"
