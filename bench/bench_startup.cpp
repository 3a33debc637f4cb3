// Start-up time: the desktop start-up in process (configuration check to the root view
// handed over), and the whole program, offscreen, from process start to the root view, to
// the first painted frame of the sign-in screen, and (a stored session of an account with
// 200 rooms, restored against the dev server) to the first frame that shows the chats list's
// rows; beside each run of the last, an empty Qt window started the same way
// (startup_empty_window), and the ratio of the two. And the idle memory at the home shell.
// ORBELIN_BENCH_LAUNCHER times another build's launcher with the same sessions.
#include "bench_page_cache.h"
#include "bench_percentile.h"
#include "platform/adapters/file_dialogs.h"
#include "startup/startup.h"

#ifdef ORBELIN_BENCH_DEV_SERVER
#include "bench_restored_session.h"
#endif

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

#include <benchmark/benchmark.h>

#include <functional>
#include <optional>

using namespace orbelin;

namespace {

class NoDialogs final : public platform::FileDialogs {
public:
    QCoro::Task<QStringList> pickImageFilePaths() override { co_return QStringList{}; }
    QCoro::Task<std::optional<platform::PickedFile>> pickFile() override { co_return std::nullopt; }
};

void startDesktopAppInProcess(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir root;
        core::StartupOptions options;
        options.apiBaseUrl = QStringLiteral("https://127.0.0.1:9");
        options.folders = core::AppFolderRoots::under(root.path());
        options.loadMediaPlaybackLater = true;  // as the app does
        options.startUpdater = [] {
            return []() -> QCoro::Task<void> {
                co_return;
            }();
        };
        core::StartupHost host;
        host.fileDialogs = std::make_shared<NoDialogs>();
        bool handedOver = false;
        host.runRootView = [&](std::shared_ptr<core::ServiceContainer>) {
            handedOver = true;
        };
        state.ResumeTiming();

        // The start-up does not suspend before the root view is handed over.
        auto task = core::startDesktopApp(std::move(host), std::move(options));
        benchmark::DoNotOptimize(handedOver);
        if (!handedOver) {
            state.SkipWithError("root view not handed over");
            break;
        }
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(startDesktopAppInProcess)->Unit(benchmark::kMillisecond);

// The whole program, offscreen: from process start until it prints the marker line (its
// first painted frame). The program is then left to exit outside the measured time, so
// what it does after the first frame (the player library loading) is not counted.
struct ProgramRun {
    double seconds = 0;
    QByteArray output;
};

// The program the runs time: the launcher of this build, unless ORBELIN_BENCH_LAUNCHER names
// another build's (to compare two builds with the same sessions).
QString appLauncher() {
    const QString other = qEnvironmentVariable("ORBELIN_BENCH_LAUNCHER");
    return other.isEmpty() ? QStringLiteral(ORBELIN_LAUNCHER) : other;
}

// atMarker runs once the marker is seen, while the program is still running.
std::optional<ProgramRun> runProgramUntil(const QProcessEnvironment& env, const char* marker,
                                          const std::function<void(qint64 pid)>& atMarker = {},
                                          const QString& program = appLauncher()) {
    QProcess app;
    app.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    app.start(program, {});
    ProgramRun run;
    QDeadlineTimer deadline(30000);
    // The event loop runs meanwhile (the dev server of the restored session lives here) and
    // sleeps between events, so this process takes no core from the program it times: the
    // program's output wakes it, the tick only bounds a missed state change. (processEvents
    // with a time limit never waits: it spun a core.)
    QTimer tick;
    tick.start(5);
    const auto waitForEvents = [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    };
    while (!run.output.contains(marker) && !deadline.hasExpired() &&
           app.state() != QProcess::NotRunning) {
        waitForEvents();
        run.output += app.readAllStandardOutput();
    }
    run.seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    if (atMarker && run.output.contains(marker) && app.state() == QProcess::Running) {
        atMarker(app.processId());
    }
    while (app.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        waitForEvents();
    }
    run.output += app.readAllStandardOutput();
    if (!run.output.contains(marker) || app.exitCode() != 0) {
        // Why, from the end of what the program said.
        std::fprintf(stderr, "%s: no %s (exit %d): %s\n", qPrintable(program), marker,
                     app.exitCode(), app.readAllStandardError().right(1500).constData());
        return std::nullopt;
    }
    return run;
}

QProcessEnvironment offscreenEnvironment(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ORBELIN_SECURE_STORAGE"), QStringLiteral("development-file"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    return env;
}

void measureProgram(benchmark::State& state, const QProcessEnvironment& env, const char* marker,
                    const std::function<void()>& beforeEachRun = {}) {
    for (auto _ : state) {
        if (beforeEachRun) {
            state.PauseTiming();
            beforeEachRun();
            state.ResumeTiming();
        }
        const std::optional<ProgramRun> run = runProgramUntil(env, marker);
        if (!run) {
            state.SkipWithError("the app did not reach the marker");
            return;
        }
        state.SetIterationTime(run->seconds);
    }
}

// Every file the program has mapped once it shows its first frame (its libraries, Qt's
// plugins, the font caches), read from /proc while it idles before reporting its memory.
QStringList filesMappedByProgram(QProcessEnvironment env) {
    env.insert(QStringLiteral("ORBELIN_REPORT_IDLE_MEMORY"), QStringLiteral("1"));
    QStringList files;
    runProgramUntil(env, "first-frame-ms", [&files](qint64 pid) {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
        if (!maps.open(QIODevice::ReadOnly)) {
            return;
        }
        for (const QByteArray& line : maps.readAll().split('\n')) {
            const qsizetype slash = line.indexOf('/');
            if (slash < 0) {
                continue;
            }
            const QString path = QString::fromLocal8Bit(line.mid(slash));
            if (!files.contains(path) && QFileInfo(path).isFile()) {
                files.append(path);
            }
        }
    });
    return files;
}

// A cold start: before each run the program's files leave the page cache, as after a
// reboot. Libraries this benchmark maps itself (Qt Core and Network, the C and C++
// runtimes) stay resident, as on a desktop where another Qt program runs.
void measureColdProgram(benchmark::State& state, const QProcessEnvironment& env,
                        const char* marker) {
    const QStringList files = filesMappedByProgram(env);
    if (files.isEmpty()) {
        state.SkipWithError("the program's files were not found");
        return;
    }
    measureProgram(state, env, marker, [&files] {
        for (const QString& file : files) {
            bench::dropFileFromPageCache(file);
        }
    });
    state.counters["files"] = static_cast<double>(files.size());
}

void processStartToRootView(benchmark::State& state) {
    QTemporaryDir home;
    QProcessEnvironment env = offscreenEnvironment(home.path());
    env.insert(QStringLiteral("ORBELIN_EXIT_AFTER_START"), QStringLiteral("1"));
    measureProgram(state, env, "startup-ms");
}
BENCHMARK(processStartToRootView)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// No stored session: QApplication, the start-up, the window and the sign-in screen's
// first paint (the splash's, which the sign-in screen replaces).
void processStartToFirstFrame(benchmark::State& state) {
    QTemporaryDir home;
    QProcessEnvironment env = offscreenEnvironment(home.path());
    env.insert(QStringLiteral("ORBELIN_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("/sign-in"));
    measureProgram(state, env, "first-frame-ms");
}
static auto* const kProcessStartToFirstFrame = timedRepetitions(
    benchmark::RegisterBenchmark("processStartToFirstFrame", &processStartToFirstFrame), 20);

void processStartToFirstFrameColdFiles(benchmark::State& state) {
    QTemporaryDir home;
    QProcessEnvironment env = offscreenEnvironment(home.path());
    env.insert(QStringLiteral("ORBELIN_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("/sign-in"));
    measureColdProgram(state, env, "first-frame-ms");
}
static auto* const kProcessStartToFirstFrameColdFiles =
    timedRepetitions(benchmark::RegisterBenchmark("processStartToFirstFrameColdFiles",
                                                  &processStartToFirstFrameColdFiles),
                     10);

#ifdef ORBELIN_BENCH_DEV_SERVER
// The rooms of the account whose start the benchmarks time.
constexpr int kSessionRooms = 200;

// The stored session the program restores: the account with its rooms, offscreen.
class RestoredSession : public test::RestoredSession {
public:
    explicit RestoredSession(int rooms = kSessionRooms)
        : test::RestoredSession(offscreenEnvironment, rooms) {}
};

// The yardstick's run: an empty window shown the way the app shows its own; its time to the
// first painted frame, or none when it failed.
std::optional<double> emptyWindowSeconds(const QProcessEnvironment& env) {
    const std::optional<ProgramRun> run =
        runProgramUntil(env, "first-frame-ms", {}, QStringLiteral(ORBELIN_EMPTY_WINDOW));
    return run ? std::optional<double>(run->seconds) : std::nullopt;
}

// The program until its first frame with the chats list's rows, each run beside one of the
// empty window (counters: its time, and the app's as a multiple of it).
// `series`: the benchmark's own, which a failed repetition ends.
void measureToChatsList(benchmark::State& state, const QProcessEnvironment& env,
                        RepetitionSeries& series, const std::function<void()>& beforeEachRun = {}) {
    double windowMs = 0;
    double ratio = 0;
    for (auto _ : state) {
        if (!series.go(state)) {
            return;
        }
        if (beforeEachRun) {
            beforeEachRun();
        }
        const std::optional<double> window = emptyWindowSeconds(env);
        if (beforeEachRun) {
            beforeEachRun();
        }
        const std::optional<ProgramRun> run = runProgramUntil(env, "first-frame-ms");
        if (!run || !window) {
            series.fail(state, "the app or the empty window did not reach the marker");
            return;
        }
        state.SetIterationTime(run->seconds);
        windowMs = *window * 1000;
        ratio = run->seconds / *window;
    }
    state.counters["empty_window_ms"] = windowMs;
    state.counters["ratio"] = ratio;
}

QProcessEnvironment toChatsList(QProcessEnvironment env) {
    env.insert(QStringLiteral("ORBELIN_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("/home/chats"));
    env.insert(QStringLiteral("ORBELIN_FIRST_FRAME_WIDGET"), QStringLiteral("roomList"));
    return env;
}

double minimumOf(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}
double maximumOf(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// A stored session of an account with 200 rooms: the first frame of the home shell that
// shows the chats list's rows (not an empty list before them).
void processStartToHomeShell(benchmark::State& state) {
    RestoredSession session;
    if (!session.ready()) {
        state.SkipWithError("no session to restore");
        return;
    }
    static RepetitionSeries series;
    measureToChatsList(state, toChatsList(session.environment()), series);
}
static auto* const kProcessStartToHomeShell =
    timedRepetitions(
        benchmark::RegisterBenchmark("processStartToHomeShell", &processStartToHomeShell), 10)
        -> ComputeStatistics("min", minimumOf) -> ComputeStatistics("max", maximumOf);

// The same with the app's files (Qt's libraries among them) out of the page cache before
// each run of the app and of the empty window.
void processStartToHomeShellColdFiles(benchmark::State& state) {
    RestoredSession session;
    if (!session.ready()) {
        state.SkipWithError("no session to restore");
        return;
    }
    const QProcessEnvironment env = toChatsList(session.environment());
    const QStringList files = filesMappedByProgram(env);
    if (files.isEmpty()) {
        state.SkipWithError("the program's files were not found");
        return;
    }
    static RepetitionSeries series;
    measureToChatsList(state, env, series, [&files] {
        for (const QString& file : files) {
            bench::dropFileFromPageCache(file);
        }
    });
    state.counters["files"] = static_cast<double>(files.size());
}
static auto* const kProcessStartToHomeShellColdFiles =
    timedRepetitions(benchmark::RegisterBenchmark("processStartToHomeShellColdFiles",
                                                  &processStartToHomeShellColdFiles),
                     10) -> ComputeStatistics("min", minimumOf)
        -> ComputeStatistics("max", maximumOf);

// The resident set of the program at the home shell, once the player library is in and it
// has been idle for a second (the counter idle_rss_mib; the time is the whole run).
void idleMemoryAtHomeShell(benchmark::State& state) {
    RestoredSession session;
    if (!session.ready()) {
        state.SkipWithError("no session to restore");
        return;
    }
    QProcessEnvironment env = session.environment();
    env.insert(QStringLiteral("ORBELIN_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("/home/chats"));
    env.insert(QStringLiteral("ORBELIN_REPORT_IDLE_MEMORY"), QStringLiteral("1"));
    double kib = 0;
    for (auto _ : state) {
        const std::optional<ProgramRun> run = runProgramUntil(env, "idle-rss-kib");
        if (!run) {
            state.SkipWithError("the app did not report its memory");
            return;
        }
        const QByteArray line = run->output.mid(run->output.indexOf("idle-rss-kib"));
        kib = line.split('\n').value(0).split(' ').value(1).toDouble();
        state.SetIterationTime(run->seconds);
    }
    state.counters["idle_rss_mib"] = kib / 1024.0;
}
BENCHMARK(idleMemoryAtHomeShell)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // The program's own names: the stored session is found where the program looks.
    QCoreApplication::setOrganizationName(QStringLiteral("Orbelin"));
    QCoreApplication::setApplicationName(QStringLiteral("Orbelin"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
