/*
 * Checks what survives when the database file of a chat store is damaged. DamagedFixture fills a
 * store, remembers its unsent messages as read back, closes it and then damages the file, so each
 * test can compare the recovered messages with the remembered ones by value. The tests go from
 * reading rows straight out of a damaged file, through opening it with a rebuild, to damage that a
 * running AsyncChatStore meets in use. They also pin down which files are left beside the store.
 * Filling, closing, damaging and reopening must keep that order, since the damage is done to a
 * finished file.
 */
#include "core/db/db_error.h"
#include "features/chats/data/codec/attachment_paths.h"
#include "features/chats/data/store/async_chat_store.h"
#include "features/chats/data/store/chat_store_recovery.h"
#include "features/chats/data/store/store_error.h"
#include "store_damage.h"
#include "store_test_support.h"
#include "support/async_test.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <csignal>
#include <cstring>
#include <set>

#include <unistd.h>

using namespace orbelin;
using namespace orbelin::chats;
using namespace orbelin::chats::test;
using orbelin::test::await;

Q_DECLARE_METATYPE(orbelin::chats::test::Damage)
Q_DECLARE_METATYPE(orbelin::chats::RebuildStep)

namespace {

constexpr qint64 kRoom = 1;
constexpr const char* kChildFlag = "--rebuild-and-die";

// The unsent messages of the fixture: some on the first page of the messages table, some
// on its last, a long run of sent messages between them.
const QStringList kFirst = {QStringLiteral("q1"), QStringLiteral("q2"), QStringLiteral("q3")};
const QStringList kLast = {QStringLiteral("z1"), QStringLiteral("z2"), QStringLiteral("z3")};

// The order matters: q1 to q3, then z1 to z3, is also the sorted order of the map that unsentIn()
// walks, so the two lists can be compared directly.
QStringList allQueued() {
    return kFirst + kLast;
}

// The text is derived from the client id, so two messages mixed up by a salvage would not compare
// equal.
ChatMessage queued(const QString& clientId, qint64 second) {
    return pendingMessage(kRoom, clientId, second, QStringLiteral("text of ") + clientId);
}

// Fills the store; returns its unsent messages as stored.
std::map<QString, ChatMessage> fillStore(ChatStore& store, const QString& outbox) {
    store.upsertRoom(directRoom(kRoom, other, 80));
    // Sets a sync marker that a salvage has to leave out; salvageReadsPastDamage looks for a null
    // in its place.
    store.setRoomCursor(kRoom, RoomCursor::lastEdited, QStringLiteral("2024-05-01T10:00:00.000Z"));
    // A photo whose file waits in the outbox folder, a reply, a failed text.
    ChatMessage photo = queued(kFirst[0], 1);
    PendingUpload upload;
    upload.attachment.kind = ChatMediaKind::image;
    upload.attachment.path = outbox + QStringLiteral("/q1.jpg");
    upload.attachment.mime = QStringLiteral("image/jpeg");
    upload.attachment.size = 3;
    photo.uploads = {upload};
    ChatMessage reply = queued(kFirst[1], 2);
    // The quoted message m3 is stored further down and is a sent one. A salvage leaves it behind,
    // so the reply has to come back equal without the message it quotes.
    reply.replyTo = quoteOf(QStringLiteral("m3"), QStringLiteral("quoted"));
    store.insertOutgoing({photo, reply, queued(kFirst[2], 3)});
    // Makes q3 a failed message while the others stay queued, so that both kinds of unsent message
    // are covered.
    store.markMessageFailed(kFirst[2]);
    std::vector<ChatMessage> sent;
    for (qint64 seq = 1; seq <= 80; ++seq) {
        // About four to a page: the sent run fills pages of its own.
        sent.push_back(sentMessage(kRoom, QStringLiteral("m%1").arg(seq), seq, other,
                                   QStringLiteral("s%1").arg(seq), QString(800, u'x')));
    }
    // Stored between the two queued groups so that the run separates them in the table: 80
    // messages at about four to a page fill some twenty pages. Storing it earlier or later would
    // put unsent messages next to each other and spoil the cases that damage one place.
    store.upsertMessages(kRoom, sent);
    store.insertOutgoing({queued(kLast[0], 81), queued(kLast[1], 82), queued(kLast[2], 83)});
    // Read back from the store instead of kept from the values built above, so later comparisons
    // are against what the store itself returns. The dereference relies on each queued id being
    // found.
    std::map<QString, ChatMessage> unsent;
    for (const QString& clientId : allQueued()) {
        unsent.emplace(clientId, *store.unsentByClientId(clientId));
    }
    return unsent;
}

// A file that cannot be opened gives an empty array, so a missing file simply compares unequal to
// the damaged bytes.
QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether the messages table still reads from end to end.
bool tableReads(const QString& path) {
    try {
        core::db::DatabaseOptions options;
        options.create = false;
        options.writeAheadLog = false;
        auto db = core::db::Database::open(path, options);
        // NOT INDEXED keeps SQLite from counting through a smaller index, which could succeed
        // although a page of the table itself is damaged.
        core::db::Statement scan = db->prepare("SELECT count(*) FROM messages NOT INDEXED");
        // One step is enough: the count has to visit the whole table before its single row is
        // ready, so a bad page shows up here as a DbError.
        scan.step();
        db->close();
        return true;
    } catch (const core::db::DbError&) {
        return false;
    }
}

// Lists plain files in name order and leaves folders out, so the expected lists in the tests have
// to be sorted the same way.
QStringList filesIn(const QTemporaryDir& dir) {
    return QDir(dir.path()).entryList(QDir::Files, QDir::Name);
}

// A folder holding a filled store, closed and damaged.
struct DamagedFixture {
    // The initialiser of file uses f, and C++ initialises members in the order of their
    // declaration, so f has to stay above file.
    StoreFixture f;
    QString file;
    std::map<QString, ChatMessage> unsent;

    explicit DamagedFixture(Damage kind) : file(f.path(QStringLiteral("chat_7.db"))) {
        unsent = fillStore(f.open(), f.outbox());
        // Closed and released before the damage, so that no open connection still holds the file
        // while its bytes are changed.
        f.store->close();
        f.store.reset();
        damage(file, kind);
    }
    OpenedChatStore reopen() { return openRebuildingChatStore(f.factory, file, f.outbox(), me); }
    // Each unsent message the store holds is as it was.
    QStringList unsentIn(ChatStore& store) const {
        QStringList found;
        for (const auto& [clientId, before] : unsent) {
            if (const std::optional<ChatMessage> now = store.unsentByClientId(clientId)) {
                if (*now == before) {
                    found << clientId;
                }
            }
        }
        return found;
    }
};

// The child process: rebuilds the store and is killed at `step`.
int rebuildAndDie(const QString& path, const QString& outbox, int step) {
    core::db::DatabaseFactory factory;
    openRebuildingChatStore(factory, path, outbox, me, [step](RebuildStep reached) {
        if (static_cast<int>(reached) == step) {
            ::kill(::getpid(), SIGKILL);
        }
    });
    return 3;  // the step never came
}

}  // namespace

class TstChatStoreRecovery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Two bounds describe each kind of damage: the ids in kept must be found, and an id outside
    // mayKeep must not be. Where the lists are equal the result is fixed.
    void salvageReadsPastDamage_data() {
        QTest::addColumn<Damage>("kind");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QStringList>("kept");     // salvaged every time
        QTest::addColumn<QStringList>("mayKeep");  // salvaged when their pages read

        QTest::newRow("intact") << Damage::none << true << allQueued() << allQueued();
        QTest::newRow("failed upgrade")
            << Damage::failedUpgrade << true << allQueued() << allQueued();
        // The damaged page holds sent messages only: every unsent one is read past it.
        QTest::newRow("zeroed leaf") << Damage::zeroedLeaf << false << allQueued() << allQueued();
        QTest::newRow("random leaf") << Damage::randomLeaf << false << allQueued() << allQueued();
        // Cutting the file loses its end, where z1 to z3 were stored. So q1 to q3 are required,
        // while the last three may turn up or not.
        QTest::newRow("truncated") << Damage::truncated << false << kFirst << allQueued();
        // With the header or the schema gone there is no way to the tables, so both lists are
        // empty and a single salvaged row would fail the test.
        QTest::newRow("zeroed header")
            << Damage::zeroedHeader << false << QStringList() << QStringList();
        QTest::newRow("random header")
            << Damage::randomHeader << false << QStringList() << QStringList();
        QTest::newRow("zeroed schema")
            << Damage::zeroedSchema << false << QStringList() << QStringList();
    }
    void salvageReadsPastDamage() {
        QFETCH(Damage, kind);
        QFETCH(bool, readable);
        QFETCH(QStringList, kept);
        QFETCH(QStringList, mayKeep);
        DamagedFixture d(kind);
        // Checks the damage itself first. Without this, a damage kind that had stopped breaking
        // the table would let the salvage pass on a healthy file.
        QCOMPARE(tableReads(d.file), readable);

        const SalvagedRows rows = salvageUnsentRows(d.file, d.f.outbox());
        const AttachmentPaths paths(d.f.outbox());
        std::set<QString> salvaged;
        for (const Row& row : rows.messages) {
            const ChatMessage message = ChatMessage::fromRow(row, paths);
            // Comes before the at() below, which would throw for an id that the fixture does not
            // know.
            QVERIFY2(mayKeep.contains(message.clientId), qPrintable(message.clientId));
            QCOMPARE(message, d.unsent.at(message.clientId));  // every field as stored
            // Inserting an id a second time returns false, so a row salvaged twice fails here.
            QVERIFY(salvaged.insert(message.clientId).second);
        }
        for (const QString& clientId : kept) {
            QVERIFY2(salvaged.contains(clientId), qPrintable(clientId));
        }
        // Their room comes along, without the sync's markers of the messages left behind.
        QCOMPARE(rows.rooms.size(), salvaged.empty() ? size_t{0} : size_t{1});
        if (!rows.rooms.empty()) {
            const ChatRoom room = ChatRoom::fromRow(rows.rooms[0]);
            QCOMPARE(room.id, kRoom);
            QCOMPARE(room.peer->id, other);
            QVERIFY(isNull(rows.rooms[0].value("last_edited_at")));
        }
    }

    // These are the kinds of damage that opening the file already notices. A damaged leaf page is
    // not among them; damageMetInUseIsRebuiltOnceThenBreaks covers that one.
    void openRebuildsADamagedStore_data() {
        QTest::addColumn<Damage>("kind");
        QTest::addColumn<QStringList>("kept");

        QTest::newRow("zeroed header") << Damage::zeroedHeader << QStringList();
        QTest::newRow("random header") << Damage::randomHeader << QStringList();
        QTest::newRow("zeroed schema") << Damage::zeroedSchema << QStringList();
        QTest::newRow("failed upgrade") << Damage::failedUpgrade << allQueued();
    }
    void openRebuildsADamagedStore() {
        QFETCH(Damage, kind);
        QFETCH(QStringList, kept);
        DamagedFixture d(kind);
        // Taken before the reopen, because the rebuild puts another file under this name.
        const QByteArray damaged = bytesOf(d.file);

        OpenedChatStore opened = d.reopen();
        QVERIFY(opened.rebuilt);
        QCOMPARE(opened.salvaged, static_cast<int>(kept.size()));
        QCOMPARE(d.unsentIn(*opened.store), kept);
        // The table holds the salvaged messages and nothing more: after a failed upgrade that is 6
        // rows, with the 80 sent ones left behind.
        QCOMPARE(countOf(*opened.store, "messages"), static_cast<qint64>(kept.size()));
        // Usable as any store.
        opened.store->upsertRoom(directRoom(2, other + 1));
        QCOMPARE(opened.store->roomById(2)->id, qint64{2});
        // One copy of the damaged file is kept, as it was; nothing else is left.
        QCOMPARE(bytesOf(damagedAsidePath(d.file)), damaged);
        // Closed before the files are listed, since SQLite may keep side files next to a database
        // while it is open.
        opened.store->close();
        QCOMPARE(filesIn(d.f.dir),
                 QStringList({QStringLiteral("chat_7.db"), QStringLiteral("chat_7.db.damaged")}));
        // Rebuilt once: the next start opens it as it is.
        OpenedChatStore again = d.reopen();
        QVERIFY(!again.rebuilt);
        QCOMPARE(d.unsentIn(*again.store), kept);
    }

    void asideKeepsTheLatestDamagedFile() {
        DamagedFixture d(Damage::zeroedHeader);
        d.reopen().store->close();
        // A different kind of damage from the first, so the bytes set aside show which of the two
        // files was kept.
        damage(d.file, Damage::randomHeader);
        const QByteArray second = bytesOf(d.file);
        OpenedChatStore opened = d.reopen();
        QVERIFY(opened.rebuilt);
        opened.store->close();
        QCOMPARE(bytesOf(damagedAsidePath(d.file)), second);
        QCOMPARE(filesIn(d.f.dir),
                 QStringList({QStringLiteral("chat_7.db"), QStringLiteral("chat_7.db.damaged")}));
    }

    void leftoverPartialRebuildIsDeleted() {
        DamagedFixture d(Damage::none);
        // The suffix is .rebuild, for a store still being written. A finished one waits under
        // .rebuilt, as killedRebuildLeavesAStoreToOpen expects, and must not be thrown away like
        // this.
        writeFile(d.file + QStringLiteral(".rebuild"), QByteArray("half a store"));
        writeFile(d.file + QStringLiteral(".rebuild-wal"), QByteArray("half a log"));
        OpenedChatStore opened = d.reopen();
        QVERIFY(!opened.rebuilt);
        QCOMPARE(d.unsentIn(*opened.store), allQueued());
        opened.store->close();
        QCOMPARE(filesIn(d.f.dir), QStringList({QStringLiteral("chat_7.db")}));
    }

    void killedRebuildLeavesAStoreToOpen_data() {
        QTest::addColumn<RebuildStep>("step");
        QTest::addColumn<bool>("oldFileInPlace");
        QTest::addColumn<bool>("newStoreComplete");  // under its temporary name

        QTest::newRow("rows read") << RebuildStep::salvaged << true << false;
        QTest::newRow("new store written") << RebuildStep::built << true << true;
        // The critical moment: nothing is left under the store's own name and the finished new
        // store still has its temporary one. The next start has to pick that one up instead of
        // creating an empty store.
        QTest::newRow("damaged file aside") << RebuildStep::damagedAside << false << true;
        QTest::newRow("new store in place") << RebuildStep::swapped << false << false;
    }
    void killedRebuildLeavesAStoreToOpen() {
        QFETCH(RebuildStep, step);
        QFETCH(bool, oldFileInPlace);
        QFETCH(bool, newStoreComplete);
        // This damage leaves all six unsent messages readable, so a message lost on the way would
        // show in the final comparison.
        DamagedFixture d(Damage::failedUpgrade);
        const QByteArray damaged = bytesOf(d.file);

        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("tst_chat_store_recovery"), QString::fromLatin1(kChildFlag),
                     d.file, d.f.outbox(), QString::number(static_cast<int>(step))});
        QVERIFY(child.waitForFinished(-1));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        QCOMPARE(bytesOf(d.file) == damaged, oldFileInPlace);
        QCOMPARE(QFileInfo::exists(d.file + QStringLiteral(".rebuilt")), newStoreComplete);
        // Whatever the crash left, the next start opens a store with the unsent messages.
        OpenedChatStore opened = d.reopen();
        QCOMPARE(d.unsentIn(*opened.store), allQueued());
        QCOMPARE(bytesOf(damagedAsidePath(d.file)), damaged);
        opened.store->close();
        QCOMPARE(filesIn(d.f.dir),
                 QStringList({QStringLiteral("chat_7.db"), QStringLiteral("chat_7.db.damaged")}));
    }

    void damageMetInUseIsRebuiltOnceThenBreaks() {
        // Damage the open does not read: the first call that meets it does.
        DamagedFixture d(Damage::zeroedLeaf);
        auto factory = std::make_shared<core::db::DatabaseFactory>();
        std::shared_ptr<AsyncChatStore> store =
            await(AsyncChatStore::open(factory, d.file, d.f.outbox(), me));
        // Opening did not touch the zeroed page, so the damage is still unnoticed at this point.
        QVERIFY(!store->rebuiltAtOpen());
        QSignalSpy rebuilt(store.get(), &AsyncChatStore::rebuilt);
        QSignalSpy broken(store.get(), &AsyncChatStore::broken);

        auto scan = [](ChatStore& s) {
            // The limit of 500 is well above the 86 messages stored, so the scan runs into the
            // damaged page wherever it lies.
            return s.recentMessages(kRoom, 500).size();
        };
        // The call that meets the damage fails even though the rebuild succeeds; its caller has to
        // ask again, as the next read does.
        QVERIFY_THROWS_EXCEPTION(ChatStoreRebuilt, await(store->readInOrder(scan)));
        QCOMPARE(rebuilt.count(), 1);
        auto unsent = [&d](ChatStore& s) {
            return d.unsentIn(s);
        };
        QCOMPARE(await(store->readInOrder(unsent)), allQueued());

        // Damaged again in the same run: closed until the next start, never rebuilt again.
        damage(d.file, Damage::zeroedTables);
        QVERIFY_THROWS_EXCEPTION(ChatStoreBroken, await(store->read(scan)));
        QCOMPARE(broken.count(), 1);
        // A write is refused in the same way as a read, and the counts below show that the broken
        // signal is not sent a second time.
        QVERIFY_THROWS_EXCEPTION(ChatStoreBroken, await(store->upsertRoom(directRoom(2, other))));
        QCOMPARE(rebuilt.count(), 1);
        QCOMPARE(broken.count(), 1);
        await(store->close());
    }
};

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], kChildFlag) == 0) {
        return rebuildAndDie(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                             std::atoi(argv[4]));
    }
    QCoreApplication app(argc, argv);
    TstChatStoreRecovery test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_chat_store_recovery.moc"
