/*
 * Drives a chat engine through the frames a test server sends over its socket, and checks what
 * ends up in the local store, in the engine's room list and in its signals. Each test builds a
 * fresh world with Ann and Bob, connects Ann, and lets Bob act on the server or pushes a handmade
 * frame to her. Frames are applied on the engine's serial chain, so a check first settles that
 * chain or pumps the event loop until the expected state shows. Two tests block the chain on a
 * gate, so that several frames wait together before the first of them is applied.
 */
#include "engine_world.h"

#include "support/debug_lines.h"

#include <QtTest/QtTest>

#include <algorithm>
#include <map>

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
    // Holds Ann's chain until the returned gate is opened: frames that come meanwhile wait
    // for it together.
    core::OneShot<> holdChain() {
        // The posted task keeps its own copy of the gate and the caller gets another. Opening the
        // caller's copy releases the task, because both stand for the same one-shot value.
        core::OneShot<> gate;
        ann.e().chain().post([gate]() -> QCoro::Task<void> { co_await gate.settled(); });
        return gate;
    }
    // Tests that hold the chain wait for this number before they open the gate. It tells them that
    // the frames have reached the engine and not just left the server.
    int framesWaiting() { return ann.e().connection().framesWaiting(); }
    // A frame pushed to Ann; waits until her chain applied it.
    void push(const Json& frame) {
        world.chats().pushFrame(ann.userId, frame);
        ann.settle();
    }

    // Must stay above the two users, which are built from it. Members are initialised in the order
    // of declaration and destroyed in reverse, so the world exists before the users and is still
    // there while they are torn down.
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
        // Read after connecting, so that revision changes made by the first synchronisation are
        // not mistaken for the effect of the message.
        const qint64 rev = p.ann.e().revisionOf(p.room);
        p.world.chats().post(p.bob.userId, p.room, QStringLiteral("hi"));
        // The message can be visible in the store before the rest of the frame's work is over. The
        // settle that follows lets the chain finish, so the signal and the revision can be checked
        // without a race.
        QVERIFY(pumpUntil([&] { return p.ann.messages(p.room).size() == 1; }));
        p.ann.settle();
        // Comparing the whole list proves two things at once: the signal named this room, and it
        // came exactly once.
        QCOMPARE(incoming, std::vector<qint64>{p.room});
        QVERIFY(p.ann.e().revisionOf(p.room) > rev);
        QCOMPARE(p.ann.e().rooms().size(), size_t(1));
    }

    void gapBeforeAMessageIsFilledFirst() {
        FramesPair p;
        // These ten get seq 1 to 10 and reach Ann through the synchronisation at connect, so her
        // stored timeline ends at 10 before the gap is made.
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
        // This frame carries seq 12 while the newest stored message is 10. Since 12 is more than
        // 10 + 1, the engine has to fetch what lies between. The count of 12 below can be reached
        // only if 11 was fetched too.
        p.world.chats().post(p.bob.userId, p.room, QStringLiteral("12"));
        QVERIFY(pumpUntil([&] { return p.ann.messages(p.room).size() == 12; }));
        const auto seqs = p.ann.messages(p.room);
        QCOMPARE(*seqs.back().seq, qint64(12));
    }

    void firstFrameOfAnUnknownRoomFetchesTheRoomAndTheNewestPage() {
        FramesPair p;
        QVERIFY(p.ann.connect());
        p.ann.settle();
        // Created after Ann has synchronised, so her store has no row for the group and the frame
        // has to bring the engine to fetch it.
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
        // The room becomes visible before its messages are sure to be stored. Counting without
        // this settle could see a room that is still empty or half filled.
        p.ann.settle();
        // The newest 50 before 61, then 61 itself.
        QCOMPARE(p.ann.messages(group).size(), size_t(51));
    }

    // The pushed frame says in every row that Bob read up to seq 2. In a direct room that is the
    // peer's mark, so 2 is expected. In a group one member's read says nothing about the others,
    // so the mark stays 0 unless allReadSeq gives a value for everyone, here 3.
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
        // Fixes the starting point: the row that expects 0 afterwards then means that the frame
        // left the mark alone.
        QCOMPARE(p.ann.room(room)->peerLastReadSeq, qint64(0));
        Json read{{"type", "read"}, {"roomId", room}, {"seq", 2}, {"userId", p.bob.userId}};
        if (withAll) {
            // Chosen to differ from the frame's seq of 2, so that the result shows which of the
            // two fields the engine used.
            read["allReadSeq"] = 3;
        }
        p.push(read);
        QCOMPARE(p.ann.room(room)->peerLastReadSeq, expectedPeer);
    }

    // The frames come at 0 s and 3 s. At 7 s the first one is more than five seconds old but the
    // second only four, so the indicator is still on. At 8 s the second is five seconds old and
    // the indicator is off. The check at 7 s fails if a later frame does not restart the period.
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
        // The indicator was already off before Ann's own frame, so if the engine counted her as
        // typing, it would show here.
        QVERIFY(!p.ann.e().someoneTyping(p.room));
        p.push(typing);
        p.world.chats().post(p.bob.userId, p.room, QStringLiteral("done"));
        // Time is not advanced after the last typing frame, so it is the message that has to end
        // the indicator and not the five-second limit.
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
        // This frame has no lastSeenAt field at all. The time stored by the frame before it must
        // therefore be removed because Bob is online, not because a new value replaced it.
        p.push(Json{{"type", "presence"}, {"userId", p.bob.userId}, {"online", true}});
        QVERIFY(p.ann.room(p.room)->peer->online);
        QVERIFY(!p.ann.room(p.room)->peer->lastSeenAt.has_value());
    }

    void pollWithoutResultsRefreshesNothing() {
        FramesPair p;
        QVERIFY(p.ann.connect());
        p.ann.settle();
        // The settle above comes first so that late work of the synchronisation cannot move the
        // revision between this reading and the comparison.
        const qint64 rev = p.ann.e().revisionOf(p.room);
        // The results field is present but null, so the frame brings nothing to show. An unchanged
        // revision means that views following the room have no reason to reload.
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
        // The event has a fixed code of its own for this kind of failure. The code carried by the
        // frame, CHAT_NOT_FOUND, is passed on as the detail.
        QCOMPARE(errors[0].code, QStringLiteral("SCHEDULED_FAILED"));
        QCOMPARE(errors[0].detail, QStringLiteral("CHAT_NOT_FOUND"));
    }

    void deletedFramePurgesAndForgetsFiles() {
        FramesPair p;
        const QString id = p.world.chats().post(p.bob.userId, p.room, QStringLiteral("gone soon"));
        QVERIFY(p.ann.connect());
        p.ann.settle();
        p.world.chats().deleteMessage(p.bob.userId, p.room, id);
        // Deletion keeps the row: the message is still found at index 0, now flagged as deleted
        // and without its text. If the row were removed instead, at() would throw.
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
        // The frame carries ids but no content, so the message has to be brought back from
        // somewhere other than the frame itself.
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
        // The two reactions share one emoji and arrive as a single entry with a count of 2. The
        // size counts entries, not people, so 1 is right.
        QCOMPARE(p.ann.messages(p.room).at(0).reactions.size(), size_t(1));
        // One frame sets several preferences together. The null for archivedAt is an explicit "not
        // archived" and must not stop the other two fields from being applied.
        p.push(Json{{"type", "prefs"},
                    {"roomId", p.room},
                    {"pinnedAt", "2026-01-01T10:00:00Z"},
                    {"archivedAt", nullptr},
                    {"markedUnread", true}});
        QVERIFY(p.ann.room(p.room)->markedUnread);
        QVERIFY(p.ann.room(p.room)->pinnedAt.has_value());
    }

    // Messages that came while the chain was busy are stored in one write and land in
    // order. What cannot go in that write (a message after a gap, of a room not stored, a
    // thread reply, another frame, a frame that does not read) ends it and goes its own way;
    // the rest follow in the next write.
    void messagesQueuedTogetherAreStoredInOneWrite_data() {
        QTest::addColumn<QString>("middle");  // what comes between r2 and r3
        QTest::addColumn<QString>("writes");  // the writes that stored the texts, in order
        // How many incomingMessage signals are expected. The texts r0 to r5 give six, and m adds a
        // seventh after a gap or in another room. A thread reply adds none, and neither does the
        // missed message x that the catch-up fetches.
        QTest::addColumn<int>("incoming");
        // A bar separates two writes. Here m is stored by a write of its own, so the run of
        // messages is cut in two around it.
        const QString apart = QStringLiteral("r0 r1 r2 | m | r3 r4 r5");
        QTest::newRow("nothing") << QString() << QStringLiteral("r0 r1 r2 r3 r4 r5") << 6;
        // The catch-up before it brings the server's newest messages with it.
        QTest::newRow("after a gap")
            << QStringLiteral("gap") << QStringLiteral("r0 r1 r2 | m r3 r4 r5") << 7;
        QTest::newRow("of a room not stored") << QStringLiteral("room") << apart << 7;
        QTest::newRow("a thread reply") << QStringLiteral("thread") << apart << 6;
        // This row and the next have no text of their own between the bars. The middle frame
        // stores no message, but it still ends the first write, so r3 starts a new one.
        QTest::newRow("a typing frame")
            << QStringLiteral("typing") << QStringLiteral("r0 r1 r2 | r3 r4 r5") << 6;
        QTest::newRow("a frame that does not read")
            << QStringLiteral("unreadable") << QStringLiteral("r0 r1 r2 | r3 r4 r5") << 6;
    }
    void messagesQueuedTogetherAreStoredInOneWrite() {
        QFETCH(QString, middle);
        QFETCH(QString, writes);
        QFETCH(int, incoming);
        FramesPair p;
        // Sent before connecting, so it is stored and can be the root of the thread reply. Its
        // text starts with "a" and it is not entered in textOf, which keeps it out of both lists
        // compared below.
        const QString root = p.world.chats().post(p.bob.userId, p.room, QStringLiteral("a root"));
        QVERIFY(p.ann.connect());
        QVERIFY(p.ann.settle());
        const qint64 group =
            p.world.chats().createGroup(QStringLiteral("G"), p.bob.userId, {p.ann.userId});
        std::map<QString, QString> textOf;  // by message id
        std::vector<QString> stored;        // the texts of each write, joined
        // Connected after the synchronisation has settled, so the writes that stored the first
        // page are not recorded.
        QObject::connect(p.ann.store().get(), &chats::AsyncChatStore::written,
                         [&](const chats::ChatChangeSet& changes) {
                             QStringList texts;
                             for (const chats::MessageRowKey& key : changes.messagesInserted) {
                                 // Inserted messages that were not sent through the post helper
                                 // are passed over, such as the missed x that comes with the
                                 // catch-up.
                                 if (textOf.contains(key.messageId)) {
                                     texts << textOf[key.messageId];
                                 }
                             }
                             // A write that inserted none of the followed texts leaves no trace,
                             // so it does not appear as an empty part between two bars.
                             if (!texts.isEmpty()) {
                                 stored.push_back(texts.join(u' '));
                             }
                         });
        int events = 0;
        QObject::connect(&p.ann.e(), &ChatEngine::incomingMessage,
                         [&](const chats::IncomingMessageEvent&) { ++events; });

        // The chain is blocked before the first post. Otherwise r0 could be applied alone while
        // the others were still on their way, and the grouping would depend on timing.
        core::OneShot<> gate = p.holdChain();
        int frames = 0;
        const auto post = [&](const QString& text, qint64 room,
                              std::optional<QString> threadRoot = std::nullopt) {
            // The id is known only when post returns, and by then the frame has been sent. The
            // blocked chain ensures that the message is not stored before its text is entered
            // here.
            textOf[p.world.chats().post(p.bob.userId, room, text, threadRoot)] = text;
            ++frames;
        };
        for (int i = 0; i < 3; ++i) {
            post(QStringLiteral("r%1").arg(i), p.room);
        }
        if (middle == QLatin1String("gap")) {
            // This goes into the server's state without a frame, so the frame count is not raised.
            // With the root at seq 1 and r0 to r2 at 2 to 4, x takes 5 and m arrives as 6. The
            // engine sees a jump from 4 to 6 and has to catch up first. By then r3 to r5 are on
            // the server as well, so the same fetch brings them.
            p.world.chats().state().send(
                p.bob.userId,
                Json{{"type", "send"}, {"clientId", "missed"}, {"roomId", p.room}, {"text", "x"}});
            post(QStringLiteral("m"), p.room);
        } else if (middle == QLatin1String("room")) {
            post(QStringLiteral("m"), group);
        } else if (middle == QLatin1String("thread")) {
            post(QStringLiteral("m"), p.room, root);
        } else if (middle == QLatin1String("typing")) {
            frames += p.world.chats().pushFrame(
                p.ann.userId,
                Json{{"type", "typing"}, {"roomId", p.room}, {"userId", p.bob.userId}});
        } else if (middle == QLatin1String("unreadable")) {
            // The room id is text where a number belongs, so no message can be read from it. It
            // still counts among the waiting frames and has to be included in the number waited
            // for.
            frames += p.world.chats().pushFrame(p.ann.userId,
                                                Json{{"type", "message"}, {"roomId", "none"}});
        }
        for (int i = 3; i < 6; ++i) {
            post(QStringLiteral("r%1").arg(i), p.room);
        }
        // Opening the gate before the last frame has arrived would let the engine take a smaller
        // group and split the writes in other places than the table says.
        QVERIFY(pumpUntil([&] { return p.framesWaiting() == frames; }));
        gate.setValue();
        QVERIFY(p.ann.settle());

        QCOMPARE(QStringList(stored.begin(), stored.end()).join(QStringLiteral(" | ")), writes);
        QCOMPARE(events, incoming);
        QStringList timeline;
        std::optional<qint64> lastSeq;
        for (const chats::ChatMessage& m : p.ann.messages(p.room)) {
            // Strictly rising seqs rule out a wrong order and also duplicates. After a gap this
            // matters most, because r3 to r5 arrive twice: with the catch-up and as their own
            // frames.
            QVERIFY(!lastSeq || *m.seq > *lastSeq);
            lastSeq = m.seq;
            // Keeps only r0 to r5. The root, m and x start with other letters and depend on the
            // row, while this sequence must be the same in each.
            if (m.text && m.text->startsWith(u'r')) {
                timeline << *m.text;
            }
        }
        QCOMPARE(timeline.join(u' '), QStringLiteral("r0 r1 r2 r3 r4 r5"));
        // The room list read with the write shows the last message; nobody is typing.
        const auto listed = std::find_if(p.ann.e().rooms().begin(), p.ann.e().rooms().end(),
                                         [&](const chats::ChatRoom& r) { return r.id == p.room; });
        QVERIFY(listed != p.ann.e().rooms().end());
        QCOMPARE(listed->lastMessage->text, QStringLiteral("r5"));
        QCOMPARE(listed->lastSeq, *lastSeq);
        QVERIFY(!p.ann.e().someoneTyping(p.room));
        if (middle == QLatin1String("room")) {
            QVERIFY(std::any_of(p.ann.e().rooms().begin(), p.ann.e().rooms().end(),
                                [&](const chats::ChatRoom& r) { return r.id == group; }));
        }
    }

    // Frames waiting for the chain when the engine goes: a dispose still stores them before
    // the store closes; an engine dropped without one loses them, and the next connection's
    // sync brings them.
    void framesWaitingWhenTheEngineGoes_data() {
        // Says how the old engine ends. The second column is what a new engine finds in the store
        // before it connects.
        QTest::addColumn<bool>("disposed");
        QTest::addColumn<int>("storedBeforeSync");
        QTest::newRow("disposed") << true << 3;
        QTest::newRow("dropped") << false << 0;
    }
    void framesWaitingWhenTheEngineGoes() {
        QFETCH(bool, disposed);
        QFETCH(int, storedBeforeSync);
        FramesPair p;
        QVERIFY(p.ann.connect());
        QVERIFY(p.ann.settle());
        core::OneShot<> gate = p.holdChain();
        for (int i = 0; i < 3; ++i) {
            p.world.chats().post(p.bob.userId, p.room, QStringLiteral("w%1").arg(i));
        }
        QVERIFY(pumpUntil([&] { return p.framesWaiting() == 3; }));
        if (disposed) {
            // Started while the chain is still blocked, because the three frames must be waiting
            // when the dispose begins. The gate has to be opened before the await: the dispose
            // waits for the chain, and the other order would never finish.
            auto disposing = p.ann.e().dispose();
            gate.setValue();
            await(std::move(disposing));
        } else {
            // Here the engine is gone before the gate opens, so nobody is left to apply the three
            // frames.
            p.ann.stop();
            gate.setValue();
        }
        p.ann.start();
        // The new engine has not connected yet, so this count comes purely from the store: 3 after
        // a dispose, 0 after a drop.
        QCOMPARE(int(p.ann.messages(p.room).size()), storedBeforeSync);
        QVERIFY(p.ann.connect());
        // Both rows end at three messages. After a dispose the synchronisation meets messages that
        // are already stored and must not add them again.
        QVERIFY(pumpUntil([&] { return p.ann.messages(p.room).size() == 3; }));
    }

    // Every frame is untrusted: the bad ones are dropped, the socket stays, later ones apply.
    void badFramesAreDroppedAndTheSocketStays_data() {
        // The frame exactly as it goes over the wire. Some rows are not valid JSON or not an
        // object, so they could not be written as frame objects.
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
        // The value is 200000 characters long and is text in a field that holds a number in a
        // proper typing frame.
        QTest::newRow("huge string")
            << QStringLiteral("{\"type\":\"typing\",\"roomId\":1,\"userId\":\"%1\"}")
                   .arg(QString(200000, u'a'));
        // Puts 1000 opening brackets before 1000 closing ones. The JSON is well formed, so the
        // depth alone makes this row unusual.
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
        // A proper message sent after the bad frame shows that the engine still reads the socket
        // and that its chain was not stopped by the failure.
        p.world.chats().post(p.bob.userId, p.room, QStringLiteral("after"));
        QVERIFY(pumpUntil([&] { return p.ann.messages(p.room).size() == 1; }));
        QVERIFY(p.ann.online());
        QCOMPARE(p.world.chats().connectionCount(), sockets);
    }
};

// The tests need an event loop but no windows, so a QCoreApplication is enough. The moc include
// below is required because a class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TstEngineFrames)
#include "tst_engine_frames.moc"
