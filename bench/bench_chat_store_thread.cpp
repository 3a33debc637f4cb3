// Merging through the store thread while the UI thread keeps its event loop turning.
//   --rooms=200 --messages=100000   the account built before the merges
//   --merge=100000                  messages merged per run, in pages of 200
// Each run copies the account twice and merges the same pages into both copies, in turns
// of 10 pages: first with the synchronous ChatStore on a thread of its own while this one
// waits (its rate, and the longest page it would stall a thread for), then through
// AsyncChatStore while a QTimer ticks every 1 ms here, then for as long again with the
// store idle and the timer still ticking. The synchronous pages run elsewhere because the
// app's UI thread never merges: 100 ms of this thread's own CPU time just before each
// merging spell made the kernel give its core to the freshly woken store thread at the
// spell's first call. The merging and idle spells alternate within the same seconds of the
// same machine, so what the store adds to the event loop's gaps is the difference between
// the two distributions, whatever else the machine does:
//   merging_gap_*_ms / idle_gap_*_ms   gap between two ticks (the 1 ms period included):
//                                      median, p99, p99.9, max
//   merging_gaps_over_3ms / idle_...   gaps longer than the period plus 2 ms
//   max_stall_ms / idle_max_stall_ms   the longest gaps less the period
//   merging_ui_runq_wait_ms / idle_... how long this thread was ready to run but waited
//                                      for a core, summed over the spells (the kernel's
//                                      run-queue delay of this thread)
// What the store itself costs this thread is its own time inside the store's calls, per
// call: handing a job over (the call up to its first suspension) and taking its result
// (the delivery event that resumes the caller), each by wall clock and by thread CPU:
//   ui_issue_* / ui_result_*           _wall_us / _cpu_us: mean, p99, max
//                                      (ORBELIN_BENCH_DUMP_CALLS=1 prints every call)
// async_vs_sync is the store thread's merge rate over the synchronous one.
#include "chat_store_world.h"
#include "core/db/database_factory.h"
#include "features/chats/data/store/async_chat_store.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numeric>
#include <string>

using namespace orbelin;
using namespace orbelin::bench;
using chats::AsyncChatStore;
using chats::ChatMessage;
using chats::ChatStore;

namespace {

using Clock = std::chrono::steady_clock;

// Pages merged in one turn of each store.
constexpr int kPagesPerTurn = 10;
constexpr double kTickMs = 1.0;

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

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// This thread's CPU time, in microseconds.
double threadCpuUs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// Wall clock and thread CPU of one stretch of this thread's work.
class Stretch {
public:
    Stretch() : wall_(Clock::now()), cpu_(threadCpuUs()) {}
    void endInto(std::vector<double>& wallUs, std::vector<double>& cpuUs) const {
        cpuUs.push_back(threadCpuUs() - cpu_);
        wallUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - wall_).count());
    }

private:
    Clock::time_point wall_;
    double cpu_;
};

// This thread's time spent runnable but not running, in ms (0 where the kernel keeps
// no such count).
double runQueueWaitMs() {
    std::ifstream stat("/proc/thread-self/schedstat");
    unsigned long long cpuNs = 0;
    unsigned long long waitNs = 0;
    if (!(stat >> cpuNs >> waitNs)) {
        return 0;
    }
    return static_cast<double>(waitNs) / 1e6;
}

// A spell's share of this thread's run-queue delay.
class RunQueueWait {
public:
    void start() { startMs_ = runQueueWaitMs(); }
    void stop() { totalMs_ += runQueueWaitMs() - startMs_; }
    double totalMs() const { return totalMs_; }

private:
    double startMs_ = 0;
    double totalMs_ = 0;
};

// A plain thread that runs one job at a time while the caller waits: where the
// synchronous store merges, one thread for the whole run as the UI thread was.
class SyncThread {
public:
    SyncThread() {
        thread_.start();
        context_.moveToThread(&thread_);
    }
    ~SyncThread() {
        thread_.quit();
        thread_.wait();
    }
    template <typename Fn>
    void run(Fn fn) {
        QMetaObject::invokeMethod(&context_, std::move(fn), Qt::BlockingQueuedConnection);
    }

private:
    QThread thread_;
    QObject context_;  // destroyed after the thread ended
};

struct UiCost {
    std::vector<double> issueWallUs, issueCpuUs, resultWallUs, resultCpuUs;
};

// Times every event delivered to the watched object on this thread: for the store, the
// delivery of a job's result, which resumes the coroutine that waits for it.
class TimedApplication final : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;

    void watch(const QObject* receiver, UiCost* cost) {
        watched_ = receiver;
        cost_ = cost;
    }

    bool notify(QObject* receiver, QEvent* event) override {
        if (receiver != watched_ || cost_ == nullptr) {
            return QCoreApplication::notify(receiver, event);
        }
        const Stretch stretch;
        const bool handled = QCoreApplication::notify(receiver, event);
        stretch.endInto(cost_->resultWallUs, cost_->resultCpuUs);
        return handled;
    }

private:
    const QObject* watched_ = nullptr;
    UiCost* cost_ = nullptr;
};

// Keeps every gap between its ticks, into the list it records to.
class StallProbe {
public:
    StallProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(static_cast<int>(kTickMs));
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            if (gaps_ != nullptr) {
                gaps_->push_back(msBetween(last_, now));
            }
            last_ = now;
        });
        timer_.start();
    }
    void recordInto(std::vector<double>* gaps) {
        gaps_ = gaps;
        last_ = Clock::now();
    }
    // The gap still open counts too: a stall at the end of a spell is not lost.
    void stop() {
        if (gaps_ != nullptr) {
            gaps_->push_back(msBetween(last_, Clock::now()));
        }
        gaps_ = nullptr;
    }

private:
    QTimer timer_;
    std::vector<double>* gaps_ = nullptr;
    Clock::time_point last_ = Clock::now();
};

double quantile(std::vector<double> values, double q) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<size_t>(std::ceil(q * static_cast<double>(values.size())));
    return values[std::min(values.size(), std::max<size_t>(rank, 1)) - 1];
}

double mean(const std::vector<double>& values) {
    return values.empty() ? 0
                          : std::accumulate(values.begin(), values.end(), 0.0) /
                                static_cast<double>(values.size());
}

double maxOf(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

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

// A store call made here, its hand-over timed.
template <typename Call>
auto issued(UiCost& cost, Call call) {
    const Stretch stretch;
    auto task = call();
    stretch.endInto(cost.issueWallUs, cost.issueCpuUs);
    return task;
}

void spinIdle(double ms) {
    QEventLoop idle;
    QTimer::singleShot(std::max(1, static_cast<int>(std::lround(ms))), Qt::PreciseTimer, &idle,
                       &QEventLoop::quit);
    idle.exec();
}

QString copyOfBase(const QTemporaryDir& dir, const QString& name) {
    const QString file = dir.filePath(name);
    if (!QFile::copy(base->file, file)) {
        std::fprintf(stderr, "the account file was not copied\n");
        std::exit(1);
    }
    return file;
}

void gapCounters(benchmark::State& state, const std::string& prefix,
                 const std::vector<double>& gaps) {
    state.counters[prefix + "_gap_p50_ms"] = quantile(gaps, 0.5);
    state.counters[prefix + "_gap_p99_ms"] = quantile(gaps, 0.99);
    state.counters[prefix + "_gap_p999_ms"] = quantile(gaps, 0.999);
    state.counters[prefix + "_gap_max_ms"] = maxOf(gaps);
    state.counters[prefix + "_gaps_over_3ms"] = static_cast<double>(
        std::count_if(gaps.begin(), gaps.end(), [](double gap) { return gap > kTickMs + 2; }));
}

void costCounters(benchmark::State& state, const std::string& prefix,
                  const std::vector<double>& wallUs, const std::vector<double>& cpuUs) {
    state.counters[prefix + "_wall_us_mean"] = mean(wallUs);
    state.counters[prefix + "_wall_us_p99"] = quantile(wallUs, 0.99);
    state.counters[prefix + "_wall_us_max"] = maxOf(wallUs);
    state.counters[prefix + "_cpu_us_mean"] = mean(cpuUs);
    state.counters[prefix + "_cpu_us_p99"] = quantile(cpuUs, 0.99);
    state.counters[prefix + "_cpu_us_max"] = maxOf(cpuUs);
    if (std::getenv("ORBELIN_BENCH_DUMP_CALLS") != nullptr) {
        for (size_t i = 0; i < cpuUs.size(); ++i) {
            std::fprintf(stderr, "%s %zu wall %.1f cpu %.1f\n", prefix.c_str(), i, wallUs[i],
                         cpuUs[i]);
        }
    }
}

void BM_MergeOnStoreThread(benchmark::State& state) {
    const Options& options = base->options;
    auto* app = static_cast<TimedApplication*>(QCoreApplication::instance());
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir(QDir(base->dir->path()).filePath(QStringLiteral("run-XXXXXX")));
        core::db::DatabaseFactory syncFactory;
        auto asyncFactory = std::make_shared<core::db::DatabaseFactory>();
        std::shared_ptr<ChatStore> sync = ChatStore::open(
            syncFactory, copyOfBase(dir, QStringLiteral("sync.db")), std::nullopt, kMe);
        std::shared_ptr<AsyncChatStore> async = awaitHere(AsyncChatStore::open(
            asyncFactory, copyOfBase(dir, QStringLiteral("async.db")), std::nullopt, kMe));
        SyncThread syncThread;
        PageMix mix(options.size);
        StallProbe probe;
        UiCost cost;
        std::vector<double> merging;
        std::vector<double> idle;
        const auto expected = static_cast<size_t>(options.merge) * 4;
        merging.reserve(expected);
        idle.reserve(expected);
        app->watch(async.get(), &cost);
        double syncSeconds = 0;
        double asyncSeconds = 0;
        double longestSyncPage = 0;
        RunQueueWait mergingWait;
        RunQueueWait idleWait;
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

            syncThread.run([&] {
                sync->insertOutgoing(unsent);
                for (size_t i = 0; i < pages.size(); ++i) {
                    const auto start = Clock::now();
                    sync->upsertMessages(rooms[i], pages[i]);
                    const double syncPage = secondsSince(start);
                    syncSeconds += syncPage;
                    longestSyncPage = std::max(longestSyncPage, syncPage);
                }
                // What the synchronous pages freed is sorted back into the heap now, not
                // by whichever allocation of the store's next call comes first.
                malloc_trim(0);
            });

            const auto spellStart = Clock::now();
            mergingWait.start();
            probe.recordInto(&merging);
            awaitHere(issued(cost, [&] { return async->insertOutgoing(std::move(unsent)); }));
            // The pages of a turn are all handed over at once, as a catch-up that fetches
            // the next page while the last one is stored: the store thread never waits
            // for this one to wake up.
            const auto start = Clock::now();
            std::vector<QCoro::Task<chats::ChatChangeSet>> writes;
            for (size_t i = 0; i < pages.size(); ++i) {
                writes.push_back(issued(
                    cost, [&] { return async->upsertMessages(rooms[i], std::move(pages[i])); }));
            }
            for (auto& write : writes) {
                awaitHere(std::move(write));
            }
            asyncSeconds += secondsSince(start);
            probe.stop();
            mergingWait.stop();

            // As long again with the store idle: the machine's own gaps at this moment.
            const double spellMs = msBetween(spellStart, Clock::now());
            idleWait.start();
            probe.recordInto(&idle);
            spinIdle(spellMs);
            probe.stop();
            idleWait.stop();
        }

        state.PauseTiming();
        app->watch(nullptr, nullptr);
        awaitHere([](std::shared_ptr<AsyncChatStore> s) -> QCoro::Task<bool> {
            co_await s->close();
            co_return true;
        }(async));
        state.SetIterationTime(asyncSeconds);
        gapCounters(state, "merging", merging);
        gapCounters(state, "idle", idle);
        state.counters["max_stall_ms"] = std::max(0.0, maxOf(merging) - kTickMs);
        state.counters["idle_max_stall_ms"] = std::max(0.0, maxOf(idle) - kTickMs);
        state.counters["merging_ui_runq_wait_ms"] = mergingWait.totalMs();
        state.counters["idle_ui_runq_wait_ms"] = idleWait.totalMs();
        costCounters(state, "ui_issue", cost.issueWallUs, cost.issueCpuUs);
        costCounters(state, "ui_result", cost.resultWallUs, cost.resultCpuUs);
        state.counters["store_calls"] = static_cast<double>(cost.issueWallUs.size());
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
    TimedApplication app(argc, argv);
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
