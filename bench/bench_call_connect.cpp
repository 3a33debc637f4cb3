// First offer to the first decoded remote video frame on both sides, a share to the first
// far screen frame and a restart to frames on both sides again: two webrtcbin links
// in one process over loopback (host candidates, or relay-only through a local coturn when
// ORBELIN_BENCH_TURN="turn:127.0.0.1:<port>?transport=udp" and ORBELIN_BENCH_TURN_SECRET
// are set). Wall clock; the median and p95 come from the repetitions.
#include "features/calls_media/gst_media.h"
#include "qt_bench_main.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QMessageAuthenticationCode>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

using namespace orbelin;

namespace {

bool pumpUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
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

calls::IceConfig benchIce() {
    calls::IceConfig ice;
    const QByteArray turn = qgetenv("ORBELIN_BENCH_TURN");
    if (turn.isEmpty()) {
        ice.relayOnly = false;
        return ice;
    }
    ice.urls = {QString::fromUtf8(turn)};
    ice.username = QStringLiteral("%1:bench").arg(QDateTime::currentSecsSinceEpoch() + 600);
    ice.credential = QString::fromLatin1(
        QMessageAuthenticationCode::hash(
            ice.username.toUtf8(), qgetenv("ORBELIN_BENCH_TURN_SECRET"), QCryptographicHash::Sha1)
            .toBase64());
    ice.relayOnly = true;
    return ice;
}

void BM_FirstOfferToFirstRemoteFrame(benchmark::State& state) {
    calls::GstCallMedia a(calls::GstSources::testPattern(0));
    calls::GstCallMedia b(calls::GstSources::testPattern(1));
    const calls::IceConfig ice = benchIce();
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
            state.SkipWithError("no remote frame within 10 s");
            break;
        }
        state.SetIterationTime(took.count());
        runVoid(caller->close());
        runVoid(callee->close());
    }
}

// Two connected video links over loopback, frames flowing both ways.
struct LinkPair {
    LinkPair(calls::GstCallMedia& a, calls::GstCallMedia& b)
        : caller(run(a.openLink(true))), callee(run(b.openLink(true))) {
        QObject::connect(caller.get(), &calls::CallPeerLink::candidate, callee.get(),
                         [this](const core::Json& c) { runVoid(callee->addRemoteCandidate(c)); });
        QObject::connect(callee.get(), &calls::CallPeerLink::candidate, caller.get(),
                         [this](const core::Json& c) { runVoid(caller->addRemoteCandidate(c)); });
        runVoid(caller->createPeer(benchIce()));
        runVoid(callee->createPeer(benchIce()));
        negotiate(run(caller->createOffer(false)));
        flowing = pumpUntil([this] { return farFrames() > 0 && nearFrames() > 0; }, 10000);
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

    std::unique_ptr<calls::CallPeerLink> caller;
    std::unique_ptr<calls::CallPeerLink> callee;
    bool flowing = false;
};

using Clock = std::chrono::steady_clock;

// The caller's share in a video call to the first screen-sized frame decoded far away.
void BM_ShareToFirstFarScreenFrame(benchmark::State& state) {
    const calls::GstSources sources = calls::GstSources::testPattern(0);
    calls::GstCallMedia a(sources);
    calls::GstCallMedia b(calls::GstSources::testPattern(1));
    for (auto _ : state) {
        LinkPair pair(a, b);
        if (!pair.flowing) {
            state.SkipWithError("no frames before the share");
            break;
        }
        const auto start = Clock::now();
        run(pair.caller->startScreenCapture(QStringLiteral("screen:0")));
        const bool shown = pumpUntil(
            [&] {
                return calls::remoteMediaStats(*pair.callee).lastFrameSize == sources.screenSize;
            },
            10000);
        const std::chrono::duration<double> took = Clock::now() - start;
        if (!shown) {
            state.SkipWithError("no screen frame within 10 s");
            break;
        }
        state.SetIterationTime(took.count());
    }
}

// A restart (new webrtcbin on both sides) to new frames decoded on both sides.
void BM_RestartToFramesOnBothSides(benchmark::State& state) {
    calls::GstCallMedia a(calls::GstSources::testPattern(0));
    calls::GstCallMedia b(calls::GstSources::testPattern(1));
    for (auto _ : state) {
        LinkPair pair(a, b);
        if (!pair.flowing) {
            state.SkipWithError("no frames before the restart");
            break;
        }
        const auto start = Clock::now();
        pair.negotiate(run(pair.caller->createOffer(true)));
        const auto newStreams = [&](const calls::CallPeerLink& link) {
            const calls::RemoteMediaStats stats = calls::remoteMediaStats(link);
            return stats.videoStreams == 2;
        };
        const int far = pair.farFrames();
        const int near = pair.nearFrames();
        const bool resumed = pumpUntil(
            [&] {
                return newStreams(*pair.callee) && newStreams(*pair.caller) &&
                       pair.farFrames() > far && pair.nearFrames() > near;
            },
            10000);
        const std::chrono::duration<double> took = Clock::now() - start;
        if (!resumed) {
            state.SkipWithError("no frames within 10 s of the restart");
            break;
        }
        state.SetIterationTime(took.count());
    }
}

double percentile95(const std::vector<double>& values) {
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    return sorted.empty() ? 0.0 : sorted[static_cast<std::size_t>(0.95 * (sorted.size() - 1))];
}

}  // namespace

BENCHMARK(BM_FirstOfferToFirstRemoteFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(20)
    ->ComputeStatistics("p95", percentile95)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ShareToFirstFarScreenFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(10)
    ->ComputeStatistics("p95", percentile95)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_RestartToFramesOnBothSides)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(10)
    ->ComputeStatistics("p95", percentile95)
    ->ReportAggregatesOnly(true);

ORBELIN_QT_BENCHMARK_MAIN()
