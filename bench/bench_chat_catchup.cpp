// Catch-up of 100,000 missed messages in 200 rooms from the dev server over TLS on
// loopback, end to end (REST pages, decoding, store), beside the store's own merge of the
// same pages in the same run, in rounds of both (the ratio is the median round). Goal: end to
// end >= 0.8 x the store alone.
#include "bench_cores.h"
#include "bench_percentile.h"
#include "bench_threads.h"
#include "chats_engine/engine_world.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace orbelin;
using namespace orbelin::test;

namespace {

constexpr int kRooms = 200;
constexpr int kPerRoom = 500;

// The server on its own thread, as a real one is another machine: its work is not the
// client's. ORBELIN_BENCH_SERVER_CORES moves it off the client's cores; without them it
// shares them, which understates the client.
struct CatchUpWorld {
    CatchUpWorld()
        : world(ServerThread::own)
        , ann(world, QStringLiteral("ann@example.com"), QStringLiteral("Ann"))
        , bob(world, QStringLiteral("bob@example.com"), QStringLiteral("Bob")) {
        serverPinned = world.onServer([](devserver::DevServer&) {
            return bench::pinThisThreadFromEnv("ORBELIN_BENCH_SERVER_CORES");
        });
        rooms = world.onServer([this](devserver::DevServer& server) {
            std::vector<qint64> made;
            auto& state = server.chats().state();
            for (int r = 0; r < kRooms; ++r) {
                const qint64 id = server.chats().createGroup(QStringLiteral("g%1").arg(r),
                                                             bob.userId, {ann.userId});
                made.push_back(id);
                for (int i = 0; i < kPerRoom; ++i) {
                    state.send(bob.userId,
                               core::Json{{"type", "send"},
                                          {"clientId", "b" + std::to_string(r * kPerRoom + i)},
                                          {"roomId", id},
                                          {"text", "message text of a usual length"}});
                }
            }
            return made;
        });
    }
    // Each room stored with its first message, so the rest is missed.
    void seed(EngineUser& user, const chats::ChatStorePtr& store) {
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
    bool serverPinned = false;
};

using Pages = std::vector<std::pair<qint64, std::vector<chats::ChatMessage>>>;

void removeStoreFile(const QString& path) {
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        QFile::remove(path + suffix);
    }
}

// End to end: the engine's sync of every room on a fresh file, as after a reconnect (room
// list, each room's state, its missed pages). Seconds.
double syncEndToEnd(CatchUpWorld& w, std::map<std::string, bench::ThreadTimes>& threads) {
    w.ann.stop();
    removeStoreFile(w.ann.dbPath);
    w.ann.start();
    auto store = w.ann.store();
    w.seed(w.ann, store);
    QElapsedTimer timer;
    timer.start();
    const bench::ThreadClock clock;
    await(w.ann.e().serialized([&w, store] { return w.ann.e().syncRooms(store, nullptr); }),
          600000);
    const double seconds = timer.nsecsElapsed() / 1e9;
    threads = clock.elapsed();
    return seconds;
}

// The same pages, in the order the sync took them, through a store alone: the same user on a
// fresh file seeded the same way, pages handed over as the engine hands them (moved, the next
// one queued while the last is written).
double mergeAlone(CatchUpWorld& w, Pages pages,
                  std::map<std::string, bench::ThreadTimes>& threads) {
    const QString path = w.world.dir.filePath(QStringLiteral("alone.db"));
    const QString outbox = w.world.dir.filePath(QStringLiteral("alone_outbox"));
    removeStoreFile(path);
    QDir().mkpath(outbox);
    const chats::ChatStorePtr alone =
        await(chats::AsyncChatStore::open(w.world.factory, path, outbox, w.ann.userId));
    w.seed(w.ann, alone);
    QElapsedTimer timer;
    timer.start();
    const bench::ThreadClock clock;
    // Each write queued while the one before runs, as the engine queues them: the store
    // never waits for this thread.
    std::optional<QCoro::Task<chats::ChatChangeSet>> writing;
    for (auto& [id, page] : pages) {
        auto write = alone->upsertMessages(id, std::move(page));
        if (writing) {
            await(std::move(*writing));
        }
        writing.emplace(std::move(write));
    }
    if (writing) {
        await(std::move(*writing));
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    threads = clock.elapsed();
    await(alone->close());
    return seconds;
}

// Rounds of both, in alternating order, so a drift of the machine's speed during the run
// moves both sides alike; the ratio is taken per round.
void BM_ChatCatchUp(benchmark::State& state) {
    constexpr int kRounds = 5;
    CatchUpWorld w;
    Pages pages;
    for (const chats::ChatRoom& room : await(w.ann.chatApi->listRooms())) {
        qint64 after = 1;
        while (after < room.lastSeq) {
            auto page = await(w.ann.chatApi->afterPage(room.id, after));
            after = *page.back().seq;
            pages.emplace_back(room.id, std::move(page));
        }
    }
    qint64 merged = 0;
    for (const auto& [id, page] : pages) {
        merged += static_cast<qint64>(page.size());
    }
    std::vector<double> ratios;
    std::vector<double> e2eRates;
    std::vector<double> aloneRates;
    std::map<std::string, bench::ThreadTimes> e2eThreads;
    std::map<std::string, bench::ThreadTimes> aloneThreads;
    for (auto _ : state) {
        double e2eSeconds = 0;
        for (int round = 0; round < kRounds; ++round) {
            double storeSeconds = 0;
            for (int half = 0; half < 2; ++half) {
                if ((half == 0) == (round % 2 == 0)) {
                    e2eSeconds = syncEndToEnd(w, e2eThreads);
                } else {
                    storeSeconds = mergeAlone(w, pages, aloneThreads);  // a copy, moved inside
                }
            }
            e2eRates.push_back(merged / e2eSeconds);
            aloneRates.push_back(merged / storeSeconds);
            ratios.push_back(storeSeconds / e2eSeconds);
        }
        state.SetIterationTime(e2eSeconds);
    }
    state.counters["messages"] = static_cast<double>(merged);
    state.counters["end_to_end_msg_per_s"] = percentile(e2eRates, 0.5);
    state.counters["store_alone_msg_per_s"] = percentile(aloneRates, 0.5);
    state.counters["ratio"] = percentile(ratios, 0.5);
    state.counters["ratio_min"] = percentile(ratios, 0);
    state.counters["ratio_max"] = percentile(ratios, 1);
    state.counters["server_on_own_cores"] = w.serverPinned ? 1 : 0;
    // Each thread's time per message (µs) in the last round: the client's threads while it
    // catches up, the store's own while it merges alone, and how long the store waited for a
    // core in each.
    const auto perMessage = [merged](double ms) {
        return merged > 0 ? ms * 1000 / merged : 0;
    };
    const std::pair<const char*, const char*> roles[] = {{"ui", "main"},
                                                         {"http", "QNetworkAccessM"},
                                                         {"store", "chat store"},
                                                         {"server", "dev-server"}};
    for (const auto& [role, thread] : roles) {
        state.counters[std::string("cpu_us_per_msg_") + role] =
            perMessage(e2eThreads[thread].cpuMs);
    }
    state.counters["store_wait_us_per_msg"] = perMessage(e2eThreads["chat store"].waitMs);
    state.counters["alone_store_cpu_us_per_msg"] = perMessage(aloneThreads["chat store"].cpuMs);
    state.counters["alone_store_wait_us_per_msg"] = perMessage(aloneThreads["chat store"].waitMs);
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
