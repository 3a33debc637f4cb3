#include "engine_world.h"

#include "support/debug_lines.h"

#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::test;
using chats::ChatEngine;
using core::Json;

namespace {

// Ann and Bob in a direct room, Ann connected.
struct FramesPair {
    FramesPair()
        : ann(world, QStringLiteral("ann@example.com"), QStringLiteral("Ann"))
        , bob(world, QStringLiteral("bob@example.com"), QStringLiteral("Bob")) {
        room = world.chats().openDirect(ann.userId, bob.userId);
    }
    // A frame pushed to Ann; waits until her chain applied it.
    void push(const Json& frame) {
        world.chats().pushFrame(ann.userId, frame);
        ann.settle();
    }

    EngineWorld world;
    EngineUser ann;
    EngineUser bob;
    qint64 room = 0;
};

}  // namespace

class TstEngineFrames : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void messageFromPeerIsStoredAndAnnounced() {
        FramesPair p;
        QVERIFY(p.ann.connect());
        std::vector<qint64> incoming;
        QObject::connect(
            &p.ann.e(), &ChatEngine::incomingMessage,
            [&](const chats::IncomingMessageEvent& e) { incoming.push_back(e.roomId); });
        const qint64 rev = p.ann.e().revisionOf(p.room);
        p.world.chats().post(p.bob.userId, p.room, QStringLiteral("hi"));
        QVERIFY(pumpUntil([&] { return p.ann.messages(p.room).size() == 1; }));
        p.ann.settle();
        QCOMPARE(incoming, std::vector<qint64>{p.room});
        QVERIFY(p.ann.e().revisionOf(p.room) > rev);
        QCOMPARE(p.ann.e().rooms().size(), size_t(1));
    }

    void gapBeforeAMessageIsFilledFirst() {
        FramesPair p;
        for (int i = 0; i < 10; ++i) {
            p.world.chats().post(p.bob.userId, p.room, QStringLiteral("m%1").arg(i));
        }
        QVERIFY(p.ann.connect());
        p.ann.settle();
        QCOMPARE(p.ann.messages(p.room).size(), size_t(10));
        // seq 11 happened while the socket missed it; 12 arrives as a frame.
        p.world.chats().state().send(
            p.bob.userId,
            Json{{"type", "send"}, {"clientId", "missed"}, {"roomId", p.room}, {"text", "11"}});
        p.world.chats().post(p.bob.userId, p.room, QStringLiteral("12"));
        QVERIFY(pumpUntil([&] { return p.ann.messages(p.room).size() == 12; }));
        const auto seqs = p.ann.messages(p.room);
        QCOMPARE(*seqs.back().seq, qint64(12));
    }

    void firstFrameOfAnUnknownRoomFetchesTheRoomAndTheNewestPage() {
        FramesPair p;
        QVERIFY(p.ann.connect());
        p.ann.settle();
        const qint64 group =
            p.world.chats().createGroup(QStringLiteral("G"), p.bob.userId, {p.ann.userId});
        // 60 messages the socket never showed, then frame 61 for a room not stored yet.
        auto& state = p.world.chats().state();
        for (int i = 0; i < 60; ++i) {
            Json send{{"type", "send"},
                      {"clientId", "pre" + std::to_string(i)},
                      {"roomId", group},
                      {"text", "old"}};
            state.send(p.bob.userId, send);
        }
        p.world.chats().post(p.bob.userId, group, QStringLiteral("new"));
        QVERIFY(pumpUntil([&] { return p.ann.room(group).has_value(); }));
        p.ann.settle();
        // The newest 50 before 61, then 61 itself.
        QCOMPARE(p.ann.messages(group).size(), size_t(51));
    }

    void readFramesMoveTheRightMarks_data() {
        QTest::addColumn<bool>("group");
        QTest::addColumn<bool>("withAll");
        QTest::addColumn<qint64>("expectedPeer");
        QTest::newRow("direct: the peer's read") << false << false << qint64(2);
        QTest::newRow("group without allReadSeq: nothing") << true << false << qint64(0);
        QTest::newRow("group with allReadSeq") << true << true << qint64(3);
    }
    void readFramesMoveTheRightMarks() {
        QFETCH(bool, group);
        QFETCH(bool, withAll);
        QFETCH(qint64, expectedPeer);
        FramesPair p;
        const qint64 room =
            group ? p.world.chats().createGroup(QStringLiteral("G"), p.bob.userId, {p.ann.userId})
                  : p.room;
        for (int i = 0; i < 3; ++i) {
            p.world.chats().post(p.ann.userId, room, QStringLiteral("m"));  // Bob read none
        }
        QVERIFY(p.ann.connect());
        p.ann.settle();
        QCOMPARE(p.ann.room(room)->peerLastReadSeq, qint64(0));
        Json read{{"type", "read"}, {"roomId", room}, {"seq", 2}, {"userId", p.bob.userId}};
        if (withAll) {
            read["allReadSeq"] = 3;
        }
        p.push(read);
        QCOMPARE(p.ann.room(room)->peerLastReadSeq, expectedPeer);
    }

    void typingLastsFiveSecondsAfterTheLastFrame() {
        FramesPair p;
        QVERIFY(p.ann.connect());
        const Json typing{{"type", "typing"}, {"roomId", p.room}, {"userId", p.bob.userId}};
        p.push(typing);
        QVERIFY(p.ann.e().someoneTyping(p.room));
        p.world.advance(std::chrono::seconds(3));
        p.push(typing);
        p.world.advance(std::chrono::seconds(4));
        QVERIFY(p.ann.e().someoneTyping(p.room));
        p.world.advance(std::chrono::seconds(1));
        QVERIFY(!p.ann.e().someoneTyping(p.room));
        // Mine is ignored; a message ends the indicator at once.
        p.push(Json{{"type", "typing"}, {"roomId", p.room}, {"userId", p.ann.userId}});
        QVERIFY(!p.ann.e().someoneTyping(p.room));
        p.push(typing);
        p.world.chats().post(p.bob.userId, p.room, QStringLiteral("done"));
        QVERIFY(pumpUntil([&] { return !p.ann.e().someoneTyping(p.room); }));
    }

    void presenceOnlineClearsTheLastSeenTime() {
        FramesPair p;
        p.world.chats().post(p.bob.userId, p.room, QStringLiteral("hi"));
        QVERIFY(p.ann.connect());
        p.ann.settle();
        p.push(Json{{"type", "presence"},
                    {"userId", p.bob.userId},
                    {"online", false},
                    {"lastSeenAt", "2026-01-01T10:00:00Z"}});
        QVERIFY(p.ann.room(p.room)->peer->lastSeenAt.has_value());
        QVERIFY(!p.ann.room(p.room)->peer->online);
        p.push(Json{{"type", "presence"}, {"userId", p.bob.userId}, {"online", true}});
        QVERIFY(p.ann.room(p.room)->peer->online);
        QVERIFY(!p.ann.room(p.room)->peer->lastSeenAt.has_value());
    }

    void pollWithoutResultsRefreshesNothing() {
        FramesPair p;
        QVERIFY(p.ann.connect());
        p.ann.settle();
        const qint64 rev = p.ann.e().revisionOf(p.room);
        p.push(
            Json{{"type", "poll"}, {"roomId", p.room}, {"messageId", "m1"}, {"results", nullptr}});
        QCOMPARE(p.ann.e().revisionOf(p.room), rev);
    }

    void scheduledFailureIsAnErrorEvent() {
        FramesPair p;
        std::vector<chats::ChatError> errors;
        QObject::connect(&p.ann.e(), &ChatEngine::errorEvent,
                         [&](const chats::ChatError& e) { errors.push_back(e); });
        QVERIFY(p.ann.connect());
        p.push(Json{{"type", "scheduled.failed"}, {"roomId", p.room}, {"code", "CHAT_NOT_FOUND"}});
        QCOMPARE(errors.size(), size_t(1));
        QCOMPARE(errors[0].code, QStringLiteral("SCHEDULED_FAILED"));
        QCOMPARE(errors[0].detail, QStringLiteral("CHAT_NOT_FOUND"));
    }

    void deletedFramePurgesAndForgetsFiles() {
        FramesPair p;
        const QString id = p.world.chats().post(p.bob.userId, p.room, QStringLiteral("gone soon"));
        QVERIFY(p.ann.connect());
        p.ann.settle();
        p.world.chats().deleteMessage(p.bob.userId, p.room, id);
        QVERIFY(pumpUntil([&] { return p.ann.messages(p.room).at(0).deleted; }));
        QVERIFY(!p.ann.messages(p.room).at(0).text.has_value());
    }

    void hiddenAndUnhiddenFrames() {
        FramesPair p;
        const QString id = p.world.chats().post(p.bob.userId, p.room, QStringLiteral("x"));
        QVERIFY(p.ann.connect());
        p.ann.settle();
        const std::string mid = id.toStdString();
        p.push(Json{{"type", "hidden"}, {"roomId", p.room}, {"messageId", mid}});
        QVERIFY(p.ann.messages(p.room).empty());
        p.push(Json{{"type", "unhidden"}, {"roomId", p.room}, {"messageId", mid}});
        QCOMPARE(p.ann.messages(p.room).size(), size_t(1));
    }

    void reactionAndPrefsFrames() {
        FramesPair p;
        const QString id = p.world.chats().post(p.bob.userId, p.room, QStringLiteral("x"));
        QVERIFY(p.ann.connect());
        p.ann.settle();
        p.push(
            Json{{"type", "reaction"},
                 {"roomId", p.room},
                 {"messageId", id.toStdString()},
                 {"reactions", Json::array({Json{{"emoji", "👍"}, {"count", 2}, {"me", false}}})}});
        QCOMPARE(p.ann.messages(p.room).at(0).reactions.size(), size_t(1));
        p.push(Json{{"type", "prefs"},
                    {"roomId", p.room},
                    {"pinnedAt", "2026-01-01T10:00:00Z"},
                    {"archivedAt", nullptr},
                    {"markedUnread", true}});
        QVERIFY(p.ann.room(p.room)->markedUnread);
        QVERIFY(p.ann.room(p.room)->pinnedAt.has_value());
    }

    // Every frame is untrusted: the bad ones are dropped, the socket stays, later ones apply.
    void badFramesAreDroppedAndTheSocketStays_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("not JSON") << QStringLiteral("{nope");
        QTest::newRow("not an object") << QStringLiteral("[1,2]");
        QTest::newRow("no type") << QStringLiteral("{\"roomId\":1}");
        QTest::newRow("unknown type") << QStringLiteral("{\"type\":\"weird\",\"roomId\":1}");
        QTest::newRow("room id as text")
            << QStringLiteral("{\"type\":\"read\",\"roomId\":\"1\",\"seq\":1,\"userId\":2}");
        QTest::newRow("message without seq type")
            << QStringLiteral("{\"type\":\"message\",\"roomId\":1,\"id\":\"a\",\"seq\":\"x\"}");
        QTest::newRow("kind as number") << QStringLiteral(
            "{\"type\":\"message\",\"roomId\":1,\"id\":\"a\",\"seq\":1,"
            "\"senderId\":2,\"clientId\":\"c\",\"kind\":3,\"createdAt\":\"x\"}");
        QTest::newRow("huge string")
            << QStringLiteral("{\"type\":\"typing\",\"roomId\":1,\"userId\":\"%1\"}")
                   .arg(QString(200000, u'a'));
        QTest::newRow("deep nesting") << QStringLiteral("{\"type\":\"poll\",\"results\":%1%2}")
                                             .arg(QString(1000, u'['), QString(1000, u']'));
        QTest::newRow("reactions not a list") << QStringLiteral(
            "{\"type\":\"reaction\",\"roomId\":1,\"messageId\":\"m\","
            "\"reactions\":5}");
    }
    void badFramesAreDroppedAndTheSocketStays() {
        QFETCH(QString, text);
        FramesPair p;
        QVERIFY(p.ann.connect());
        const int sockets = p.world.chats().connectionCount();
        p.world.chats().pushRaw(p.ann.userId, text);
        p.ann.settle();
        p.world.chats().post(p.bob.userId, p.room, QStringLiteral("after"));
        QVERIFY(pumpUntil([&] { return p.ann.messages(p.room).size() == 1; }));
        QVERIFY(p.ann.online());
        QCOMPARE(p.world.chats().connectionCount(), sockets);
    }
};

QTEST_GUILESS_MAIN(TstEngineFrames)
#include "tst_engine_frames.moc"
