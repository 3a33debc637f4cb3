// The players against real libmpv on dev-server clips: opening paused, the operations,
// completion and looping, refused links, surfaced errors and disposal.
#include "player_world.h"

#include <QtCore/QThreadPool>
#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::test;
using players::PlayerError;
using players::PlayerUrlRefused;
using players::VideoPlayerController;

namespace {

// Rethrowing is the way to learn the type behind an exception_ptr. The catch is by reference, so
// types derived from Error match too. A task with no stored error gives false, so callers wait for
// done first.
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

// Runs the task to its end and tells whether it failed with Error.
template <typename Error>
bool fails(QCoro::Task<void> task) {
    // The wait ends after 20 s at the latest; if no error has been stored by then the answer is
    // false, just as for a task that succeeded.
    const auto running = startTask(std::move(task));
    pumpUntil([&running] { return running->done; }, 20000);
    return failedWith<Error>(*running);
}

// Whether the position went back while playing (a loop restarted) before the deadline.
bool wraps(const VideoPlayerController& player) {
    qint64 highest = 0;
    bool wrapped = false;
    pumpUntil([&] {
        const qint64 now = player.state().positionMs;
        // The 300 ms floor waits until playback is well under way, and the 200 ms margin ignores
        // small steps back. With a highest position of 950, a reading of 40 counts as a wrap (240
        // < 950), but one of 900 does not (1100 > 950).
        wrapped = wrapped || (highest > 300 && now + 200 < highest);
        highest = std::max(highest, now);
        return wrapped || player.state().completed;
    });
    // Completion ends the wait early and makes the answer false, so a clip that stops at its end
    // is not taken for a loop.
    return wrapped && !player.state().completed;
}

}  // namespace

// Each test builds its own PlayerWorld, so clips, link lifetimes and the loaded library do not
// carry over. The world is declared before the players and is therefore destroyed after them.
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
        QVERIFY(state.errorText.isEmpty());
        // Container and stream lengths rarely agree to the millisecond, so anything from 851 to
        // 1149 ms passes. On failure the measured length is printed.
        QVERIFY2(qAbs(state.durationMs - 1000) < 150,
                 qPrintable(QString::number(state.durationMs)));
        QCOMPARE(state.aspectRatio, 1.0);
        QVERIFY(notified > 0);
        // Nothing starts by itself.
        QVERIFY(!pumpUntil([&] { return player->state().playing || state.positionMs > 0; }, 700));
    }

    void playsToTheEndAndAgainFromTheStart() {
        PlayerWorld world;
        players::MediaPlayerAdapter voice(
            world.controller(world.clip(QStringLiteral("voice.m4a"))));
        await(voice.initialize());
        // Double speed halves the time the test spends waiting for the end.
        await(voice.setSpeed(2));
        await(voice.play());
        QVERIFY(pumpUntil([&] { return voice.isPlaying(); }));
        QVERIFY(pumpUntil([&] { return voice.isCompleted(); }));
        // Completion has to clear the playing state as well; the two must not hold together.
        QVERIFY(!voice.isPlaying());
        QVERIFY(!voice.hasError());
        // play() after the end starts over.
        await(voice.play());
        // Waiting for completed to clear matters: otherwise the next wait could be met at once by
        // the first run's completion.
        QVERIFY(pumpUntil([&] { return voice.isPlaying() && !voice.isCompleted(); }));
        QVERIFY(pumpUntil([&] { return voice.isCompleted(); }));
    }

    void loopsWithoutCompleting() {
        PlayerWorld world;
        auto player = world.controller(world.clip(QStringLiteral("gif_loop.mp4")));
        // Set before opening: applied on open.
        await(player->setLooping(true));
        await(player->initialize());
        await(player->play());
        // Had the looping flag been lost while opening, the clip would complete and wraps() would
        // return false.
        QVERIFY(wraps(*player));
        QVERIFY(player->state().playing);
        // Looping off: the next end completes it.
        await(player->setLooping(false));
        QVERIFY(pumpUntil([&] { return player->state().completed; }));
    }

    void pauseAndSeek() {
        PlayerWorld world;
        auto player = world.controller(world.clip(QStringLiteral("round_video.mp4")));
        await(player->initialize());
        await(player->play());
        // The operations are followed by polling rather than a direct check, since the state may
        // catch up only when a later event of the player is handled. Pausing before playback shows
        // would prove nothing.
        QVERIFY(pumpUntil([&] { return player->state().playing; }));
        await(player->pause());
        QVERIFY(pumpUntil([&] { return !player->state().playing; }));
        await(player->seekTo(800));
        // A seek may land beside the position asked for; 681 to 919 ms are accepted.
        QVERIFY(pumpUntil([&] { return qAbs(player->state().positionMs - 800) < 120; }));
        // Seeking must not resume a paused player.
        QVERIFY(!player->state().playing);
    }

    void volumeIsClampedAndSpeedMustBePositive_data() {
        QTest::addColumn<double>("asked");
        QTest::addColumn<double>("kept");
        QTest::newRow("above 1") << 2.5 << 1.0;
        QTest::newRow("below 0") << -0.5 << 0.0;
        QTest::newRow("inside") << 0.25 << 0.25;
        // NaN compares false with every number, so a clamp made of plain comparisons may let it
        // through. It has to end up as silence, not as full volume.
        QTest::newRow("not a number") << std::nan("") << 0.0;
    }
    void volumeIsClampedAndSpeedMustBePositive() {
        QFETCH(double, asked);
        QFETCH(double, kept);
        PlayerWorld world;
        auto player = world.controller(world.clip(QStringLiteral("voice.m4a")));
        await(player->initialize());
        await(player->setVolume(asked));
        QCOMPARE(player->state().volume, kept);
        // Unlike the volume, a speed out of range is not clamped: the call fails.
        QVERIFY(fails<PlayerError>(player->setSpeed(0)));
        QVERIFY(fails<PlayerError>(player->setSpeed(-1)));
    }

    // Only https (and, when allowed, http to loopback) reaches the library; nothing is
    // requested for a refused link.
    void refusesLinksThatAreNotHttps_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("loopbackHttp");
        // Loopback http is allowed here, which shows that the permission does not extend to other
        // hosts.
        QTest::newRow("http") << QStringLiteral("http://example.com/a.mp4") << true;
        QTest::newRow("loopback http in a release")
            << QStringLiteral("http://127.0.0.1:9/a.mp4") << false;
        // From here on the permission stays true, so each refusal has to come from the link
        // itself.
        QTest::newRow("local file") << QStringLiteral("file:///etc/passwd") << true;
        QTest::newRow("no scheme") << QStringLiteral("/etc/passwd") << true;
        QTest::newRow("other protocol") << QStringLiteral("rtmp://example.com/live") << true;
        QTest::newRow("credentials") << QStringLiteral("https://user:pw@example.com/a.mp4") << true;
        QTest::newRow("library command") << QStringLiteral("av://lavfi:sine") << true;
        QTest::newRow("empty") << QString() << true;
    }
    void refusesLinksThatAreNotHttps() {
        QFETCH(QString, url);
        QFETCH(bool, loopbackHttp);
        PlayerWorld world;
        players::PlayerSettings settings = PlayerWorld::settings();
        settings.allowLoopbackHttp = loopbackHttp;
        players::InlineVideoPlayer player(
            std::make_unique<VideoPlayerController>(world.library, settings, QUrl(url)));
        // Asks for the exact refusal type: a general PlayerError would also come from a link that
        // was tried and failed to load.
        QVERIFY(fails<PlayerUrlRefused>(player.initialize()));
        QVERIFY(player.hasError());
        QVERIFY(!player.state().initialized);
        // The library was never needed.
        QVERIFY(!world.library->backend());
    }

    void loopbackHttpReachesTheLibraryInDevelopment() {
        PlayerWorld world;
        players::PlayerSettings settings = PlayerWorld::settings();
        settings.allowLoopbackHttp = true;
        QUrl url = world.clip(QStringLiteral("voice.m4a"));
        url.setScheme(QStringLiteral("http"));  // the dev server speaks TLS only: the open fails
        VideoPlayerController player(world.library, settings, url);
        // The open does fail, but not as a refusal: that the link got past the check is the point.
        // The error text and the loaded backend confirm that the library was really asked.
        QVERIFY(!fails<PlayerUrlRefused>(player.initialize()));
        QVERIFY(!player.state().errorText.isEmpty());
        QVERIFY(world.library->backend());
    }

    // What the server or the clip gets wrong ends the open with the library's text.
    void surfacesLoadErrors_data() {
        QTest::addColumn<int>("fault");
        QTest::newRow("expired link") << 0;
        QTest::newRow("not a clip") << 1;
        QTest::newRow("cut short") << 2;
        QTest::newRow("untrusted certificate") << 3;
    }
    void surfacesLoadErrors() {
        QFETCH(int, fault);
        PlayerWorld world;
        players::PlayerSettings settings = PlayerWorld::settings();
        QUrl url;
        if (fault == 0) {
            // A negative lifetime makes the link expired from the moment it is signed, so it has
            // to be set before clip() builds the link.
            world.dev.server().chats().state().setMediaLinkLifetimeMs(-1000);
            url = world.clip(QStringLiteral("round_video.mp4"));
        } else if (fault == 1) {
            // The link and mime type are in order here; only the content is no clip, so the
            // failure has to come from reading it.
            devserver::ChatMediaRecord& record = world.dev.server().chats().state().storeMedia(
                1, devserver::Json{{"kind", "VIDEO"}, {"mime", "video/mp4"}},
                QByteArray(4096, 'x'));
            url = world.linkOf(record.id);
        } else if (fault == 2) {
            QFile file(fixtureFile(QStringLiteral("players/round_video.mp4")));
            QVERIFY(file.open(QIODevice::ReadOnly));
            // Just the first 600 bytes are stored, so the server delivers all it has and the clip
            // itself ends too soon.
            devserver::ChatMediaRecord& record = world.dev.server().chats().state().storeMedia(
                1, devserver::Json{{"kind", "VIDEO"}, {"mime", "video/mp4"}}, file.read(600));
            url = world.linkOf(record.id);
        } else {
            settings.tlsCaFile.clear();  // the system store does not know the dev CA
            url = world.clip(QStringLiteral("voice.m4a"));
        }
        players::MediaPlayerAdapter player(
            std::make_unique<VideoPlayerController>(world.library, settings, url));
        int notified = 0;
        player.addListener([&notified] { ++notified; });
        // Started directly rather than through fails(), because this wait allows 30 s instead of
        // 20 s.
        const auto running = startTask(player.initialize());
        QVERIFY(pumpUntil([&running] { return running->done; }, 30000));
        QVERIFY(failedWith<PlayerError>(*running));
        QVERIFY(player.hasError());
        QVERIFY(!player.state().initialized);
        QVERIFY(notified > 0);
        // A failed player is replaced, not reopened.
        QVERIFY(fails<PlayerError>(player.initialize()));
    }

    // A playlist served as a clip may not send the player to local files.
    void playlistCannotReachLocalFiles() {
        PlayerWorld world;
        // The entry names a fixture that exists and that other tests play, so the open cannot fail
        // merely because the file is missing or broken.
        const QByteArray playlist =
            "#EXTM3U\n#EXTINF:1,\nfile://" +
            QFile::encodeName(fixtureFile(QStringLiteral("players/round_video.mp4"))) + "\n";
        devserver::ChatMediaRecord& record = world.dev.server().chats().state().storeMedia(
            1, devserver::Json{{"kind", "VIDEO"}, {"mime", "audio/x-mpegurl"}}, playlist);
        auto player = world.controller(world.linkOf(record.id));
        QVERIFY(fails<PlayerError>(player->initialize()));
        QVERIFY(!player->state().initialized);
    }

    void missingLibraryIsAnError() {
        PlayerWorld world;
        // A loader of its own, so the world's working library is not used. Making the loader
        // raises nothing; the error comes out of initialize().
        auto library = std::make_shared<players::MediaPlaybackLoader>(
            QStringLiteral("/nonexistent/libmpv-missing.so"));
        VideoPlayerController player(library, PlayerWorld::settings(),
                                     world.clip(QStringLiteral("voice.m4a")));
        QVERIFY(fails<players::MediaPlaybackError>(player.initialize()));
        QVERIFY(!player.state().errorText.isEmpty());
    }

    void disposeEndsAnOpenAndLaterCalls() {
        PlayerWorld world;
        players::InlineVideoPlayer player(
            world.controller(world.clip(QStringLiteral("round_video.mp4"))));
        bool heard = false;
        player.addListener([&heard] { heard = true; });
        // No events are pumped between the start and dispose(), so the player is disposed while
        // its open is pending. The open must still end, with an error, or whoever awaits it would
        // wait forever.
        const auto opening = startTask(player.initialize());
        player.dispose();
        QVERIFY(pumpUntil([&opening] { return opening->done; }));
        QVERIFY(failedWith<PlayerError>(*opening));
        QVERIFY(!player.isPlaying());
        QVERIFY(fails<PlayerError>(player.play()));
        QVERIFY(fails<PlayerError>(player.initialize()));
        player.removeListener(1);  // harmless once disposed
        player.dispose();          // twice is fine
        // A late event of the released player reaches nobody: the library has let go of it
        // (on a pool thread) and what it posted has been delivered.
        QVERIFY(pumpUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
        QCoreApplication::processEvents();
        // This covers the failed open too: the listener was added before it began, yet neither its
        // start nor its end was announced.
        QVERIFY(!heard);
    }

    void listenersCanBeRemoved() {
        PlayerWorld world;
        auto player = world.controller(world.clip(QStringLiteral("voice.m4a")));
        int first = 0;
        int second = 0;
        const auto id = player->addListener([&first] { ++first; });
        player->addListener([&second] { ++second; });
        player->removeListener(id);
        await(player->initialize());
        // The second listener is the control: its count shows that notifications were sent, so the
        // first one's zero is due to its removal.
        QVERIFY(second > 0);
        QCOMPARE(first, 0);
    }
};

QTEST_MAIN(TestMediaPlayers)
#include "tst_media_players.moc"
