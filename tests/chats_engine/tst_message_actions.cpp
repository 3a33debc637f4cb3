// Message actions against the dev server: optimistic reactions and votes with their
// roll-back, hides with the undo window and the retry on the next connection, forwards.
#include "sending_world.h"

#include "features/chats/engine/message_actions_logic.h"

#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::test;
using chats::ReactionCount;
using core::Json;
using namespace std::chrono_literals;

namespace {

// The path may hold * for a varying part. The number of times is left at the fault's default, and
// hideUndoAndRetry relies on a fault being used up by the first request it answers.
devserver::Fault refuse(const char* method, const char* path, int status, const char* code) {
    devserver::Fault fault;
    fault.method = QLatin1String(method);
    fault.path = QLatin1String(path);
    fault.status = status;
    fault.body = QByteArray("{\"error\":{\"code\":\"") + code + "\",\"message\":\"no\"}}";
    return fault;
}

// Bob's message, as Ann's store has it.
QString bobSays(SendingWorld& w, const QString& text) {
    // The result of the wait is not checked, so a message that never arrives shows up as a failure
    // in the calling test. Lookups go by text, so each test gives its messages different texts.
    const QString id = w.chats().post(w.bob, w.roomId, text);
    pumpUntil([&] { return w.byText(text).has_value(); });
    return id;
}

// Reads the column itself, since the tests must tell two hidden states apart: 2 is hidden here
// with the server not yet told, 1 is settled, 0 is visible. A missing row or a null gives -1.
int hiddenOf(SendingWorld& w, const QString& id) {
    return await(w.store->readInOrder([room = w.roomId, id](chats::ChatStore& s) {
        auto& db = s.database();
        auto q = db.cached("SELECT hidden FROM messages WHERE room_id = ? AND id = ?");
        q->bindInt64(1, room).bindText(2, id);
        return q->step() ? static_cast<int>(q->optInt64(0).value_or(-1)) : -1;
    }));
}

}  // namespace

class TestMessageActions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reactionHelpers() {
        const std::vector<ReactionCount> start{{QStringLiteral("👍"), 2, true},
                                               {QStringLiteral("🔥"), 1, false}};
        // A user has one reaction per message, so choosing another moves it: the old count drops
        // from 2 to 1 and the new one rises from 1 to 2.
        QCOMPARE(chats::applyMyReaction(start, QStringLiteral("🔥")),
                 (std::vector<ReactionCount>{{QStringLiteral("👍"), 1, false},
                                             {QStringLiteral("🔥"), 2, true}}));
        // No emoji means withdraw, and an entry that falls to zero is removed rather than kept
        // with a count of 0.
        QCOMPARE(chats::applyMyReaction({{QStringLiteral("👍"), 1, true}}, std::nullopt),
                 std::vector<ReactionCount>{});
        QCOMPARE(chats::applyMyReaction({}, QStringLiteral("🎉")),
                 (std::vector<ReactionCount>{{QStringLiteral("🎉"), 1, true}}));
        chats::PollResults results{{1, 0}, 1, {}, false};
        // Option 1 is given twice but counted once: {1, 0} becomes {1, 1} and the total goes from
        // 1 to 2.
        const chats::PollResults voted = chats::withMyVote(results, {1, 1}, 2);
        QCOMPARE(voted.counts, (std::vector<qint64>{1, 1}));
        QCOMPARE(voted.total, 2);
        QCOMPARE(chats::withMyVote(voted, {}, 2).total, 1);
        QCOMPARE(chats::withMyVote(chats::PollResults{{0, 0}, 0, {}, false}, {}, 2).total, 0);
    }

    void reactOptimisticAndToggle() {
        SendingWorld w;
        QVERIFY(w.connect());
        const QString id = bobSays(w, QStringLiteral("react to me"));
        await(w.engine->react(w.roomId, id, QStringLiteral("👍")));
        QCOMPARE(w.byText(QStringLiteral("react to me"))->reactions,
                 (std::vector<ReactionCount>{{QStringLiteral("👍"), 1, true}}));
        QCOMPARE(w.serverMessages()[0].reactions.size(), size_t(1));
        await(w.engine->react(w.roomId, id, QStringLiteral("👍")));  // the same again: withdrawn
        QVERIFY(w.byText(QStringLiteral("react to me"))->reactions.empty());
        QVERIFY(w.serverMessages()[0].reactions.empty());
    }

    void refusedReactionIsPutBack() {
        SendingWorld w;
        QVERIFY(w.connect());
        const QString id = bobSays(w, QStringLiteral("no reactions"));
        w.server().faults().add(refuse("PUT", "/v1/chats/*/messages/*/reaction", 500, "INTERNAL"));
        // Two things are required of a refusal: the caller gets the exception, and the reaction
        // shown ahead of the answer is gone from the store.
        QVERIFY_THROWS_EXCEPTION(core::ApiError,
                                 await(w.engine->react(w.roomId, id, QStringLiteral("👍"))));
        QVERIFY(w.byText(QStringLiteral("no reactions"))->reactions.empty());
    }

    void votes() {
        SendingWorld w;
        QVERIFY(w.connect());
        const Json send{{"type", "send"},
                        {"clientId", "poll-1"},
                        {"roomId", w.roomId},
                        {"text", "Lunch?"},
                        {"poll",
                         {{"question", "Lunch?"},
                          {"options", {"soup", "rice"}},
                          {"multiple", false},
                          {"anonymous", false}}}};
        // The poll is written into the server's state without going through a socket, so the frame
        // ann would receive is built here by hand. It is rendered for her user id, then given the
        // type and room.
        const auto sent = w.chats().state().send(w.bob, send);
        Json frame = w.chats().state().messageJson(*sent.message, w.api.userId);
        frame["type"] = "message";
        frame["roomId"] = w.roomId;
        w.chats().pushFrame(w.api.userId, frame);
        QVERIFY(pumpUntil([&] { return w.byText(QStringLiteral("Lunch?")).has_value(); }));
        const QString id = sent.message->id;
        // The poll allows a single choice, so two are refused as a bad argument, not as an error
        // answered by the server.
        QVERIFY_THROWS_EXCEPTION(chats::ChatArgumentError,
                                 await(w.engine->vote(w.roomId, id, {0, 1})));
        await(w.engine->vote(w.roomId, id, {1}));
        QCOMPARE(w.byText(QStringLiteral("Lunch?"))->pollResults->counts,
                 (std::vector<qint64>{0, 1}));
        // A closed poll puts the old results back, marked closed.
        w.chats().state().room(w.roomId)->messages[0].pollClosed = true;
        // The poll was closed in the server's state without a frame to ann, so her engine still
        // tries the vote and learns of the closing from the refusal. The counts must return to {0,
        // 1}, not stay at {1, 0}.
        QVERIFY_THROWS_EXCEPTION(core::ApiError, await(w.engine->vote(w.roomId, id, {0})));
        const auto results = *w.byText(QStringLiteral("Lunch?"))->pollResults;
        QVERIFY(results.closed);
        QCOMPARE(results.counts, (std::vector<qint64>{0, 1}));
    }

    void hideUndoAndRetry() {
        SendingWorld w;
        QVERIFY(w.connect());
        const QString first = bobSays(w, QStringLiteral("hide and undo"));
        await(w.engine->hideMessage(w.roomId, first));
        QCOMPARE(hiddenOf(w, first), 2);
        await(w.engine->unhideMessage(w.roomId, first));
        // Past the undo window, which the cases below let run out with 5s. Had the undo left the
        // request scheduled, it would have gone out by now.
        w.advance(6s);
        QCOMPARE(w.api.count("POST", "/v1/chats/*/messages/*/hide"), 0);
        QCOMPARE(hiddenOf(w, first), 0);

        // A hide the server fails with 503 stays local and goes out with the next connection.
        const QString second = bobSays(w, QStringLiteral("hide later"));
        w.server().faults().add(refuse("POST", "/v1/chats/*/messages/*/hide", 503, "UNAVAILABLE"));
        await(w.engine->hideMessage(w.roomId, second));
        w.advance(5s);
        QVERIFY(pumpUntil([&] { return w.api.count("POST", "/v1/chats/*/messages/*/hide") == 1; }));
        // The request has been counted, but its 503 may still be on the way; settling first makes
        // the next check see the state after the failure.
        w.settle();
        QCOMPARE(hiddenOf(w, second), 2);
        w.chats().closeSockets(w.api.userId, 4000);
        // Without waiting for the drop, the later wait for online could pass on the old
        // connection.
        QVERIFY(pumpUntil([&] { return !w.online(); }));
        w.advance(1s);
        QVERIFY(pumpUntil([&] { return w.online(); }));
        QVERIFY(pumpUntil([&] { return hiddenOf(w, second) == 1; }));
        // The failed request and its repeat; the first message adds none, as its hide was undone
        // in time.
        QCOMPARE(w.api.count("POST", "/v1/chats/*/messages/*/hide"), 2);

        // 404 is final: the hide is settled.
        const QString third = bobSays(w, QStringLiteral("hide gone"));
        w.server().faults().add(
            refuse("POST", "/v1/chats/*/messages/*/hide", 404, "MESSAGE_NOT_FOUND"));
        await(w.engine->hideMessage(w.roomId, third));
        w.advance(5s);
        // The message no longer exists on the server, so there is nothing left to repeat and the
        // row goes to 1 as after a success.
        QVERIFY(pumpUntil([&] { return hiddenOf(w, third) == 1; }));
    }

    void forwards() {
        SendingWorld w;
        QVERIFY(w.connect());
        const qint64 group = w.chats().createGroup(QStringLiteral("G"), w.api.userId, {w.bob});
        std::vector<chats::ChatMessage> sources;
        for (int i = 0; i < 3; ++i) {
            bobSays(w, QStringLiteral("fwd %1").arg(i));
        }
        // Collected newest first on purpose, to show that the queue does not simply keep the
        // caller's order.
        for (int i = 2; i >= 0; --i) {
            sources.push_back(*w.byText(QStringLiteral("fwd %1").arg(i)));
        }
        // Offline, the forwards stay in the queue, where their number and order can be checked
        // before any is sent.
        w.engine->pause();
        QVERIFY(pumpUntil([&] { return !w.online(); }));
        // The group is named twice but used once: 3 messages times 2 rooms gives 6. They are
        // queued oldest message first, each to all rooms before the next one: "fwd 0" to the
        // group, "fwd 0" to the room, then "fwd 1".
        await(w.engine->forwardMessages(sources, {group, w.roomId, group}));
        const auto pending = w.pending();
        QCOMPARE(pending.size(), size_t(6));
        QCOMPARE(pending[0].text, QStringLiteral("fwd 0"));
        QCOMPARE(pending[0].roomId, group);
        QCOMPARE(pending[1].roomId, w.roomId);
        QCOMPARE(pending[5].text, QStringLiteral("fwd 2"));
        QVERIFY(pending[0].forwardOf.has_value());
        QVERIFY(w.connect());
        // The outbox spaces its sends, so the clock is moved one step per message. The bound of 12
        // leaves room for all 6 and turns a stuck queue into a failed check instead of an endless
        // loop.
        for (int i = 0; i < 12 && w.serverMessages(group).size() < 3; ++i) {
            w.advance(125ms);
        }
        QCOMPARE(w.serverMessages(group).size(), size_t(3));
        QCOMPARE(w.serverMessages(group)[2].text, QStringLiteral("fwd 2"));
        QVERIFY(w.serverMessages(group)[2].forwarded);
        std::vector<chats::ChatMessage> tooMany(51, sources[0]);
        QVERIFY_THROWS_EXCEPTION(chats::ChatArgumentError,
                                 await(w.engine->forwardMessages(tooMany, {group})));
    }
};

QTEST_GUILESS_MAIN(TestMessageActions)
#include "tst_message_actions.moc"
