// The outbox end to end against the in-process dev server over TLS and WebSocket:
//  - 1,000 queued texts drained at the 125 ms spacing (virtual time): every tick must send
//    one (goal: no tick behind);
//  - engine time per echo: the "message" frame decoded, the pending row confirmed, the
//    change announced (goal: < 1 ms);
//  - the restart soak: 1,000 messages with the engine killed at random points, each sent
//    exactly once (the test runs a smaller version).
#include "chats_engine/outbox_restart_run.h"
#include "chats_engine/sending_world.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

#include <benchmark/benchmark.h>

using namespace orbelin;
using namespace orbelin::test;
using core::Json;
using namespace std::chrono_literals;

namespace {

void BM_OutboxDrainAtSpacing(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        SendingWorld w;
        await(w.store->insertOutgoing(w.queuedTexts(count, QStringLiteral("queued text "))));
        w.connect();
        const auto sent = [&] {
            return static_cast<int>(w.serverMessages().size());
        };
        pumpUntil([&] { return sent() == 1; }, 5000);
        state.ResumeTiming();
        int behind = 0;
        chats::ChatOutbox& outbox = w.outboxOf();
        while (sent() < count) {
            const int before = sent();
            w.api.clock.advance(125ms);
            // Each tick must send the next frame; the echo is applied before the next tick.
            const bool ticked =
                pumpUntil([&] { return sent() > before && !outbox.inFlightClientId(); }, 2000);
            if (!ticked || sent() != before + 1) {
                ++behind;
            }
            if (behind > 50) {
                break;
            }
        }
        state.counters["behind_ticks"] = behind;
        state.counters["sent"] = sent();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_OutboxDrainAtSpacing)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_EchoApplied(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        SendingWorld w;
        w.chats().socketFaults().dropSendCount = 1 << 30;  // echoes come from here only
        const std::vector<chats::ChatMessage> queued =
            w.queuedTexts(count, QStringLiteral("queued text "));
        await(w.store->insertOutgoing(queued));
        w.connect();
        std::vector<Json> echoes;
        for (int i = 0; i < count; ++i) {
            echoes.push_back(Json{{"type", "message"},
                                  {"roomId", w.roomId},
                                  {"id", "e" + std::to_string(i)},
                                  {"seq", i + 1},
                                  {"senderId", w.api.userId},
                                  {"clientId", queued[size_t(i)].clientId.toStdString()},
                                  {"kind", "TEXT"},
                                  {"text", queued[size_t(i)].text->toStdString()},
                                  {"media", Json::array()},
                                  {"mentions", Json::array()},
                                  {"createdAt", "2026-01-01T10:00:00.000Z"}});
        }
        int changes = 0;
        QObject::connect(w.engine.get(), &chats::ChatEngineCore::changed, [&] { ++changes; });
        const core::ChatSocketPtr socket = w.engine->currentSocket();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        for (const Json& echo : echoes) {
            w.engine->connection().routeFrame(socket, echo);
        }
        // One change announced per applied frame; the rows are checked once after.
        pumpUntil([&] { return changes >= count; }, 120000);
        const double perEcho = static_cast<double>(clock.nsecsElapsed()) / 1e6 / count;
        state.counters["ms_per_echo"] = perEcho;
        state.counters["changes"] = changes;
        state.counters["left_pending"] = static_cast<double>(w.pending().size());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_EchoApplied)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OutboxRestartSoak(benchmark::State& state) {
    for (auto _ : state) {
        const quint32 seed = static_cast<quint32>(QDateTime::currentMSecsSinceEpoch());
        const OutboxRestartRun run = runOutboxRestart(static_cast<int>(state.range(0)), seed, 40);
        state.counters["on_server"] = run.onServer;
        state.counters["unique"] = run.uniqueClientIds;
        state.counters["restarts"] = run.restarts;
        state.counters["all_confirmed"] = run.allConfirmed ? 1 : 0;
        state.counters["seed"] = seed;
    }
}
BENCHMARK(BM_OutboxRestartSoak)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
