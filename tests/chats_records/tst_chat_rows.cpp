// Row forms of rooms and messages: round trips through the column values the store binds,
// the strict and the soft columns, unsent attachments and their outbox-relative paths.
#include "core/base/json.h"
#include "features/chats/data/codec/attachment_paths.h"
#include "features/chats/data/codec/message_columns.h"
#include "features/chats/data/codec/room_columns.h"
#include "features/chats/data/codec/store_time.h"
#include "features/chats/data/records/chat_message.h"
#include "features/chats/data/records/chat_room.h"
#include "support/test_paths.h"

#include <QtCore/QFile>
#include <QtTest/QtTest>

#include <limits>

using namespace orbelin;
using namespace orbelin::chats;
using orbelin::core::Json;

// Lets a QVariant hold a ChatMessage, which addColumn and QFETCH in the serverRowForms pair need
// to carry whole messages in a data table. The macro must stand at global scope with the type
// fully qualified, so it cannot move into the unnamed namespace below.
Q_DECLARE_METATYPE(orbelin::chats::ChatMessage)

namespace {

// Names are relative to the chats/ fixture folder. A file that cannot be opened ends the whole
// test program through qFatal instead of failing one test, so callers parse the returned bytes
// without checking them.
QByteArray readFixture(const char* name) {
    QFile file(orbelin::test::fixtureFile(QStringLiteral("chats/") + QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("fixture %s missing", name);
    }
    return file.readAll();
}

// The text must be a valid ISO time, since the parse result is dereferenced unchecked. Use it for
// literals in this file, not for cells that are malformed on purpose.
core::Timestamp at(const char* iso) {
    return *core::Timestamp::parseIso(std::string_view(iso));
}

// Replaces the value of the first field with this name, or appends a new field at the end. An
// appended field keeps the view it was given, not a copy of the name, so the characters behind
// `column` must outlive `fields`. String literals meet this; a name built at run time has to be
// kept alive by the caller.
void set(RowFields& fields, std::string_view column, RowValue value) {
    for (RowField& f : fields) {
        if (f.column == column) {
            f.value = std::move(value);
            return;
        }
    }
    fields.push_back({column, std::move(value)});
}

// A missing column, a NULL and a value of another type, Utf8Text included, come back as the same
// empty string. Comparing with a non-empty text therefore also proves that the column is there and
// holds a QString; to tell NULL from a missing column use findField and isNull.
QString textOf(const RowFields& fields, std::string_view column) {
    const RowValue* v = findField(fields, column);
    return v && std::holds_alternative<QString>(*v) ? std::get<QString>(*v) : QString();
}

RowValue textValue(const char* text) {
    return QString::fromUtf8(text);
}

// A RowValue written in a data table: NULL, an integer, or a text.
RowValue parseCell(const QByteArray& cell) {
    // The bare word NULL is taken for the database NULL, so a table cell cannot stand for a text
    // with those four letters.
    if (cell == "NULL") {
        return {};
    }
    bool isInt = false;
    // A cell that reads as a whole number becomes an integer, whatever column it is meant for: "2"
    // gives the integer 2, while "three" and "[1]" stay text. A table cannot put the text "1" into
    // a column this way.
    const qlonglong i = cell.toLongLong(&isInt);
    if (isInt) {
        return static_cast<std::int64_t>(i);
    }
    return QString::fromUtf8(cell);
}

// Parses the fixture anew on every call, so a test may change its copy freely. The expiry is
// cleared because a row has no place for it: left set, it would be lost in a round trip and the
// read-back message would not equal the source.
ChatMessage fixtureMessage() {
    ChatMessage m = ChatMessage::fromJson(core::json::parse(readFixture("message_full.json")), 3);
    m.expiresAt.reset();  // kept in the expiry table, not in the row
    return m;
}

// The time passed in is fixed at 0 ms since the epoch, so the room does not depend on the clock of
// the machine running the test.
ChatRoom fixtureRoom() {
    return ChatRoom::fromJson(core::json::parse(readFixture("room_group.json")),
                              core::Timestamp::fromMillis(0));
}

// The full stored row of a room, as the store's upsert and cursor updates leave it.
RowFields fullRoomRow(const ChatRoom& r) {
    // toRow(false) gives 16 columns, listed in partialRoomRow; the rest are added here so that
    // ChatRoom::fromRow gets a complete row. `hidden` and `draft` are fixed at 0 and NULL and not
    // taken from `r`, so a room that carries a draft would not come back equal.
    RowFields row = r.toRow(false);
    set(row, "id", static_cast<std::int64_t>(r.id));
    set(row, "last_seq", static_cast<std::int64_t>(r.lastSeq));
    set(row, "my_last_read_seq", static_cast<std::int64_t>(r.myLastReadSeq));
    set(row, "peer_last_read_seq", static_cast<std::int64_t>(r.peerLastReadSeq));
    set(row, "last_message", lastMessageColumn(r.lastMessage));
    set(row, "updated_at", timeValue(r.updatedAt));
    set(row, "blocked", blockedColumn(r.blocked));
    set(row, "hidden", std::int64_t{0});
    // The cursors are opaque texts here: stored as they are, without parsing, and as NULL when
    // absent. An empty text that is present stays a text and does not turn into NULL.
    const auto cursor = [](const std::optional<QString>& c) {
        return c ? RowValue(*c) : RowValue{};
    };
    set(row, "last_deleted_at", cursor(r.lastDeletedAt));
    set(row, "last_edited_at", cursor(r.lastEditedAt));
    set(row, "last_reaction_at", cursor(r.lastReactionAt));
    set(row, "last_hidden_at", cursor(r.lastHiddenAt));
    set(row, "last_thread_at", cursor(r.lastThreadAt));
    set(row, "draft", RowValue{});
    return row;
}

// Has no trailing separator, so the tests append "/..." themselves. The attachmentPaths table
// covers a folder given with one.
const QString kOutbox = QStringLiteral("/data/app/chat_outbox");

}  // namespace

// Qt Test finds the private slots through the meta-object and, for a slot with a partner named
// with _data, fills the table first and then runs the slot once per row. The class has no members
// and no init or cleanup slots: the tests build their rows from the fixtures, so one can be run
// alone.
class TstChatRows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sentMessageRoundTrip();
    void unsentMessageRoundTrip();
    void sentMessageIgnoresForwardSource();
    void serverRowForms_data();
    void serverRowForms();
    void messageColumns_data();
    void messageColumns();
    void jsonColumnsAsToJsonDumps_data();
    void jsonColumnsAsToJsonDumps();
    void extraColumnIsSoft();
    void roomRoundTrip();
    void partialRoomRow();
    void roomColumns_data();
    void roomColumns();
    void roomJsonColumnsReadInPlace_data();
    void roomJsonColumnsReadInPlace();
    void drafts_data();
    void drafts();
    void draftColumn();
    void prefsRow();
    void attachmentPaths_data();
    void attachmentPaths();
    void likePrefixes();
};

// Writes a full message as a server row, completes it with the two local columns and reads it
// back, first without and then with a pending edit. The comparison covers the whole message, so a
// field lost on either side shows up here.
void TstChatRows::sentMessageRoundTrip() {
    const ChatMessage m = fixtureMessage();
    RowFields fields = m.toServerRow();
    set(fields, "hidden", std::int64_t{0});
    set(fields, "pending_edit", RowValue{});
    const ChatMessage back =
        ChatMessage::fromRow(Row::fromFields(fields), AttachmentPaths(kOutbox));
    QCOMPARE(back, m);

    // With a pending edit waiting.
    ChatMessage edited = m;
    edited.pendingEdit =
        PendingEdit{QStringLiteral("e1"), QStringLiteral("new"), {12}, at("2025-03-07T09:07:00Z")};
    set(fields, "pending_edit", pendingEditColumn(edited.pendingEdit));
    // The exact text is fixed because the start of this column is matched by pendingEditPrefix,
    // which needs clientId as the first key and no white space. The time also shows the stored
    // form: 09:07:00Z was given and 09:07:00.000Z is written, with three digits even for a whole
    // second.
    QCOMPARE(
        textOf(fields, "pending_edit"),
        QStringLiteral(
            R"({"clientId":"e1","text":"new","mentions":[12],"createdAt":"2025-03-07T09:07:00.000Z"})"));
    // This read has no outbox folder while the one above had one, and both must give the full
    // message: the folder plays no part in a row of a sent message.
    QCOMPARE(ChatMessage::fromRow(Row::fromFields(fields), AttachmentPaths()), edited);
}

// Builds an outgoing message by hand with a forward source and two uploads, one inside the outbox
// folder and one outside, then checks the stored texts and reads the row back. The server's id and
// sequence number are left unset, as the message has not been sent.
void TstChatRows::unsentMessageRoundTrip() {
    const ChatMessage source = fixtureMessage();
    ChatMessage m;
    m.roomId = 3;
    m.senderId = 7;
    m.clientId = QStringLiteral("1b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633b");
    m.kind = MessageKind::text;
    m.text = QStringLiteral("look");
    m.replyTo = source.toReplyPreview();
    m.mentions = {12};
    m.forwarded = true;
    m.forwardOf = MessageRef{5, QStringLiteral("m9")};
    // In an outgoing row the media column is taken by the uploads, so the media of the forwarded
    // message travels inside forward_of, next to the room and message id. Reading back has to put
    // it into `media` again for the final comparison to hold.
    m.media = source.media;
    m.createdAt = at("2025-03-07T09:05:00.123Z");
    m.status = MessageStatus::failed;
    m.threadRootId = QStringLiteral("root");
    m.sticker = StickerRef{QStringLiteral("cats"), QStringLiteral("wave")};
    m.preview = source.preview;
    LocalAttachment inside{ChatMediaKind::image, kOutbox + QStringLiteral("/a/b.jpg"),
                           QStringLiteral("image/jpeg"), 1000};
    // Width is set and height is not, which shows in the expected JSON below as a width key with
    // no height key beside it.
    inside.width = 640;
    inside.thumbPath = kOutbox + QStringLiteral("/a/b_thumb.jpg");
    inside.thumbSize = 50;
    LocalAttachment outside{ChatMediaKind::audio, QStringLiteral("/home/me/voice.m4a"),
                            QStringLiteral("audio/mp4"), 20};
    // A default Waveform is expected to be stored as 64 zero bytes in Base64. It is set here, so
    // it has to be written although it is all zeros, whereas the first upload has none and gets no
    // waveform key.
    outside.waveform = Waveform{};
    outside.variant = MediaVariant::round;
    // The first upload already has a media id and two failures, the second has neither. In the
    // stored JSON the first ends with mediaId and failures, while the second has no such keys:
    // defaults are left out, not written as null or 0.
    m.uploads = {PendingUpload{inside, QStringLiteral("md1"), std::nullopt, 2},
                 PendingUpload{outside}};

    // The same object serves for writing and reading. Both directions need the same folder,
    // because a relative path in the row means nothing without it.
    const AttachmentPaths paths(kOutbox);
    RowFields fields = m.toOutgoingRow(paths);
    // The message itself is marked failed, yet its outgoing row says pending. The status is put
    // back by hand further down before the row is read, or the comparison with `m` would fail on
    // it.
    QCOMPARE(textOf(fields, "status"), QStringLiteral("pending"));
    // The columns must be absent, not merely NULL: findField gives a null pointer only when the
    // row has no such field.
    QVERIFY(!findField(fields, "id") && !findField(fields, "seq"));
    // 64 bytes make 21 full groups of three and one byte over, so the Base64 text has 21 × 4 + 4 =
    // 88 characters and ends in two padding signs.
    const QString zeros = QString::fromLatin1(QByteArray(64, '\0').toBase64());
    // The path inside the folder is stored as a/b.jpg and its thumbnail likewise, while
    // /home/me/voice.m4a keeps its full path. Key order is part of the check, as the text is
    // compared as a whole.
    QCOMPARE(textOf(fields, "media"),
             QStringLiteral(R"([{"kind":"IMAGE","path":"a/b.jpg","mime":"image/jpeg","size":1000,)"
                            R"("width":640,"thumbPath":"a/b_thumb.jpg","thumbSize":50,)"
                            R"("mediaId":"md1","failures":2},)"
                            R"({"kind":"AUDIO","path":"/home/me/voice.m4a","mime":"audio/mp4",)"
                            R"("size":20,"waveform":")") +
                 zeros + QStringLiteral(R"(","variant":"round"}])"));
    QVERIFY(
        textOf(fields, "forward_of")
            .startsWith(QStringLiteral(R"({"roomId":5,"messageId":"m9","media":[{"id":"md1",)")));

    // The store keeps the status; the row read back is the message as written.
    set(fields, "status", QStringLiteral("failed"));
    const ChatMessage back = ChatMessage::fromRow(Row::fromFields(fields), paths);
    // Checked apart from the whole message so that a wrongly joined path is reported by its own
    // text and not just as two unequal messages.
    QCOMPARE(back.uploads[0].attachment.path, kOutbox + QStringLiteral("/a/b.jpg"));
    QCOMPARE(back, m);

    // Without an outbox folder paths stay as they are, both ways.
    const RowFields plain = m.toOutgoingRow(AttachmentPaths());
    QVERIFY(textOf(plain, "media").contains(QStringLiteral("\"path\":\"") + kOutbox));
    const ChatMessage relative = ChatMessage::fromRow(Row::fromFields(fields), AttachmentPaths());
    QCOMPARE(relative.uploads[0].attachment.path, QStringLiteral("a/b.jpg"));
}

// The same forward_of text is put into a sent row and then into an unsent one. Only the status and
// the media column change in between, while the columns written by toServerRow stay, so it is the
// status that decides whether the forward source is read.
void TstChatRows::sentMessageIgnoresForwardSource() {
    const ChatMessage m = fixtureMessage();
    RowFields fields = m.toServerRow();
    set(fields, "forward_of", textValue(R"({"roomId":5,"messageId":"m9","media":[]})"));
    const ChatMessage back = ChatMessage::fromRow(Row::fromFields(fields), AttachmentPaths());
    // In a sent row forward_of is passed over, and the media still comes from the media column
    // although the forward source names an empty list.
    QVERIFY(!back.forwardOf);
    QCOMPARE(back.media, m.media);

    // An unsent row takes its media from the forward source only.
    set(fields, "status", QStringLiteral("pending"));
    set(fields, "media", RowValue{});
    const ChatMessage unsent = ChatMessage::fromRow(Row::fromFields(fields), AttachmentPaths());
    QCOMPARE(unsent.forwardOf, (MessageRef{5, QStringLiteral("m9")}));
    // The media column is NULL and the list inside forward_of is empty, so an unsent row has
    // neither uploads nor forwarded media here. The source itself must still be read.
    QVERIFY(unsent.media.empty() && unsent.uploads.empty());
}

// The UTF-8 row the store writes holds the same bytes as the QString row, reads back as the
// same message, and made in a buffer that held another row leaves nothing of that row.
void TstChatRows::serverRowForms_data() {
    QTest::addColumn<ChatMessage>("message");
    const ChatMessage full = fixtureMessage();
    QTest::newRow("every column") << full;
    ChatMessage text = full;
    // Mixes two-byte and four-byte UTF-8 characters with a quote, a backslash and a tab. The text
    // column holds them plainly, whereas the quoted reply text on the next line goes through JSON
    // escaping inside reply_to.
    text.text = QStringLiteral("üñí \"quoted\" \\ 👍 tab\t");
    text.replyTo->text = QStringLiteral("é \"earlier\"");
    text.reactions = {ReactionCount{QStringLiteral("❤️"), 1, true}};
    QTest::newRow("non-ASCII and escapes") << text;
    ChatMessage lone = full;
    // Half of a surrogate pair has no UTF-8 form, so something must be put in its place. The
    // direct writer has to choose the same bytes as QString::toUtf8, and the message read back can
    // no longer equal the one written.
    lone.text = QStringLiteral("half a pair ") + QChar(0xd83d);
    QTest::newRow("lone surrogate") << lone;
    ChatMessage deleted = full;
    deleted.deleted = true;
    QTest::newRow("deleted") << deleted;
    // Leaves the optional parts at their defaults. It is the sharpest case for the reused buffer,
    // which held the full fixture before: a value that is not reset would survive here.
    ChatMessage plain;
    plain.roomId = 3;
    plain.senderId = 7;
    plain.clientId = QStringLiteral("c1");
    plain.createdAt = at("2025-03-07T09:05:00Z");
    QTest::newRow("nothing optional") << plain;
}

// Takes the QString row as the reference and holds the UTF-8 row against it column by column, then
// reads both back. This is done for a freshly made row and for one written over the fixture's row.
void TstChatRows::serverRowForms() {
    QFETCH(ChatMessage, message);
    const RowFields qt = message.toServerRow();
    RowFields reused = fixtureMessage().toServerRow(TextForm::utf8);
    // Overwrites the row made from the full fixture. A surplus column left behind would break the
    // size check and a stale value the comparison of its column.
    message.toServerRow(reused, TextForm::utf8);
    for (const RowFields& utf8 : {message.toServerRow(TextForm::utf8), reused}) {
        // Has to come before the loop, which indexes both rows by the size of `qt`. QCOMPARE
        // returns from the test on failure, so a shorter row is not read past its end.
        QCOMPARE(utf8.size(), qt.size());
        for (size_t i = 0; i < qt.size(); ++i) {
            QCOMPARE(utf8[i].column, qt[i].column);
            // The column name is a view with a length and need not end in a zero byte. The copy
            // gives constData() a terminated text for the failure message.
            const QByteArray column(qt[i].column.data(), qsizetype(qt[i].column.size()));
            // A text must have become Utf8Text with the same bytes. Other values, NULL and
            // integers among them, must be equal as they stand, so a NULL turned into an empty
            // text is caught as well.
            if (const auto* text = std::get_if<QString>(&qt[i].value)) {
                const auto* bytes = std::get_if<Utf8Text>(&utf8[i].value);
                QVERIFY2(bytes != nullptr, column.constData());
                QCOMPARE(QByteArray::fromStdString(bytes->bytes), text->toUtf8());
            } else {
                QVERIFY2(utf8[i].value == qt[i].value, column.constData());
            }
        }
        RowFields back = utf8;
        set(back, "hidden", std::int64_t{0});
        set(back, "pending_edit", RowValue{});
        RowFields backQt = qt;  // its text as the database gives it back
        for (RowField& field : backQt) {
            if (auto* text = std::get_if<QString>(&field.value)) {
                *text = QString::fromUtf8(text->toUtf8());
            }
        }
        set(backQt, "hidden", std::int64_t{0});
        set(backQt, "pending_edit", RowValue{});
        // Compares two read-back messages and not the read-back with the original, because a lone
        // surrogate does not survive the way through UTF-8. Both sides have lost it in the same
        // manner, so they must still agree.
        QCOMPARE(ChatMessage::fromRow(Row::fromFields(back), AttachmentPaths()),
                 ChatMessage::fromRow(Row::fromFields(backQt), AttachmentPaths()));
    }
}

// A row names a column, the cell to put into it, the member to look at and what it should then
// show. ERROR stands for a RowFormatError, which a strict column raises; a soft column falls back
// to a default or to none. For counts of list entries the expected text is a number.
void TstChatRows::messageColumns_data() {
    QTest::addColumn<QByteArray>("columnName");
    QTest::addColumn<QByteArray>("cell");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");

    const auto row = [](const char* name, const char* col, const char* cell, const char* field,
                        const char* expected) {
        QTest::newRow(name) << QByteArray(col) << QByteArray(cell) << QString::fromLatin1(field)
                            << QString::fromUtf8(expected);
    };
    // The status is strict: an unknown word, another letter case and NULL are all refused and not
    // mapped to some default.
    row("status unknown", "status", "sending", "status", "ERROR");
    row("status upper case", "status", "SENT", "status", "ERROR");
    row("status null", "status", "NULL", "status", "ERROR");
    row("room null", "room_id", "NULL", "roomId", "ERROR");
    row("room text", "room_id", "three", "roomId", "ERROR");
    row("client null", "client_id", "NULL", "clientId", "ERROR");
    row("created malformed", "created_at", "yesterday", "createdAt", "ERROR");
    row("created", "created_at", "2025-03-07T09:05:00.000Z", "createdAt", "ok");
    // A NULL id is legal and reads as none, unlike the room, the client id and the creation time
    // around it.
    row("id null", "id", "NULL", "id", "none");
    row("reply list", "reply_to", "[]", "replyTo", "ERROR");
    row("reply broken", "reply_to", "{\"id\":", "replyTo", "ERROR");
    // The cell becomes the integer 1 in parseCell, so this checks a value of the wrong column
    // type, whereas "[1]" in the next row is a text with JSON of the wrong shape.
    row("system number", "system", "1", "system", "ERROR");
    row("thread list", "thread", "[1]", "thread", "ERROR");
    row("pending edit text", "pending_edit", "\"x\"", "pendingEdit", "ERROR");
    row("poll results list", "poll_results", "[]", "pollResults", "ERROR");
    row("media object", "media", "{}", "media", "ERROR");
    // For the list columns NULL means an empty list, hence the expected size 0. An object in their
    // place is an error.
    row("media null", "media", "NULL", "media", "0");
    row("mentions null", "mentions", "NULL", "mentions", "0");
    row("mentions object", "mentions", "{}", "mentions", "ERROR");
    row("reactions null", "reactions", "NULL", "reactions", "0");
    row("edited malformed", "edited_at", "bad", "editedAt", "ERROR");
    row("edited null", "edited_at", "NULL", "editedAt", "none");
    // The sticker is soft: broken JSON and a pack that is not a text both give no sticker, and the
    // message still loads. The same kind of damage in reply_to is an error.
    row("sticker broken", "sticker", "{pack", "sticker", "none");
    row("sticker wrong type", "sticker", R"({"pack":1,"id":"a"})", "sticker", "none");
    // Message flags are true for 1 and false for 2, not for any non-zero value. The room's
    // marked_unread differs: there 2 counts as true.
    row("deleted 2", "deleted", "2", "deleted", "false");
    row("deleted 1", "deleted", "1", "deleted", "true");
    row("mention all 2", "mention_all", "2", "mentionAll", "false");
    row("forwarded 1", "forwarded", "1", "forwarded", "true");
    row("kind poll", "kind", "POLL", "kind", "POLL");
    // NULL and an unknown kind both read as TEXT, so a message with a kind this code does not know
    // is still loaded.
    row("kind null", "kind", "NULL", "kind", "TEXT");
    row("kind unknown", "kind", "VOICE", "kind", "TEXT");
}

void TstChatRows::messageColumns() {
    QFETCH(QByteArray, columnName);
    QFETCH(QByteArray, cell);
    QFETCH(QString, field);
    QFETCH(QString, expected);

    // Starts from a row that is valid as a whole and changes one cell, so the outcome can be put
    // down to that cell.
    RowFields fields = fixtureMessage().toServerRow();
    set(fields, std::string_view(columnName.constData(), std::size_t(columnName.size())),
        parseCell(cell));
    // The key view above points into `columnName`, which outlives the row.
    QString actual;
    // Only RowFormatError counts as the expected ERROR. Any other exception leaves the test and is
    // not mistaken for a refused cell.
    try {
        const ChatMessage m = ChatMessage::fromRow(Row::fromFields(fields), AttachmentPaths());
        const auto presence = [](bool present) {
            return present ? QStringLiteral("set") : QStringLiteral("none");
        };
        const auto flag = [](bool v) {
            return v ? QStringLiteral("true") : QStringLiteral("false");
        };
        if (field == u"id") {
            actual = presence(bool(m.id));
        } else if (field == u"editedAt") {
            actual = presence(bool(m.editedAt));
        } else if (field == u"sticker") {
            actual = presence(bool(m.sticker));
        } else if (field == u"deleted") {
            actual = flag(m.deleted);
        } else if (field == u"mentionAll") {
            actual = flag(m.mentionAll);
        } else if (field == u"forwarded") {
            actual = flag(m.forwarded);
        } else if (field == u"kind") {
            actual = wireName(m.kind);
        } else if (field == u"media") {
            actual = QString::number(m.media.size());
        } else if (field == u"mentions") {
            actual = QString::number(m.mentions.size());
        } else if (field == u"reactions") {
            actual = QString::number(m.reactions.size());
        } else {
            // Members without a branch above end here, which says just that the row could be read.
            // For those, a table row can expect ok or ERROR; checking a value needs a new branch,
            // since otherwise a wrong value would pass as ok.
            actual = QStringLiteral("ok");
        }
    } catch (const RowFormatError&) {
        actual = QStringLiteral("ERROR");
    }
    QCOMPARE(actual, expected);
}

// Fills pairs of texts: what a column writer puts out as UTF-8, and what the record's toJson()
// tree gives when dumped. The inputs lean towards awkward characters, extreme integers, unusual
// doubles and parts that are present but empty, where two ways of writing JSON part most easily.
void TstChatRows::jsonColumnsAsToJsonDumps_data() {
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("dumped");
    // The column's UTF-8 as the server row writes it, beside its records' toJson() dumped
    // (NULL for none).
    const auto row = [](const char* name, const RowValue& written,
                        const std::optional<Json>& tree) {
        // NULL is the starting value and stays for a NULL column. A value that is neither NULL nor
        // Utf8Text becomes a marker that no JSON dump can equal, so a writer that ignores the
        // requested text form fails its row.
        QByteArray bytes = "NULL";
        if (const auto* utf8 = std::get_if<Utf8Text>(&written)) {
            bytes = QByteArray::fromStdString(utf8->bytes);
        } else if (!isNull(written)) {
            bytes = "not UTF-8 text";
        }
        QTest::newRow(name) << bytes
                            << (tree ? QByteArray::fromStdString(core::json::dump(*tree)) : "NULL");
    };
    // An empty list would give [] here, but the columns store NULL for it. That is why the rows
    // without items pass std::nullopt and do not use this helper.
    const auto list = [](const auto& items) {
        Json out = Json::array();
        for (const auto& item : items) {
            out.push_back(item.toJson());
        }
        return out;
    };
    const TextForm utf8 = TextForm::utf8;
    const ChatMessage full = fixtureMessage();
    // Quotes, backslashes, every escaped control byte and some that are not escaped.
    const QString awkward = QStringLiteral("q\"b\\s/ \b\f\n\r\t") + QChar(0x01) + QChar(0x1f) +
                            QChar(0x7f) + QStringLiteral(" é 👍 ") + QChar(0x2028) + QChar(0xffff) +
                            QStringLiteral(" \"end\\");
    const QString asciiControls =
        QStringLiteral("a") + QChar(0x00) + QChar(0x0b) + QStringLiteral("</script>");

    // Fills further members on a copy of the fixture's first media item, so the fixture must have
    // at least one. Width and height take the two ends of qint64, 19 digits and, with the minus
    // sign, 20 characters.
    MediaItem every = full.media.front();
    every.thumbUrl = awkward;
    every.width = std::numeric_limits<qint64>::max();
    every.height = std::numeric_limits<qint64>::min();
    every.name = asciiControls;
    every.variant = MediaVariant::round;
    // One microsecond past a whole second: whatever precision toJson() keeps, the column must keep
    // the same.
    every.expiresAt = at("2025-03-07T10:00:00.000001Z");
    // The opposite of `every`: the members stay at their defaults apart from the expiry, which is
    // set to the epoch itself. Placed second in the list, it also covers the separator between two
    // items.
    MediaItem bare;
    bare.expiresAt = at("1970-01-01T00:00:00Z");
    row("media", mediaItemsColumn(full.media, utf8), list(full.media));
    row("media every key", mediaItemsColumn({every, bare}, utf8), list(std::vector{every, bare}));
    row("media none", mediaItemsColumn({}, utf8), std::nullopt);

    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. A writer that
    // went through a double would put out 9007199254740992.
    const std::vector<qint64> ids = {0, -1, 9007199254740993, std::numeric_limits<qint64>::max(),
                                     std::numeric_limits<qint64>::min()};
    row("mentions", mentionsColumn(ids, utf8), core::json::fromIntList(ids));
    row("mentions none", mentionsColumn({}, utf8), std::nullopt);

    const std::vector<ReactionCount> reactions = {{awkward, 0, false},
                                                  {QStringLiteral("❤️"), -3, true}};
    row("reactions", reactionsColumn(reactions, utf8), list(reactions));
    row("reactions none", reactionsColumn({}, utf8), std::nullopt);

    // Copies the fixture's reply, which must be present, and adds a file with an awkward name as
    // well as the deleted mark. The bare quote after it has its id and nothing else.
    ReplyPreview quote = *full.replyTo;
    quote.media.push_back(MediaSummary{ChatMediaKind::file, awkward});
    quote.deleted = true;
    const ReplyPreview bareQuote{asciiControls, std::nullopt, std::nullopt, {}, false};
    row("reply", replyToColumn(quote, utf8), quote.toJson());
    row("reply bare", replyToColumn(bareQuote, utf8), bareQuote.toJson());
    row("reply none", replyToColumn(std::nullopt, utf8), std::nullopt);

    SystemEvent call;
    call.type = QStringLiteral("call");
    call.actor = std::numeric_limits<qint64>::max();
    call.call = CallEvent{awkward, QStringLiteral("VIDEO"), QStringLiteral("missed"), 61, true, 3};
    // Sets a time of 0 and a call event with all defaults, next to an event with targets. Present
    // but empty is easily confused with absent, and the column has to follow toJson() in both.
    SystemEvent pinned;
    pinned.type = QStringLiteral("pinned");
    pinned.targets = {4, 5};
    pinned.call = CallEvent{};
    pinned.messageId = awkward;
    pinned.disappearAfter = 0;
    row("system call", systemColumn(call, utf8), call.toJson());
    row("system pinned", systemColumn(pinned, utf8), pinned.toJson());
    row("system none", systemColumn(std::nullopt, utf8), std::nullopt);

    // The counts include 0 and the largest qint64, and one of the lists is empty.
    const PollResults results{{3, 0, std::numeric_limits<qint64>::max()}, 7, {}, true};
    row("poll results", pollResultsColumn(full.pollResults, utf8), full.pollResults->toJson());
    row("poll results closed", pollResultsColumn(results, utf8), results.toJson());

    // The fixture's thread must be present, as it is dereferenced. The bare one has nothing but
    // its change cursor, filled with characters that need escaping.
    ThreadInfo thread = *full.thread;
    ThreadInfo bareThread;
    bareThread.changedAt = awkward;
    row("thread", threadColumn(thread, utf8), thread.toJson());
    row("thread bare", threadColumn(bareThread, utf8), bareThread.toJson());

    const StickerRef sticker{awkward, asciiControls};
    row("sticker", stickerColumn(sticker, utf8), sticker.toJson());
    row("sticker none", stickerColumn(std::nullopt, utf8), std::nullopt);

    // The extra column: each part alone and all together, in their fixed order.
    const auto extra = [](const std::optional<LinkPreview>& preview,
                          const std::optional<Poll>& poll,
                          const std::optional<SharedContact>& contact,
                          const std::optional<SharedLocation>& location) {
        // Builds the reference tree in the order preview, poll, contact, location and adds no key
        // for a missing part. The preview goes in through toFullJson(), unlike the other three, so
        // the column has to hold that full form.
        Json out = Json::object();
        if (preview) {
            out["preview"] = preview->toFullJson();
        }
        if (poll) {
            out["poll"] = poll->toJson();
        }
        if (contact) {
            out["contact"] = contact->toJson();
        }
        if (location) {
            out["location"] = location->toJson();
        }
        return out;
    };
    LinkPreview preview = *full.preview;
    preview.title = awkward;
    preview.imageId = asciiControls;
    // Has just the address, with quotes in it, and leaves the other members empty or unset.
    const LinkPreview barePreview{
        QStringLiteral("https://a/b?c=\"d\""), {}, {}, {}, {}, {}, {}, {}};
    const Poll poll{awkward, {QStringLiteral("Ja"), QString(), awkward}, true, false};
    const SharedContact contact{std::numeric_limits<qint64>::min(), std::nullopt, std::nullopt};
    // Coordinates are doubles, where number forms can differ: a negative zero, values close to a
    // rounding edge, and 0.00001, which may be written with an exponent. 12345678.5 is not a
    // possible longitude; it is here as a number with many digits. The labels add outer spaces and
    // characters to escape.
    const std::vector<SharedLocation> places = {
        SharedLocation(47.918456, 106.9, QStringLiteral(" Home ")), SharedLocation(0, -0.0),
        SharedLocation(-89.99999, 179.000004), SharedLocation(1e-5, 12345678.5, awkward)};
    row("extra full", extraColumn(full.preview, full.poll, full.contact, full.location, utf8),
        extra(full.preview, full.poll, full.contact, full.location));
    row("extra preview", extraColumn(preview, std::nullopt, std::nullopt, std::nullopt, utf8),
        extra(preview, std::nullopt, std::nullopt, std::nullopt));
    row("extra bare preview",
        extraColumn(barePreview, std::nullopt, std::nullopt, std::nullopt, utf8),
        extra(barePreview, std::nullopt, std::nullopt, std::nullopt));
    row("extra poll", extraColumn(std::nullopt, poll, std::nullopt, std::nullopt, utf8),
        extra(std::nullopt, poll, std::nullopt, std::nullopt));
    row("extra contact", extraColumn(std::nullopt, std::nullopt, contact, std::nullopt, utf8),
        extra(std::nullopt, std::nullopt, contact, std::nullopt));
    // Names the rows after their coordinates. qPrintable points into a temporary that lives until
    // the end of the call, so the name must not be kept in a variable beyond it.
    for (const SharedLocation& place : places) {
        row(qPrintable(QStringLiteral("extra location %1").arg(place.coordinatesText())),
            extraColumn(std::nullopt, std::nullopt, std::nullopt, place, utf8),
            extra(std::nullopt, std::nullopt, std::nullopt, place));
    }
    row("extra none", extraColumn(std::nullopt, std::nullopt, std::nullopt, std::nullopt, utf8),
        std::nullopt);
}

// Compares bytes and not parsed JSON, so key order, spacing, escapes and number forms count too.
void TstChatRows::jsonColumnsAsToJsonDumps() {
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, dumped);
    QCOMPARE(written, dumped);
}

// Damage in this column must not raise an error. NULL, broken JSON and JSON that is not an object
// leave the parts empty, and inside an object the parts are judged one by one.
void TstChatRows::extraColumnIsSoft() {
    QVERIFY(!parseExtraColumn(RowValue{}).preview);
    const ExtraColumn broken = parseExtraColumn(textValue("{\"preview\":"));
    QVERIFY(!broken.preview && !broken.poll && !broken.contact && !broken.location);
    const ExtraColumn list = parseExtraColumn(textValue("[1]"));
    QVERIFY(!list.preview && !list.poll);
    // One unreadable part leaves the others.
    const ExtraColumn mixed = parseExtraColumn(textValue(
        R"({"preview":{"title":"no url"},"poll":{"question":1},"contact":{"userId":"x"},"location":{"lat":1,"lng":2,"label":"L"}})"));
    // The preview lacks its url, the poll question is a number and the contact id a text, so these
    // three are dropped. The location in the same object is sound and must come through, label
    // included.
    QVERIFY(!mixed.preview && !mixed.poll && !mixed.contact);
    QCOMPARE(mixed.location, SharedLocation(1, 2, QStringLiteral("L")));
    // The user id alone is enough for a contact.
    QCOMPARE(parseExtraColumn(textValue(R"({"contact":{"userId":4}})")).contact->userId, 4);
    // With no part present the column is NULL and not an empty object.
    QVERIFY(isNull(extraColumn(std::nullopt, std::nullopt, std::nullopt, std::nullopt)));
}

// Sends a room through fullRoomRow and back twice: once with a block and a peer set, and once with
// the peer and the list-like members emptied, to cover the empty stored forms.
void TstChatRows::roomRoundTrip() {
    ChatRoom r = fixtureRoom();
    r.blocked = BlockedBy::them;
    r.peer = PeerUser{12,   QStringLiteral("Bat"), std::nullopt, std::nullopt, false,
                      true, std::nullopt,          false};
    const ChatRoom back = ChatRoom::fromRow(Row::fromFields(fullRoomRow(r)));
    QCOMPARE(back, r);

    // A room without a peer stores the text null, never NULL.
    r.peer.reset();
    r.description.clear();
    r.members.clear();
    r.pins.clear();
    const RowFields row = fullRoomRow(r);
    // textOf gives an empty string for NULL, so finding the word null here proves that a text was
    // stored.
    QCOMPARE(textOf(row, "peer"), QStringLiteral("null"));
    QVERIFY(isNull(*findField(row, "description")));
    QVERIFY(isNull(*findField(row, "members")));
    QVERIFY(isNull(*findField(row, "pins")));
    // The NULLs checked above must read back as an empty description and empty lists, or the rooms
    // would differ.
    QCOMPARE(ChatRoom::fromRow(Row::fromFields(row)), r);
}

// Fixes which columns toRow writes and in what order. With true, five are left out: name, avatar,
// members, who_can_post and who_can_add. They are absent and not NULL, so a write made from the
// partial row does not name them.
void TstChatRows::partialRoomRow() {
    const ChatRoom r = fixtureRoom();
    const auto names = [](const RowFields& row) {
        QStringList out;
        for (const RowField& f : row) {
            out << QString::fromLatin1(f.column.data(), qsizetype(f.column.size()));
        }
        return out.join(u',');
    };
    QCOMPARE(names(r.toRow(false)),
             QStringLiteral("peer,kind,name,avatar,members,description,who_can_post,who_can_add,"
                            "pins,my_role,muted_until,member_count,disappear_after,pinned_at,"
                            "archived_at,marked_unread"));
    QCOMPARE(names(r.toRow(true)),
             QStringLiteral("peer,kind,description,pins,my_role,muted_until,member_count,"
                            "disappear_after,pinned_at,archived_at,marked_unread"));
}

// Laid out like messageColumns_data. The soft columns come mostly first, falling back to a default
// or none, then the strict ones that must raise a RowFormatError, and last the draft, which
// accepts plain text as well as JSON.
void TstChatRows::roomColumns_data() {
    QTest::addColumn<QByteArray>("columnName");
    QTest::addColumn<QByteArray>("cell");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");

    const auto row = [](const char* name, const char* col, const char* cell, const char* field,
                        const char* expected) {
        QTest::newRow(name) << QByteArray(col) << QByteArray(cell) << QString::fromLatin1(field)
                            << QString::fromUtf8(expected);
    };
    // The peer is soft: the text null, broken JSON, a list and an object without an id all give no
    // peer. An id alone is enough to make one.
    row("peer null text", "peer", "null", "peer", "none");
    row("peer garbage", "peer", "{not json", "peer", "none");
    row("peer list", "peer", "[1]", "peer", "none");
    row("peer without id", "peer", R"({"displayName":"x"})", "peer", "none");
    row("peer", "peer", R"({"id":12})", "peer", "12");
    // Any non-zero number marks the room unread, so 2 gives true. The flags of a message accept 1
    // alone.
    row("marked unread 2", "marked_unread", "2", "markedUnread", "true");
    row("marked unread 0", "marked_unread", "0", "markedUnread", "false");
    // The kind is matched with its letter case, so group in lower case is unknown and falls back
    // to DIRECT, as NULL does.
    row("kind lower case", "kind", "group", "kind", "DIRECT");
    row("kind channel", "kind", "CHANNEL", "kind", "CHANNEL");
    row("kind null", "kind", "NULL", "kind", "DIRECT");
    // NULL and an unknown word differ here: no role stays none, while a role this code does not
    // know is taken as MEMBER.
    row("role null", "my_role", "NULL", "myRole", "none");
    row("role unknown", "my_role", "GUEST", "myRole", "MEMBER");
    row("role admin", "my_role", "ADMIN", "myRole", "ADMIN");
    row("post null", "who_can_post", "NULL", "whoCanPost", "ALL");
    row("post admins", "who_can_post", "ADMINS", "whoCanPost", "ADMINS");
    row("description null", "description", "NULL", "description", "");
    row("disappear null", "disappear_after", "NULL", "disappearAfter", "0");
    // A malformed pin time is dropped, unlike updated_at below, which every room must have in
    // readable form.
    row("pinned malformed", "pinned_at", "bad", "pinnedAt", "none");
    // The stored names of this column are lower case. ME is not recognised and reads as not
    // blocked.
    row("blocked upper case", "blocked", "ME", "blocked", "none");
    row("blocked me", "blocked", "me", "blocked", "me");
    row("last message list", "last_message", "[]", "lastMessage", "ERROR");
    row("last message broken", "last_message", "{", "lastMessage", "ERROR");
    row("updated null", "updated_at", "NULL", "updatedAt", "ERROR");
    row("updated malformed", "updated_at", "today", "updatedAt", "ERROR");
    row("members object", "members", "{}", "members", "ERROR");
    // The cell is valid JSON, but a text and not an object, so the avatar column refuses it. The
    // peer column would turn the same damage into none.
    row("avatar text", "avatar", "\"x\"", "avatar", "ERROR");
    row("last seq null", "last_seq", "NULL", "lastSeq", "ERROR");
    row("id text", "id", "one", "id", "ERROR");
    // A draft that is not JSON is taken whole as the text. In the JSON form just its text member
    // is shown.
    row("draft plain text", "draft", "see you", "draft", "see you");
    row("draft json", "draft", R"({"text":"hi @a","mentions":[]})", "draft", "hi @a");
}

void TstChatRows::roomColumns() {
    QFETCH(QByteArray, columnName);
    QFETCH(QByteArray, cell);
    QFETCH(QString, field);
    QFETCH(QString, expected);

    // As in messageColumns, one cell of an otherwise valid row is changed. The new name is a view
    // into `columnName`, which lives to the end of the test.
    RowFields fields = fullRoomRow(fixtureRoom());
    set(fields, std::string_view(columnName.constData(), std::size_t(columnName.size())),
        parseCell(cell));
    QString actual;
    try {
        const ChatRoom r = ChatRoom::fromRow(Row::fromFields(fields));
        const QString none = QStringLiteral("none");
        if (field == u"peer") {
            actual = r.peer ? QString::number(r.peer->id) : none;
        } else if (field == u"markedUnread") {
            actual = r.markedUnread ? QStringLiteral("true") : QStringLiteral("false");
        } else if (field == u"kind") {
            actual = wireName(r.kind);
        } else if (field == u"myRole") {
            actual = r.myRole ? wireName(*r.myRole) : none;
        } else if (field == u"whoCanPost") {
            actual = wireName(r.whoCanPost);
        } else if (field == u"description") {
            actual = r.description;
        } else if (field == u"disappearAfter") {
            actual = QString::number(r.disappearAfter);
        } else if (field == u"pinnedAt") {
            actual = r.pinnedAt ? isoUtcText(*r.pinnedAt) : none;
        } else if (field == u"blocked") {
            actual = r.blocked ? blockedName(*r.blocked) : none;
        } else if (field == u"draft") {
            actual = r.draft.value_or(none);
        } else {
            // Reached by members without a branch. The table expects ERROR for those, so a strict
            // column that let a bad cell through would end here as ok and fail.
            actual = QStringLiteral("ok");
        }
    } catch (const RowFormatError&) {
        actual = QStringLiteral("ERROR");
    }
    QCOMPARE(actual, expected);
}

// The JSON columns of a room read in place from the stored bytes (the room list's way, with
// its one-pass reading of the written forms) give what the text form's general reading
// gives: the same record, none or error, for the written forms and for every way of
// leaving them.
void TstChatRows::roomJsonColumnsReadInPlace_data() {
    // The table has no expected outcome, because the general reading of the same cell is the
    // reference. What the outcomes themselves should be is fixed in roomColumns; this pair keeps
    // the two ways of reading from drifting apart.
    QTest::addColumn<QByteArray>("columnName");
    QTest::addColumn<QByteArray>("cell");

    const auto row = [](const char* name, const char* col, QByteArray cell) {
        QTest::newRow(name) << QByteArray(col) << cell;
    };
    // Uses the QString form of a column and converts it to the stored bytes. std::get throws if
    // the writer gave NULL, so this suits values that are stored as text.
    const auto written = [](const RowValue& value) {
        return std::get<QString>(value).toUtf8();
    };
    const media::ImageRef image{QStringLiteral("img-1"),
                                QStringLiteral("https://cdn.example/a?s=1"),
                                at("2025-03-07T09:05:00.123Z")};
    PeerUser peer;
    peer.id = 1001;
    // Cyrillic letters, quotes, a backslash, a four-byte character and a line break: the name
    // contains escapes as well as multi-byte text, and both readers must decode it alike.
    peer.displayName = QStringLiteral("Дорж \"D\" \\ 😀\n");
    peer.avatar = image;
    peer.online = true;
    peer.lastSeenAt = at("2025-03-07T09:05:00.123456Z");
    peer.bot = true;
    row("peer written", "peer", written(peerColumn(peer)));
    row("peer written, plain", "peer",
        written(peerColumn(PeerUser{7, {}, {}, {}, false, false, {}, false})));
    // The first four keys in their written order. The rows that follow add their own ending, so
    // each departs from the written form at one place in the tail.
    const char* const peerHead = R"({"id":7,"displayName":"Ann","bio":null,"avatar":null,)";
    const auto peerWith = [peerHead](const char* rest) {
        return QByteArray(peerHead) + rest;
    };
    row("peer bot false", "peer",
        peerWith(R"("deleted":false,"online":false,"lastSeenAt":null,"bot":false})"));
    row("peer unknown key", "peer",
        peerWith(R"("deleted":false,"online":false,"lastSeenAt":null,"x":1})"));
    // JSON readers may keep the first or the last of two equal keys. Here online is first false
    // and then true, and both ways of reading must settle on the same one.
    row("peer repeated key", "peer",
        peerWith(R"("deleted":false,"online":false,"online":true,"lastSeenAt":null})"));
    row("peer deleted null", "peer",
        peerWith(R"("deleted":null,"online":false,"lastSeenAt":null})"));
    row("peer seen not a time", "peer",
        peerWith(R"("deleted":false,"online":false,"lastSeenAt":"soon"})"));
    row("peer seen a number", "peer",
        peerWith(R"("deleted":false,"online":false,"lastSeenAt":5})"));
    // The object is complete before the extra byte. A one-pass reader that stops at the closing
    // brace would accept it, while a full parse refuses the text.
    row("peer trailing bytes", "peer",
        peerWith(R"("deleted":false,"online":false,"lastSeenAt":null}x)"));
    row("peer white space", "peer", R"({ "id":7,"displayName":"Ann"})");
    row("peer unicode escape", "peer",
        R"({"id":7,"displayName":"\u00e9\ud83d\ude00","bio":null,"avatar":null,"deleted":false,"online":false,"lastSeenAt":null})");
    row("peer bad escape", "peer",
        R"({"id":7,"displayName":"a\qb","bio":null,"avatar":null,"deleted":false,"online":false,"lastSeenAt":null})");
    // The byte 0xc3 opens a two-byte UTF-8 character, but a quote follows. Turning the cell into a
    // QString replaces the bad byte before the general reader sees it, and the in-place reader,
    // which works on the raw bytes, has to reach the same result.
    row("peer not utf-8", "peer",
        "{\"id\":7,\"displayName\":\"\xc3\",\"bio\":null,\"avatar\":null,\"deleted\":false,"
        "\"online\":false,\"lastSeenAt\":null}");
    row("peer id with fraction", "peer", R"({"id":7.9,"displayName":null})");
    // 7e2 is a valid JSON number equal to 700, but written as a floating-point one. A
    // digit-by-digit integer reader would stop after the 7.
    row("peer id exponent", "peer",
        R"({"id":7e2,"displayName":null,"bio":null,"avatar":null,"deleted":false,"online":false,"lastSeenAt":null})");
    // JSON forbids a leading zero, so the whole text is invalid and not a peer with id 7.
    row("peer id leading zero", "peer",
        R"({"id":07,"displayName":null,"bio":null,"avatar":null,"deleted":false,"online":false,"lastSeenAt":null})");
    row("peer id negative", "peer",
        R"({"id":-7,"displayName":null,"bio":null,"avatar":null,"deleted":false,"online":false,"lastSeenAt":null})");
    // The smallest qint64. Its magnitude is one more than the largest positive value, so reading
    // the digits first and negating afterwards would overflow. The next row is that same magnitude
    // without the sign, one too large to fit.
    row("peer id smallest", "peer",
        R"({"id":-9223372036854775808,"displayName":null,"bio":null,"avatar":null,"deleted":false,"online":false,"lastSeenAt":null})");
    row("peer id too large", "peer",
        R"({"id":9223372036854775808,"displayName":null,"bio":null,"avatar":null,"deleted":false,"online":false,"lastSeenAt":null})");
    row("peer id a text", "peer",
        R"({"id":"7","displayName":null,"bio":null,"avatar":null,"deleted":false,"online":false,"lastSeenAt":null})");
    // The peer is sound apart from the expiry inside its avatar. The readers must agree on how
    // much is lost with it.
    row("peer avatar broken", "peer",
        R"({"id":7,"displayName":null,"bio":null,"avatar":{"id":"a","url":"u","expiresAt":"x"},"deleted":false,"online":false,"lastSeenAt":null})");

    LastMessagePreview preview;
    preview.seq = 12;
    preview.senderId = 1001;
    preview.kind = MessageKind::poll;
    preview.text = QStringLiteral("line\tone\r\n\"two\" /");
    preview.media = {{ChatMediaKind::image, std::nullopt},
                     {ChatMediaKind::file, QStringLiteral("a.pdf")}};
    preview.deleted = true;
    preview.createdAt = at("2025-03-07T09:05:00.123Z");
    row("last message written", "last_message", written(lastMessageColumn(preview)));
    LastMessagePreview plain;
    plain.createdAt = at("2025-03-07T09:05:00Z");
    row("last message written, plain", "last_message", written(lastMessageColumn(plain)));
    // Ends just after the kind key, so the rows below begin with the value of kind and can vary it
    // or anything after it.
    const QByteArray headOfLast = R"({"seq":4,"senderId":1,"kind":)";
    row("last message system", "last_message",
        headOfLast +
            R"("SYSTEM","system":{"type":"left","actor":1,"targets":[]},"text":null,"media":[],"deleted":false,"createdAt":"2024-05-01T10:00:00Z"})");
    row("last message kind unknown", "last_message",
        headOfLast +
            R"("WHAT","text":null,"media":[],"deleted":false,"createdAt":"2024-05-01T10:00:00Z"})");
    row("last message kind null", "last_message",
        headOfLast +
            R"(null,"text":null,"media":[],"deleted":false,"createdAt":"2024-05-01T10:00:00Z"})");
    // An explicit null name must be read like the general reader does, also where the written form
    // has no name key, as for the image in the preview above.
    row("last message media name null", "last_message",
        headOfLast +
            R"("TEXT","text":"x","media":[{"kind":"FILE","name":null}],"deleted":false,"createdAt":"2024-05-01T10:00:00Z"})");
    row("last message media kind unknown", "last_message",
        headOfLast +
            R"("TEXT","text":"x","media":[{"kind":"GIF"}],"deleted":false,"createdAt":"2024-05-01T10:00:00Z"})");
    row("last message media of a number", "last_message",
        headOfLast +
            R"("TEXT","text":"x","media":[1],"deleted":false,"createdAt":"2024-05-01T10:00:00Z"})");
    // The list is sound up to the last comma, which JSON does not allow. A reader that looks for
    // the closing bracket after a comma would let it pass.
    row("last message media trailing comma", "last_message",
        headOfLast +
            R"("TEXT","text":"x","media":[{"kind":"FILE"},],"deleted":false,"createdAt":"2024-05-01T10:00:00Z"})");
    row("last message text a number", "last_message",
        headOfLast +
            R"("TEXT","text":5,"media":[],"deleted":false,"createdAt":"2024-05-01T10:00:00Z"})");
    row("last message created not a time", "last_message",
        headOfLast + R"("TEXT","text":null,"media":[],"deleted":false,"createdAt":"then"})");
    row("last message created missing", "last_message",
        headOfLast + R"("TEXT","text":null,"media":[],"deleted":false})");
    // A minus sign before zero is valid JSON, and a parser may take it as an integer or as a
    // floating-point zero. Both ways have to give the same sequence number.
    row("last message seq negative zero", "last_message",
        R"({"seq":-0,"senderId":1,"kind":"TEXT","text":null,"media":[],"deleted":false,"createdAt":"2024-05-01T10:00:00Z"})");
    row("last message a list", "last_message", "[]");

    row("avatar written", "avatar", written(avatarColumn(image)));
    row("avatar escaped slash", "avatar",
        R"({"id":"a","url":"https:\/\/x","expiresAt":"2024-05-01T10:00:00Z"})");
    row("avatar time missing", "avatar", R"({"id":"a","url":"u"})");
    row("avatar id a number", "avatar", R"({"id":1,"url":"u","expiresAt":"2024-05-01T10:00:00Z"})");

    PinnedMessage pin{QStringLiteral("m-1"), 5, 1001, at("2025-03-07T09:05:00Z"), std::nullopt};
    PinnedMessage threadPin = pin;
    threadPin.threadRootId = QStringLiteral("root-1");
    row("pins written", "pins", written(pinsColumn({pin, threadPin})));
    row("pins thread null", "pins",
        R"([{"messageId":"m","seq":1,"pinnedBy":2,"pinnedAt":"2024-05-01T10:00:00Z","threadRootId":null}])");
    row("pins time broken", "pins", R"([{"messageId":"m","seq":1,"pinnedBy":2,"pinnedAt":"x"}])");
    // pinsColumn stores NULL for an empty list, so this text does not come from the writer, but it
    // is valid and must be read the same by both.
    row("pins empty list", "pins", "[]");
    row("pins trailing comma", "pins",
        R"([{"messageId":"m","seq":1,"pinnedBy":2,"pinnedAt":"2024-05-01T10:00:00Z"},])");
    row("pins of a number", "pins", "[3]");

    RoomDraft draft{QStringLiteral("hi @Bat, \"ok\" 😀"),
                    {DraftMention{12, QStringLiteral("@Bat"), 3},
                     DraftMention{13, QStringLiteral("@Дорж"), 9}}};
    // The chats:: prefix is needed: inside the class the plain name finds the test slot
    // draftColumn, which hides the function in the namespace.
    row("draft written", "draft", written(chats::draftColumn(draft)));
    row("draft written, no mentions", "draft",
        written(chats::draftColumn(RoomDraft{QStringLiteral("half a thought"), {}})));
    row("draft plain text", "draft", "see you");
    row("draft broken", "draft", R"({"text":"a","mentions":[)");
    row("draft trailing bytes", "draft", R"({"text":"a","mentions":[]}x)");
    row("draft text a number", "draft", R"({"text":5,"mentions":[]})");
    row("draft mentions missing", "draft", R"({"text":"a"})");
    row("draft mention id a text", "draft",
        R"({"text":"a","mentions":[{"id":"x","label":"@b","start":0}]})");
    row("draft mention start a fraction", "draft",
        R"({"text":"a","mentions":[{"id":1,"label":"@b","start":0.5}]})");
    row("draft mention of a number", "draft", R"({"text":"a","mentions":[5]})");
    // As with the repeated key of the peer, both readers must choose the same one of the two
    // texts.
    row("draft repeated text", "draft", R"({"text":"a","mentions":[],"text":"b"})");
    row("draft unicode escape", "draft", R"({"text":"\u00e9","mentions":[]})");
    // The literal is not raw, so a real tab byte stands inside the JSON string. JSON requires it
    // to be escaped, which makes the text invalid.
    row("draft control character", "draft", "{\"text\":\"a\tb\",\"mentions\":[]}");
    row("draft not utf-8", "draft", "{\"text\":\"a\xffz\",\"mentions\":[]}");
}

void TstChatRows::roomJsonColumnsReadInPlace() {
    QFETCH(QByteArray, columnName);
    QFETCH(QByteArray, cell);
    // Describes the cell as a text column without copying it. The view points into `cell`, which
    // must stay unchanged while `inPlace` is in use.
    const ColumnRef inPlace{ColumnRef::Type::text, 0, 0,
                            std::string_view(cell.constData(), size_t(cell.size()))};
    // Invalid UTF-8 is replaced in this conversion, so the general reader works on the mended text
    // while the in-place one sees the original bytes.
    const RowValue asText = QString::fromUtf8(cell);
    // Each read as an outcome: its record, or an error.
    const auto read = [](auto reader) -> std::optional<decltype(reader())> {
        // An error becomes an empty outer optional. For a reader that itself returns an optional,
        // none and error stay apart: none is a filled outer optional around an empty one, so a
        // comparison cannot take the one for the other.
        try {
            return reader();
        } catch (const RowFormatError&) {
            return std::nullopt;
        }
    };
    if (columnName == "peer") {
        QVERIFY(read([&] { return peerFromColumn(inPlace); }) ==
                read([&] { return peerFromColumn(asText); }));
    } else if (columnName == "last_message") {
        QVERIFY(read([&] { return lastMessageFromColumn(inPlace); }) ==
                read([&] { return lastMessageFromColumn(asText); }));
    } else if (columnName == "avatar") {
        QVERIFY(read([&] { return avatarFromColumn(inPlace); }) ==
                read([&] { return avatarFromColumn(asText); }));
    } else if (columnName == "draft") {
        // Compares the text alone, since the in-place reader gives no mentions. The dereference
        // relies on fromJsonText making a draft from any text that is not NULL, which is how the
        // drafts table expects it to behave.
        QCOMPARE(draftTextFromColumn(inPlace), RoomDraft::fromJsonText(rowText(asText))->text);
    } else {
        // Everything not named above is read as pins. A new column in the table needs its own
        // branch, or its cells would go to the wrong reader.
        QVERIFY(read([&] { return pinsFromColumn(inPlace); }) ==
                read([&] { return pinsFromColumn(asText); }));
    }
}

// The count of mentions doubles as a mark: -1 means that no draft is expected at all, as against 0
// for a draft without mentions.
void TstChatRows::drafts_data() {
    QTest::addColumn<QByteArray>("cell");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("mentions");

    QTest::newRow("null") << QByteArray("NULL") << QString() << -1;
    QTest::newRow("plain text") << QByteArray("hello") << QStringLiteral("hello") << 0;
    // Of the four entries the first alone is usable: the second has a text as its id, the third is
    // a number and the fourth lacks its start. The bad ones are skipped one by one, leaving 1.
    QTest::newRow("json with mentions")
        << QByteArray(
               R"({"text":"hi @a","mentions":[{"id":1,"label":"@a","start":3},{"id":"x","label":"@b","start":0},5,{"id":2,"label":"@c"}]})")
        << QStringLiteral("hi @a") << 1;
    // Valid JSON without a usable text is treated as something the user typed, so the whole cell
    // becomes the draft text. The list in the next row goes the same way.
    QTest::newRow("json text not a text")
        << QByteArray(R"({"text":5})") << QStringLiteral(R"({"text":5})") << 0;
    QTest::newRow("json list") << QByteArray("[1]") << QStringLiteral("[1]") << 0;
    QTest::newRow("mentions not a list")
        << QByteArray(R"({"text":"a","mentions":{}})") << QStringLiteral("a") << 0;
}

void TstChatRows::drafts() {
    QFETCH(QByteArray, cell);
    QFETCH(QString, text);
    QFETCH(int, mentions);

    const RowValue v = parseCell(cell);
    // std::get expects a text. A cell that parseCell turns into an integer would throw here, so
    // this table cannot hold a draft made of digits alone.
    const auto draft = RoomDraft::fromJsonText(
        isNull(v) ? std::nullopt : std::optional<QString>(std::get<QString>(v)));
    if (mentions < 0) {
        QVERIFY(!draft);
        return;
    }
    QVERIFY(draft);
    QCOMPARE(draft->text, text);
    QCOMPARE(int(draft->mentions.size()), mentions);
    if (mentions == 1) {
        QCOMPARE(draft->mentions[0], (DraftMention{1, QStringLiteral("@a"), 3}));
    }
}

void TstChatRows::draftColumn() {
    // A draft of nothing but spaces and line breaks is stored as NULL, so it does not come back as
    // a draft.
    QVERIFY(isNull(chats::draftColumn(RoomDraft{QStringLiteral("  \n "), {}})));
    const RoomDraft draft{QStringLiteral("hi @Bat"), {DraftMention{12, QStringLiteral("@Bat"), 3}}};
    const RowValue v = chats::draftColumn(draft);
    QCOMPARE(
        std::get<QString>(v),
        QStringLiteral(R"({"text":"hi @Bat","mentions":[{"id":12,"label":"@Bat","start":3}]})"));
    QCOMPARE(RoomDraft::fromJsonText(std::get<QString>(v)), draft);
    // With no mentions the key is still written, with an empty list, so that the stored form keeps
    // its shape.
    QCOMPARE(std::get<QString>(chats::draftColumn(RoomDraft{QStringLiteral("x"), {}})),
             QStringLiteral(R"({"text":"x","mentions":[]})"));
}

// Checks the row written for the preferences alone, with the mute column and without it.
void TstChatRows::prefsRow() {
    const ChatPrefs prefs{at("2025-03-07T09:05:00Z"), std::nullopt, true,
                          QStringLiteral("forever")};
    const RowFields withMute = chats::prefsRow(prefs);
    QCOMPARE(withMute.size(), std::size_t(4));
    QCOMPARE(textOf(withMute, "pinned_at"), QStringLiteral("2025-03-07T09:05:00.000Z"));
    // An unset time is present as NULL, not left out, so that writing the row can clear an earlier
    // value. The dereference relies on the column being there.
    QVERIFY(isNull(*findField(withMute, "archived_at")));
    QCOMPARE(std::get<std::int64_t>(*findField(withMute, "marked_unread")), 1);
    // The mute is stored as the text it was given, so a word such as forever passes through where
    // a time could stand.
    QCOMPARE(textOf(withMute, "muted_until"), QStringLiteral("forever"));
    // With false the column is missing altogether, unlike the NULL of archived_at: a write made
    // from this row does not name it.
    QVERIFY(!findField(chats::prefsRow(prefs, false), "muted_until"));
}

void TstChatRows::attachmentPaths_data() {
    QTest::addColumn<QString>("outbox");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("readBack");

    const QString none;
    QTest::newRow("inside") << kOutbox << kOutbox + QStringLiteral("/a/b.jpg")
                            << QStringLiteral("a/b.jpg") << kOutbox + QStringLiteral("/a/b.jpg");
    QTest::newRow("outside") << kOutbox << QStringLiteral("/tmp/b.jpg")
                             << QStringLiteral("/tmp/b.jpg") << QStringLiteral("/tmp/b.jpg");
    // /data/app/chat_outbox2/b.jpg begins with the folder's characters but lies in another folder.
    // A plain prefix test would cut it to 2/b.jpg, so the match must include the separator.
    QTest::newRow("sibling with the same prefix")
        << kOutbox << kOutbox + QStringLiteral("2/b.jpg") << kOutbox + QStringLiteral("2/b.jpg")
        << kOutbox + QStringLiteral("2/b.jpg");
    // The separator at the end of the folder must not be counted twice: the stored path is b.jpg,
    // and joining it again gives a single slash.
    QTest::newRow("outbox with trailing separator")
        << kOutbox + u'/' << kOutbox + QStringLiteral("/b.jpg") << QStringLiteral("b.jpg")
        << kOutbox + QStringLiteral("/b.jpg");
    QTest::newRow("no outbox") << none << kOutbox + QStringLiteral("/b.jpg")
                               << kOutbox + QStringLiteral("/b.jpg")
                               << kOutbox + QStringLiteral("/b.jpg");
}

void TstChatRows::attachmentPaths() {
    QFETCH(QString, outbox);
    QFETCH(QString, path);
    QFETCH(QString, stored);
    QFETCH(QString, readBack);

    // An empty folder in the table stands for none at all and is passed as std::nullopt.
    const AttachmentPaths paths(outbox.isEmpty() ? std::nullopt : std::optional<QString>(outbox));
    QCOMPARE(paths.relative(path), stored);
    // Resolves the expected stored path and not the result of relative(), so the two directions
    // are checked apart and cannot hide each other's mistakes.
    QCOMPARE(paths.resolve(stored), readBack);
}

// The prefixes are used to find rows by the start of a JSON column, so they have to match what the
// column writers put out, byte for byte. A change to key order, spacing or escaping in a writer
// must be made in its prefix too.
void TstChatRows::likePrefixes() {
    // The quote in the id checks that the prefix is escaped as the column is: both must contain
    // m\"1.
    const ReplyPreview quote{QStringLiteral("m\"1"), 4, QStringLiteral("t"), {}, false};
    const QString reply = std::get<QString>(replyToColumn(quote));
    QVERIFY2(reply.startsWith(replyQuotePrefix(quote.id)), qPrintable(reply));
    // The prefix runs past the closing quote, so a search for m1 does not find a reply to m12.
    QCOMPARE(replyQuotePrefix(QStringLiteral("m1")), QStringLiteral(R"({"id":"m1",)"));

    const PendingEdit edit{
        QStringLiteral("e1"), QStringLiteral("x"), {}, at("2025-03-07T09:05:00Z")};
    QVERIFY(
        std::get<QString>(pendingEditColumn(edit)).startsWith(pendingEditPrefix(edit.clientId)));
    QCOMPARE(pendingEditPrefix(QStringLiteral("e1")), QStringLiteral(R"({"clientId":"e1")"));

    // The room id is 2^53 + 1 again, which would turn into another room if it passed through a
    // double.
    const MessageRef source{9007199254740993LL, QStringLiteral("m9")};
    QCOMPARE(forwardSourcePrefix(source),
             QStringLiteral(R"({"roomId":9007199254740993,"messageId":"m9")"));
    // With no media the column is the prefix plus a closing brace; with media a comma and the list
    // follow, as in unsentMessageRoundTrip. The prefix stops before that point and so fits both.
    QVERIFY(std::get<QString>(forwardOfColumn(source, {})).startsWith(forwardSourcePrefix(source)));
    QCOMPARE(std::get<QString>(forwardOfColumn(source, {})),
             QStringLiteral(R"({"roomId":9007199254740993,"messageId":"m9"})"));
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstChatRows)
#include "tst_chat_rows.moc"
