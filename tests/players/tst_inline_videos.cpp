// The bubbles' players against real libmpv on dev-server clips: the GIF's muted loop, the
// round video's tap for sound and its return to the loop, and failures.
#include "player_world.h"
#include "players/inline_video_states.h"
#include "support/debug_lines.h"

#include <QtCore/QThreadPool>
#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::test;
using players::GifBubbleState;
using players::InlineVideoPlayer;
using players::RoundVideoBubbleState;

namespace {

// Whether the player's position went back (a loop restarted) while it kept playing.
bool loopsAround(const InlineVideoPlayer& player) {
    qint64 highest = 0;
    bool wrapped = false;
    pumpUntil([&] {
        const qint64 now = player.state().positionMs;
        wrapped = wrapped || (highest > 300 && now + 200 < highest);
        highest = std::max(highest, now);
        return wrapped || player.isCompleted();
    });
    return wrapped && !player.isCompleted() && !player.hasError();
}

bool mutedLoop(const InlineVideoPlayer& player) {
    const players::PlayerState& state = player.state();
    return state.playing && state.looping && state.volume == 0;
}

}  // namespace

class TestInlineVideos : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void gifPlaysSilentlyAndLoopsWithoutATap() {
        PlayerWorld world;
        int failures = 0;
        GifBubbleState gif(world.inlineFactory(), world.clip(QStringLiteral("gif_loop.mp4")),
                           [&failures] { ++failures; });
        int rebuilds = 0;
        connect(&gif, &GifBubbleState::changed, [&rebuilds] { ++rebuilds; });
        QVERIFY(gif.player());
        QVERIFY(pumpUntil([&] { return mutedLoop(*gif.player()); }));
        QVERIFY(loopsAround(*gif.player()));
        QVERIFY(!gif.failed());
        QCOMPARE(failures, 0);
        QVERIFY(rebuilds > 0);
    }

    void roundVideoTapPlaysOnceWithSoundThenLoopsSilently() {
        PlayerWorld world;
        RoundVideoBubbleState round(world.inlineFactory(),
                                    world.clip(QStringLiteral("round_video.mp4")), [] {});
        InlineVideoPlayer& player = *round.player();
        QVERIFY(pumpUntil([&] { return mutedLoop(player); }));
        QVERIFY(!round.soundOn());
        // Let it run into the clip, so the tap's restart shows.
        QVERIFY(pumpUntil([&] { return player.state().positionMs > 500; }));

        round.tap();
        QVERIFY(round.soundOn());
        QVERIFY(pumpUntil([&] {
            const auto& s = player.state();
            return s.playing && !s.looping && s.volume == 1 && s.positionMs < 400;
        }));
        // At its end it goes back to the muted loop from the start, by itself.
        QVERIFY(pumpUntil([&] { return !round.soundOn(); }));
        QVERIFY(pumpUntil([&] { return mutedLoop(player); }));
        QVERIFY(loopsAround(player));
    }

    void tapsWhileTheSoundIsOnTogglePlayAndPause() {
        PlayerWorld world;
        RoundVideoBubbleState round(world.inlineFactory(),
                                    world.clip(QStringLiteral("round_video.mp4")), [] {});
        InlineVideoPlayer& player = *round.player();
        QVERIFY(pumpUntil([&] { return mutedLoop(player); }));
        round.tap();
        QVERIFY(pumpUntil([&] { return player.isPlaying() && player.state().volume == 1; }));
        round.tap();
        QVERIFY(pumpUntil([&] { return !player.isPlaying(); }));
        QVERIFY(round.soundOn());
        round.tap();
        QVERIFY(pumpUntil([&] { return player.isPlaying(); }));
        QVERIFY(round.soundOn());
    }

    // A player that cannot start: logged by type, the bubble failed, the room's refresh
    // called once, the failed player kept until the bubble goes.
    void failedStartMarksTheBubbleAndAsksForFreshLinks_data() {
        QTest::addColumn<bool>("round");
        QTest::addColumn<bool>("refused");
        QTest::newRow("gif, expired link") << false << false;
        QTest::newRow("round, expired link") << true << false;
        QTest::newRow("gif, not https") << false << true;
    }
    void failedStartMarksTheBubbleAndAsksForFreshLinks() {
        QFETCH(bool, round);
        QFETCH(bool, refused);
        EnableDebugLines debug("orbelin.media");
        PlayerWorld world;
        world.dev.server().chats().state().setMediaLinkLifetimeMs(-1000);
        QUrl url = world.clip(QStringLiteral("round_video.mp4"));
        if (refused) {
            url.setScheme(QStringLiteral("http"));
        }
        QTest::ignoreMessage(QtDebugMsg, refused ? "inline video not loaded (PlayerUrlRefused)"
                                                 : "inline video not loaded (PlayerError)");
        int failures = 0;
        std::unique_ptr<GifBubbleState> bubble;
        if (round) {
            bubble = std::make_unique<RoundVideoBubbleState>(world.inlineFactory(), url,
                                                             [&failures] { ++failures; });
        } else {
            bubble = std::make_unique<GifBubbleState>(world.inlineFactory(), url,
                                                      [&failures] { ++failures; });
        }
        QVERIFY(pumpUntil([&] { return bubble->failed(); }, 30000));
        QCOMPARE(failures, 1);
        QVERIFY(bubble->player());
        QVERIFY(bubble->player()->hasError());
        if (round) {
            // A tap on a failed round bubble does nothing.
            static_cast<RoundVideoBubbleState&>(*bubble).tap();
            QVERIFY(!static_cast<RoundVideoBubbleState&>(*bubble).soundOn());
        }
        QCOMPARE(world.inlinePlayersMade, 1);
    }

    // A bubble that goes while its player opens: nothing failed, nothing called.
    void bubbleGoneWhileOpening() {
        PlayerWorld world;
        int failures = 0;
        auto gif = std::make_unique<GifBubbleState>(world.inlineFactory(),
                                                    world.clip(QStringLiteral("gif_loop.mp4")),
                                                    [&failures] { ++failures; });
        QVERIFY(pumpUntil([&] { return world.library->backend() != nullptr; }));
        gif.reset();
        // Its player is released (on a pool thread) and what it posted has been delivered.
        QVERIFY(pumpUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
        QCoreApplication::processEvents();
        QCOMPARE(failures, 0);
    }
};

QTEST_MAIN(TestInlineVideos)
#include "tst_inline_videos.moc"
