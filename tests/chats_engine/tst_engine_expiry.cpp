/*
 * Checks that messages with a disappearing timer are purged on the client by its own clock. Each
 * test sets the timer on the server's room, lets Bob's message reach Ann's engine, then advances
 * the shared clock and looks at Ann's local rows. A purged message keeps its row, marked deleted,
 * so indexes stay valid after a purge.
 */
#include "engine_world.h"

#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::test;
using core::Json;

namespace {

// The world is declared before the two users because they are built from it and must be destroyed
// first. setTimer writes straight into the server's state and affects only messages posted
// afterwards, so one room can hold messages with different lifetimes.
struct ExpiryPair {
    ExpiryPair()
        : ann(world, QStringLiteral("ann@example.com"), QStringLiteral("Ann"))
        , bob(world, QStringLiteral("bob@example.com"), QStringLiteral("Bob")) {
        room = world.chats().openDirect(ann.userId, bob.userId);
    }
    void setTimer(qint64 seconds) { world.chats().state().room(room)->disappearAfter = seconds; }
    bool purged(size_t index) { return ann.messages(room).at(index).deleted; }

    EngineWorld world;
    EngineUser ann;
    EngineUser bob;
    qint64 room = 0;
};

}  // namespace

class TstEngineExpiry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aMessageVanishesAtItsTimeWithoutAnyFrame() {
        ExpiryPair p;
        p.setTimer(60);
        QVERIFY(p.ann.connect());
        p.world.chats().post(p.bob.userId, p.room, QStringLiteral("secret"));
        QVERIFY(pumpUntil([&] { return p.ann.messages(p.room).size() == 1; }));
        p.ann.settle();
        // The revision is read once the engine has settled, so the increase checked at the end
        // comes from the purge and not from the message's arrival.
        const qint64 rev = p.ann.e().revisionOf(p.room);
        p.world.advance(std::chrono::seconds(59));
        p.ann.settle();
        QVERIFY(!p.purged(0));
        p.world.advance(std::chrono::seconds(1));
        QVERIFY(pumpUntil([&] { return p.purged(0); }));
        QVERIFY(!p.ann.messages(p.room).at(0).text.has_value());
        QVERIFY(p.ann.e().revisionOf(p.room) > rev);
    }

    // Message a expires at 100 s and b, posted later, at 10 s. After 10 s only b (index 1) may be
    // gone; another 90 s reach a's time, which shows that the timer was set again after firing for
    // b.
    void anEarlierExpiryRearmsAndALaterOneKeepsTheTimer() {
        ExpiryPair p;
        p.setTimer(100);
        QVERIFY(p.ann.connect());
        p.world.chats().post(p.bob.userId, p.room, QStringLiteral("a"));
        QVERIFY(pumpUntil([&] { return p.ann.messages(p.room).size() == 1; }));
        p.setTimer(10);
        p.world.chats().post(p.bob.userId, p.room, QStringLiteral("b"));
        QVERIFY(pumpUntil([&] { return p.ann.messages(p.room).size() == 2; }));
        p.ann.settle();
        p.world.advance(std::chrono::seconds(10));
        QVERIFY(pumpUntil([&] { return p.purged(1); }));
        QVERIFY(!p.purged(0));
        p.world.advance(std::chrono::seconds(90));
        QVERIFY(pumpUntil([&] { return p.purged(0); }));
    }

    void whatExpiredWhileClosedGoesAtTheFirstRefresh() {
        ExpiryPair p;
        p.setTimer(5);
        QVERIFY(p.ann.connect());
        p.world.chats().post(p.bob.userId, p.room, QStringLiteral("a"));
        QVERIFY(pumpUntil([&] { return p.ann.messages(p.room).size() == 1; }));
        p.ann.settle();
        p.ann.stop();
        p.world.advance(std::chrono::seconds(30));
        p.ann.start();
        // Once the reload has finished the purge must already be done, so the check follows
        // directly, without pumping.
        await(p.ann.e().reloadRooms());
        QVERIFY(p.purged(0));
    }

    void purgedMediaIdsGoToTheFileForgetting() {
        ExpiryPair p;
        p.setTimer(5);
        QVERIFY(p.ann.connect());
        p.ann.settle();
        // A photo message as the server would send it, through the frame path.
        auto& state = p.world.chats().state();
        auto& media = state.createMedia(
            p.bob.userId, Json{{"kind", "IMAGE"}, {"mime", "image/jpeg"}, {"size", 10}});
        // No bytes are uploaded in this test, so the media is marked complete by hand before a
        // message refers to it.
        media.completed = true;
        Json send{{"type", "send"},
                  {"clientId", "photo-1"},
                  {"roomId", p.room},
                  {"kind", "IMAGE"},
                  {"media", Json::array({Json{{"id", media.id.toStdString()}}})}};
        const auto sent = state.send(p.bob.userId, send);
        // The message is rendered as Ann would see it; the type and room are added to make it a
        // frame that her engine can route.
        Json frame = state.messageJson(*sent.message, p.ann.userId);
        frame["type"] = "message";
        frame["roomId"] = p.room;
        p.world.chats().pushFrame(p.ann.userId, frame);
        QVERIFY(pumpUntil([&] { return p.ann.messages(p.room).size() == 1; }));
        p.ann.settle();
        p.world.advance(std::chrono::seconds(5));
        QVERIFY(pumpUntil([&] { return p.purged(0); }));
        // The forgetting is awaited separately, as it may come after the row is already marked
        // deleted.
        QVERIFY(pumpUntil([&] { return p.ann.forgotten.contains(media.id); }));
    }
};

QTEST_GUILESS_MAIN(TstEngineExpiry)
#include "tst_engine_expiry.moc"
