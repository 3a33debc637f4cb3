// Merging through the store thread while the UI thread keeps its event loop turning.
//   --rooms=200 --messages=100000   the account built before the merges
//   --merge=100000                  messages merged per run, in pages of 200
// Each run copies the account twice and merges the same pages into both copies, in turns
// of 10 pages so both see the same machine: once through AsyncChatStore, awaited here
// with a QTimer ticking every 1 ms on this thread, and once with the synchronous ChatStore
// on this thread. Counters: max_gap_ms is the longest time between two ticks while the
// store thread merged (max_stall_ms the same less the 1 ms period); async_vs_sync is the
// store thread's merge rate over the synchronous one; sync_longest_page_ms is what a
// synchronous page would stall this thread for; idle_max_gap_ms is the longest gap in 1 s
// with the store idle, the machine's own floor.
#include "chat_store_world.h"
#include "core/db/database_factory.h"
#include "features/chats/data/store/async_chat_store.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace orbelin;
using namespace orbelin::bench;
using chats::AsyncChatStore;
using chats::ChatMessage;
using chats::ChatStore;

namespace {

using Clock = std::chrono::steady_clock;

// Pages merged in one turn of each store.
constexpr int kPagesPerTurn = 10;

struct Options {
    WorldSize size{200, 100'000};
    qint64 merge = 100'000;
};

struct Base {
    Options options;
    std::unique_ptr<QTemporaryDir> dir;
    QString file;
};

Base* base = nullptr;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Records the longest gap between its ticks while it is on.
class StallProbe {
public:
    StallProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            if (on_) {
                longest_ = std::max(longest_, now - last_);
            }
            last_ = now;
        });
        timer_.start();
    }
    void start() {
        on_ = true;
        last_ = Clock::now();
    }
    void stop() { on_ = false; }
    void reset() { longest_ = {}; }
    double longestMs() const { return std::chrono::duration<double, std::milli>(longest_).count(); }

private:
    QTimer timer_;
    bool on_ = false;
    Clock::time_point last_ = Clock::now();
    Clock::duration longest_{};
};

// Runs the event loop until the task ends; rethrows its error.
template <typename T>
T awaitHere(QCoro::Task<T> task) {
    QEventLoop loop;
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    auto runner = [&](QCoro::Task<T> t) -> QCoro::Task<void> {
        try {
            value.emplace(co_await std::move(t));
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner(std::move(task));
    if (!done) {
        loop.exec();
    }
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*value);
}

QString copyOfBase(const QTemporaryDir& dir, const QString& name) {
    const QString file = dir.filePath(name);
    if (!QFile::copy(base->file, file)) {
        std::fprintf(stderr, "the account file was not copied\n");
        std::exit(1);
    }
    return file;
}

void BM_MergeOnStoreThread(benchmark::State& state) {
    const Options& options = base->options;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir(QDir(base->dir->path()).filePath(QStringLiteral("run-XXXXXX")));
        core::db::DatabaseFactory syncFactory;
        auto asyncFactory = std::make_shared<core::db::DatabaseFactory>();
        std::shared_ptr<ChatStore> sync = ChatStore::open(
            syncFactory, copyOfBase(dir, QStringLiteral("sync.db")), std::nullopt, kMe);
        std::shared_ptr<AsyncChatStore> async = awaitHere(AsyncChatStore::open(
            asyncFactory, copyOfBase(dir, QStringLiteral("async.db")), std::nullopt, kMe));
        PageMix mix(options.size);
        StallProbe probe;
        // The machine's own floor: the longest gap while nothing else runs here.
        probe.start();
        {
            QEventLoop idle;
            QTimer::singleShot(1000, &idle, &QEventLoop::quit);
            idle.exec();
        }
        probe.stop();
        const double idleGapMs = probe.longestMs();
        probe.reset();
        double syncSeconds = 0;
        double asyncSeconds = 0;
        double longestSyncPage = 0;
        qint64 merged = 0;
        state.ResumeTiming();

        while (merged < options.merge) {
            std::vector<qint64> rooms;
            std::vector<std::vector<ChatMessage>> pages;
            std::vector<ChatMessage> unsent;
            for (int i = 0; i < kPagesPerTurn && merged < options.merge; ++i) {
                std::vector<ChatMessage> confirmed;
                rooms.push_back(mix.takeRoom());
                pages.push_back(mix.page(rooms.back(), &confirmed));
                merged += static_cast<qint64>(pages.back().size());
                unsent.insert(unsent.end(), confirmed.begin(), confirmed.end());
            }

            sync->insertOutgoing(unsent);
            for (size_t i = 0; i < pages.size(); ++i) {
                const auto start = Clock::now();
                sync->upsertMessages(rooms[i], pages[i]);
                const double syncPage = secondsSince(start);
                syncSeconds += syncPage;
                longestSyncPage = std::max(longestSyncPage, syncPage);
            }

            probe.start();
            awaitHere(async->insertOutgoing(std::move(unsent)));
            // The pages of a turn are all handed over at once, as a catch-up that fetches
            // the next page while the last one is stored: the store thread never waits
            // for this one to wake up.
            const auto start = Clock::now();
            std::vector<QCoro::Task<chats::ChatChangeSet>> writes;
            for (size_t i = 0; i < pages.size(); ++i) {
                writes.push_back(async->upsertMessages(rooms[i], std::move(pages[i])));
            }
            for (auto& write : writes) {
                awaitHere(std::move(write));
            }
            asyncSeconds += secondsSince(start);
            probe.stop();
        }

        state.PauseTiming();
        awaitHere([](std::shared_ptr<AsyncChatStore> s) -> QCoro::Task<bool> {
            co_await s->close();
            co_return true;
        }(async));
        state.SetIterationTime(asyncSeconds);
        state.counters["max_gap_ms"] = probe.longestMs();
        state.counters["idle_max_gap_ms"] = idleGapMs;
        state.counters["max_stall_ms"] = std::max(0.0, probe.longestMs() - 1.0);
        state.counters["async_msg_per_s"] = static_cast<double>(merged) / asyncSeconds;
        state.counters["sync_msg_per_s"] = static_cast<double>(merged) / syncSeconds;
        state.counters["async_vs_sync"] = syncSeconds / asyncSeconds;
        state.counters["sync_longest_page_ms"] = longestSyncPage * 1000;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MergeOnStoreThread)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

bool takeNumber(const char* arg, const char* flag, qint64* out) {
    const size_t n = std::strlen(flag);
    if (std::strncmp(arg, flag, n) != 0) {
        return false;
    }
    *out = std::strtoll(arg + n, nullptr, 10);
    return true;
}

void buildBase(const Options& options) {
    const auto started = Clock::now();
    base = new Base;
    base->options = options;
    base->dir = std::make_unique<QTemporaryDir>();
    base->file = base->dir->filePath(QStringLiteral("base.db"));
    core::db::DatabaseFactory factory;
    {
        std::shared_ptr<ChatStore> store = ChatStore::open(factory, base->file, std::nullopt, kMe);
        WorldBuilder(options.size, *store).build();
    }
    std::fprintf(stderr, "set-up: %lld rooms, %lld messages in %.1f s\n",
                 static_cast<long long>(options.size.rooms),
                 static_cast<long long>(options.size.messages), secondsSince(started));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options options;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (!takeNumber(argv[i], "--rooms=", &options.size.rooms) &&
            !takeNumber(argv[i], "--messages=", &options.size.messages) &&
            !takeNumber(argv[i], "--merge=", &options.merge)) {
            args.push_back(argv[i]);
        }
    }
    if (options.size.rooms < 2 || options.size.messages < options.size.rooms || options.merge < 1) {
        std::fprintf(stderr, "--rooms needs at least 2, --messages at least as many\n");
        return 2;
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::AddCustomContext("rooms", std::to_string(options.size.rooms));
    benchmark::AddCustomContext("messages", std::to_string(options.size.messages));
    benchmark::AddCustomContext("merged", std::to_string(options.merge));
    buildBase(options);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete base;
    return 0;
}
