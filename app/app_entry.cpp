// The app library's C entry, resolved by the host launcher: it owns the toolkit, runs the
// start-up and keeps what it built until the event loop ends.
#include "core/base/build_settings.h"
#include "core/base/error_type.h"
#include "platform/widgets/desktop_file_dialogs.h"
#include "startup/startup.h"
#include "startup/widgets/placeholder_window.h"
#include "ui/theme/fonts.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <memory>

namespace {

using namespace orbelin;

// Development runs without a Secret Service choose the file store explicitly; a value not
// known stops the start-up.
platform::SecureStorageBackend secureStorageChoice() {
    return platform::secureStorageBackendSetting(qEnvironmentVariable("ORBELIN_SECURE_STORAGE"));
}

QCoro::Task<void> start(std::unique_ptr<core::RunningApp>& running,
                        std::unique_ptr<core::PlaceholderWindow>& window,
                        std::shared_ptr<platform::DesktopFileDialogs> dialogs) {
    core::StartupHost host;
    host.fileDialogs = dialogs;
    host.runRootView = [&window, dialogs](std::shared_ptr<core::ServiceContainer>) {
        window = std::make_unique<core::PlaceholderWindow>();
        dialogs->setParentWindow(window.get());
        window->show();
    };
    core::StartupOptions options;
    try {
        options.secureStorage = secureStorageChoice();
        running = co_await core::appMain(std::move(host), std::move(options));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "orbelin: start-up failed: %s (%s)\n", error.what(),
                     qPrintable(core::typeNameOf(error)));
        QCoreApplication::exit(1);
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int orbelin_app_main(int argc, char** argv) {
    QElapsedTimer sinceEntry;
    sinceEntry.start();
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Orbelin"));
    QCoreApplication::setApplicationName(QStringLiteral("Orbelin"));
    QCoreApplication::setApplicationVersion(core::build::appVersion());
    // Manrope, Roboto, the icons and the emoji from the resources, before the first window.
    ui::registerAppFonts();

    std::unique_ptr<core::RunningApp> running;
    std::unique_ptr<core::PlaceholderWindow> window;
    auto dialogs = std::make_shared<platform::DesktopFileDialogs>();
    QTimer::singleShot(0, &application, [&] {
        start(running, window, dialogs);
        // The start-up benchmark measures entry to the root view handed over, then quits.
        if (qEnvironmentVariableIsSet("ORBELIN_EXIT_AFTER_START")) {
            std::printf("startup-ms %lld\n", static_cast<long long>(sinceEntry.elapsed()));
            std::fflush(stdout);
            QCoreApplication::exit(running ? 0 : 1);
        }
    });
    const int code = application.exec();
    window.reset();
    running.reset();
    return code;
}
