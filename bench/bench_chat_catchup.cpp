// Catch-up of 100,000 missed messages in 200 rooms from the dev server over TLS on
// loopback, end to end (REST pages, decoding, store), beside the store's own merge of the
// same pages in the same run. Goal: end to end >= 0.8 x the store alone.
#include "chats_engine/engine_world.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

using namespace orbelin;
using namespace orbelin::test;

namespace {

constexpr int kRooms = 200;
constexpr int kPerRoom = 500;

struct CatchUpWorld {
    CatchUpWorld()
        : ann(world, QStringLiteral("ann@example.com"), QStringLiteral("Ann"))
        , bob(world, QStringLiteral("bob@example.com"), QStringLiteral("Bob")) {
        auto& state = world.chats().state();
        for (int r = 0; r < kRooms; ++r) {
            const qint64 id =
                world.chats().createGroup(QStringLiteral("g%1").arg(r), bob.userId, {ann.userId});
            rooms.push_back(id);
            for (int i = 0; i < kPerRoom; ++i) {
                state.send(bob.userId,
                           core::Json{{"type", "send"},
                                      {"clientId", "b" + std::to_string(r * kPerRoom + i)},
                                      {"roomId", id},
                                      {"text", "message text of a usual length"}});
            }
        }
    }
    // Each room stored with its first message, so the rest is missed.
    void seed(EngineUser& user) {
        auto store = user.store();
        for (const qint64 id : rooms) {
            const chats::ChatRoom room = await(user.chatApi->getRoom(id));
            await(store->upsertRoom(room));
            await(store->upsertMessages(id, await(user.chatApi->newestPage(id, 2))));
        }
    }

    EngineWorld world;
    EngineUser ann;
    EngineUser bob;
    std::vector<qint64> rooms;
};

void BM_ChatCatchUp(benchmark::State& state) {
    CatchUpWorld w;
    double endToEnd = 0;
    double storeOnly = 0;
    qint64 merged = 0;
    for (auto _ : state) {
        // End to end: the engine's catch-up, room after room, as the sync runs it.
        w.ann.start();
        w.seed(w.ann);
        auto store = w.ann.store();
        QElapsedTimer timer;
        timer.start();
        for (const qint64 id : w.rooms) {
            await(w.ann.e().serialized(
                      [&w, store, id] { return w.ann.e().catchUp(store, id, kPerRoom); }),
                  600000);
        }
        const double e2eSeconds = timer.nsecsElapsed() / 1e9;
        // The same pages through the store alone, on a fresh file.
        std::vector<std::pair<qint64, std::vector<chats::ChatMessage>>> pages;
        for (const qint64 id : w.rooms) {
            qint64 after = 1;
            while (after < kPerRoom) {
                auto page = await(w.bob.chatApi->afterPage(id, after));
                after = *page.back().seq;
                pages.emplace_back(id, std::move(page));
            }
        }
        w.bob.start();
        w.seed(w.bob);
        auto other = w.bob.store();
        merged = 0;
        timer.restart();
        for (auto& [id, page] : pages) {
            merged += static_cast<qint64>(page.size());
            await(other->upsertMessages(id, page));
        }
        const double storeSeconds = timer.nsecsElapsed() / 1e9;
        endToEnd = merged / e2eSeconds;
        storeOnly = merged / storeSeconds;
        state.SetIterationTime(e2eSeconds);
    }
    state.counters["messages"] = static_cast<double>(merged);
    state.counters["end_to_end_msg_per_s"] = endToEnd;
    state.counters["store_alone_msg_per_s"] = storeOnly;
    state.counters["ratio"] = storeOnly > 0 ? endToEnd / storeOnly : 0;
}
BENCHMARK(BM_ChatCatchUp)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
