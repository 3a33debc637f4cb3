// The conversation screen by wall clock, offscreen, over a store of 2,000 rooms (one of
// 100,000 messages, one of 10,000 mixed ones, one of 500): chat switches until the first
// page is painted (synchronous repaint), the window read itself (recentMessages of 50),
// and wheel steps bottom to top and back through the mixed room with the older pages read
// on the way. Counters: the switch's p95 and slowest, the read's p95, the frame's p95 and
// slowest, the share of frames over 16.7 ms, the most row widgets realised for 500 and for
// 10,000 messages, and the heap growth over the scroll. Besides, the dev server's bulk-seeded
// 100,000-message room read over loopback: its first page and older pages.
#include "bench_percentile.h"
#include "chat_store_world.h"
#include "chats_engine/sending_world.h"
#include "core/l10n/app_localizations.h"
#include "features/chats/room/room/room_screen_state.h"
#include "features/chats/room/widgets/chat_room_screen.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/ui_scope.h"
#include "ui/widgets/virtual_row_list/virtual_row_list.h"
#include "ui/widgets/virtual_row_list/virtual_row_model.h"

#include "core/runtime/clock_provider.h"
#include "core/runtime/service_container.h"
#include "devserver/controls/room_seed.h"
#include "features/chats/engine/chat_engine_providers.h"
#include "support/navigation/recording_navigator.h"

#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <memory>

using namespace orbelin;

namespace {

// Ids of rooms that RoomBench stores (1 to 2,000). They must stay in that range and differ from
// bench::kBigRoom, because fill() numbers messages from 1 in each of the three rooms.
constexpr qint64 kMixedRoom = 2;
constexpr qint64 kSmallRoom = 3;

// Bytes in use inside malloc's arenas, not the resident set: memory freed but kept by the
// allocator does not show up as growth.
double heapMb() {
    return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

// Texts of every length, quotes, albums, files, events, calls and unsent rows.
chats::ChatMessage mixedMessage(qint64 room, qint64 seq, bool pendingTail) {
    // The last digit of seq picks the kind of row, so any ten consecutive messages hold every
    // kind, four of them (6 to 9) short texts. Nothing is random: the same arguments give the same
    // message in every run.
    chats::ChatMessage m;
    m.roomId = room;
    m.seq = seq;
    m.id = QStringLiteral("r%1-%2").arg(room).arg(seq);
    m.clientId = QStringLiteral("c%1-%2").arg(room).arg(seq);
    // Every third message is the account's own; the rest come from ids 1000 to 1004, so seq 7 is
    // from 1002.
    m.senderId = seq % 3 == 0 ? bench::kMe : 1000 + seq % 5;
    m.createdAt = bench::at(seq * 300);
    m.status = chats::MessageStatus::sent;
    const QString words = QStringLiteral("lorem ipsum dolor sit amet consectetur ");
    switch (seq % 10) {
        case 0:
            // 1 to 17 copies of the words: seq 10 gets 11, seq 20 gets 4. Since 17 and 10 share no
            // factor, the multiples of ten run through all 17 lengths.
            m.text = words.repeated(1 + static_cast<int>(seq % 17));
            break;
        case 1: {
            chats::ReplyPreview quote;
            // Names the row three before, so seq 11 in room 2 quotes r2-8. The clamp keeps seq 1
            // from producing a negative number. The quote's sender and text are fixed, not copied
            // from that row.
            quote.id = QStringLiteral("r%1-%2").arg(room).arg(std::max<qint64>(1, seq - 3));
            quote.senderId = 1001;
            quote.text = QStringLiteral("the message before");
            m.replyTo = quote;
            m.text = QStringLiteral("answering that");
            break;
        }
        case 2:
            // These seq values are even, so the album has 1, 3 or 5 photos: seq 12 gives 1, seq 2
            // gives 3, seq 22 gives 5. At most five per message keeps seq * 10 + i distinct
            // between messages.
            for (qint64 i = 0; i < 1 + seq % 6; ++i) {
                m.media.push_back(bench::photo(seq * 10 + i));
            }
            break;
        case 3: {
            chats::MediaItem file;
            file.id = QStringLiteral("file-%1").arg(seq);
            file.kind = chats::ChatMediaKind::file;
            file.url = QStringLiteral("https://media.example/f/%1").arg(seq);
            file.name = QStringLiteral("report-%1.pdf").arg(seq);
            file.size = 1'234'567;
            file.mime = QStringLiteral("application/pdf");
            file.expiresAt = bench::at(seq + 3600);
            m.media.push_back(file);
            break;
        }
        case 4:
            m.kind = chats::MessageKind::system;
            m.system = chats::SystemEvent{QStringLiteral("joined"), 1001, {}, {}, {}, {}};
            break;
        case 5: {
            m.kind = chats::MessageKind::system;
            chats::CallEvent call;
            call.id = QStringLiteral("call-%1").arg(seq);
            call.endReason = QStringLiteral("HANGUP");
            call.durationS = 95;
            m.system = chats::SystemEvent{QStringLiteral("call"), 1001, {}, call, {}, {}};
            break;
        }
        default:
            m.text = QStringLiteral("short %1").arg(seq);
            break;
    }
    // Turns the row into an unsent one. The switch may have made it a system row, so kind and
    // system are put back; a quote or media it set stays. With seq and id cleared, clientId is
    // what still tells these rows apart, which is why callers must pass distinct seq values even
    // here.
    if (pendingTail) {
        m.kind = chats::MessageKind::text;
        m.system.reset();
        m.text = QStringLiteral("on its way");
        m.seq.reset();
        m.id.reset();
        m.status = chats::MessageStatus::pending;
    }
    return m;
}

// A window hosting one conversation screen at a time over the engine, as the router does.
struct ScreenHost {
    ScreenHost(chats::ChatEngine& engine, std::shared_ptr<core::Clock> clock) {
        std::vector<core::Override> overrides;
        overrides.push_back(chats::chatEngineProvider.overrideWith([&engine](core::Ref&) {
            // The empty deleter lends the engine to the container without ownership. The caller's
            // world owns it and must outlive this host.
            return std::shared_ptr<chats::ChatEngine>(&engine, [](auto*) {});
        }));
        overrides.push_back(core::clockProvider.overrideWithValue(clock));
        container = std::make_unique<core::ServiceContainer>(std::move(overrides));
        theme = std::make_unique<ui::ThemeController>(*clock, false);
        scope = std::make_unique<ui::UiScope>(*theme, std::make_shared<core::EnglishTexts>());
        window = std::make_unique<QWidget>();
        window->resize(480, 900);
        scope->attach(window.get());
        new QVBoxLayout(window.get());
        window->layout()->setContentsMargins(0, 0, 0, 0);
        // Needed although nobody looks: repaint() does nothing on a hidden widget, and the timings
        // rest on repaint().
        window->show();
    }
    ~ScreenHost() {
        // The screen goes first, while the container and navigator it was given still exist.
        // Events posted by the teardown are then delivered before the theme, scope and container
        // are destroyed as members.
        delete screen;
        window.reset();
        QCoreApplication::processEvents();
    }

    // Opens the room and waits for its first page painted; the time it took in ms.
    double open(qint64 roomId) {
        // The time covers building the new screen, destroying the previous one, reading the first
        // page and painting it. A new screen is built even when the same room is opened again.
        QElapsedTimer timer;
        timer.start();
        auto* next = new chats::ChatRoomScreen(*container, navigator, roomId);
        window->layout()->addWidget(next);
        delete screen;
        screen = next;
        test::pumpUntil([&] { return !screen->state().messages().empty(); }, 20000);
        // Paints before returning; update() would only queue the paint and leave it out of the
        // time.
        screen->list()->viewport()->repaint();
        return static_cast<double>(timer.nsecsElapsed()) / 1e6;
    }

    std::unique_ptr<core::ServiceContainer> container;
    test::RecordingNavigator navigator{QStringLiteral("/home/chats")};
    std::unique_ptr<ui::ThemeController> theme;
    std::unique_ptr<ui::UiScope> scope;
    std::unique_ptr<QWidget> window;
    chats::ChatRoomScreen* screen = nullptr;
};

struct RoomBench {
    RoomBench() {
        bench::WorldSize size;
        size.rooms = 2000;
        size.messages = 1'000'000;  // its big room holds a tenth: 100,000
        for (qint64 id = 1; id <= 2000; ++id) {
            // mixedMessage gives these two rooms several senders, hence the group kind.
            chats::ChatRoom r = bench::roomRecord(id);
            if (id == kMixedRoom || id == kSmallRoom) {
                r.kind = chats::ChatKind::group;
                r.myRole = chats::MemberRole::member;
            }
            test::await(world.store->upsertRoom(r));
        }
        // Writes messages 1 to count in batches of 5,000, so no more than that are held at once.
        // The test for the last seq flushes a short final batch: 500 messages make one write,
        // 100,000 make twenty. clear() after the move puts the vector back into a known empty
        // state.
        const auto fill = [&](qint64 room, qint64 count, auto make) {
            std::vector<chats::ChatMessage> batch;
            for (qint64 seq = 1; seq <= count; ++seq) {
                batch.push_back(make(seq));
                if (batch.size() == 5000 || seq == count) {
                    test::await(world.store->upsertMessages(room, std::move(batch)));
                    batch.clear();
                }
            }
        };
        fill(bench::kBigRoom, 100'000,
             [&](qint64 seq) { return bench::serverMessage(size, bench::kBigRoom, seq); });
        fill(kMixedRoom, 10'000, [](qint64 seq) { return mixedMessage(kMixedRoom, seq, false); });
        fill(kSmallRoom, 500, [](qint64 seq) { return mixedMessage(kSmallRoom, seq, false); });
        // Numbers 20,001 to 20,005 keep the client ids clear of the 10,000 stored rows and the
        // times later than theirs. The room then holds 10,005 rows, which scrollThrough allows
        // for.
        std::vector<chats::ChatMessage> pending;
        for (qint64 i = 1; i <= 5; ++i) {
            pending.push_back(mixedMessage(kMixedRoom, 20'000 + i, true));
        }
        test::await(world.store->insertOutgoing(std::move(pending)));

        host = std::make_unique<ScreenHost>(*world.engine, clock);
    }

    double open(qint64 roomId) { return host->open(roomId); }
    chats::ChatRoomScreen* screenNow() const { return host->screen; }

    // The order of these members matters: host is declared last and so destroyed first, before the
    // engine in world that it borrows.
    test::SendingWorld world{false};
    std::shared_ptr<core::Clock> clock = std::make_shared<core::SystemClock>();
    std::unique_ptr<ScreenHost> host;
};

// Made on first use and ended by main() before the application: its widgets and sockets
// must not outlive QApplication (a static destroyed after main() crashed at exit).
std::unique_ptr<RoomBench>& worldSlot() {
    static std::unique_ptr<RoomBench> slot;
    return slot;
}

// Benchmarks call this ahead of their timing loop, so filling the store is not measured. Later
// callers share the same store, and a run filtered to BM_ServerHistory never builds it.
RoomBench& world() {
    if (!worldSlot()) {
        worldSlot() = std::make_unique<RoomBench>();
    }
    return *worldSlot();
}

void BM_ChatSwitch(benchmark::State& state) {
    RoomBench& b = world();
    std::vector<double> switches;
    std::vector<double> reads;
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i) {
            // Alternating the rooms makes each switch after the first leave one room for the
            // other, 25 opens of each.
            switches.push_back(b.open(i % 2 == 0 ? bench::kBigRoom : kMixedRoom));
        }
        for (int i = 0; i < 50; ++i) {
            QElapsedTimer timer;
            timer.start();
            test::await(b.world.engine->recentMessages(bench::kBigRoom, 50));
            reads.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        }
        // A fixed second, because UseManualTime needs a value; the time column therefore means
        // nothing and the counters carry the results.
        state.SetIterationTime(1);
    }
    // Nearest rank over 50 samples: 0.95 * 50 = 47.5 rounds up to the 48th smallest. A share of
    // 1.0 gives the largest.
    state.counters["switch_p95_ms"] = percentile(switches, 0.95);
    state.counters["switch_max_ms"] = percentile(switches, 1.0);
    state.counters["recent50_p95_ms"] = percentile(reads, 0.95);
}

// Wheel steps to the top of a room (older pages read on the way) and back to the bottom.
struct ScrollFigures {
    std::vector<double> frames;
    int mostBuilt = 0;
    double heapGrowthMb = 0;
};

// Position 0 is the bottom, with the newest messages, and pixels() grows towards older ones. The
// first page is opened before the heap is read, so only what scrolling adds counts as growth.
ScrollFigures scrollThrough(RoomBench& b, qint64 roomId, size_t total) {
    ScrollFigures f;
    b.open(roomId);
    const double heapBefore = heapMb();
    ui::VirtualRowList* list = b.screenNow()->list();
    const auto step = [&](double delta) {
        QElapsedTimer timer;
        timer.start();
        // The clamp keeps the jump inside the list: from 50, a step of -120 lands on 0.
        list->jumpTo(std::clamp(list->pixels() + delta, 0.0, list->maxScrollExtent()));
        list->viewport()->repaint();
        f.frames.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        f.mostBuilt = std::max(f.mostBuilt, list->builtCount());
        // Outside the timed part, so work the event loop does between steps, such as taking in an
        // older page, is not in the frame times. Without it no page read on the way would arrive.
        QCoreApplication::processEvents();
    };
    int guard = 0;
    // At the far end with pages still to come, a step moves nothing but lets the event loop
    // deliver them. The climb also ends once total + 5 messages are held, 10,005 in the mixed room
    // with its five pending rows. The guard bounds a climb that never gets there.
    while ((!b.screenNow()->state().startReached() || list->pixels() < list->maxScrollExtent()) &&
           b.screenNow()->state().messages().size() < total + 5 && guard++ < 200'000) {
        step(120);
    }
    // Shares the guard with the climb, so about 200,000 steps are left for the way down even if
    // the climb used up its own.
    while (list->pixels() > 0 && guard++ < 400'000) {
        step(-120);
    }
    f.heapGrowthMb = heapMb() - heapBefore;
    return f;
}

void BM_ScrollMixed(benchmark::State& state) {
    RoomBench& b = world();
    ScrollFigures big;
    ScrollFigures small;
    for (auto _ : state) {
        // The small room contributes only its row count. Set beside the large room's, it shows
        // whether the widgets realised depend on the length of the history.
        small = scrollThrough(b, kSmallRoom, 500);
        big = scrollThrough(b, kMixedRoom, 10'000);
        state.SetIterationTime(1);
    }
    const auto over = [](const std::vector<double>& v, double ms) {
        return static_cast<double>(
            std::count_if(v.begin(), v.end(), [ms](double x) { return x > ms; }));
    };
    state.counters["frames"] = static_cast<double>(big.frames.size());
    state.counters["frame_p95_ms"] = percentile(big.frames, 0.95);
    state.counters["frame_max_ms"] = percentile(big.frames, 1.0);
    state.counters["frames_over_33ms"] = over(big.frames, 33.0);
    // Strictly longer than 16.7 ms, one frame at 60 Hz: 30 such frames out of 1,200 give 2.5. The
    // empty case avoids dividing zero by zero.
    state.counters["share_over_16ms_pct"] =
        big.frames.empty()
            ? 0
            : 100.0 * over(big.frames, 16.7) / static_cast<double>(big.frames.size());
    state.counters["rows_built_max_10000"] = big.mostBuilt;
    state.counters["rows_built_max_500"] = small.mostBuilt;
    state.counters["heap_growth_mb"] = big.heapGrowthMb;
}

// The dev server's 100,000-message room on loopback: seeding it in bulk, opening it on an
// empty store (first page painted from the server), and older pages read from the server
// while scrolling up.
void BM_ServerHistory(benchmark::State& state) {
    std::vector<double> pages;
    double seedMs = 0;
    double firstPageMs = 0;
    for (auto _ : state) {
        // A world of its own, apart from world(), so the store starts empty. The host below is
        // declared after it and is therefore destroyed before the engine it borrows.
        test::SendingWorld world{false};
        QElapsedTimer seedTimer;
        seedTimer.start();
        // Seeds through the server's own objects before the client connects, so this time holds no
        // network traffic.
        const auto seed = devserver::seedRoomStates(world.server().auth(), world.chats(),
                                                    world.api.userId, 100'000);
        seedMs = static_cast<double>(seedTimer.nsecsElapsed()) / 1e6;
        if (!world.connect()) {
            state.SkipWithError("no connection to the dev server");
            return;
        }
        ScreenHost host(*world.engine, std::make_shared<core::SystemClock>());
        firstPageMs = host.open(seed.history);
        chats::ChatRoomScreenState& room = host.screen->state();
        // Up to 20 older pages, each timed from the request to the finished repaint. A load that
        // adds no messages ends the loop, though its time is already among the samples.
        for (int i = 0; i < 20 && !room.startReached(); ++i) {
            const size_t before = room.messages().size();
            QElapsedTimer timer;
            timer.start();
            test::await(room.loadOlder());
            host.screen->list()->viewport()->repaint();
            pages.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            if (room.messages().size() == before) {
                break;
            }
        }
        state.SetIterationTime(1);
    }
    state.counters["seed_100k_ms"] = seedMs;
    state.counters["first_page_ms"] = firstPageMs;
    state.counters["older_pages"] = static_cast<double>(pages.size());
    state.counters["older_page_p95_ms"] = percentile(pages, 0.95);
}

}  // namespace

// One iteration each, since the functions repeat their work inside and collect their own samples.
BENCHMARK(BM_ServerHistory)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatSwitch)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollMixed)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform plugin while it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Does nothing when no benchmark that ran had called world().
    worldSlot().reset();
    benchmark::Shutdown();
    return 0;
}
