// A patch of the room list applied to any list read at or after its start must give the
// list it describes; one that does not fit must leave the list as it was.
#include "features/chats/data/store/room_list_patch.h"

#include <QtTest/QtTest>

#include <algorithm>
#include <random>
#include <set>

using namespace orbelin::chats;

namespace {

ChatRoom room(qint64 id, int version = 0) {
    ChatRoom r;
    r.id = id;
    r.lastSeq = version;
    return r;
}

std::vector<qint64> idsOf(const std::vector<ChatRoom>& rooms) {
    std::vector<qint64> ids;
    for (const ChatRoom& r : rooms) {
        ids.push_back(r.id);
    }
    return ids;
}

// The patch that turns `before` into `after`, naming `changed` (ids in `after` whose record
// or place may differ) and `removed` (ids gone).
RoomListPatch patchOf(const std::vector<ChatRoom>& after, const std::set<qint64>& changed,
                      std::vector<qint64> removed) {
    RoomListPatch patch;
    patch.whole = false;
    patch.size = after.size();
    for (size_t i = 0; i < after.size(); ++i) {
        if (changed.contains(after[i].id)) {
            patch.rooms.push_back(after[i]);
            patch.places.push_back(i);
        }
    }
    patch.removed = std::move(removed);
    return patch;
}

}  // namespace

class TstRoomListPatch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Random lists and random changes: moves, edits, rooms gone and new, applied to the list
    // at the start and to one that took some of the same changes already.
    void randomPatchesGiveTheList() {
        std::mt19937 random(20261218);
        for (int round = 0; round < 400; ++round) {
            const int count = static_cast<int>(random() % 40);
            std::vector<ChatRoom> before;
            for (int i = 0; i < count; ++i) {
                before.push_back(room(i + 1));
            }
            std::vector<ChatRoom> after = before;
            std::set<qint64> changed;
            std::vector<qint64> removed;
            const int steps = 1 + static_cast<int>(random() % 4);
            qint64 nextId = 1000;
            for (int s = 0; s < steps; ++s) {
                const unsigned kind = random() % 4;
                if (kind == 0 || after.empty()) {  // a new room somewhere
                    const size_t at = after.empty() ? 0 : random() % (after.size() + 1);
                    after.insert(after.begin() + static_cast<long>(at), room(nextId));
                    changed.insert(nextId++);
                } else if (kind == 1) {  // a room gone
                    const size_t at = random() % after.size();
                    removed.push_back(after[at].id);
                    changed.erase(after[at].id);
                    after.erase(after.begin() + static_cast<long>(at));
                } else {  // a room moved (a message) or edited in place
                    const size_t from = random() % after.size();
                    ChatRoom moved = after[from];
                    moved.lastSeq += 1;
                    after.erase(after.begin() + static_cast<long>(from));
                    const size_t to = kind == 2 ? random() % (after.size() + 1) : from;
                    after.insert(after.begin() + static_cast<long>(to), moved);
                    changed.insert(moved.id);
                }
            }
            std::erase_if(removed, [&](qint64 id) { return changed.contains(id); });
            const RoomListPatch patch = patchOf(after, changed, removed);

            std::vector<ChatRoom> fromStart = before;
            QVERIFY(applyRoomListPatch(fromStart, patch));
            QCOMPARE(fromStart, after);

            // A list that took part of it already (a later read applied first).
            std::vector<ChatRoom> partly = before;
            if (!patch.rooms.empty() && random() % 2 == 0) {
                std::set<qint64> first{patch.rooms.front().id};
                std::vector<ChatRoom> halfway = before;
                std::erase_if(halfway, [&](const ChatRoom& r) { return first.contains(r.id); });
                halfway.insert(halfway.begin(), patch.rooms.front());
                partly = halfway;
            }
            QVERIFY(applyRoomListPatch(partly, patch));
            QCOMPARE(partly, after);
        }
    }

    void watcherIsToldEachChange() {
        std::vector<ChatRoom> rooms{room(1), room(2), room(3), room(4)};
        // Room 3 has a new message and moves to the top, 2 is gone, 9 is new, 4 is the same.
        const std::vector<ChatRoom> after{room(3, 1), room(9), room(1), room(4)};
        RoomListPatch patch = patchOf(after, {3, 9, 4}, {2});
        std::vector<QString> told;
        QVERIFY(applyRoomListPatch(rooms, patch, [&](const ChatRoom* before, const ChatRoom* now) {
            told.push_back(
                QStringLiteral("%1>%2").arg(before ? before->id : 0).arg(now ? now->id : 0));
        }));
        QCOMPARE(rooms, after);
        std::sort(told.begin(), told.end());
        QCOMPARE(told, (std::vector<QString>{QStringLiteral("0>9"), QStringLiteral("2>0"),
                                             QStringLiteral("3>3"), QStringLiteral("4>4")}));
    }

    void misfitLeavesTheList_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("places");
        QTest::newRow("size too large") << 4 << QList<int>{0};
        QTest::newRow("size too small") << 2 << QList<int>{0};
        QTest::newRow("place past the end") << 3 << QList<int>{3};
        QTest::newRow("places out of order") << 3 << QList<int>{2, 1};
    }
    void misfitLeavesTheList() {
        QFETCH(int, size);
        QFETCH(QList<int>, places);
        const std::vector<ChatRoom> held{room(1), room(2), room(3)};
        RoomListPatch patch;
        patch.whole = false;
        patch.size = static_cast<size_t>(size);
        for (const int place : places) {
            patch.rooms.push_back(room(place == 1 ? 2 : 3, 7));
            patch.places.push_back(static_cast<size_t>(place));
        }
        std::vector<ChatRoom> rooms = held;
        QVERIFY(!applyRoomListPatch(rooms, patch));
        QCOMPARE(idsOf(rooms), idsOf(held));
        QCOMPARE(rooms, held);
    }
};

QTEST_GUILESS_MAIN(TstRoomListPatch)
#include "tst_room_list_patch.moc"
