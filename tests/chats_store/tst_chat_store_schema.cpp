/*
 * Checks how a chat store's database file gets its schema and what opening does with files it did
 * not create itself. The schema of a freshly created store is recorded once as a list of text
 * lines, and files upgraded or repaired on opening must produce the same list. Older files are
 * built from SQL fixtures, and newer or damaged ones are made by hand through a plain Database
 * connection, which has to be gone before the store opens the file. The last tests cover the files
 * around a store: those of other accounts, the outbox folder and the wipe of all local chat data.
 */
#include "core/db/database.h"
#include "core/db/database_factory.h"
#include "core/db/db_error.h"
#include "features/chats/data/store/chat_database_factory.h"
#include "features/chats/data/store/chat_schema.h"
#include "features/chats/data/store/chat_store.h"
#include "store_test_support.h"
#include "support/test_paths.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::chats;
using namespace orbelin::chats::test;
using core::db::Database;

namespace {

// A fixture that cannot be read gives empty SQL, not an error. The test then fails later, when the
// rows it expects are not there.
QString fixtureSql(int version) {
    QFile file(orbelin::test::fixtureFile(QStringLiteral("chats_store/v%1.sql").arg(version)));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// A database file as an older version of the app left it.
void buildFixture(const QString& path, int version) {
    // The connection ends with this function, so the store can open the same path right
    // afterwards.
    auto db = Database::open(path);
    db->exec(fixtureSql(version).toStdString());
}

// Everything the schema consists of: objects with their SQL, table columns, index columns.
QStringList schemaOf(Database& db) {
    // All objects come first, then the columns of each. The lines contain the SQL text and the
    // column positions, so two schemas with the same columns in another order, or with differently
    // written SQL, count as different.
    QStringList out;
    std::vector<std::pair<QString, QString>> objects;
    {
        // Names beginning with sqlite_ belong to SQLite itself, such as its automatic indexes. The
        // ORDER BY makes lists from two files comparable, whatever order the objects were created
        // in.
        core::db::Statement master = db.prepare(
            "SELECT type, name, tbl_name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' "
            "ORDER BY type, name");
        while (master.step()) {
            out << QStringLiteral("%1 %2 on %3: %4")
                       .arg(master.text(0), master.text(1), master.text(2),
                            master.optText(3).value_or(QString()));
            objects.emplace_back(master.text(0), master.text(1));
        }
    }
    for (const auto& [type, name] : objects) {
        if (type == QLatin1String("table")) {
            core::db::Statement info = db.prepare(
                "SELECT cid, name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)");
            info.bind(1, name);
            while (info.step()) {
                out << QStringLiteral("  %1 #%2 %3 %4 notnull=%5 default=%6 pk=%7")
                           .arg(name)
                           .arg(info.int64(0))
                           .arg(info.text(1), info.text(2))
                           .arg(info.int64(3))
                           .arg(info.optText(4).value_or(QStringLiteral("-")))
                           .arg(info.int64(5));
            }
        } else {
            // Everything that is not a table ends up here. For an object that is not an index,
            // SQLite returns no rows, so just its SQL line above is compared.
            core::db::Statement info = db.prepare("SELECT seqno, name FROM pragma_index_info(?)");
            info.bind(1, name);
            while (info.step()) {
                // An expression's column has no name.
                out << QStringLiteral("  %1 #%2 %3")
                           .arg(name)
                           .arg(info.int64(0))
                           .arg(info.optText(1).value_or(QStringLiteral("(expression)")));
            }
        }
    }
    return out;
}

// Names come in column order. A table that does not exist gives an empty list, not an error, so a
// check that a column is absent would also pass for a misspelt table.
QStringList columnsOf(Database& db, const char* table) {
    QStringList names;
    core::db::Statement info = db.prepare("SELECT name FROM pragma_table_info(?)");
    info.bind(1, table);
    while (info.step()) {
        names << info.text(0);
    }
    return names;
}

}  // namespace

class TstChatStoreSchema : public QObject {
    Q_OBJECT

    QStringList freshSchema_;

private Q_SLOTS:
    // Qt Test runs this before the other tests, so freshSchema_ is ready for them. It follows
    // whatever the code creates today; the literal lists in newFileGetsTheWholeSchema are what
    // notice an unintended change.
    void initTestCase() {
        StoreFixture fresh;
        freshSchema_ = schemaOf(fresh.open().database());
    }

    void newFileGetsTheWholeSchema() {
        StoreFixture f;
        ChatStore& store = f.open();
        Database& db = store.database();
        QCOMPARE(db.userVersion(), 13);
        // The order is part of the check. ALTER TABLE ADD COLUMN appends at the end, so a new
        // table has to declare its columns in the order in which the upgrades add them, or
        // upgraded files would differ from fresh ones.
        QCOMPARE(columnsOf(db, "rooms").join(u' '),
                 QStringLiteral("id peer last_seq my_last_read_seq peer_last_read_seq last_message "
                                "last_deleted_at updated_at blocked kind name avatar members "
                                "my_role muted_until hidden description who_can_post who_can_add "
                                "pins last_edited_at last_reaction_at last_hidden_at member_count "
                                "disappear_after last_thread_at pinned_at archived_at "
                                "marked_unread draft"));
        QCOMPARE(columnsOf(db, "messages").join(u' '),
                 QStringLiteral("id room_id seq sender_id client_id text deleted created_at "
                                "status media kind system reply_to mentions forwarded forward_of "
                                "mention_all edited_at reactions hidden pending_edit extra "
                                "poll_results sticker thread_root_id thread"));
        QCOMPARE(columnsOf(db, "message_expiry").join(u' '),
                 QStringLiteral("client_id room_id expires_at"));
        QStringList indexes;
        // Indexes that SQLite makes by itself for PRIMARY KEY and UNIQUE have no SQL, so the
        // condition leaves them out.
        core::db::Statement list = db.prepare(
            "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY "
            "name");
        while (list.step()) {
            indexes << list.text(0);
        }
        // The three of the format plus the store's own query indexes.
        QCOMPARE(indexes.join(u' '),
                 QStringLiteral("message_expiry_due messages_hidden messages_pending_edit "
                                "messages_pending_order messages_room_id messages_room_seq "
                                "messages_status messages_thread"));
        // Without the store's own indexes only the format's remain.
        for (const std::string_view name : ChatSchema::queryIndexNames()) {
            // There is no IF EXISTS, so a listed name that the store did not create makes this
            // throw. Of the eight indexes above, five are dropped here and three remain.
            db.exec("DROP INDEX " + std::string(name));
        }
        QCOMPARE(textOf(scalar(db,
                               "SELECT group_concat(name, ' ') FROM (SELECT name FROM "
                               "sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                               "ORDER BY name)")),
                 QStringLiteral("message_expiry_due messages_room_seq messages_thread"));
    }

    void upgradesEveryOlderVersion_data() {
        QTest::addColumn<int>("version");
        // Covers each version below the current 13, and each needs its own fixture file. Raising
        // the schema version means adding a fixture and moving this bound along.
        for (int v = 1; v <= 12; ++v) {
            QTest::newRow(qPrintable(QStringLiteral("v%1").arg(v))) << v;
        }
    }

    void upgradesEveryOlderVersion() {
        QFETCH(int, version);
        StoreFixture f;
        // Has to happen before open(), which finds this file under the store's name and upgrades
        // it instead of creating a new one.
        buildFixture(f.path(QStringLiteral("chat_7.db")), version);
        ChatStore& store = f.open();
        QCOMPARE(store.database().userVersion(), 13);
        // Compares the complete schema, so a file that started at version 1 and one that started
        // at 12 must both end up indistinguishable from a new one.
        QCOMPARE(schemaOf(store.database()), freshSchema_);

        // The old rows read back with the new columns' defaults.
        const std::vector<ChatRoom> rooms = store.listRooms();
        QCOMPARE(rooms.size(), size_t{1});
        QCOMPARE(rooms[0].id, qint64{5});
        QCOMPARE(rooms[0].kind, ChatKind::direct);
        QCOMPARE(rooms[0].myRole, std::optional<MemberRole>(MemberRole::member));
        QCOMPARE(rooms[0].lastSeq, qint64{3});
        QCOMPARE(rooms[0].myLastReadSeq, qint64{2});
        QCOMPARE(rooms[0].peer->id, qint64{42});
        QCOMPARE(rooms[0].lastMessage->text, std::optional<QString>(QStringLiteral("third")));
        const std::vector<ChatMessage> page = store.recentMessages(5, 50);
        QCOMPARE(page.size(), size_t{4});
        QCOMPARE(page[0].id, std::optional<QString>(QStringLiteral("m1")));
        QCOMPARE(page[2].text, std::optional<QString>(QStringLiteral("third")));
        // The unsent message comes last on the page, after the ones that the server has numbered.
        QCOMPARE(page[3].clientId, QStringLiteral("c-unsent"));
        QCOMPARE(page[3].status, MessageStatus::pending);
        QCOMPARE(page[1].kind, MessageKind::text);
    }

    void failedStepKeepsTheLastFinishedVersion() {
        StoreFixture f;
        const QString file = f.path(QStringLiteral("chat_7.db"));
        // Starting at 6, the steps to 7, 8 and 9 can finish before step 10 meets the column added
        // below.
        buildFixture(file, 6);
        {
            // A column that step 10 adds is already there: that step cannot run.
            auto db = Database::open(file);
            db->exec("ALTER TABLE messages ADD COLUMN sticker TEXT");
        }
        // ADD COLUMN fails on a name the table already has, and opening passes that error on.
        QVERIFY_THROWS_EXCEPTION(core::db::DbError, f.open());
        // After a failed open the factory must not go on counting the file as in use.
        QVERIFY(!f.factory.isOpen(file));
        // A plain connection runs no upgrade steps, so it shows the file just as the failed open
        // left it.
        auto db = Database::open(file);
        // Each finished step leaves its version number behind: 9 is recorded, and 10 is not. A
        // later open can therefore continue from there without repeating steps that already ran.
        QCOMPARE(db->userVersion(), 9);
        QVERIFY(columnsOf(*db, "rooms").contains(QStringLiteral("member_count")));      // step 9
        QVERIFY(!columnsOf(*db, "rooms").contains(QStringLiteral("disappear_after")));  // step 11
        QVERIFY(!columnsOf(*db, "messages").contains(QStringLiteral("thread_root_id")));
        // The four messages of the fixture are still there: a failed upgrade does not cost any
        // rows.
        QCOMPARE(intOf(scalar(*db, "SELECT count(*) FROM messages")), qint64{4});
    }

    void newerReadableFileIsOpenedAsItIs() {
        StoreFixture f;
        const QString file = f.path(QStringLiteral("chat_7.db"));
        f.open().upsertRoom(directRoom(3, other, 4));
        // Releases the store before the plain connection below changes the same file.
        f.store.reset();
        {
            auto db = Database::open(file);
            // Imitates a later version that added a column. The tables this code needs are still
            // there, which sets this file apart from the one in newerUnreadableFileIsSetAside.
            db->exec("ALTER TABLE rooms ADD COLUMN future TEXT; PRAGMA user_version = 14");
        }
        ChatStore& store = f.open();
        // The number stays at 14. Writing 13 back would make the later version run its step again
        // on a column that already exists.
        QCOMPARE(store.database().userVersion(), 14);
        QCOMPARE(store.listRooms().size(), size_t{1});
        QVERIFY(columnsOf(store.database(), "rooms").contains(QStringLiteral("future")));
    }

    // Each row swaps one index for an earlier form under the same name, so looking for missing
    // names would not notice it; the definitions have to be compared.
    void earlierIndexOfAFileIsReplaced_data() {
        QTest::addColumn<QString>("earlier");
        // Files written before the status index held unsent rows only.
        QTest::newRow("full status index")
            << "DROP INDEX messages_status; CREATE INDEX messages_status ON messages (status)";
        // Files written before the queue was ordered by its time's key, not its text.
        QTest::newRow("pending order by text")
            << "DROP INDEX messages_pending_order; CREATE INDEX messages_pending_order ON "
               "messages (status, created_at) WHERE status = 'pending'";
    }
    void earlierIndexOfAFileIsReplaced() {
        QFETCH(QString, earlier);
        StoreFixture f;
        const QString file = f.path(QStringLiteral("chat_7.db"));
        f.open();
        f.store.reset();
        {
            auto db = Database::open(file);
            // The version number stays at 13 through this, so no upgrade step is due and the
            // opening itself has to put the index right.
            db->exec(earlier.toStdString());
        }
        ChatStore& store = f.open();
        QCOMPARE(store.database().userVersion(), 13);
        QCOMPARE(schemaOf(store.database()), freshSchema_);
    }

    void newerUnreadableFileIsSetAside() {
        StoreFixture f;
        const QString file = f.path(QStringLiteral("chat_7.db"));
        {
            auto db = Database::open(file);
            // Version 20 without the rooms and messages tables: newer, and not readable as a chat
            // store.
            db->exec("CREATE TABLE conversations (id INTEGER); PRAGMA user_version = 20");
        }
        ChatStore& store = f.open();
        QCOMPARE(store.database().userVersion(), 13);
        QCOMPARE(countOf(store, "rooms"), qint64{0});
        // The file's own version becomes part of the name, here v20. Its contents are kept, as the
        // checks below show, while an empty store takes over the original name.
        const QString aside = f.path(QStringLiteral("chat_7.db.v20.aside"));
        QVERIFY(QFile::exists(aside));
        auto old = Database::open(aside);
        QCOMPARE(old->userVersion(), 20);
        QCOMPARE(columnsOf(*old, "conversations"), QStringList{QStringLiteral("id")});
    }

    void damagedFileIsAnError() {
        StoreFixture f;
        const QString file = f.path(QStringLiteral("chat_7.db"));
        // Filled with the letter z, the file has no SQLite header, so it is not a database at all.
        writeFile(file, QByteArray(8192, 'z'));
        QVERIFY_THROWS_EXCEPTION(core::db::DbCorruptError, f.open());
        // The size is unchanged, so this way of opening neither replaces nor empties the file; it
        // reports the damage and leaves the file for a salvage.
        QCOMPARE(QFileInfo(file).size(), qint64{8192});
        QVERIFY(!f.factory.isOpen(file));
    }

    void openingDeletesOtherAccountsFiles() {
        QTemporaryDir dir;
        ChatDatabaseFactory factory = ChatDatabaseFactory::forSupportDir(dir.path());
        const QString folder = factory.databasesDir();
        // Eight of these belong to account 12 and have to go, side files included. The others
        // stay: two belong to account 7, and the last four only resemble a store's name, through
        // another extension, upper case, a prefix or a missing number.
        const QStringList present = {QStringLiteral("chat_12.db"),
                                     QStringLiteral("chat_12.db-wal"),
                                     QStringLiteral("chat_12.db-shm"),
                                     QStringLiteral("chat_12.db-journal"),
                                     QStringLiteral("chat_12.db.v20.aside"),
                                     QStringLiteral("chat_12.db.damaged"),
                                     QStringLiteral("chat_12.db.damaged-wal"),
                                     QStringLiteral("chat_12.db.rebuilt"),
                                     QStringLiteral("chat_7.db-journal"),
                                     QStringLiteral("chat_7.db.damaged"),
                                     QStringLiteral("notes.txt"),
                                     QStringLiteral("chat_3.DB"),
                                     QStringLiteral("xchat_1.db"),
                                     QStringLiteral("chat_.db")};
        for (const QString& name : present) {
            writeFile(QDir(folder).filePath(name));
        }
        writeFile(QDir(folder).filePath(QStringLiteral("chat_7.db")));
        // With chat_7.db there are 15 files before this call; eight are deleted, and the seven
        // listed below remain.
        deleteOtherChatDatabases(factory, folder, QStringLiteral("chat_7.db"));
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name).join(u' '),
                 QStringLiteral("chat_.db chat_3.DB chat_7.db chat_7.db-journal "
                                "chat_7.db.damaged notes.txt xchat_1.db"));

        // Opening an account's store does the same before it opens the file.
        QFile::remove(QDir(folder).filePath(QStringLiteral("chat_7.db")));
        writeFile(QDir(folder).filePath(QStringLiteral("chat_12.db")));
        // The account id 7 selects chat_7.db, so the chat_12.db written just above counts as
        // another account's file again.
        auto store = openChatStore(
            factory, [&] { return dir.filePath(QStringLiteral("chat_outbox")); }, 7);
        QCOMPARE(*store->outboxDirPath(), dir.filePath(QStringLiteral("chat_outbox")));
        QVERIFY(!QFile::exists(QDir(folder).filePath(QStringLiteral("chat_12.db"))));
        QCOMPARE(store->database().userVersion(), 13);
    }

    void outboxFolderFailureLeavesTheStoreWithoutOne() {
        QTemporaryDir dir;
        ChatDatabaseFactory factory = ChatDatabaseFactory::forSupportDir(dir.path());
        // The exception from the callback does not reach the caller. The store opens without an
        // outbox folder, and a relative attachment path then comes back unchanged.
        auto store = openChatStore(
            factory, []() -> QString { throw std::runtime_error("no folder"); }, 8);
        QVERIFY(!store->outboxDirPath());
        QCOMPARE(store->resolveAttachmentPath(QStringLiteral("a/b.jpg")),
                 QStringLiteral("a/b.jpg"));
    }

    void wipeRemovesAllLocalChatData() {
        QTemporaryDir dir;
        ChatDatabaseFactory factory = ChatDatabaseFactory::forSupportDir(dir.path());
        const QString outbox = dir.filePath(QStringLiteral("chat_outbox"));
        const QString files = dir.filePath(QStringLiteral("cache/chat_files"));
        QDir().mkpath(outbox + QStringLiteral("/x"));
        QDir().mkpath(files + QStringLiteral("/m1"));
        writeFile(outbox + QStringLiteral("/x/a.jpg"));
        writeFile(files + QStringLiteral("/m1/doc.pdf"));
        auto store = openChatStore(
            factory, [&] { return outbox; }, 7);
        store->upsertRoom(directRoom(1, other, 1));
        // A second account's store, not opened here: the wipe covers all accounts, unlike
        // openChatStore, which spares the account being opened. The text file next to it has to
        // survive.
        writeFile(QDir(factory.databasesDir()).filePath(QStringLiteral("chat_9.db")));
        writeFile(QDir(factory.databasesDir()).filePath(QStringLiteral("keep.txt")));
        const ChatDataFolders folders{[&] { return std::optional<QString>(outbox); },
                                      [&] {
                                          return std::optional<QString>(files);
                                      }};

        // While the engine still holds its file the wipe stops quietly.
        QVERIFY(!wipeLocalChatData(factory, folders));
        QVERIFY(QFile::exists(outbox));
        // Gives the database file back, which is what the refused wipe above was waiting for.
        store.reset();

        QVERIFY(wipeLocalChatData(factory, folders));
        const QStringList left = QDir(factory.databasesDir()).entryList(QDir::Files);
        QCOMPARE(left, QStringList{QStringLiteral("keep.txt")});
        QVERIFY(!QFile::exists(outbox));
        QVERIFY(!QFile::exists(files));
        // Missing files and folders do not count as a failure, so a wipe can be repeated.
        QVERIFY(wipeLocalChatData(factory, folders));  // nothing left to do
    }
};

QTEST_GUILESS_MAIN(TstChatStoreSchema)
#include "tst_chat_store_schema.moc"
