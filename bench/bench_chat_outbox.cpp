// The outbox end to end against the in-process dev server over TLS and WebSocket. What a
// user would feel, timed at the dev server (when each "send" frame arrives) and at the
// engine's change announcement, never around the benchmark's own checks:
//  - BM_OutboxDrainRealTime: 1,000 queued texts drained on the system clock. Each send is
//    due 125 ms after the previous one; its lateness against that slot is reported
//    (max, p99, p50; goal: never behind), with the drift over the whole drain and the echo
//    turnaround of each step (server received the send -> engine announced the change).
//  - BM_OutboxDrainVirtual: the same drain on virtual time for the spacing (so it runs
//    fast): the clock moves 125 ms once the previous echo was announced; reported are the
//    lateness on the virtual clock (the pump's own timing; goal 0) and the wall time of each
//    step (clock moved -> send on the server -> echo announced), which must stay far
//    below the 125 ms the step has in real time.
//  - BM_EchoApplied: engine time per echo, measured around the engine's handling only: the
//    echo's text decoded and routed, the pending row confirmed, the next send prepared,
//    the change announced (goal: p99 < 1 ms). The server does not echo here; the bench
//    hands the engine each echo once the message is in flight, as the socket would. Beside
//    the wall time, the CPU time the whole process spent in that span (the UI thread and
//    the store's thread; the dev server is idle then), which the machine's load moves less.
//  - BM_OutboxRestartSoak: 1,000 messages with the engine killed at random points, each
//    sent exactly once (the test runs a smaller version).
#include "bench_percentile.h"
#include "chats_engine/outbox_restart_run.h"
#include "chats_engine/sending_world.h"
#include "features/chats/engine/chat_outbox_rules.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <functional>
#include <set>
#include <vector>

using namespace orbelin;
using namespace orbelin::test;
using core::Json;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

namespace {

double msBetween(Steady::time_point from, Steady::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// CPU time of the whole process, every thread.
double processCpuMs() {
    return 1000.0 * double(std::clock()) / CLOCKS_PER_SEC;
}

void reportSpread(benchmark::State& state, const char* name, const std::vector<double>& values) {
    state.counters[std::string(name) + "_p50_ms"] = percentile(values, 0.50);
    state.counters[std::string(name) + "_p99_ms"] = percentile(values, 0.99);
    state.counters[std::string(name) + "_max_ms"] =
        values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// Runs the event loop until `done` holds, woken by the events that can make it hold (no
// polling); false after `limit` of real time.
bool loopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
               QEventLoop& loop) {
    if (done()) {
        return true;
    }
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(limit);
    while (!done() && guard.isActive()) {
        loop.exec();
    }
    return done();
}

// What the dev server and the engine saw during a drain, in wall time.
struct DrainLog {
    std::vector<Steady::time_point> sends;      // each "send" frame's arrival at the server
    std::vector<Steady::time_point> announced;  // each change announcement of the engine
    std::set<std::string> clientIds;
    int sendFrames = 0;
};

// `onFirstSend` runs when a message's first "send" frame arrives.
void watchDrain(SendingWorld& w, DrainLog& log, QEventLoop& loop,
                std::function<void()> onFirstSend = {}) {
    w.chats().observeReceived([&log, &loop, onFirstSend](const Json& frame) {
        if (frame.value("type", "") != "send") {
            return;
        }
        ++log.sendFrames;
        if (log.clientIds.insert(frame.value("clientId", "")).second) {
            log.sends.push_back(Steady::now());
            if (onFirstSend) {
                onFirstSend();
            }
        }
        loop.quit();
    });
    QObject::connect(w.engine.get(), &chats::ChatEngineCore::roomsChanged, &loop, [&log, &loop] {
        log.announced.push_back(Steady::now());
        loop.quit();
    });
}

// Per send: from its arrival at the server to the first change announced after it.
std::vector<double> echoTurnarounds(const DrainLog& log) {
    std::vector<double> out;
    for (const Steady::time_point sent : log.sends) {
        const auto next = std::upper_bound(log.announced.begin(), log.announced.end(), sent);
        if (next != log.announced.end()) {
            out.push_back(msBetween(sent, *next));
        }
    }
    return out;
}

void BM_OutboxDrainRealTime(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        SendingWorld w(true, std::make_shared<core::SystemClock>());
        await(w.store->insertOutgoing(w.queuedTexts(count, QStringLiteral("queued text "))));
        QEventLoop loop;
        DrainLog log;
        watchDrain(w, log, loop);
        w.connect();
        const auto spacing = std::chrono::duration<double, std::milli>(chats::kSendSpacing);
        loopUntil([&] { return static_cast<int>(log.sends.size()) >= count; },
                  std::chrono::duration_cast<std::chrono::milliseconds>(spacing * count) + 30s,
                  loop);
        const bool drained = pumpUntil([&] { return w.pending().empty(); }, 10000);

        std::vector<double> lateness;
        for (std::size_t i = 1; i < log.sends.size(); ++i) {
            lateness.push_back(msBetween(log.sends[i - 1], log.sends[i]) - spacing.count());
        }
        reportSpread(state, "late", lateness);
        state.counters["early_max_ms"] =
            lateness.empty() ? 0
                             : -std::min(0.0, *std::min_element(lateness.begin(), lateness.end()));
        state.counters["late_over_1ms"] = static_cast<double>(
            std::count_if(lateness.begin(), lateness.end(), [](double v) { return v > 1.0; }));
        state.counters["drift_ms"] = log.sends.size() < 2
                                         ? 0
                                         : msBetween(log.sends.front(), log.sends.back()) -
                                               spacing.count() * double(log.sends.size() - 1);
        reportSpread(state, "turnaround", echoTurnarounds(log));
        state.counters["sent"] = static_cast<double>(log.sends.size());
        state.counters["send_frames"] = log.sendFrames;
        state.counters["on_server"] = static_cast<double>(w.serverMessages().size());
        state.counters["all_confirmed"] = drained ? 1 : 0;
    }
    state.SetItemsProcessed(state.iterations() * count);
}
// About two minutes: run once whatever the repetitions asked for.
BENCHMARK(BM_OutboxDrainRealTime)
    ->Arg(1000)
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_OutboxDrainVirtual(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        SendingWorld w;
        await(w.store->insertOutgoing(w.queuedTexts(count, QStringLiteral("queued text "))));
        QEventLoop loop;
        DrainLog log;
        std::vector<std::chrono::milliseconds> sentAtVirtual;
        watchDrain(w, log, loop, [&] { sentAtVirtual.push_back(w.api.clock.monotonic()); });
        w.connect();
        const auto announcedAfterLastSend = [&] {
            return !log.sends.empty() && !log.announced.empty() &&
                   log.announced.back() > log.sends.back() && !w.outboxOf().inFlightClientId();
        };
        loopUntil(announcedAfterLastSend, 10s, loop);
        std::vector<double> stepWall;
        bool stalled = false;
        while (static_cast<int>(log.sends.size()) < count) {
            const std::size_t before = log.sends.size();
            const Steady::time_point start = Steady::now();
            w.api.clock.advance(chats::kSendSpacing);
            if (!loopUntil([&] { return log.sends.size() > before && announcedAfterLastSend(); },
                           10s, loop)) {
                stalled = true;
                break;
            }
            stepWall.push_back(msBetween(start, log.announced.back()));
        }
        std::vector<double> lateness;
        for (std::size_t i = 1; i < sentAtVirtual.size(); ++i) {
            lateness.push_back(
                double((sentAtVirtual[i] - sentAtVirtual[i - 1] -
                        std::chrono::duration_cast<std::chrono::milliseconds>(chats::kSendSpacing))
                           .count()));
        }
        state.counters["virtual_late_max_ms"] =
            lateness.empty() ? 0 : *std::max_element(lateness.begin(), lateness.end());
        reportSpread(state, "step_wall", stepWall);
        state.counters["sent"] = static_cast<double>(log.sends.size());
        state.counters["stalled"] = stalled ? 1 : 0;
        state.counters["all_confirmed"] = w.pending().empty() ? 1 : 0;
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_OutboxDrainVirtual)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_EchoApplied(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        SendingWorld w;
        w.chats().socketFaults().dropSendCount = 1 << 30;  // echoes come from here only
        const std::vector<chats::ChatMessage> queued =
            w.queuedTexts(count, QStringLiteral("queued text "));
        await(w.store->insertOutgoing(queued));
        std::vector<QString> echoes;
        for (int i = 0; i < count; ++i) {
            const Json echo{{"type", "message"},
                            {"roomId", w.roomId},
                            {"id", "e" + std::to_string(i)},
                            {"seq", i + 1},
                            {"senderId", w.api.userId},
                            {"clientId", queued[size_t(i)].clientId.toStdString()},
                            {"kind", "TEXT"},
                            {"text", queued[size_t(i)].text->toStdString()},
                            {"media", Json::array()},
                            {"mentions", Json::array()},
                            {"createdAt", "2026-01-01T10:00:00.000Z"}};
            echoes.push_back(QString::fromStdString(echo.dump()));
        }
        QEventLoop loop;
        int changes = 0;
        Steady::time_point announcedAt;
        QObject::connect(w.engine.get(), &chats::ChatEngineCore::roomsChanged, &loop, [&] {
            announcedAt = Steady::now();
            ++changes;
            loop.quit();
        });
        w.connect();
        chats::ChatOutbox& outbox = w.outboxOf();
        std::vector<double> perEcho;
        std::vector<double> cpuPerEcho;
        int notInFlight = 0;
        for (int i = 0; i < count; ++i) {
            // Not timed: the spacing passes, the message goes out (the server swallows it).
            w.api.clock.advance(chats::kSendSpacing);
            const QString& clientId = queued[size_t(i)].clientId;
            if (!pumpUntil([&] { return outbox.inFlightClientId() == clientId; }, 5000)) {
                ++notInFlight;
                state.counters["first_not_in_flight"] = i;
            }
            pumpUntil([&] { return w.engine->chain().isIdle(); }, 5000);
            const core::ChatSocketPtr socket = w.engine->currentSocket();
            const int before = changes;
            const double cpuStart = processCpuMs();
            const Steady::time_point start = Steady::now();
            core::ChatSocket::Decoded decoded = core::ChatSocket::decodeText(echoes[size_t(i)]);
            w.engine->connection().routeFrame(socket, std::move(*decoded.frame));
            if (!loopUntil([&] { return changes > before; }, 10s, loop)) {
                break;
            }
            perEcho.push_back(msBetween(start, announcedAt));
            cpuPerEcho.push_back(processCpuMs() - cpuStart);
        }
        reportSpread(state, "echo", perEcho);
        reportSpread(state, "echo_cpu", cpuPerEcho);
        state.counters["echoes"] = static_cast<double>(perEcho.size());
        state.counters["not_in_flight"] = notInFlight;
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
