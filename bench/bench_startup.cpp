// Start-up time: the desktop start-up in process (configuration check to the root view
// handed over), and the whole program from process start to the root view, offscreen.
#include "platform/adapters/file_dialogs.h"
#include "startup/startup.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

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

void processStartToRootView(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir home;
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ORBELIN_EXIT_AFTER_START"), QStringLiteral("1"));
        env.insert(QStringLiteral("ORBELIN_SECURE_STORAGE"), QStringLiteral("development-file"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path());
        app.setProcessEnvironment(env);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        app.start(QStringLiteral(ORBELIN_LAUNCHER), {});
        if (!app.waitForFinished(30000) || app.exitCode() != 0) {
            state.SkipWithError("the app did not start");
            break;
        }
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(processStartToRootView)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
