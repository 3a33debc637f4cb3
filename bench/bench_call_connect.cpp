// First offer to the first decoded remote video frame on both sides, a share (in a video and
// in a voice call), its end and a camera switch to far frames, a restart to frames on both
// sides again, and the far side's frame rate for cameras slower and faster than the call's
// rate: two webrtcbin links
// in one process over loopback (host candidates; RelayOnly goes through a coturn
// started here, or the one ORBELIN_BENCH_TURN="turn:127.0.0.1:<port>?transport=udp" and
// ORBELIN_BENCH_TURN_SECRET name, which every benchmark then uses). Wall clock; the median
// and p95 come from the repetitions.
#include "bench_percentile.h"
#include "calls/coturn_process.h"
#include "features/calls_media/gst_media.h"
#include "qt_bench_main.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QMessageAuthenticationCode>
#include <QtCore/QTimer>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

using namespace orbelin;

namespace {

// The event loop until `done`, asleep between events; a 1 ms tick sees the frame counters,
// which streaming threads change without an event, on time. (processEvents with a time
// limit never waits, and a spinning loop took a core from the media threads.)
bool pumpUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    QTimer tick;
    tick.start(1);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return done();
}

template <typename T>
T run(QCoro::Task<T> task) {
    std::optional<T> out;
    std::exception_ptr error;
    bool done = false;
    auto wrap = [&]() -> QCoro::Task<void> {
        try {
            out.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto started = wrap();
    pumpUntil([&] { return done; }, 20000);
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*out);
}

void runVoid(QCoro::Task<void> task) {
    run([](QCoro::Task<void> t) -> QCoro::Task<int> {
        co_await std::move(t);
        co_return 0;
    }(std::move(task)));
}

test::CoturnProcess* gOwnRelay = nullptr;

// One relay for every repetition, stopped while the application still stands.
const test::CoturnProcess& ownRelay() {
    if (!gOwnRelay) {
        gOwnRelay = new test::CoturnProcess();
        qAddPostRoutine([] {
            delete gOwnRelay;
            gOwnRelay = nullptr;
        });
    }
    return *gOwnRelay;
}

// Host candidates, or relay-only through the coturn the environment names, else through
// `own` when given.
calls::IceConfig benchIce(const test::CoturnProcess* own = nullptr) {
    calls::IceConfig ice;
    QByteArray turn = qgetenv("ORBELIN_BENCH_TURN");
    QByteArray secret = qgetenv("ORBELIN_BENCH_TURN_SECRET");
    if (turn.isEmpty() && own) {
        turn = own->url().toUtf8();
        secret = own->secret.toUtf8();
    }
    if (turn.isEmpty()) {
        ice.relayOnly = false;
        return ice;
    }
    ice.urls = {QString::fromUtf8(turn)};
    ice.username = QStringLiteral("%1:bench").arg(QDateTime::currentSecsSinceEpoch() + 600);
    ice.credential = QString::fromLatin1(
        QMessageAuthenticationCode::hash(ice.username.toUtf8(), secret, QCryptographicHash::Sha1)
            .toBase64());
    ice.relayOnly = true;
    return ice;
}

void firstOfferToFirstRemoteFrame(benchmark::State& state, RepetitionSeries& series, bool relay) {
    if (!series.go(state)) {
        return;
    }
    calls::GstCallMedia a(calls::GstSources::testPattern(0));
    calls::GstCallMedia b(calls::GstSources::testPattern(1));
    relay = relay && qEnvironmentVariableIsEmpty("ORBELIN_BENCH_TURN");
    const calls::IceConfig ice = benchIce(relay ? &ownRelay() : nullptr);
    for (auto _ : state) {
        std::unique_ptr<calls::CallPeerLink> caller = run(a.openLink(true));
        std::unique_ptr<calls::CallPeerLink> callee = run(b.openLink(true));
        QObject::connect(caller.get(), &calls::CallPeerLink::candidate, callee.get(),
                         [&](const core::Json& c) { runVoid(callee->addRemoteCandidate(c)); });
        QObject::connect(callee.get(), &calls::CallPeerLink::candidate, caller.get(),
                         [&](const core::Json& c) { runVoid(caller->addRemoteCandidate(c)); });
        runVoid(caller->createPeer(ice));
        runVoid(callee->createPeer(ice));
        const auto start = std::chrono::steady_clock::now();
        const core::Json offer = run(caller->createOffer(false));
        const core::Json answer = run(callee->acceptOffer(offer));
        runVoid(caller->acceptAnswer(answer));
        const bool both = pumpUntil(
            [&] {
                return calls::remoteMediaStats(*caller).videoFrames > 0 &&
                       calls::remoteMediaStats(*callee).videoFrames > 0;
            },
            10000);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (!both) {
            series.fail(state, "no remote frame within 10 s");
            break;
        }
        state.SetIterationTime(took.count());
        runVoid(caller->close());
        runVoid(callee->close());
    }
}

void BM_FirstOfferToFirstRemoteFrame(benchmark::State& state) {
    static RepetitionSeries series;
    firstOfferToFirstRemoteFrame(state, series, false);
}
void BM_FirstOfferToFirstRemoteFrameRelayOnly(benchmark::State& state) {
    static RepetitionSeries series;
    firstOfferToFirstRemoteFrame(state, series, true);
}

// Two connected links over loopback, frames (video or voice) flowing both ways.
struct LinkPair {
    LinkPair(calls::GstCallMedia& a, calls::GstCallMedia& b, bool video = true)
        : caller(run(a.openLink(video))), callee(run(b.openLink(video))) {
        QObject::connect(caller.get(), &calls::CallPeerLink::candidate, callee.get(),
                         [this](const core::Json& c) { runVoid(callee->addRemoteCandidate(c)); });
        QObject::connect(callee.get(), &calls::CallPeerLink::candidate, caller.get(),
                         [this](const core::Json& c) { runVoid(caller->addRemoteCandidate(c)); });
        runVoid(caller->createPeer(benchIce()));
        runVoid(callee->createPeer(benchIce()));
        negotiate(run(caller->createOffer(false)));
        flowing = pumpUntil(
            [this, video] {
                return video ? farFrames() > 0 && nearFrames() > 0
                             : calls::remoteMediaStats(*callee).audioBuffers > 0 &&
                                   calls::remoteMediaStats(*caller).audioBuffers > 0;
            },
            10000);
    }
    ~LinkPair() {
        runVoid(caller->close());
        runVoid(callee->close());
    }
    void negotiate(const core::Json& offer) {
        runVoid(caller->acceptAnswer(run(callee->acceptOffer(offer))));
    }
    int farFrames() const { return calls::remoteMediaStats(*callee).videoFrames; }
    int nearFrames() const { return calls::remoteMediaStats(*caller).videoFrames; }
    QSize farSize() const { return calls::remoteMediaStats(*callee).lastFrameSize; }
    // The far side decodes frames of `size` within 10 s.
    bool farShows(QSize size) const {
        return pumpUntil([&] { return farSize() == size; }, 10000);
    }

    std::unique_ptr<calls::CallPeerLink> caller;
    std::unique_ptr<calls::CallPeerLink> callee;
    bool flowing = false;
};

using Clock = std::chrono::steady_clock;

// The repetition's time from `step` until `done` holds; one that waits 10 s fails the series.
bool timeStep(benchmark::State& state, RepetitionSeries& series, const std::function<void()>& step,
              const std::function<bool()>& done, const char* failure) {
    const auto start = Clock::now();
    step();
    const bool ok = pumpUntil(done, 10000);
    const std::chrono::duration<double> took = Clock::now() - start;
    if (!ok) {
        series.fail(state, failure);
        return false;
    }
    state.SetIterationTime(took.count());
    return true;
}

// Each repetition on a new pair of connected links, the caller's from `sources`: `timed`
// times one step on it and says whether the series goes on.
void onNewPairs(benchmark::State& state, RepetitionSeries& series, const calls::GstSources& sources,
                bool video, const std::function<bool(LinkPair&)>& timed) {
    if (!series.go(state)) {
        return;
    }
    calls::GstCallMedia a(sources);
    calls::GstCallMedia b(calls::GstSources::testPattern(1));
    for (auto _ : state) {
        LinkPair pair(a, b, video);
        if (!pair.flowing) {
            series.fail(state, "no media before the step");
            break;
        }
        if (!timed(pair)) {
            break;
        }
    }
}

// The caller's share to the first screen-sized frame decoded far away: in a video call the
// screen takes the camera's sender; in a voice call a sender is added and offered again.
void shareToFirstFarScreenFrame(benchmark::State& state, RepetitionSeries& series, bool video) {
    const calls::GstSources sources = calls::GstSources::testPattern(0);
    onNewPairs(state, series, sources, video, [&](LinkPair& pair) {
        const auto share = [&] {
            if (run(pair.caller->startScreenCapture(QStringLiteral("screen:0")))) {
                pair.negotiate(run(pair.caller->createOffer(false)));
            }
        };
        return timeStep(
            state, series, share, [&] { return pair.farSize() == sources.screenSize; },
            "no screen frame within 10 s");
    });
}

void BM_ShareToFirstFarScreenFrame(benchmark::State& state) {
    static RepetitionSeries series;
    shareToFirstFarScreenFrame(state, series, true);
}
void BM_ShareToFirstFarScreenFrameVoiceCall(benchmark::State& state) {
    static RepetitionSeries series;
    shareToFirstFarScreenFrame(state, series, false);
}

// The end of a share in a video call to the first camera-sized frame decoded far away.
void BM_ShareEndToFirstFarCameraFrame(benchmark::State& state) {
    static RepetitionSeries series;
    const calls::GstSources sources = calls::GstSources::testPattern(0);
    onNewPairs(state, series, sources, true, [&](LinkPair& pair) {
        run(pair.caller->startScreenCapture(QStringLiteral("screen:0")));
        if (!pair.farShows(sources.screenSize)) {
            series.fail(state, "no screen frame before the share's end");
            return false;
        }
        return timeStep(
            state, series, [&] { runVoid(pair.caller->stopScreenCapture()); },
            [&] { return pair.farSize() == sources.videoSize; },
            "no camera frame within 10 s of the share's end");
    });
}

// A camera switch to frames at the far side again: the next camera's pattern comes at the
// call's size, so the far side sees a gap, not a new size; five frames after the switch
// (about 200 ms at 24 frames a second) tell that it came back.
void BM_SwitchCameraToFarFrames(benchmark::State& state) {
    static RepetitionSeries series;
    calls::GstSources sources = calls::GstSources::testPattern(0);
    sources.cameras = {sources.video, QStringLiteral("videotestsrc is-live=true pattern=snow")};
    constexpr int kFrames = 5;
    onNewPairs(state, series, sources, true, [&](LinkPair& pair) {
        const int from = pair.farFrames();
        return timeStep(
            state, series, [&] { runVoid(pair.caller->switchCamera()); },
            [&] { return pair.farFrames() >= from + kFrames; },
            "no far frames within 10 s of the switch");
    });
}

// A restart (new webrtcbin on both sides) to new frames decoded on both sides.
void BM_RestartToFramesOnBothSides(benchmark::State& state) {
    static RepetitionSeries series;
    onNewPairs(state, series, calls::GstSources::testPattern(0), true, [&](LinkPair& pair) {
        const auto newStreams = [&](const calls::CallPeerLink& link) {
            return calls::remoteMediaStats(link).videoStreams == 2;
        };
        int far = 0;
        int near = 0;
        const auto restart = [&] {
            pair.negotiate(run(pair.caller->createOffer(true)));
            far = pair.farFrames();
            near = pair.nearFrames();
        };
        const auto resumed = [&] {
            return newStreams(*pair.callee) && newStreams(*pair.caller) && pair.farFrames() > far &&
                   pair.nearFrames() > near;
        };
        return timeStep(state, series, restart, resumed, "no frames within 10 s of the restart");
    });
}

// Frames the far side decodes per second over a 2 s window once media flows, for a camera at
// range(0) frames a second: the call caps a faster camera at its own rate and never fills a
// slower one up to it, and the far side keeps up (the tests hold only the caps, which a
// loaded machine cannot break). The rate is the counter; the window is the time.
void BM_FarFramesPerSecond(benchmark::State& state) {
    static std::map<std::int64_t, RepetitionSeries> seriesByRate;
    RepetitionSeries& series = seriesByRate[state.range(0)];
    calls::GstSources sources = calls::GstSources::testPattern(0);
    sources.video += QStringLiteral(" ! video/x-raw,framerate=%1/1").arg(state.range(0));
    onNewPairs(state, series, sources, true, [&](LinkPair& pair) {
        constexpr auto kWindow = std::chrono::milliseconds(2000);
        const int from = pair.farFrames();
        const auto start = Clock::now();
        pumpUntil([&] { return Clock::now() - start >= kWindow; }, 3000);
        const std::chrono::duration<double> took = Clock::now() - start;
        state.SetIterationTime(took.count());
        state.counters["far_fps"] = (pair.farFrames() - from) / took.count();
        return true;
    });
}

}  // namespace

static auto* const kFarFramesPerSecond =
    timedRepetitions(benchmark::RegisterBenchmark("BM_FarFramesPerSecond", &BM_FarFramesPerSecond)
                         ->Arg(12)
                         ->Arg(24)
                         ->Arg(48),
                     5);
static auto* const kFirstOfferToFirstRemoteFrame =
    timedRepetitions(benchmark::RegisterBenchmark("BM_FirstOfferToFirstRemoteFrame",
                                                  &BM_FirstOfferToFirstRemoteFrame),
                     20);
static auto* const kFirstOfferToFirstRemoteFrameRelayOnly =
    timedRepetitions(benchmark::RegisterBenchmark("BM_FirstOfferToFirstRemoteFrameRelayOnly",
                                                  &BM_FirstOfferToFirstRemoteFrameRelayOnly),
                     20);
// Enough repetitions that the p95 is not the single worst one.
constexpr int kSwitchRepetitions = 30;
static auto* const kShareToFirstFarScreenFrame = timedRepetitions(
    benchmark::RegisterBenchmark("BM_ShareToFirstFarScreenFrame", &BM_ShareToFirstFarScreenFrame),
    kSwitchRepetitions);
static auto* const kShareToFirstFarScreenFrameVoiceCall =
    timedRepetitions(benchmark::RegisterBenchmark("BM_ShareToFirstFarScreenFrameVoiceCall",
                                                  &BM_ShareToFirstFarScreenFrameVoiceCall),
                     kSwitchRepetitions);
static auto* const kShareEndToFirstFarCameraFrame =
    timedRepetitions(benchmark::RegisterBenchmark("BM_ShareEndToFirstFarCameraFrame",
                                                  &BM_ShareEndToFirstFarCameraFrame),
                     kSwitchRepetitions);
static auto* const kSwitchCameraToFarFrames = timedRepetitions(
    benchmark::RegisterBenchmark("BM_SwitchCameraToFarFrames", &BM_SwitchCameraToFarFrames),
    kSwitchRepetitions);
static auto* const kRestartToFramesOnBothSides = timedRepetitions(
    benchmark::RegisterBenchmark("BM_RestartToFramesOnBothSides", &BM_RestartToFramesOnBothSides),
    10);

ORBELIN_QT_BENCHMARK_MAIN()
