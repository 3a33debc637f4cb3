// 720p24 video with audio between two processes over loopback: this process calls, a child
// (the same program with --peer) answers; signals go over a local socket as JSON lines.
// After the link settles, each end's CPU time over a 10 s window (percent of one core; run
// the program pinned to two cores), the frames each end decodes per second and the video
// bit rate it receives. The wall time of the window is the benchmark's time; the figures
// are in the counters.
// Scenes: moving colour bars on both ends stand for a camera (a picture that moves, with
// the cost of making each frame), and flatter the encoder; coarse noise (a quarter-size
// noise picture scaled up) is a hard camera picture: detail that changes everywhere in
// every frame, as a shaking or grainy camera gives; noise at full size on both ends is the
// worst case for the encoder, which no bit rate carries at full frame rate.
#include "bench_percentile.h"
#include "features/calls_media/gst_media.h"
#include "support/async_test.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QUuid>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace orbelin;
using namespace orbelin::test;
using core::Json;

namespace {

constexpr int kWindowMs = 10000;

enum class Scene { movingBars = 0, noise = 1, coarseNoise = 2 };

QString sceneSource(Scene scene, int end) {
    const QString bars =
        QStringLiteral("videotestsrc is-live=true pattern=smpte horizontal-speed=%1").arg(2 + end);
    switch (scene) {
        case Scene::movingBars:
            return bars;
        case Scene::noise:
            return QStringLiteral("videotestsrc is-live=true pattern=snow");
        case Scene::coarseNoise:
            return QStringLiteral(
                "videotestsrc is-live=true pattern=snow ! video/x-raw,width=320,height=180 ! "
                "videoscale ! video/x-raw,width=1280,height=720");
    }
    return bars;
}

calls::GstSources hdSources(Scene scene, int end) {
    calls::GstSources s = calls::GstSources::testPattern(end);
    s.video = sceneSource(scene, end);
    s.videoSize = QSize(1280, 720);
    s.framesPerSecond = 24;
    return s;
}

// CPU seconds (user + system) a process used so far, from /proc.
double cpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0.0;
    }
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // After the name: state is field 0, utime 11, stime 12 (in clock ticks).
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// One end of the call: a link whose candidates and descriptions go over the local socket.
class HdEnd {
public:
    HdEnd(QLocalSocket& socket, Scene scene, int end)
        : socket_(socket), media_(hdSources(scene, end)) {
        link_ = await(media_.openLink(true));
        QObject::connect(link_.get(), &calls::CallPeerLink::candidate, &socket_,
                         [this](const Json& c) {
                             send(Json{{"t", "ice"}, {"c", c}});
                         });
        QObject::connect(&socket_, &QLocalSocket::readyRead, &socket_, [this] { readLines(); });
        calls::IceConfig ice;
        ice.relayOnly = false;
        await(link_->createPeer(ice));
    }
    ~HdEnd() { await(link_->close()); }

    void offer() { send(Json{{"t", "offer"}, {"d", await(link_->createOffer(false))}}); }
    int frames() const { return calls::remoteMediaStats(*link_).videoFrames; }
    qint64 bytes() const { return calls::remoteMediaStats(*link_).videoBytes; }
    int peerFrames() const { return peerFrames_; }
    qint64 peerBytes() const { return peerBytes_; }
    // Asks the peer for its counts; answered() turns true with the answer to this question.
    void askFrames() { send(Json{{"t", "frames?"}, {"q", ++asked_}}); }
    bool answered() const { return answered_ == asked_; }

private:
    void send(const Json& message) {
        socket_.write(QByteArray::fromStdString(message.dump()) + '\n');
        socket_.flush();
    }
    void readLines() {
        while (socket_.canReadLine()) {
            const Json m = Json::parse(socket_.readLine().toStdString());
            const std::string type = m.value("t", "");
            if (type == "offer") {
                send(Json{{"t", "answer"}, {"d", await(link_->acceptOffer(m["d"]))}});
            } else if (type == "answer") {
                await(link_->acceptAnswer(m["d"]));
            } else if (type == "ice") {
                await(link_->addRemoteCandidate(m["c"]));
            } else if (type == "frames?") {
                send(Json{{"t", "frames"}, {"n", frames()}, {"b", bytes()}, {"q", m["q"]}});
            } else if (type == "frames") {
                peerFrames_ = m.value("n", 0);
                peerBytes_ = m.value("b", qint64{0});
                answered_ = m.value("q", 0);
            }
        }
    }

    QLocalSocket& socket_;
    calls::GstCallMedia media_;
    std::unique_ptr<calls::CallPeerLink> link_;
    int peerFrames_ = 0;
    qint64 peerBytes_ = 0;
    int asked_ = 0;
    int answered_ = 0;
};

int runPeer(const QString& serverName, Scene scene) {
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(5000)) {
        return 1;
    }
    HdEnd end(socket, scene, 1);
    pumpUntil([&] { return socket.state() != QLocalSocket::ConnectedState; }, 600000);
    return 0;
}

// What each end did over a window of the call.
struct Window {
    double seconds = 0;
    double callerCpu = 0;  // percent of one core
    double calleeCpu = 0;
    double callerFps = 0;  // frames decoded per second
    double calleeFps = 0;
    double callerKbps = 0;  // video received
    double calleeKbps = 0;
};

void hd720p(benchmark::State& state, RepetitionSeries& series) {
    const auto scene = static_cast<Scene>(state.range(0));
    QLocalServer server;
    const QString name =
        QStringLiteral("orbelin-bench-") + QUuid::createUuid().toString(QUuid::Id128);
    if (!server.listen(name)) {
        series.fail(state, "no local server");
        return;
    }
    QProcess peer;
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--peer"), name, QString::number(state.range(0))});
    if (!pumpUntil([&] { return server.hasPendingConnections(); }, 10000)) {
        series.fail(state, "the peer did not connect");
        return;
    }
    std::unique_ptr<QLocalSocket> socket(server.nextPendingConnection());
    {
        HdEnd caller(*socket, scene, 0);
        caller.offer();
        const auto askPeer = [&] {
            caller.askFrames();
            pumpUntil([&] { return caller.answered(); }, 5000);
        };
        const auto over = [&](int ms) {
            askPeer();
            const int near0 = caller.frames();
            const int far0 = caller.peerFrames();
            const qint64 nearBytes0 = caller.bytes();
            const qint64 farBytes0 = caller.peerBytes();
            const double self0 = cpuSeconds(QCoreApplication::applicationPid());
            const double child0 = cpuSeconds(peer.processId());
            QElapsedTimer timer;
            timer.start();
            pumpUntil([&] { return timer.elapsed() >= ms; }, ms + 1000);
            Window w;
            w.seconds = timer.elapsed() / 1000.0;
            w.callerCpu =
                100.0 * (cpuSeconds(QCoreApplication::applicationPid()) - self0) / w.seconds;
            w.calleeCpu = 100.0 * (cpuSeconds(peer.processId()) - child0) / w.seconds;
            askPeer();
            w.callerFps = (caller.frames() - near0) / w.seconds;
            w.calleeFps = (caller.peerFrames() - far0) / w.seconds;
            w.callerKbps = 8.0 * double(caller.bytes() - nearBytes0) / w.seconds / 1000.0;
            w.calleeKbps = 8.0 * double(caller.peerBytes() - farBytes0) / w.seconds / 1000.0;
            return w;
        };
        if (!pumpUntil([&] { return caller.frames() > 24; }, 20000)) {
            series.fail(state, "no frames from the peer");
            return;
        }
        over(2000);  // settle
        for (auto _ : state) {
            const Window w = over(kWindowMs);
            state.SetIterationTime(w.seconds);
            state.counters["caller_cpu_pct"] = w.callerCpu;
            state.counters["callee_cpu_pct"] = w.calleeCpu;
            state.counters["caller_fps"] = w.callerFps;
            state.counters["callee_fps"] = w.calleeFps;
            state.counters["caller_kbps"] = w.callerKbps;
            state.counters["callee_kbps"] = w.calleeKbps;
        }
    }
    socket->disconnectFromServer();
    if (!peer.waitForFinished(10000)) {
        peer.kill();
        peer.waitForFinished();
    }
}

void BM_Hd720pBetweenTwoProcesses(benchmark::State& state) {
    static RepetitionSeries series[3];  // by scene
    RepetitionSeries& mine = series[state.range(0)];
    if (mine.go(state)) {
        hd720p(state, mine);
    }
}

}  // namespace

BENCHMARK(BM_Hd720pBetweenTwoProcesses)
    ->ArgName("scene")
    ->Arg(static_cast<int>(Scene::movingBars))
    ->Arg(static_cast<int>(Scene::noise))
    ->Arg(static_cast<int>(Scene::coarseNoise))
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("p95", percentile95);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc > 3 && std::strcmp(argv[1], "--peer") == 0) {
        return runPeer(QString::fromLocal8Bit(argv[2]), static_cast<Scene>(std::atoi(argv[3])));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return failedRepetitions() ? 1 : 0;
}
