// Calls between two controllers through the in-process dev server with real media:
// - the start of a call to "call.ringing" at the callee (the caller's media opens first);
// - a network change mid-call: the relay cut and the caller's socket dropped at once, a new
//   relay (already running) handed out on refresh. The socket is let back once the link
//   reported the cut; timed from the socket online again to frames decoded on both sides by
//   the new connection's decoders, with the time from the cut to "disconnected" in the
//   counters.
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
#include <optional>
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

// The far video as one side saw it at the cut; after it, frames count once a decoder of a
// new connection is there (frames the jitter buffer still held at the cut do not).
class FarVideo {
public:
    explicit FarVideo(const calls::CallController& c) : streams_(stats(c).videoStreams) {}
    bool newStreamDecodes(const calls::CallController& c) const {
        const calls::RemoteMediaStats now = stats(c);
        if (now.videoStreams <= streams_) {
            return false;
        }
        if (!framesAtNewStream_) {
            framesAtNewStream_ = now.videoFrames;
        }
        return now.videoFrames > *framesAtNewStream_;
    }

private:
    static calls::RemoteMediaStats stats(const calls::CallController& c) {
        return c.link() ? calls::remoteMediaStats(*c.link()) : calls::RemoteMediaStats{};
    }
    int streams_;
    mutable std::optional<int> framesAtNewStream_;
};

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

void networkChange(benchmark::State& state, RepetitionSeries& series) {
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
        // The cut: the relay goes and the caller's socket drops and stays down (its reconnect
        // waits on virtual time). The next relay already runs; the next refresh hands it out.
        auto next = std::make_unique<CoturnProcess>();
        w.backend().config().turnUrls = {next->url()};
        w.backend().config().turnSecret = next->secret;
        const auto cut = Clock::now();
        relay.reset();
        w.server().chats().closeSockets(w.ann, 1001);
        if (!pumpUntil([&] { return ann.controller.phase() == CallPhase::reconnecting; }, 60000)) {
            series.fail(state, "the cut was not seen within 60 s");
            break;
        }
        state.counters["cut_to_disconnected_ms"] = msSince(cut);
        const FarVideo far(bat.controller);
        const FarVideo near(ann.controller);
        w.clock.advance(std::chrono::seconds(1));  // the reconnect's wait
        if (!pumpUntil([&] { return annDevice.transport->isOnline(); }, 10000)) {
            series.fail(state, "the socket did not come back");
            break;
        }
        const auto back = Clock::now();
        const bool resumed = pumpInStep(
            w.clock,
            [&] {
                return far.newStreamDecodes(bat.controller) &&
                       near.newStreamDecodes(ann.controller) &&
                       ann.controller.phase() == CallPhase::active;
            },
            20000);
        const double took = msSince(back);
        if (!resumed) {
            series.fail(state, "no frames within 20 s of the socket coming back");
            break;
        }
        state.SetIterationTime(took / 1000.0);
        ann.controller.hangUp();
        backToIdle(w, ann, bat);
    }
}

void BM_NetworkChangeSocketBackToFrames(benchmark::State& state) {
    static RepetitionSeries series;
    if (!series.go(state)) {
        return;
    }
    try {
        networkChange(state, series);
    } catch (const std::exception& e) {  // the relays
        series.fail(state, e.what());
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
