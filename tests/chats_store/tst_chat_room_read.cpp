// Rooms read straight from the statement (listRooms, roomById) must give exactly what the
// general row reader gives, for every column and for every malformed value.
#include "store_test_support.h"

#include "core/db/transaction.h"
#include "features/chats/data/codec/room_columns.h"

#include <QtTest/QtTest>

#include <functional>
#include <map>
#include <thread>

using namespace orbelin;
using namespace orbelin::chats;
using media::ImageRef;
using namespace orbelin::chats::test;

namespace {

// Every field set, with texts outside ASCII so the UTF-8 handling shows.
ChatRoom fullRoom() {
    ChatRoom r = groupRoom(5, QStringLiteral("Найзууд"), 9);
    r.kind = ChatKind::channel;
    r.avatar = ImageRef{QStringLiteral("av1"), QStringLiteral("https://img.example/av1"), at(70)};
    RoomMember member;
    member.id = other;
    member.displayName = QStringLiteral("Болд");
    member.role = MemberRole::admin;
    member.left = true;
    r.members = {member};
    r.myRole = MemberRole::owner;
    r.mutedUntil = QStringLiteral("forever");
    r.myLastReadSeq = 7;
    r.peerLastReadSeq = 6;
    r.lastMessage = previewOf(9, other, QStringLiteral("сайн уу 👋"));
    r.blocked = BlockedBy::me;
    r.description = QStringLiteral("about");
    r.whoCanPost = GroupPermission::admins;
    r.whoCanAdd = GroupPermission::admins;
    PinnedMessage pin;
    pin.messageId = QStringLiteral("m3");
    pin.seq = 3;
    pin.pinnedBy = me;
    pin.pinnedAt = at(3);
    pin.threadRootId = QStringLiteral("m1");
    r.pins = {pin};
    r.lastDeletedAt = QStringLiteral("c-deleted");
    r.lastEditedAt = QStringLiteral("c-edited");
    r.lastReactionAt = QStringLiteral("c-reaction");
    r.lastHiddenAt = QStringLiteral("c-hidden");
    r.lastThreadAt = QStringLiteral("c-thread");
    r.disappearAfter = 86400;
    r.pinnedAt = at(11);
    r.archivedAt = at(12);
    r.markedUnread = true;
    r.draft = QStringLiteral("half a thought");
    r.memberCount = 31;
    return r;
}

void storeFully(ChatStore& store, const ChatRoom& r) {
    store.upsertRoom(r);
    store.setLastDeletedAt(r.id, *r.lastDeletedAt);
    store.setRoomCursor(r.id, RoomCursor::lastEdited, *r.lastEditedAt);
    store.setRoomCursor(r.id, RoomCursor::lastReaction, *r.lastReactionAt);
    store.setRoomCursor(r.id, RoomCursor::lastHidden, *r.lastHiddenAt);
    store.setRoomCursor(r.id, RoomCursor::lastThread, *r.lastThreadAt);
    RoomDraft draft;
    draft.text = *r.draft;
    store.saveDraft(r.id, QString::fromStdString(core::json::dump(draft.toJson())));
}

// The room through the general reader: the row copied into a Row first.
std::optional<ChatRoom> viaRow(ChatStore& store, qint64 id) {
    core::db::Statement read = store.database().prepare("SELECT * FROM rooms WHERE id = ?");
    read.bindInt64(1, id);
    store::RowReader reader(read);
    auto row = reader.next();
    if (!row) {
        return std::nullopt;
    }
    return ChatRoom::fromRow(*row);
}

// What a read gives: the record, no room, or a row format error.
struct Outcome {
    bool error = false;
    std::optional<ChatRoom> room;

    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// What the room list gives for a row: a row that cannot be read is left out (the other rooms
// still list), never a failure of the whole list.
Outcome listedForm(const Outcome& read) {
    return read.error ? Outcome{} : read;
}

template <typename Read>
Outcome outcome(Read read) {
    try {
        return Outcome{false, read()};
    } catch (const RowFormatError&) {
        return Outcome{true, std::nullopt};
    }
}

// The room list as its statement gives it, each room read on its own: what a list must
// equal whatever it kept from the lists before.
std::vector<ChatRoom> listedBySql(ChatStore& store) {
    core::db::Statement order = store.database().prepare(
        "SELECT id FROM rooms r WHERE r.hidden = 0 AND (r.last_message IS NOT NULL OR EXISTS "
        "(SELECT 1 FROM messages m WHERE m.room_id = r.id AND m.status IN ('pending', 'failed'))) "
        "ORDER BY r.pinned_at IS NULL, r.pinned_at DESC, r.updated_at DESC, r.id DESC");
    std::vector<ChatRoom> rooms;
    while (order.step()) {
        rooms.push_back(*store.roomById(order.int64(0)));
    }
    return rooms;
}

// Rooms in every listing state: with messages, a group, pinned, without a last message but
// with an unsent row, without either, and hidden.
void seedRooms(ChatStore& store) {
    for (qint64 id = 1; id <= 4; ++id) {
        store.upsertRoom(directRoom(id, 100 + id, id));
    }
    store.upsertRoom(groupRoom(5, QStringLiteral("Бүлэг"), 3));
    store.saveRoomPrefs(2, ChatPrefs{at(50), std::nullopt, false, std::nullopt});
    store.upsertRoom(directRoom(6, 106));
    store.insertOutgoing({pendingMessage(6, QStringLiteral("u6"), 1)});
    store.upsertRoom(directRoom(7, 107));
    store.upsertRoom(directRoom(8, 108, 2));
    store.hideRoom(8);
}

// A write after a list, by name.
using Write = std::function<void(StoreFixture&, ChatStore& lister)>;

const std::map<QByteArray, Write>& writesAfterAList() {
    static const std::map<QByteArray, Write> writes = {
        {"new message reorders",
         [](StoreFixture& f, ChatStore&) {
             f.store->upsertMessages(
                 1, {sentMessage(1, QStringLiteral("m9"), 9, other, QStringLiteral("c9"))});
         }},
        {"pin moves to the top",
         [](StoreFixture& f, ChatStore&) {
             f.store->saveRoomPrefs(4, ChatPrefs{at(60), std::nullopt, false, std::nullopt});
         }},
        {"unpin",
         [](StoreFixture& f, ChatStore&) {
             f.store->saveRoomPrefs(2, ChatPrefs{});
         }},
        {"room hidden",
         [](StoreFixture& f, ChatStore&) {
             f.store->hideRoom(3);
         }},
        {"room comes back",
         [](StoreFixture& f, ChatStore&) {
             f.store->upsertRoom(directRoom(8, 108, 2));
         }},
        {"new room",
         [](StoreFixture& f, ChatStore&) {
             f.store->upsertRoom(directRoom(9, 109, 30));
         }},
        {"first unsent row lists a room",
         [](StoreFixture& f, ChatStore&) {
             f.store->insertOutgoing({pendingMessage(7, QStringLiteral("u7"), 70)});
         }},
        {"last unsent row gone",
         [](StoreFixture& f, ChatStore&) {
             f.store->deleteUnsent(QStringLiteral("u6"));
         }},
        {"unsent row moved to another room",
         [](StoreFixture& f, ChatStore&) {
             f.store->database().exec("UPDATE messages SET room_id = 7 WHERE client_id = 'u6'");
         }},
        {"row deleted by hand",
         [](StoreFixture& f, ChatStore&) {
             f.store->database().exec("DELETE FROM rooms WHERE id = 1");
         }},
        {"many rooms at once",
         [](StoreFixture& f, ChatStore&) {
             f.store->database().exec("UPDATE rooms SET updated_at = '2030-01-01T00:00:00Z'");
         }},
        {"rolled back after a list inside",
         [](StoreFixture& f, ChatStore& lister) {
             core::db::Transaction transaction(f.store->database());
             f.store->saveRoomPrefs(3, ChatPrefs{at(70), std::nullopt, false, std::nullopt});
             f.store->hideRoom(1);
             lister.listRooms();
             transaction.rollback();
         }},
        {"committed after a list inside",
         [](StoreFixture& f, ChatStore& lister) {
             core::db::Transaction transaction(f.store->database());
             lister.listRooms();
             f.store->saveRoomPrefs(3, ChatPrefs{at(70), std::nullopt, false, std::nullopt});
             lister.listRooms();
             f.store->hideRoom(1);
             transaction.commit();
         }},
        {"failed write",
         [](StoreFixture& f, ChatStore&) {
             ChatMessage bad = pendingMessage(4, QStringLiteral("u6"), 80);  // taken client id
             QVERIFY_THROWS_EXCEPTION(
                 std::exception,
                 f.store->insertOutgoing({pendingMessage(4, QStringLiteral("u4"), 80), bad}));
         }},
        {"another connection writes",
         [](StoreFixture& f, ChatStore&) {
             auto other = f.factory.openSeparate(f.store->database().path(), {});
             other->exec("UPDATE rooms SET pinned_at = '2031-01-01T00:00:00Z' WHERE id = 5");
         }},
        {"table replaced",
         [](StoreFixture& f, ChatStore&) {
             // No row of a table named rooms is written: only the schema says so.
             core::db::Database& db = f.store->database();
             db.exec("CREATE TABLE rooms_next AS SELECT * FROM rooms WHERE id != 3");
             db.exec("ALTER TABLE rooms RENAME TO rooms_old");
             db.exec("ALTER TABLE rooms_next RENAME TO rooms");
         }},
        {"listed on another thread between",
         [](StoreFixture& f, ChatStore& lister) {
             f.store->saveRoomPrefs(4, ChatPrefs{at(60), std::nullopt, false, std::nullopt});
             std::thread([&] { lister.listRooms(); }).join();
             f.store->hideRoom(2);
         }},
    };
    return writes;
}

}  // namespace

class TstChatRoomRead : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyColumnRoundTrips() {
        StoreFixture f;
        ChatStore& store = f.open();
        const ChatRoom expected = fullRoom();
        storeFully(store, expected);
        store.saveRoomPrefs(expected.id, ChatPrefs{expected.pinnedAt, expected.archivedAt, true,
                                                   expected.mutedUntil});

        const auto byId = store.roomById(expected.id);
        QVERIFY(byId);
        QCOMPARE(*byId, expected);
        QCOMPARE(*viaRow(store, expected.id), expected);
        const std::vector<ChatRoom> listed = store.listRooms();
        QCOMPARE(listed.size(), size_t(1));
        QCOMPARE(listed.front(), expected);
        QVERIFY(!store.roomById(99));
    }

    void everyRowOfAListIsItsOwn() {
        // One decoder serves the whole statement: no value may leak from one row into the next.
        StoreFixture f;
        ChatStore& store = f.open();
        const ChatRoom full = fullRoom();
        storeFully(store, full);
        ChatRoom plain = directRoom(6, other, 4);
        plain.updatedAt = at(1);
        store.upsertRoom(plain);
        const std::vector<ChatRoom> listed = store.listRooms();
        QCOMPARE(listed.size(), size_t(2));
        QCOMPARE(listed[0], full);
        QCOMPARE(listed[1], plain);
    }

    void storedValuesReadAlike_data() {
        QTest::addColumn<QByteArray>("column");
        QTest::addColumn<QString>("type");  // how the value is bound
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("fails");

        const auto row = [](const char* name, const char* column, const char* type,
                            QByteArray value, bool fails) {
            QTest::newRow(name) << QByteArray(column) << QString::fromLatin1(type) << value
                                << fails;
        };
        row("peer null text", "peer", "text", "null", false);
        row("peer broken", "peer", "text", "{\"id\":", false);
        row("peer blob", "peer", "blob", "{\"id\":12}", false);
        row("peer not utf-8", "peer", "text", "{\"id\":12,\"displayName\":\"\xff\xfe\"}", false);
        row("peer object", "peer", "text", "{\"id\":12,\"displayName\":\"Дорж\"}", false);
        row("last message list", "last_message", "text", "[]", true);
        row("last message broken", "last_message", "text", "{\"seq\":", true);
        row("last message not utf-8", "last_message", "text",
            "{\"seq\":4,\"senderId\":1,\"kind\":\"TEXT\",\"system\":null,\"text\":\"\xc3\","
            "\"media\":[],\"deleted\":false,\"createdAt\":\"2024-05-01T10:00:00Z\"}",
            false);
        row("last message blob", "last_message", "blob", "{}", true);
        row("members object", "members", "text", "{}", true);
        row("members of numbers", "members", "text", "[1]", true);
        row("pins text", "pins", "text", "\"x\"", true);
        row("avatar text", "avatar", "text", "\"x\"", true);
        row("updated at number", "updated_at", "int", "5", true);
        row("updated at not a time", "updated_at", "text", "today", true);
        row("updated at with offset", "updated_at", "text", "2024-05-01T12:00:00+02:00", false);
        row("last seq blob", "last_seq", "blob", "7", true);
        row("last seq as text", "last_seq", "text", "7", false);  // the column's affinity
        row("kind number", "kind", "int", "3", false);
        row("kind channel", "kind", "text", "CHANNEL", false);
        row("role null", "my_role", "null", "", false);
        row("role number", "my_role", "int", "1", false);
        row("role unknown", "my_role", "text", "GUEST", false);
        row("blocked them", "blocked", "text", "them", false);
        row("blocked number", "blocked", "int", "1", false);
        row("post admins", "who_can_post", "text", "ADMINS", false);
        row("post number", "who_can_post", "int", "1", false);
        row("name blob", "name", "blob", "x", true);
        row("description null", "description", "null", "", false);
        row("description blob", "description", "blob", "x", true);
        row("cursor blob", "last_edited_at", "blob", "x", true);
        row("member count blob", "member_count", "blob", "3", true);
        row("member count null", "member_count", "null", "", false);
        row("pinned broken time", "pinned_at", "text", "soon", false);
        row("pinned number", "pinned_at", "int", "4", false);
        row("marked unread 2", "marked_unread", "int", "2", false);
        row("marked unread text", "marked_unread", "text", "1", false);
        row("draft plain text", "draft", "text", "see you", false);
        row("draft blob", "draft", "blob", "4", true);
        row("draft not utf-8", "draft", "text", "a\xffz", false);
        row("draft with mentions", "draft", "text",
            R"({"text":"сайн @Bat","mentions":[{"id":12,"label":"@Bat","start":5}]})", false);
        row("draft broken", "draft", "text", R"({"text":"a","mentions":[{"id":)", false);
    }

    void storedValuesReadAlike() {
        QFETCH(QByteArray, column);
        QFETCH(QString, type);
        QFETCH(QByteArray, value);
        QFETCH(bool, fails);

        StoreFixture f;
        ChatStore& store = f.open();
        const ChatRoom room = fullRoom();
        storeFully(store, room);
        // The column name comes from the table above, never from outside.
        core::db::Statement update =
            store.database().prepare("UPDATE rooms SET " + column.toStdString() + " = ?");
        const std::string_view bytes(value.constData(), size_t(value.size()));
        if (type == u"text") {
            update.bindText(1, bytes);
        } else if (type == u"blob") {
            update.bindBlob(1, value);
        } else if (type == u"int") {
            update.bindInt64(1, value.toLongLong());
        } else {
            update.bindNull(1);
        }
        QCOMPARE(update.run(), 1);

        const Outcome direct = outcome([&] { return store.roomById(room.id); });
        const Outcome listed = outcome([&]() -> std::optional<ChatRoom> {
            auto rooms = store.listRooms();
            return rooms.empty() ? std::nullopt : std::optional<ChatRoom>(rooms.front());
        });
        const Outcome general = outcome([&] { return viaRow(store, room.id); });
        QVERIFY(direct == general);
        QVERIFY(listed == listedForm(general));
        QCOMPARE(direct.error, fails);
        QVERIFY(direct.error || direct.room);
    }

    // The room list keeps what it decoded: a row changed since the last list must be read
    // again, whatever column changed.
    void changedRowsReadAlikeAfterAList_data() { storedValuesReadAlike_data(); }

    void changedRowsReadAlikeAfterAList() {
        QFETCH(QByteArray, column);
        QFETCH(QString, type);
        QFETCH(QByteArray, value);

        StoreFixture f;
        ChatStore& store = f.open();
        const ChatRoom room = fullRoom();
        storeFully(store, room);
        QCOMPARE(store.listRooms(), std::vector<ChatRoom>{room});
        core::db::Statement update =
            store.database().prepare("UPDATE rooms SET " + column.toStdString() + " = ?");
        const std::string_view bytes(value.constData(), size_t(value.size()));
        if (type == u"text") {
            update.bindText(1, bytes);
        } else if (type == u"blob") {
            update.bindBlob(1, value);
        } else if (type == u"int") {
            update.bindInt64(1, value.toLongLong());
        } else {
            update.bindNull(1);
        }
        QCOMPARE(update.run(), 1);

        const auto listed = [&]() -> std::optional<ChatRoom> {
            auto rooms = store.listRooms();
            return rooms.empty() ? std::nullopt : std::optional<ChatRoom>(rooms.front());
        };
        const Outcome general = outcome([&] { return viaRow(store, room.id); });
        QVERIFY(outcome(listed) == listedForm(general));
        QVERIFY(outcome(listed) == listedForm(general));  // and again, from what the list kept
    }

    // The room list keeps a members text shaped as a list of objects to read on first use;
    // any other text is read at once, as the other readers do.
    void listedMembersReadAlike_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("keptAsText");

        const auto row = [](const char* name, QByteArray value, bool kept) {
            QTest::newRow(name) << value << kept;
        };
        row("spaces around", "  [ {\"id\":12,\"role\":\"ADMIN\"} ,\n{\"id\":13} ]  ", true);
        row("brackets in texts", "[{\"id\":12,\"displayName\":\"a]},[{\\\"b\"}]", true);
        row("empty", "[]", true);
        row("empty with a space", "[ ]", true);
        row("nested values", "[{\"id\":12,\"extra\":[1,[2,{}]],\"avatar\":null}]", true);
        row("not utf-8", "[{\"id\":12,\"displayName\":\"\xff\"}]", true);
        row("escaped backslash before the quote", "[{\"id\":12,\"displayName\":\"a\\\\\"}]", true);
        row("escaped quote at the end", "[{\"id\":12,\"displayName\":\"a\\\"}]", false);
        row("unclosed", "[{\"id\":12}", false);
        row("unclosed text", "[{\"id\":12,\"displayName\":\"a}]", false);
        row("trailing comma", "[{\"id\":12},]", false);
        row("text after", "[{\"id\":12}] x", false);
        row("object", "{\"id\":12}", false);
        row("number element", "[{\"id\":12},1]", false);
        row("list element", "[[{\"id\":12}]]", false);
    }

    void listedMembersReadAlike() {
        QFETCH(QByteArray, value);
        QFETCH(bool, keptAsText);

        StoreFixture f;
        ChatStore& store = f.open();
        const ChatRoom room = fullRoom();
        storeFully(store, room);
        core::db::Statement update = store.database().prepare("UPDATE rooms SET members = ?");
        const std::string_view bytes(value.constData(), size_t(value.size()));
        update.bindText(1, bytes);
        QCOMPARE(update.run(), 1);

        QCOMPARE(RoomMembers::hasListShape(bytes), keptAsText);
        const Outcome general = outcome([&] { return viaRow(store, room.id); });
        const auto listed = [&]() -> std::optional<ChatRoom> {
            auto rooms = store.listRooms();
            return rooms.empty() ? std::nullopt : std::optional<ChatRoom>(rooms.front());
        };
        QVERIFY(outcome(listed) == listedForm(general));
        QVERIFY(outcome(listed) == listedForm(general));  // and again, from what the list kept
    }

    // The shape is scanned sixteen bytes at a time: escapes and brackets at every place
    // of a block must read as they do one byte at a time.
    void listShapeAtEveryOffset() {
        for (int pad = 0; pad < 40; ++pad) {
            const std::string before = "[{\"id\":12,\"displayName\":\"" + std::string(pad, 'x');
            const std::string after = "\",\"a\":[{\"b\":[]}]}, {\"id\":13}]";
            // An escaped quote does not end the text, so the brackets after it stay inside.
            QVERIFY2(RoomMembers::hasListShape(before + "\\\"}]" + after),
                     qPrintable(QString::number(pad)));
            // An escaped backslash does: the element and the list close right after.
            QVERIFY(RoomMembers::hasListShape(before + "\\\\\"}]"));
            QVERIFY(!RoomMembers::hasListShape(before + "\\\\\"}]" + after));
            // An escape of a plain letter passes over that letter only.
            QVERIFY(RoomMembers::hasListShape(before + "\\n\"}]"));
            QVERIFY(RoomMembers::hasListShape(before + "\\u0041\"}, {\"id\":13}]"));
            // An escaped quote at the very end leaves the text open.
            QVERIFY(!RoomMembers::hasListShape(before + "\\\"}]"));
        }
    }

    void keptMembersThatDoNotReadGiveNone() {
        // Shaped as a list but not members: the room still lists, without members, where
        // the readers of one room fail as before.
        StoreFixture f;
        ChatStore& store = f.open();
        const ChatRoom room = fullRoom();
        storeFully(store, room);
        store.database().exec("UPDATE rooms SET members = '[{\"role\":\"ADMIN\"}]'");

        QVERIFY(outcome([&] { return viaRow(store, room.id); }).error);
        QVERIFY(outcome([&] { return store.roomById(room.id); }).error);
        ChatRoom expected = room;
        expected.members.clear();
        QCOMPARE(store.listRooms(), std::vector<ChatRoom>{expected});
    }

    void listedMembersAreSharedUntilChanged() {
        StoreFixture f;
        ChatStore& store = f.open();
        ChatRoom room = fullRoom();
        RoomMember second;
        second.id = 77;
        second.displayName = QStringLiteral("Сараа");
        room.members.push_back(second);
        storeFully(store, room);

        const std::vector<ChatRoom> listed = store.listRooms();
        QCOMPARE(listed.size(), size_t(1));
        ChatRoom a = listed.front();
        ChatRoom b = a;
        // Read from two threads at once: one reading, shared by every copy.
        std::vector<RoomMember> onOtherThread;
        std::thread reader([&] { onOtherThread = a.members.list(); });
        const std::vector<RoomMember> here = b.members.list();
        reader.join();
        QCOMPARE(here, room.members.list());
        QCOMPARE(onOtherThread, here);

        b.members[1].displayName = QStringLiteral("Other");
        QCOMPARE(a.members.list(), room.members.list());
        QVERIFY(!(a == b));

        // A row changed elsewhere keeps the members it had, read or not.
        store.advanceMyReadSeq(room.id, 8);
        const std::vector<ChatRoom> again = store.listRooms();
        QCOMPARE(again.front().myLastReadSeq, qint64(8));
        QVERIFY(again.front().members.sameStoredText(a.members));
        QCOMPARE(again.front().members, room.members);
    }

    // The list reads again only the rooms written since the last list: whatever the write,
    // on the writer's connection or a reader's, it must give what reading every row gives.
    void listFollowsEveryWrite_data() {
        QTest::addColumn<QByteArray>("write");
        QTest::addColumn<bool>("onReader");
        for (const auto& [name, write] : writesAfterAList()) {
            QTest::newRow(name + " (writer)") << name << false;
            QTest::newRow(name + " (reader)") << name << true;
        }
    }

    void listFollowsEveryWrite() {
        QFETCH(QByteArray, write);
        QFETCH(bool, onReader);

        StoreFixture f;
        ChatStore& store = f.open();
        {
            RoomDraft draft;
            draft.text = QStringLiteral("half");
            store.saveDraft(3, QString::fromStdString(core::json::dump(draft.toJson())));
        }
        seedRooms(store);
        std::shared_ptr<ChatStore> reader = onReader ? store.openReader(f.factory) : nullptr;
        ChatStore& lister = onReader ? *reader : store;
        QCOMPARE(lister.listRooms(), listedBySql(store));
        // A follower of the list's changes: a patch since its last read must give the list.
        RoomListPatch first = lister.listRoomChanges({});
        QVERIFY(first.whole);
        std::vector<ChatRoom> followed = std::move(first.rooms);
        RoomListCursor cursor = first.to;
        const auto follow = [&] {
            RoomListPatch patch = lister.listRoomChanges(cursor);
            cursor = patch.to;
            if (patch.whole) {
                followed = std::move(patch.rooms);
                return true;
            }
            return applyRoomListPatch(followed, std::move(patch));
        };

        writesAfterAList().at(write)(f, lister);
        QCOMPARE(lister.listRooms(), listedBySql(store));
        QCOMPARE(lister.listRooms(), listedBySql(store));  // and from what that list kept
        QVERIFY(follow());
        QCOMPARE(followed, listedBySql(store));
        // A write after that is followed too.
        store.advanceMyReadSeq(4, 1);
        store.saveRoomPrefs(6, ChatPrefs{at(90), std::nullopt, false, std::nullopt});
        QCOMPARE(lister.listRooms(), listedBySql(store));
        QVERIFY(follow());
        QCOMPARE(followed, listedBySql(store));
    }

    void patchOfOneWriteNamesOnlyItsRoom() {
        StoreFixture f;
        ChatStore& store = f.open();
        seedRooms(store);
        const RoomListPatch first = store.listRoomChanges({});
        store.upsertMessages(
            3, {sentMessage(3, QStringLiteral("m9"), 9, other, QStringLiteral("c9"))});
        const RoomListPatch patch = store.listRoomChanges(first.to);
        QVERIFY(!patch.whole);
        QCOMPARE(patch.rooms.size(), size_t(1));
        QCOMPARE(patch.rooms.front().id, qint64(3));
        QCOMPARE(patch.size, first.rooms.size());
        // Nothing written since: an empty patch; a cursor of another store's list: whole.
        QVERIFY(store.listRoomChanges(patch.to).rooms.empty());
        QVERIFY(store.listRoomChanges({patch.to.list + 1000, patch.to.stamp}).whole);
    }

    void listOrderIsSqlitesOrder() {
        // Sorted in the store, so it must order every stored value as SQLite would: pinned
        // rooms first (newest pin first, whatever the values' types), then by activity,
        // then by id.
        StoreFixture f;
        ChatStore& store = f.open();
        for (qint64 id = 1; id <= 9; ++id) {
            ChatRoom r = directRoom(id, other, 4);
            r.updatedAt = at(id % 3);
            store.upsertRoom(r);
        }
        core::db::Database& db = store.database();
        db.exec("UPDATE rooms SET pinned_at = '2024-05-01T10:00:00Z' WHERE id = 2");
        db.exec("UPDATE rooms SET pinned_at = '2024-05-01T10:00:00.5Z' WHERE id = 3");
        db.exec("UPDATE rooms SET pinned_at = 7 WHERE id = 4");
        db.exec("UPDATE rooms SET pinned_at = 7.5 WHERE id = 5");
        db.exec("UPDATE rooms SET pinned_at = x'00' WHERE id = 6");
        db.exec("UPDATE rooms SET updated_at = '2024-05-01T10:00:00Z' WHERE id IN (7, 8)");
        db.exec("UPDATE rooms SET pinned_at = '2024-05-01T10:00:00Z' WHERE id = 9");

        std::vector<qint64> expected;
        core::db::Statement order = db.prepare(
            "SELECT id FROM rooms ORDER BY pinned_at IS NULL, pinned_at DESC, updated_at DESC, "
            "id DESC");
        while (order.step()) {
            expected.push_back(order.int64(0));
        }
        std::vector<qint64> listed;
        for (const ChatRoom& r : store.listRooms()) {
            listed.push_back(r.id);
        }
        QCOMPARE(listed, expected);
    }
};

QTEST_GUILESS_MAIN(TstChatRoomRead)
#include "tst_chat_room_read.moc"
