// A keystroke in the global search with 1,000 friends, 2,000 rooms and a loaded home feed:
// the key typed into the field, all three lists filtered, the content updated, and the
// 1280 × 800 window laid out and repainted synchronously (offscreen). The goal is at most
// 16 ms per keystroke. Counters as the chats list's: the slowest step, the 99th percentile
// and the first step, by wall clock and by the UI thread's CPU time.
#include "bench_steps.h"
#include "chats_search/search_harness.h"

#include "features/chats/search/widgets/global_search_page.h"
#include "features/chats/search/widgets/global_search_screen.h"
#include "features/chats/search/widgets/new_conversation_sheet.h"
#include "features/feed/feed_providers.h"
#include "features/social/social_providers.h"
#include "ui/theme/fonts.h"

#include <benchmark/benchmark.h>

using namespace orbelin;

namespace {

constexpr int kFriends = 1000;
constexpr int kRooms = 2000;

void globalSearchKeystroke(benchmark::State& state) {
    test::SearchHarnessOptions options;
    options.size = QSize(1280, 800);
    test::SearchHarness h(options);
    const std::vector<qint64> friends = h.social().seedFriends(h.me->userId, kFriends);
    for (int i = 0; i < kRooms; ++i) {
        const qint64 room =
            i % 2 ? h.chats().createGroup(QStringLiteral("Team %1").arg(i), h.me->userId, {})
                  : h.chats().openDirect(h.me->userId, friends[size_t(i / 2) % friends.size()]);
        h.chats().post(h.me->userId, room, QStringLiteral("message %1").arg(i));
    }
    for (int i = 0; i < 40; ++i) {
        h.social().addPost(friends[size_t(i)], QStringLiteral("post %1").arg(i));
    }
    // Signing in with 2,000 rooms can take longer than the harness waits on a loaded machine.
    h.me->engine->resume();
    if (!test::pumpUntil([&] { return h.me->online(); }, 600000) || !h.syncRooms(kRooms, 600000)) {
        state.SkipWithError("rooms not synchronised");
        return;
    }
    auto* page = h.show(new chats::GlobalSearchPage(*h.container, h.navigator));
    core::ScreenRef lists(*h.container, [] {});
    const auto loaded = [&lists] {
        const auto people = lists.read(social::friendsProvider);
        const auto feed = lists.read(feed::postListProvider(std::nullopt));
        return people->value() && feed->value();
    };
    if (!h.waitFor(loaded)) {
        state.SkipWithError("lists not loaded");
        return;
    }
    const size_t friendsLoaded = lists.read(social::friendsProvider)->value()->size();
    if (friendsLoaded != size_t(kFriends)) {
        state.SkipWithError("not all friends loaded");
        return;
    }
    // The engine's catch-up after signing in ends before the first keystroke: its replies
    // are parsed on this thread, and the in-process server answers on it too.
    h.me->settle();
    const auto quiet = [&h] {
        const qsizetype seen = h.world.server().requests().all().size();
        test::pumpUntil([] { return false; }, 200);
        h.me->settle();
        return h.world.server().requests().all().size() == seen;
    };
    if (!h.waitFor(quiet, 60000)) {
        state.SkipWithError("the engine does not settle");
        return;
    }
    paintFrame(*h.window);
    // "friend 1" typed key by key, then taken back key by key: each step is one keystroke.
    const QString word = QStringLiteral("friend 1");
    QLineEdit* editor = page->editor();
    StepTimes steps;
    int step = 0;
    for (auto _ : state) {
        const int at = step % (2 * word.size());
        steps.start();
        if (at < word.size()) {
            QTest::keyClicks(editor, word.mid(at, 1));
        } else {
            QTest::keyClick(editor, Qt::Key_Backspace);
        }
        paintFrame(*h.window);
        steps.stop();
        ++step;
    }
    steps.report(state);
    state.counters["rooms"] = double(h.me->engine->rooms().size());
    state.counters["friends"] = double(friendsLoaded);
    state.counters["posts"] =
        double(lists.read(feed::postListProvider(std::nullopt))->value()->posts.size());
}
// Twenty times typed and taken back; a fixed count builds the world once per repetition.
BENCHMARK(globalSearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(320);

// Opening the new conversation sheet over 1,000 loaded friends, up to its first repaint.
void newChatSheetOpen(benchmark::State& state) {
    test::SearchHarnessOptions options;
    options.size = QSize(1280, 800);
    test::SearchHarness h(options);
    h.social().seedFriends(h.me->userId, kFriends);
    // Kept watched, so each sheet finds the list loaded.
    core::ScreenRef keep(*h.container, [] {});
    const auto friends = keep.watch(social::friendsProvider);
    if (!h.waitFor([&] { return !friends->isLoading(); }) || !friends->value()) {
        state.SkipWithError("friends not loaded");
        return;
    }
    auto* host = h.show(new QWidget());
    StepTimes steps;
    for (auto _ : state) {
        steps.start();
        chats::showNewConversationSheet(host, *h.container, h.navigator);
        h.window->repaint();
        steps.stop();
        state.PauseTiming();
        for (QWidget* sheet : h.window->findChildren<QWidget*>(QStringLiteral("appSheet"))) {
            sheet->deleteLater();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    steps.report(state);
}
BENCHMARK(newChatSheetOpen)->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ui::registerAppFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
