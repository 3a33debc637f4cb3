// Start-up time: the desktop start-up in process (configuration check to the root view
// handed over), and the whole program, offscreen, from process start to the root view, to
// the first painted frame of the sign-in screen, and (a stored session restored against the
// dev server) to the first painted frame of the home shell; and its idle memory there.
#include "platform/adapters/file_dialogs.h"
#include "startup/startup.h"

#ifdef ORBELIN_BENCH_DEV_SERVER
#include "features/auth/auth_providers.h"
#include "features/auth/controller/auth_controller.h"
#include "support/async_test.h"
#include "support/dev_server_fixture.h"
#endif

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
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

std::optional<ProgramRun> runProgramUntil(const QProcessEnvironment& env, const char* marker) {
    QProcess app;
    app.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    app.start(QStringLiteral(ORBELIN_LAUNCHER), {});
    ProgramRun run;
    QDeadlineTimer deadline(30000);
    // The event loop runs meanwhile: the dev server of the restored session lives here.
    while (!run.output.contains(marker) && !deadline.hasExpired() &&
           app.state() != QProcess::NotRunning) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        run.output += app.readAllStandardOutput();
    }
    run.seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    while (app.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    run.output += app.readAllStandardOutput();
    if (!run.output.contains(marker) || app.exitCode() != 0) {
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

void measureProgram(benchmark::State& state, const QProcessEnvironment& env, const char* marker) {
    for (auto _ : state) {
        const std::optional<ProgramRun> run = runProgramUntil(env, marker);
        if (!run) {
            state.SkipWithError("the app did not reach the marker");
            return;
        }
        state.SetIterationTime(run->seconds);
    }
}

double p95(const std::vector<double>& v) {
    std::vector<double> sorted(v);
    std::sort(sorted.begin(), sorted.end());
    return sorted[static_cast<std::size_t>(0.95 * double(sorted.size() - 1))];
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
BENCHMARK(processStartToFirstFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(20)
    ->Iterations(1)
    ->ComputeStatistics("p95", p95);

#ifdef ORBELIN_BENCH_DEV_SERVER
// A signed-in user's home, stored as the program stores it: the start-up run in this process
// with the program's folders, then a sign-in against the dev server. The program started
// afterwards restores the session from it.
class RestoredSession {
public:
    RestoredSession() {
        env_ = offscreenEnvironment(home_.path());
        const QString origin = dev_.baseUrl().toString(QUrl::StripTrailingSlash);
        env_.insert(QStringLiteral("ORBELIN_API_BASE_URL"), origin);
        env_.insert(QStringLiteral("ORBELIN_IDENTITY_ACCOUNTS_HOST"), origin);
        env_.insert(QStringLiteral("ORBELIN_IDENTITY_TOKEN_HOST"), origin);
        env_.insert(QStringLiteral("ORBELIN_IDENTITY_API_KEY"),
                    devserver::DevServerOptions().identityApiKey);
        // This process writes the session where the program will read it.
        for (const QString& key : env_.keys()) {
            if (key.startsWith(QLatin1String("XDG_")) ||
                key.startsWith(QLatin1String("ORBELIN_")) || key == QLatin1String("HOME")) {
                qputenv(key.toLocal8Bit().constData(), env_.value(key).toLocal8Bit());
            }
        }
        const QString email = QStringLiteral("bench@example.test");
        const QString password = QStringLiteral("abcdefgh1");
        dev_.server().identity().createUser(email, password, true);
        core::StartupOptions options;
        options.secureStorage = platform::SecureStorageBackend::developmentFile;
        options.loadMediaPlaybackLater = true;
        options.startUpdater = [] {
            return []() -> QCoro::Task<void> {
                co_return;
            }();
        };
        core::StartupHost host;
        host.fileDialogs = std::make_shared<NoDialogs>();
        try {
            auto running = test::await(core::startDesktopApp(std::move(host), options));
            auto controller = running->container->read(auth::authControllerProvider);
            test::await(controller->signInWithPassword(email, password));
            test::await(
                controller->saveDisplayName(QStringLiteral("Bench"), core::CancelToken::create()));
            ready_ = auth::isState<auth::AuthSignedIn>(controller->state());
        } catch (const std::exception&) {
            ready_ = false;
        }
    }
    bool ready() const { return ready_; }
    const QProcessEnvironment& environment() const { return env_; }

private:
    test::DevServerFixture dev_;
    QTemporaryDir home_;
    QProcessEnvironment env_;
    bool ready_ = false;
};

// A stored session: the first painted frame of the home shell.
void processStartToHomeShell(benchmark::State& state) {
    RestoredSession session;
    if (!session.ready()) {
        state.SkipWithError("no session to restore");
        return;
    }
    QProcessEnvironment env = session.environment();
    env.insert(QStringLiteral("ORBELIN_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("/home/chats"));
    measureProgram(state, env, "first-frame-ms");
}
BENCHMARK(processStartToHomeShell)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(20)
    ->Iterations(1)
    ->ComputeStatistics("p95", p95);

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
