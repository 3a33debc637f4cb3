// 720p24 video with audio between two processes over loopback: this process calls, a child
// (the same program with --peer) answers; signals go over a local socket as JSON lines.
// After the link settles, each end's CPU time over a 10 s window (percent of one core; run
// the program pinned to two cores) and the frames each end decodes per second. The wall
// time of the window is the benchmark's time; the figures are in the counters.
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

#include <cstring>
#include <memory>

using namespace orbelin;
using namespace orbelin::test;
using core::Json;

namespace {

constexpr int kWindowMs = 10000;

calls::GstSources hdSources(int pattern) {
    calls::GstSources s = calls::GstSources::testPattern(pattern);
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
    HdEnd(QLocalSocket& socket, int pattern) : socket_(socket), media_(hdSources(pattern)) {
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
    int peerFrames() const { return peerFrames_; }
    void askFrames() { send(Json{{"t", "frames?"}}); }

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
                send(Json{{"t", "frames"}, {"n", frames()}});
            } else if (type == "frames") {
                peerFrames_ = m.value("n", 0);
            }
        }
    }

    QLocalSocket& socket_;
    calls::GstCallMedia media_;
    std::unique_ptr<calls::CallPeerLink> link_;
    int peerFrames_ = -1;
};

int runPeer(const QString& serverName) {
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(5000)) {
        return 1;
    }
    HdEnd end(socket, 1);
    pumpUntil([&] { return socket.state() != QLocalSocket::ConnectedState; }, 600000);
    return 0;
}

void BM_Hd720pBetweenTwoProcesses(benchmark::State& state) {
    QLocalServer server;
    const QString name =
        QStringLiteral("orbelin-bench-") + QUuid::createUuid().toString(QUuid::Id128);
    if (!server.listen(name)) {
        state.SkipWithError("no local server");
        return;
    }
    QProcess peer;
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--peer"), name});
    if (!pumpUntil([&] { return server.hasPendingConnections(); }, 10000)) {
        state.SkipWithError("the peer did not connect");
        return;
    }
    std::unique_ptr<QLocalSocket> socket(server.nextPendingConnection());
    {
        HdEnd caller(*socket, 0);
        caller.offer();
        const auto framesPerSecondOver = [&](int ms, double* callerCpu, double* calleeCpu,
                                             double* callerFps, double* calleeFps) {
            caller.askFrames();
            pumpUntil([&] { return caller.peerFrames() >= 0; }, 5000);
            const int near0 = caller.frames();
            const int far0 = caller.peerFrames();
            const double self0 = cpuSeconds(QCoreApplication::applicationPid());
            const double child0 = cpuSeconds(peer.processId());
            QElapsedTimer window;
            window.start();
            pumpUntil([&] { return window.elapsed() >= ms; }, ms + 1000);
            const double seconds = window.elapsed() / 1000.0;
            *callerCpu = 100.0 * (cpuSeconds(QCoreApplication::applicationPid()) - self0) / seconds;
            *calleeCpu = 100.0 * (cpuSeconds(peer.processId()) - child0) / seconds;
            const int asked = caller.peerFrames();
            caller.askFrames();
            pumpUntil([&] { return caller.peerFrames() != asked; }, 5000);
            *callerFps = (caller.frames() - near0) / seconds;
            *calleeFps = (caller.peerFrames() - far0) / seconds;
            return seconds;
        };
        if (!pumpUntil([&] { return caller.frames() > 24; }, 20000)) {
            state.SkipWithError("no frames from the peer");
            return;
        }
        double unused[4];
        framesPerSecondOver(2000, &unused[0], &unused[1], &unused[2], &unused[3]);  // settle
        for (auto _ : state) {
            double callerCpu = 0;
            double calleeCpu = 0;
            double callerFps = 0;
            double calleeFps = 0;
            const double seconds =
                framesPerSecondOver(kWindowMs, &callerCpu, &calleeCpu, &callerFps, &calleeFps);
            state.SetIterationTime(seconds);
            state.counters["caller_cpu_pct"] = callerCpu;
            state.counters["callee_cpu_pct"] = calleeCpu;
            state.counters["caller_fps"] = callerFps;
            state.counters["callee_fps"] = calleeFps;
        }
    }
    socket->disconnectFromServer();
    if (!peer.waitForFinished(10000)) {
        peer.kill();
        peer.waitForFinished();
    }
}

}  // namespace

BENCHMARK(BM_Hd720pBetweenTwoProcesses)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("p95", percentile95);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc > 2 && std::strcmp(argv[1], "--peer") == 0) {
        return runPeer(QString::fromLocal8Bit(argv[2]));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
