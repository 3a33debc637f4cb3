// The viewer's video page offscreen, on real libmpv and dev-server clips: it opens paused,
// a tap plays and pauses, a failed link is refreshed once, and it pauses when the app goes
// inactive without resuming.
#include "core/runtime/service_container.h"
#include "platform/adapters/app_lifecycle.h"
#include "player_world.h"
#include "players/widgets/network_video_view.h"
#include "players/widgets/player_video_surface.h"

#include <QtTest/QtTest>
#include <QtWidgets/QApplication>

using namespace orbelin;
using namespace orbelin::test;
using players::NetworkVideoView;
using players::VideoSource;

namespace {

// A page with a counted refresh whose answers the test sets.
struct PageWorld {
    // The first member, so it is destroyed after the others.
    PlayerWorld players;
    std::shared_ptr<platform::AppLifecycle> lifecycle = std::make_shared<platform::AppLifecycle>();
    std::vector<std::optional<QUrl>> answers;  // one per refresh, then none
    int refreshes = 0;

    // Both callbacks capture this, so the world must stay where it is and outlive the page. The
    // tests declare the world first, which destroys the page before it.
    std::unique_ptr<NetworkVideoView> page(const QUrl& url) {
        auto view = std::make_unique<NetworkVideoView>(
            url,
            [this]() -> QCoro::Task<std::optional<QUrl>> {
                // The counter gives the call its index and counts it in one step. With one answer,
                // the first call reads answers[0] and leaves refreshes at 1; the second gets index
                // 1, past the end, and returns nullopt.
                const std::size_t index = std::size_t(refreshes++);
                co_return index < answers.size() ? answers[index] : std::nullopt;
            },
            [this](const QUrl& link) { return players.controller(link); }, lifecycle);
        view->resize(320, 240);
        // isVisible() needs visible ancestors too, so on a page that was not shown, shown() would
        // be false for each key.
        view->show();
        return view;
    }
};

// False for a hidden child and for a missing one alike, so a negated check also passes when no
// child carries the key.
bool shown(const QWidget& page, const char* key) {
    auto* child = page.findChild<QWidget*>(QLatin1String(key));
    return child && child->isVisible();
}

// The controller is tested for null first because this is polled while the page is still opening.
// Once it has returned true, the tests use page->controller() directly.
bool ready(const NetworkVideoView& page) {
    return page.controller() && page.controller()->state().initialized &&
           shown(page, "videoPlay") && shown(page, "videoProgress");
}

// Asks for the player's state and the hidden play button together, so a wait ends when the widget
// has followed the player.
bool playing(const NetworkVideoView& page) {
    return page.controller() && page.controller()->state().playing && !shown(page, "videoPlay");
}

}  // namespace

class TestVideoPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void opensPausedAndTapsToggle() {
        PageWorld world;
        auto page = world.page(world.players.clip(QStringLiteral("round_video.mp4")));
        // Asked before the test pumps any events: the loading mark has to be there from the start.
        QVERIFY(shown(*page, "videoLoading"));
        QVERIFY(!shown(*page, "videoError"));
        QVERIFY(pumpUntil([&] { return ready(*page); }));
        QVERIFY(!shown(*page, "videoLoading"));
        // The square clip at its own aspect ratio, centred.
        QCOMPARE(page->surface()->geometry(), QRect(40, 0, 240, 240));
        // It does not start by itself.
        QVERIFY(!pumpUntil([&] { return page->controller()->state().playing; }, 700));

        QTest::mouseClick(page.get(), Qt::LeftButton, {}, QPoint(160, 100));
        QVERIFY(pumpUntil([&] { return playing(*page); }));
        QTest::mouseClick(page.get(), Qt::LeftButton, {}, QPoint(160, 100));
        QVERIFY(pumpUntil([&] { return !page->controller()->state().playing; }));
        // Not waited for: the button must be back by the time the state says the player has
        // stopped.
        QVERIFY(shown(*page, "videoPlay"));
        QCOMPARE(world.refreshes, 0);
    }

    void scrubbingSeeks() {
        PageWorld world;
        auto page = world.page(world.players.clip(QStringLiteral("round_video.mp4")));
        QVERIFY(pumpUntil([&] { return ready(*page); }));
        auto* bar = page->findChild<QWidget*>(QStringLiteral("videoProgress"));
        QCOMPARE(bar->geometry().left(), 16);
        // QRect::right() is left + width - 1, so margins of 16 in a width of 320 give 303 and a
        // bar 288 pixels wide. bottom() follows the same rule: 215 leaves 24 rows below the bar.
        QCOMPARE(bar->geometry().right(), 320 - 16 - 1);
        QCOMPARE(bar->geometry().bottom(), 240 - 24 - 1);
        // Three quarters of 288 is x = 216, which asks for 750 ms in a clip of one second. The
        // check below takes 631 to 869 ms, as a seek need not land on the exact position.
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() * 3 / 4, bar->height() / 2));
        QVERIFY(
            pumpUntil([&] { return qAbs(page->controller()->state().positionMs - 750) < 120; }));
        // Scrubbing is not a tap: it stays paused.
        QVERIFY(!page->controller()->state().playing);
    }

    void expiredLinkIsRefreshedOnceAndPlays() {
        PageWorld world;
        devserver::ChatState& chats = world.players.dev.server().chats().state();
        // A link gets the lifetime in force when it is made. The negative value gives one that has
        // already run out, and the next change lets linkOf() make a valid one for the same clip.
        chats.setMediaLinkLifetimeMs(-1000);
        const QUrl expired = world.players.clip(QStringLiteral("round_video.mp4"));
        chats.setMediaLinkLifetimeMs(3600 * 1000);
        // path() leaves out the query, so the last segment is the id that linkOf() takes.
        const QString id = expired.path().section(QLatin1Char('/'), -1);
        const QUrl fresh = world.players.linkOf(id);
        world.answers = {fresh};
        auto page = world.page(expired);
        QVERIFY(pumpUntil([&] { return ready(*page); }));
        QCOMPARE(world.refreshes, 1);
        QCOMPARE(page->controller()->url(), fresh);
        QVERIFY(!page->failed());
        QVERIFY(!shown(*page, "videoError"));
        QTest::mouseClick(page.get(), Qt::LeftButton, {}, QPoint(160, 100));
        QVERIFY(pumpUntil([&] { return playing(*page); }));
    }

    // No fresh link, the same link, or a fresh one that fails too (asked again): the error
    // icon stays.
    void failedRefreshShowsTheError_data() {
        // A code for what the refresh gives: 0 nothing, 1 the expired link again, 2 a newly signed
        // link. The lifetime stays negative throughout the test, so the link of case 2 has run out
        // too.
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("refreshes");
        QTest::newRow("none") << 0 << 1;
        QTest::newRow("the same link") << 1 << 1;
        // The first refresh returns answers[0], whose link fails and leads to a second; that one
        // is past the end and returns nullopt, which makes two.
        QTest::newRow("a fresh link that fails too, then none") << 2 << 2;
    }
    void failedRefreshShowsTheError() {
        QFETCH(int, answer);
        QFETCH(int, refreshes);
        PageWorld world;
        world.players.dev.server().chats().state().setMediaLinkLifetimeMs(-1000);
        const QUrl expired = world.players.clip(QStringLiteral("round_video.mp4"));
        if (answer == 1) {
            world.answers = {expired};
        } else if (answer == 2) {
            // Signed a moment later, so the link differs even on the server's virtual clock.
            world.players.dev.server().clock().advance(1);
            world.answers = {world.players.linkOf(expired.path().section(QLatin1Char('/'), -1))};
        }
        auto page = world.page(expired);
        QVERIFY(pumpUntil([&] { return page->failed(); }, 30000));
        QVERIFY(shown(*page, "videoError"));
        QVERIFY(!shown(*page, "videoLoading"));
        QVERIFY(!shown(*page, "videoPlay"));
        QCOMPARE(world.refreshes, refreshes);
        // A tap on the error does nothing.
        QTest::mouseClick(page.get(), Qt::LeftButton, {}, QPoint(160, 100));
        QVERIFY(!pumpUntil([&] { return world.refreshes > refreshes; }, 300));
    }

    void pausesWhenTheAppGoesInactiveAndStaysPaused_data() {
        QTest::addColumn<int>("state");
        QTest::newRow("inactive") << int(platform::AppLifecycleState::inactive);
        QTest::newRow("hidden") << int(platform::AppLifecycleState::hidden);
        QTest::newRow("paused") << int(platform::AppLifecycleState::paused);
    }
    void pausesWhenTheAppGoesInactiveAndStaysPaused() {
        QFETCH(int, state);
        PageWorld world;
        // Starting from resumed makes the later step to the row's state a change the page can
        // react to.
        world.lifecycle->setState(platform::AppLifecycleState::resumed);
        auto page = world.page(world.players.clip(QStringLiteral("round_video.mp4")));
        QVERIFY(pumpUntil([&] { return ready(*page); }));
        page->togglePlay();
        QVERIFY(pumpUntil([&] { return playing(*page); }));
        world.lifecycle->setState(platform::AppLifecycleState(state));
        QVERIFY(pumpUntil([&] { return !page->controller()->state().playing; }));
        world.lifecycle->setState(platform::AppLifecycleState::resumed);
        // Coming back must not start the player: the wait has to run its 700 ms out without seeing
        // it play.
        QVERIFY(!pumpUntil([&] { return page->controller()->state().playing; }, 700));
        QVERIFY(shown(*page, "videoPlay"));
    }

    // The viewer's builder service makes the page from an item, over the container's
    // players and lifecycle, with the item's refresh.
    void builderServiceMakesThePage() {
        PlayerWorld players;
        auto lifecycle = std::make_shared<platform::AppLifecycle>();
        core::ServiceContainer container(
            {players::playerSettingsProvider.overrideWithValue(
                 std::make_shared<players::PlayerSettings>(PlayerWorld::settings())),
             players::mediaPlaybackProvider.overrideWithValue(players.library),
             platform::appLifecycleProvider.overrideWithValue(lifecycle)});
        players.dev.server().chats().state().setMediaLinkLifetimeMs(-1000);
        const QUrl clip = players.clip(QStringLiteral("gif_loop.mp4"));
        players.dev.server().chats().state().setMediaLinkLifetimeMs(3600 * 1000);
        int refreshes = 0;
        const QString id = clip.path().section(QLatin1Char('/'), -1);
        // The lambda holds the locals by reference, so they must outlive the page. host, which
        // owns the page as its parent, is declared after them and therefore destroyed first.
        players::VideoPageRefresh refresh = [&]() -> QCoro::Task<std::optional<VideoSource>> {
            ++refreshes;
            co_return VideoSource{players.linkOf(id)};
        };
        QWidget host;
        QWidget* built =
            (*container.read(players::videoPageBuilderProvider))(VideoSource{clip}, refresh, &host);
        auto* page = qobject_cast<NetworkVideoView*>(built);
        QVERIFY(page);
        QCOMPARE(page->parentWidget(), &host);
        page->resize(200, 150);
        host.show();
        QVERIFY(pumpUntil([&] { return ready(*page); }));
        QCOMPARE(refreshes, 1);
        lifecycle->setState(platform::AppLifecycleState::resumed);
        page->togglePlay();
        QVERIFY(pumpUntil([&] { return playing(*page); }));
        lifecycle->setState(platform::AppLifecycleState::inactive);
        QVERIFY(pumpUntil([&] { return !page->controller()->state().playing; }));
    }

    void pageGoneWhileRefreshing() {
        PageWorld world;
        world.players.dev.server().chats().state().setMediaLinkLifetimeMs(-1000);
        auto page = world.page(world.players.clip(QStringLiteral("round_video.mp4")));
        // Stops as soon as a refresh has been asked for, so the page is destroyed close behind the
        // request. What is still queued then runs in processEvents() and must not reach the
        // destroyed page.
        QVERIFY(pumpUntil([&] { return world.refreshes > 0 || page->failed(); }, 30000));
        page.reset();
        QCoreApplication::processEvents();
    }
};

QTEST_MAIN(TestVideoPage)
#include "tst_video_page.moc"
