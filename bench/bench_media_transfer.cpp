// 256 MiB through the storage client over loopback TLS, upload (a PUT streamed from a file)
// and download (MediaDownloader into the chat-files folder), each against a raw TLS socket
// copy of the same bytes between the same endpoints in the same run. Reports the ratio of
// the storage client's rate to the raw copy's, the raw copy's own rate and the growth of the
// resident set. Wall clock; the server side runs in a child process.

#include "../tests/media/media_world.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QTimer>
#include <QtNetwork/QSslKey>
#include <QtNetwork/QSslServer>
#include <QtNetwork/QSslSocket>

#include <benchmark/benchmark.h>

#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <atomic>
#include <cstdio>
#include <stdexcept>

using namespace orbelin;
using namespace orbelin::test;

namespace {

constexpr qint64 kSize = 256ll << 20;
constexpr qint64 kChunk = 256 * 1024;

qint64 residentBytes() {
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

// The peak resident set while work runs, sampled on the event loop.
class PeakMemory {
public:
    PeakMemory() : base_(residentBytes()), peak_(base_) {
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { peak_ = std::max(peak_, residentBytes()); });
        timer_.start(5);
    }
    double growthMiB() const {
        return double(std::max(peak_, residentBytes()) - base_) / (1 << 20);
    }

private:
    QTimer timer_;
    qint64 base_;
    qint64 peak_;
};

// A loopback TLS peer in a child process, so its buffers do not count. Mode 1 ("raw-up")
// reads and drops what comes; mode 2 ("raw-down") writes kSize bytes; mode 0 is HTTP: a
// PUT's body is read and dropped then answered 200, a GET is answered with kSize bytes.
// Bytes are generated, never held whole.
class Peer final : public QSslServer {
public:
    explicit Peer(int m) : mode(m) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        QFile cert(DevServerFixture::caCertificatePath().replace(QStringLiteral("ca.pem"),
                                                                 QStringLiteral("server.pem")));
        QFile key(DevServerFixture::caCertificatePath().replace(QStringLiteral("ca.pem"),
                                                                QStringLiteral("server.key")));
        if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
            throw std::runtime_error("development certificate missing");
        }
        tls.setLocalCertificate(QSslCertificate(&cert, QSsl::Pem));
        tls.setPrivateKey(QSslKey(&key, QSsl::Rsa, QSsl::Pem));
        setSslConfiguration(tls);
        connect(this, &QSslServer::pendingConnectionAvailable, this, [this] {
            while (QTcpServer::hasPendingConnections()) {
                serve(static_cast<QSslSocket*>(nextPendingConnection()));
            }
        });
    }

    const int mode;

private:
    struct Conn {
        QByteArray head;
        bool inBody = false;
        bool isGet = false;
        qint64 left = 0;
        qint64 toSend = 0;
    };

    static void pump(QSslSocket* socket, Conn& c, const QByteArray& block) {
        while (c.toSend > 0 &&
               socket->bytesToWrite() + socket->encryptedBytesToWrite() < 4 * kChunk) {
            const qint64 n = std::min(c.toSend, kChunk);
            socket->write(block.constData(), n);
            c.toSend -= n;
        }
    }

    void serve(QSslSocket* socket) {
        auto c = std::make_shared<Conn>();
        static const QByteArray block(kChunk, 'b');
        const int m = mode;
        if (m == 2) {
            c->toSend = kSize;
            connect(socket, &QSslSocket::encryptedBytesWritten, socket, [socket, c] {
                pump(socket, *c, block);
                if (c->toSend == 0 && socket->bytesToWrite() == 0) {
                    socket->disconnectFromHost();
                }
            });
            pump(socket, *c, block);
            return;
        }
        connect(socket, &QSslSocket::readyRead, socket, [socket, c, m] {
            if (m == 1) {
                socket->skip(socket->bytesAvailable());
                return;
            }
            if (!c->inBody) {
                c->head += socket->read(64 * 1024);
                const qsizetype end = c->head.indexOf("\r\n\r\n");
                if (end < 0) {
                    return;
                }
                c->isGet = c->head.startsWith("GET ");
                const QByteArray lower = c->head.left(end).toLower();
                const qsizetype at = lower.indexOf("content-length:");
                c->left = at < 0 ? 0
                                 : lower.mid(at + 15, lower.indexOf('\r', at) - at - 15)
                                       .trimmed()
                                       .toLongLong();
                c->left -= c->head.size() - (end + 4);
                c->inBody = true;
            }
            c->left -= socket->skip(socket->bytesAvailable());
            if (c->left <= 0) {
                c->inBody = false;
                c->head.clear();
                if (c->isGet) {
                    socket->write(
                        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                        "Content-Length: " +
                        QByteArray::number(kSize) + "\r\n\r\n");
                    c->toSend = kSize;
                    pump(socket, *c, block);
                } else {
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
                }
            }
        });
        // Once the plain text is all encrypted, only the encrypted backlog drains, and that
        // is reported by encryptedBytesWritten alone: pumping on bytesWritten stalls there.
        connect(socket, &QSslSocket::bytesWritten, socket,
                [socket, c] { pump(socket, *c, block); });
        connect(socket, &QSslSocket::encryptedBytesWritten, socket,
                [socket, c] { pump(socket, *c, block); });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    }
};

struct Bench {
    QProcess peer;
    quint16 ports[3] = {0, 0, 0};  // HTTP, raw-up, raw-down
    core::VirtualClock clock;
    QTemporaryDir dir;

    Bench() {
        peer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--peer")});
        if (!peer.waitForReadyRead(10000)) {
            throw std::runtime_error("peer did not start");
        }
        const QList<QByteArray> words = peer.readLine().trimmed().split(' ');
        for (int i = 0; i < 3 && i < words.size(); ++i) {
            ports[i] = static_cast<quint16>(words[i].toUInt());
        }
    }
    ~Bench() {
        peer.kill();
        peer.waitForFinished();
    }
    QString url(const char* path) const {
        return QStringLiteral("https://127.0.0.1:%1%2").arg(ports[0]).arg(QLatin1String(path));
    }

    // The raw copy: the same bytes over a TLS socket to the same peer. Seconds.
    double rawCopy(bool upload) {
        QSslSocket socket;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(core::readCaCertificates(DevServerFixture::caCertificatePath()));
        socket.setSslConfiguration(tls);
        QElapsedTimer timer;
        timer.start();
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), ports[upload ? 1 : 2]);
        qint64 moved = 0;
        const QByteArray block(kChunk, 'a');
        if (upload) {
            auto refill = [&] {
                while (moved < kSize &&
                       socket.bytesToWrite() + socket.encryptedBytesToWrite() < 4 * kChunk) {
                    socket.write(block);
                    moved += kChunk;
                }
            };
            QObject::connect(&socket, &QSslSocket::encrypted, refill);
            QObject::connect(&socket, &QSslSocket::bytesWritten, refill);
            QObject::connect(&socket, &QSslSocket::encryptedBytesWritten, refill);
            pumpUntil(
                [&] {
                    return moved >= kSize &&
                           socket.bytesToWrite() + socket.encryptedBytesToWrite() == 0;
                },
                120000);
        } else {
            QObject::connect(&socket, &QSslSocket::readyRead,
                             [&] { moved += socket.skip(socket.bytesAvailable()); });
            pumpUntil([&] { return moved >= kSize; }, 120000);
        }
        return timer.nsecsElapsed() / 1e9;
    }
};

// Each round: the raw copy, then the transfer under test; the ratio of their rates and the
// largest growth of the resident set during a transfer are reported. One raw copy goes
// first, untimed: in a fresh process glibc hands out the socket's 256 KiB buffers as new
// mappings until a free raises its threshold, and that copy takes about 96,000 page faults
// and runs 5-10 times slower, which made the first round's ratio several times too kind.
void runAgainstRaw(benchmark::State& state, Bench& b, bool upload,
                   const std::function<void()>& transfer) {
    b.rawCopy(upload);
    double ratioSum = 0;
    double rawSeconds = 0;
    double growth = 0;
    for (auto _ : state) {
        const double raw = b.rawCopy(upload);
        rawSeconds += raw;
        PeakMemory memory;
        QElapsedTimer timer;
        timer.start();
        transfer();
        const double seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        ratioSum += raw / seconds;
        growth = std::max(growth, memory.growthMiB());
    }
    state.counters["ratio_vs_raw"] = ratioSum / double(state.iterations());
    state.counters["raw_MiB_per_s"] = double(state.iterations() * kSize) / rawSeconds / (1 << 20);
    state.counters["rss_growth_MiB"] = growth;
    state.SetBytesProcessed(state.iterations() * kSize);
}

void BM_StorageUpload256MiB(benchmark::State& state) {
    Bench b;
    const QString path = b.dir.filePath(QStringLiteral("upload.bin"));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        const QByteArray block(kChunk, 'u');
        for (qint64 i = 0; i < kSize; i += kChunk) {
            file.write(block);
        }
    }
    core::HttpClient client(MediaWorld::storageOptions(), b.clock);
    runAgainstRaw(state, b, true, [&] {
        core::HttpRequest put;
        put.method = "PUT";
        put.url = QUrl(b.url("/slot"));
        auto file = std::make_shared<QFile>(path);
        file->open(QIODevice::ReadOnly);
        put.bodyDevice = file;
        put.headers = {{"Content-Length", QByteArray::number(kSize)}};
        put.responseKind = core::ResponseKind::bytes;
        await(client.send(std::move(put)), 120000);
    });
}

void BM_StorageDownload256MiB(benchmark::State& state) {
    Bench b;
    core::HttpClient client(MediaWorld::storageOptions(), b.clock);
    const QString root = b.dir.filePath(QStringLiteral("chat_files"));
    media::MediaDownloader downloader(
        client,
        [root] {
            QDir().mkpath(root);
            return root;
        },
        [](const QString&, const QString&) { return true; });
    int round = 0;
    runAgainstRaw(state, b, false, [&] {
        media::MediaFile item;
        item.id = QStringLiteral("big%1").arg(round++);
        item.kind = media::MediaFileKind::video;
        item.url = b.url("/media");
        item.size = kSize;
        QFile::remove(await(downloader.download(item), 120000));
    });
}

}  // namespace

BENCHMARK(BM_StorageUpload256MiB)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StorageDownload256MiB)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--peer") == 0) {
#ifdef __GLIBC__
        // The peer stands in for a server: its heap is kept, so the page faults of buffers
        // mapped and returned over and over (10,000-35,000 in some copies) slow neither side.
        mallopt(M_MMAP_THRESHOLD, 64 << 20);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
        Peer http(0), up(1), down(2);
        for (Peer* peer : {&http, &up, &down}) {
            peer->listen(QHostAddress::LocalHost);
        }
        std::printf("%u %u %u\n", http.serverPort(), up.serverPort(), down.serverPort());
        std::fflush(stdout);
        return app.exec();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
