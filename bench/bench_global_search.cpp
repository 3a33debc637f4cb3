// A keystroke in the global search with 1,000 friends, 2,000 rooms and a loaded home feed:
// the query set, all three lists filtered, the content rebuilt, and the 1280 × 800 window
// repainted synchronously (offscreen). The goal is at most 16 ms per keystroke.
#include "chats_search/search_harness.h"

#include "features/chats/search/widgets/global_search_page.h"
#include "features/chats/search/widgets/global_search_screen.h"
#include "features/chats/search/widgets/new_conversation_sheet.h"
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
    if (!h.syncRooms(kRooms, 600000)) {
        state.SkipWithError("rooms not synchronised");
        return;
    }
    auto* page = h.show(new chats::GlobalSearchPage(*h.container, h.navigator));
    if (!h.waitFor([&] {
            return h.requests("GET", "/v1/friends") == 1 && h.requests("GET", "/v1/feed") == 1;
        })) {
        state.SkipWithError("lists not loaded");
        return;
    }
    test::SearchHarness::settle();
    // Typing "friend 1" and starting over: each step is one keystroke.
    const QString word = QStringLiteral("friend 1");
    int step = 0;
    for (auto _ : state) {
        page->editor()->setText(word.left(step % word.size() + 1));
        h.window->repaint();
        ++step;
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["rooms"] = double(h.me->engine->rooms().size());
}
BENCHMARK(globalSearchKeystroke)->Unit(benchmark::kMillisecond)->MinTime(2.0);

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
    for (auto _ : state) {
        chats::showNewConversationSheet(host, *h.container, h.navigator);
        h.window->repaint();
        state.PauseTiming();
        for (QWidget* sheet : h.window->findChildren<QWidget*>(QStringLiteral("appSheet"))) {
            sheet->deleteLater();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(newChatSheetOpen)->Unit(benchmark::kMillisecond)->MinTime(2.0);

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
