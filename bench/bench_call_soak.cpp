// The long run of one-to-one calls: calls between two users through the in-process dev
// server with real media (voice, generated tones), each with one fault drawn at random:
// none, the callee's socket dropped mid-call, lost signal frames, a 5xx on the answer, or
// one side's controller destroyed mid-call. Afterwards both controllers must be idle, every
// server call ended, no pipeline left and nothing ringing. One iteration; the outcome is in
// the counters (leftover = 0 passes). --calls=<n> sets the number of calls (200 is the
// full soak); the default ends within a few minutes in a Release build.
#include "calls/call_fakes.h"
#include "calls/call_world.h"
#include "features/calls/controller/call_controller.h"
#include "features/calls_media/gst_media.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

using namespace orbelin;
using namespace orbelin::test;
using calls::CallPhase;

namespace {

constexpr int kDefaultCalls = 120;
constexpr int kTimeScale = 8;

struct SoakSide {
    SoakSide(CallDevice& device, core::Clock& clock, int pattern)
        : device(device), clock(clock), media(calls::GstSources::testPattern(pattern)) {
        make();
    }
    void make() {
        controller = std::make_unique<calls::CallController>(
            calls::CallControllerPorts{*device.calls, *device.transport, media, ui,
                                       calls::RoomPeerLookup()},
            device.userId, clock);
    }
    CallDevice& device;
    core::Clock& clock;
    calls::GstCallMedia media;
    FakeSystemUi ui;
    std::unique_ptr<calls::CallController> controller;
};

bool settled(const calls::CallController& c) {
    return c.phase() == CallPhase::idle;
}

struct SoakOutcome {
    int calls = 0;
    int connected = 0;
    int faults[5] = {};
    int leftover = 0;  // controllers not idle, calls not ended, pipelines, ringing
};

SoakOutcome runSoak(int count, unsigned seed) {
    SoakOutcome out;
    CallWorld w;
    CallDevice annDevice(w.dev, w.clock, w.ann);
    CallDevice batDevice(w.dev, w.clock, w.bat);
    SoakSide ann(annDevice, w.clock, 0);
    SoakSide bat(batDevice, w.clock, 1);
    std::mt19937 random(seed);
    // Virtual time runs kTimeScale times as fast as real time while real media runs, so the
    // controllers' waits (ring check, connect time-out, the ended screen) pass quickly but
    // still far slower than a connection takes; a fixed step per event-loop turn would race
    // through the 60 s connect time-out while the links are still checking.
    QElapsedTimer real;
    real.start();
    qint64 advanced = 0;
    const auto step = [&](const std::function<bool()>& done, int ms) {
        return pumpUntil(
            [&] {
                const qint64 now = real.elapsed();
                w.clock.advance(std::chrono::milliseconds((now - advanced) * kTimeScale));
                advanced = now;
                return done();
            },
            ms);
    };
    for (int i = 0; i < count; ++i) {
        const int fault = static_cast<int>(random() % 5);
        ++out.faults[fault];
        ++out.calls;
        if (fault == 2) {
            w.backend().dropSignals(1 + static_cast<int>(random() % 3));
        } else if (fault == 3) {
            devserver::Fault f;
            f.method = QStringLiteral("POST");
            f.path = QStringLiteral("/v1/calls/*/answer");
            f.status = 503;
            f.body = R"({"error":{"code":"SERVER_ERROR"}})";
            w.server().faults().add(f);
        }
        startTask(ann.controller->startOutgoingCall(calls::CallKind::voice, calls::CallPeer{w.bat},
                                                    w.roomId));
        step(
            [&] {
                return bat.controller->phase() == CallPhase::incoming ||
                       ann.controller->phase() == CallPhase::ended;
            },
            10000);
        startTask(bat.controller->answer());
        // Until both are connected or either side gave up (a failed answer, lost signals
        // running into the connect time-out).
        const auto bothActive = [&] {
            return ann.controller->phase() == CallPhase::active &&
                   bat.controller->phase() == CallPhase::active;
        };
        step(
            [&] {
                return bothActive() || ann.controller->phase() == CallPhase::ended ||
                       bat.controller->phase() == CallPhase::ended;
            },
            8000);
        if (bothActive()) {
            ++out.connected;
        }
        if (fault == 1) {
            w.server().chats().closeSockets(w.bat, 1001);
            step([&] { return batDevice.transport->isOnline(); }, 10000);
        } else if (fault == 4) {
            (random() % 2 ? ann : bat).controller.reset();  // hangs up as it goes
        }
        if (ann.controller) {
            ann.controller->hangUp();
        }
        if (bat.controller && bat.controller->phase() != CallPhase::idle) {
            bat.controller->hangUp();
        }
        step(
            [&] {
                return (!ann.controller || settled(*ann.controller)) &&
                       (!bat.controller || settled(*bat.controller));
            },
            20000);
        for (SoakSide* side : {&ann, &bat}) {
            if (!side->controller) {
                side->make();
            }
        }
        w.server().faults().clear();
        w.backend().dropSignals(0);
    }
    step([&] { return calls::GstCallMedia::livePipelines() == 0; }, 10000);
    for (const devserver::ServerCall& call : w.backend().calls()) {
        if (call.state == QLatin1String("RINGING") || call.state == QLatin1String("ACTIVE")) {
            ++out.leftover;
        }
    }
    out.leftover += settled(*ann.controller) ? 0 : 1;
    out.leftover += settled(*bat.controller) ? 0 : 1;
    out.leftover += calls::GstCallMedia::livePipelines();
    return out;
}

void BM_CallSoak(benchmark::State& state) {
    SoakOutcome out;
    for (auto _ : state) {
        out = runSoak(static_cast<int>(state.range(0)), 20261216u);
    }
    state.counters["calls"] = out.calls;
    state.counters["connected"] = out.connected;
    state.counters["socket_drops"] = out.faults[1];
    state.counters["lost_frames"] = out.faults[2];
    state.counters["answer_5xx"] = out.faults[3];
    state.counters["destroyed"] = out.faults[4];
    state.counters["leftover"] = out.leftover;
    if (out.leftover != 0) {
        static std::string message;
        message = "left over: " + std::to_string(out.leftover) + " of " +
                  std::to_string(out.calls) + " calls, " + std::to_string(out.connected) +
                  " connected";
        state.SkipWithError(message.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int calls = kDefaultCalls;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--calls=", 8) == 0) {
            calls = std::max(1, std::atoi(argv[i] + 8));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    benchmark::RegisterBenchmark("BM_CallSoak", &BM_CallSoak)
        ->Arg(calls)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
