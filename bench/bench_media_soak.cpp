// Reliability soak of chat-file downloads: 1,000 downloads from the in-process dev server
// over TLS with injected body faults (short, long, dropped at any byte, slow) and duplicate
// requests for the same media at once, each retried until it succeeds. Every final file
// must match the server's SHA-256, and no part file may be left. Wall clock.

#include "../tests/media/media_world.h"
#include "core/api/api_error.h"
#include "media/media_errors.h"
#include "qt_bench_main.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLoggingCategory>
#include <QtCore/QRandomGenerator>

#include <benchmark/benchmark.h>

#include <stdexcept>

using namespace orbelin;
using namespace orbelin::test;

namespace {

QByteArray sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QByteArray sha256OfFile(const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
        throw std::runtime_error("downloaded file not readable");
    }
    return hash.result();
}

devserver::Fault randomFault(QRandomGenerator& random, qint64 size) {
    devserver::Fault fault;
    fault.method = QStringLiteral("GET");
    fault.path = QStringLiteral("/media-files/*");
    switch (random.bounded(5)) {
        case 0:
            fault.truncateBodyTo = random.bounded(size);
            break;
        case 1:
            fault.appendBody = QByteArray(1 + random.bounded(4096), 'x');
            break;
        case 2:
            fault.dropAfterBytes = random.bounded(size);
            break;
        case 3:
            fault.chunkBytes = 1 + random.bounded(16384);
            fault.chunkDelayMs = 1;
            break;
        default:
            fault.status = 503;
            fault.body = "{}";
            break;
    }
    return fault;
}

// One download to success: failures of the injected kinds are retried.
QCoro::Task<QString> downloadUntilDone(media::MediaDownloader& downloader, media::MediaFile item,
                                       int& retries) {
    for (;;) {
        try {
            auto task = downloader.download(item);
            co_return co_await std::move(task);
        } catch (const media::SizeMismatch&) {
        } catch (const core::ApiError&) {
        }
        ++retries;
    }
}

void BM_DownloadSoak(benchmark::State& state) {
    const int total = static_cast<int>(state.range(0));
    int retries = 0;
    int joined = 0;
    for (auto _ : state) {
        MediaWorld w;
        QRandomGenerator random(20261216);
        std::vector<std::pair<media::MediaFile, QByteArray>> items;
        for (int i = 0; i < total / 2; ++i) {
            const QByteArray bytes = patternBytes(1024 + random.bounded(96 * 1024), 1 + i % 97);
            items.emplace_back(w.seed(bytes), sha256(bytes));
        }
        // Two requests per item, started together: the second joins the first.
        for (const auto& [item, digest] : items) {
            if (random.bounded(3) != 0) {
                w.server().faults().add(randomFault(random, item.size));
            }
            auto first = startTask(downloadUntilDone(*w.downloader, item, retries));
            auto second = startTask(downloadUntilDone(*w.downloader, item, retries));
            joined += w.downloader->runningCount() == 1 ? 1 : 0;
            if (!pumpUntil([&] { return first->done && second->done; }, 60000) || first->error ||
                second->error || *first->value != *second->value ||
                sha256OfFile(*first->value) != digest) {
                state.SkipWithError("a download did not end with the server's bytes");
                return;
            }
        }
        for (const QString& file : w.filesOnDisk()) {
            if (file.endsWith(QStringLiteral(".part"))) {
                state.SkipWithError("a part file was left");
                return;
            }
        }
        if (w.filesOnDisk().size() != static_cast<qsizetype>(items.size())) {
            state.SkipWithError("not one file per media");
            return;
        }
    }
    state.counters["downloads"] = total;
    state.counters["retries"] = retries;
    state.counters["joined"] = joined;
}

}  // namespace

BENCHMARK(BM_DownloadSoak)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Quiet: the dev server would log every request.
const bool kQuiet = [] {
    QLoggingCategory::setFilterRules(QStringLiteral("orbelin.*=false"));
    return true;
}();

ORBELIN_QT_BENCHMARK_MAIN()
