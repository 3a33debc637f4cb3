// Calls between two controllers through the in-process dev server with real media:
// - the start of a call to "call.ringing" at the callee (the caller's media opens first);
// - a network change mid-call: the relay cut and the caller's socket dropped at once, a new
//   relay handed out on refresh. The socket is let back once the link reported the cut;
//   timed from the socket back to frames decoded on both sides again, with the time from the
//   cut to "disconnected" in the counters.
// Wall clock; the controllers' timers run on virtual time, stepped by the benchmark.
#include "bench_percentile.h"
#include "calls/call_fakes.h"
#include "calls/call_world.h"
#include "calls/coturn_process.h"
#include "features/calls/controller/call_controller.h"
#include "features/calls_media/gst_media.h"
#include "qt_bench_main.h"

#include <QtCore/QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

using namespace orbelin;
using namespace orbelin::test;
using calls::CallPhase;
using Clock = std::chrono::steady_clock;

namespace {

struct NetSide {
    NetSide(CallDevice& device, core::Clock& clock, int pattern)
        : media(calls::GstSources::testPattern(pattern))
        , controller(calls::CallControllerPorts{*device.calls, *device.transport, media, ui,
                                                calls::RoomPeerLookup()},
                     device.userId, clock) {}
    calls::GstCallMedia media;
    FakeSystemUi ui;
    calls::CallController controller;
};

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs the event loop with the controllers' virtual time keeping pace with real time, so
// restart passes repeat every 5 s and the connect time-out stays 60 s.
bool pumpInStep(core::VirtualClock& clock, const std::function<bool()>& done, int ms) {
    QElapsedTimer real;
    real.start();
    qint64 advanced = 0;
    return pumpUntil(
        [&] {
            const qint64 now = real.elapsed();
            clock.advance(std::chrono::milliseconds(now - advanced));
            advanced = now;
            return done();
        },
        ms);
}

int farFrames(const calls::CallController& c) {
    return c.link() ? calls::remoteMediaStats(*c.link()).videoFrames : 0;
}

// Both back to idle: the ended screen's 4 s pass on virtual time.
bool backToIdle(CallWorld& w, NetSide& a, NetSide& b) {
    return pumpUntil(
        [&] {
            w.clock.advance(std::chrono::seconds(1));
            return a.controller.phase() == CallPhase::idle &&
                   b.controller.phase() == CallPhase::idle;
        },
        10000);
}

void BM_StartToCallRinging(benchmark::State& state) {
    static RepetitionSeries series;
    if (!series.go(state)) {
        return;
    }
    CallWorld w;
    CallDevice annDevice(w.dev, w.clock, w.ann);
    CallDevice batDevice(w.dev, w.clock, w.bat);
    NetSide ann(annDevice, w.clock, 0);
    NetSide bat(batDevice, w.clock, 1);
    for (auto _ : state) {
        const auto start = Clock::now();
        startTask(ann.controller.startOutgoingCall(calls::CallKind::video, calls::CallPeer{w.bat},
                                                   w.roomId));
        if (!pumpUntil([&] { return bat.controller.phase() == CallPhase::incoming; }, 10000)) {
            series.fail(state, "the callee did not ring");
            break;
        }
        state.SetIterationTime(msSince(start) / 1000.0);
        ann.controller.hangUp();
        if (!backToIdle(w, ann, bat)) {
            series.fail(state, "the call did not end on both sides");
            break;
        }
    }
}

void BM_NetworkChangeSocketBackToFrames(benchmark::State& state) {
    static RepetitionSeries series;
    if (!series.go(state)) {
        return;
    }
    for (auto _ : state) {
        auto relay = std::make_unique<CoturnProcess>();
        CallWorld w;
        w.backend().config().policy = QStringLiteral("relay");
        w.backend().config().turnUrls = {relay->url()};
        w.backend().config().turnSecret = relay->secret;
        CallDevice annDevice(w.dev, w.clock, w.ann);
        CallDevice batDevice(w.dev, w.clock, w.bat);
        NetSide ann(annDevice, w.clock, 0);
        NetSide bat(batDevice, w.clock, 1);
        startTask(ann.controller.startOutgoingCall(calls::CallKind::video, calls::CallPeer{w.bat},
                                                   w.roomId));
        pumpUntil([&] { return bat.controller.phase() == CallPhase::incoming; }, 10000);
        startTask(bat.controller.answer());
        if (!pumpInStep(
                w.clock,
                [&] { return farFrames(ann.controller) > 10 && farFrames(bat.controller) > 10; },
                20000)) {
            series.fail(state, "no frames before the cut");
            break;
        }
        // The cut: the relay goes, the caller's socket drops and stays down (its reconnect
        // waits on virtual time); the next refresh hands out a new relay.
        const auto cut = Clock::now();
        relay.reset();
        w.server().chats().closeSockets(w.ann, 1001);
        auto next = std::make_unique<CoturnProcess>();
        w.backend().config().turnUrls = {next->url()};
        w.backend().config().turnSecret = next->secret;
        if (!pumpUntil([&] { return ann.controller.phase() == CallPhase::reconnecting; }, 60000)) {
            series.fail(state, "the cut was not seen within 60 s");
            break;
        }
        state.counters["cut_to_disconnected_ms"] = msSince(cut);
        const int far = farFrames(bat.controller);
        const int near = farFrames(ann.controller);
        const auto back = Clock::now();
        w.clock.advance(std::chrono::seconds(1));  // the reconnect's wait
        const bool online = pumpUntil([&] { return annDevice.transport->isOnline(); }, 10000);
        const bool resumed = online && pumpInStep(
                                           w.clock,
                                           [&] {
                                               return farFrames(bat.controller) > far &&
                                                      farFrames(ann.controller) > near &&
                                                      ann.controller.phase() == CallPhase::active;
                                           },
                                           20000);
        const double took = msSince(back);
        if (!resumed) {
            series.fail(state, online ? "no frames within 20 s of the socket coming back"
                                      : "the socket did not come back");
            break;
        }
        state.SetIterationTime(took / 1000.0);
        ann.controller.hangUp();
        backToIdle(w, ann, bat);
    }
}

}  // namespace

static auto* const kStartToCallRinging = timedRepetitions(
    benchmark::RegisterBenchmark("BM_StartToCallRinging", &BM_StartToCallRinging), 20);
static auto* const kNetworkChangeSocketBackToFrames =
    timedRepetitions(benchmark::RegisterBenchmark("BM_NetworkChangeSocketBackToFrames",
                                                  &BM_NetworkChangeSocketBackToFrames),
                     3);

ORBELIN_QT_BENCHMARK_MAIN()
