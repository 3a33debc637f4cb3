// A room's window follows the rows a write changed (windowRows + followWindow) and must end
// where a whole read of the window does, over random runs of what a room sees.
#include "core/db/database.h"
#include "features/chats/data/store/chat_change_set.h"
#include "features/chats/data/store/chat_store.h"
#include "features/chats/data/store/window_rows.h"
#include "store_test_support.h"

#include <QtCore/QRandomGenerator>
#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::chats;
using namespace orbelin::chats::test;

namespace {

constexpr qint64 kRoom = 1;
constexpr qint64 kOtherRoom = 2;

// A room that grows at both ends (new messages, older pages), with my unsent rows, echoes,
// edits, hides, thread replies and deletions, and another room beside it.
class RoomRun {
public:
    RoomRun(ChatStore& store, quint32 seed) : store_(store), random_(seed) {
        store_.upsertRoom(groupRoom(kRoom, QStringLiteral("room")));
        store_.upsertRoom(groupRoom(kOtherRoom, QStringLiteral("other")));
    }

    // One step: a few writes, like one turn of the app's event loop.
    void step() {
        const int writes = 1 + static_cast<int>(random_.bounded(3));
        for (int i = 0; i < writes; ++i) {
            write();
        }
    }

private:
    void write() {
        switch (random_.bounded(9)) {
            case 0:
            case 1:
                store_.upsertMessages(kRoom, {sent(++newest_)});
                break;
            case 2:
                store_.upsertMessages(kRoom, {sent(--oldest_)});  // an older page
                break;
            case 3: {
                ChatMessage reply = sent(++newest_);
                reply.threadRootId = idOf(oldest_ + 1);
                store_.upsertMessages(kRoom, {reply});
                break;
            }
            case 4:
                unsent_.push_back(QStringLiteral("u%1").arg(++made_));
                store_.insertOutgoing({pendingMessage(kRoom, unsent_.back(), made_)});
                break;
            case 5:
                if (!unsent_.empty()) {
                    // The echo of my oldest unsent row, or its removal.
                    const QString clientId = unsent_.front();
                    unsent_.erase(unsent_.begin());
                    if (random_.bounded(2) == 0) {
                        ChatMessage echo = sent(++newest_);
                        echo.clientId = clientId;
                        echo.senderId = me;
                        store_.upsertMessages(kRoom, {echo});
                    } else {
                        store_.deletePendingByClientId(clientId);
                    }
                }
                break;
            case 6: {
                ChatMessage edited = sent(anySeq());
                edited.text = QStringLiteral("edited %1").arg(++made_);
                edited.editedAt = at(made_);
                store_.upsertMessages(kRoom, {edited});
                break;
            }
            case 7:
                store_.hideMessage(kRoom, idOf(anySeq()), true);
                break;
            default:
                store_.upsertMessages(kOtherRoom, {sent(++newest_, kOtherRoom)});
                break;
        }
    }

    static QString idOf(qint64 seq) { return QStringLiteral("m%1").arg(seq); }
    ChatMessage sent(qint64 seq, qint64 room = kRoom) const {
        return sentMessage(room, idOf(seq), seq, other, QStringLiteral("c%1").arg(seq),
                           QStringLiteral("text %1").arg(seq));
    }
    qint64 anySeq() {
        return oldest_ + static_cast<qint64>(random_.bounded(
                             static_cast<quint32>(std::max<qint64>(1, newest_ - oldest_ + 1))));
    }

    ChatStore& store_;
    QRandomGenerator random_;
    qint64 newest_ = 1000;
    qint64 oldest_ = 1001;
    qint64 made_ = 0;
    std::vector<QString> unsent_;
};

}  // namespace

class TstWindowRows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void followsAsAWholeReadWould_data() {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("limit");
        QTest::newRow("small window, seed 1") << 1u << 5;
        QTest::newRow("small window, seed 2") << 2u << 5;
        QTest::newRow("larger window") << 3u << 40;
        QTest::newRow("one row") << 4u << 1;
    }

    void followsAsAWholeReadWould() {
        QFETCH(quint32, seed);
        QFETCH(int, limit);
        StoreFixture f;
        ChatStore& store = f.open();
        ChatChangeRecorder recorder(store.database());
        RoomRun run(store, seed);
        std::vector<ChatMessage> window = store.recentMessages(kRoom, limit);
        int followed = 0;
        int readWhole = 0;
        for (int i = 0; i < 400; ++i) {
            recorder.take();
            run.step();
            const ChatChangeSet changes = recorder.take();
            const QStringList changed = changes.clientIdsIn(kRoom);
            const std::vector<ChatMessage> whole = store.recentMessages(kRoom, limit);
            if (changed.isEmpty()) {
                QCOMPARE(window, whole);  // nothing of this room: nothing to follow
                continue;
            }
            std::optional<std::vector<ChatMessage>> next =
                followWindow(window, limit, changed, store.windowRows(kRoom, changed));
            if (next) {
                ++followed;
                if (*next != whole) {
                    QFAIL(
                        qPrintable(QStringLiteral("step %1: the followed window differs").arg(i)));
                }
                window = std::move(*next);
            } else {
                ++readWhole;
                window = whole;
            }
        }
        // Most steps are followed; a whole read only where a row left a full window.
        QVERIFY2(
            followed > readWhole * 3,
            qPrintable(QStringLiteral("%1 followed, %2 read whole").arg(followed).arg(readWhole)));
    }

    void aRowLeavingAFullWindowAsksForAWholeRead() {
        StoreFixture f;
        ChatStore& store = f.open();
        store.upsertRoom(groupRoom(kRoom, QStringLiteral("room")));
        for (qint64 seq = 1; seq <= 4; ++seq) {
            store.upsertMessages(kRoom, {sentMessage(kRoom, QStringLiteral("m%1").arg(seq), seq,
                                                     other, QStringLiteral("c%1").arg(seq))});
        }
        const std::vector<ChatMessage> full = store.recentMessages(kRoom, 3);
        const std::vector<ChatMessage> all = store.recentMessages(kRoom, 10);
        store.hideMessage(kRoom, QStringLiteral("m3"), true);
        const QStringList changed{QStringLiteral("c3")};
        // m1 comes into the window of three: only a whole read sees it.
        QVERIFY(!followWindow(full, 3, changed, store.windowRows(kRoom, changed)));
        // A window holding the whole room just loses the row.
        const auto followed = followWindow(all, 10, changed, store.windowRows(kRoom, changed));
        QVERIFY(followed);
        QCOMPARE(*followed, store.recentMessages(kRoom, 10));
    }
};

QTEST_GUILESS_MAIN(TstWindowRows)
#include "tst_window_rows.moc"
