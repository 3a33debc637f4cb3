// The players against real libmpv on dev-server clips: opening, the operations, completion,
// refused links and surfaced errors.
#include "player_world.h"

#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::test;
using players::PlayerError;
using players::PlayerUrlRefused;

namespace {

template <typename Error, typename T>
bool failedWith(const Running<T>& running) {
    if (!running.error) {
        return false;
    }
    try {
        std::rethrow_exception(running.error);
    } catch (const Error&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

class TestMediaPlayers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void opensPausedAndReadsTheFormat() {
        PlayerWorld world;
        auto player = world.controller(world.clip(QStringLiteral("round_video.mp4")));
        int notified = 0;
        player->addListener([&notified] { ++notified; });
        await(player->initialize());
        const players::PlayerState& state = player->state();
        QVERIFY(state.initialized);
        QVERIFY(!state.playing);
        QVERIFY(state.errorText.isEmpty());
        QVERIFY(qAbs(state.durationMs - 1000) < 150);
        QCOMPARE(state.aspectRatio, 1.0);
        QVERIFY(notified > 0);
    }
};

QTEST_MAIN(TestMediaPlayers)
#include "tst_media_players.moc"
