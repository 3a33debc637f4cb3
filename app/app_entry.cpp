// The app library's C entry, resolved by the host launcher: it owns the toolkit, runs the
// start-up and keeps what it built until the event loop ends.
#include "core/base/build_settings.h"
#include "core/base/error_type.h"
#include "core/root/widgets/app_root.h"
#include "features/auth/widgets/auth_form_screens.h"
#include "features/auth/widgets/device_notice_overlay.h"
#include "features/auth/widgets/legal_notice.h"
#include "features/auth/widgets/plain_auth_screens.h"
#include "features/auth/widgets/sign_in_screen.h"
#include "platform/widgets/desktop_file_dialogs.h"
#include "startup/startup.h"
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

// The routed screens and the overlay hosts around them. Screens not registered here show
// their placeholder page until their subsystem registers them.
template <typename Screen>
core::ScreenBuilder authScreen() {
    return [](const core::ScreenContext& context) -> QWidget* {
        return new Screen(context.container, context.navigator);
    };
}

core::RootWiring rootWiring(core::ServiceContainer& container) {
    core::RootWiring wiring;
    wiring.screens.add(QStringLiteral("SplashScreen"), [](const core::ScreenContext&) -> QWidget* {
        return new auth::SplashScreen;
    });
    wiring.screens.add(QStringLiteral("SignInScreen"), authScreen<auth::SignInScreen>());
    wiring.screens.add(QStringLiteral("SignUpScreen"), authScreen<auth::SignUpScreen>());
    wiring.screens.add(QStringLiteral("ResetPasswordScreen"),
                       authScreen<auth::ResetPasswordScreen>());
    wiring.screens.add(QStringLiteral("VerifyEmailScreen"), authScreen<auth::VerifyEmailScreen>());
    wiring.screens.add(QStringLiteral("ProfileNameScreen"), authScreen<auth::ProfileNameScreen>());
    wiring.screens.add(QStringLiteral("RestoreFailedScreen"),
                       authScreen<auth::RestoreFailedScreen>());
    wiring.screens.add(QStringLiteral("LinkedAccountScreen"),
                       authScreen<auth::LinkedAccountScreen>());
    // The root view owns the container, so the overlay may hold it by reference.
    wiring.overlays.push_back(
        [&container](QWidget* child, ui::Navigator& router, core::Ref&) -> QWidget* {
            return new auth::DeviceNoticeOverlay(container, router, child);
        });
    return wiring;
}

QCoro::Task<void> start(std::unique_ptr<core::RunningApp>& running,
                        std::unique_ptr<core::AppRoot>& window,
                        std::shared_ptr<platform::DesktopFileDialogs> dialogs,
                        QElapsedTimer& sinceEntry) {
    core::StartupHost host;
    host.fileDialogs = dialogs;
    host.runRootView = [&window, &sinceEntry,
                        dialogs](std::shared_ptr<core::ServiceContainer> container) {
        core::RootWiring wiring = rootWiring(*container);
        window = std::make_unique<core::AppRoot>(std::move(container), std::move(wiring));
        dialogs->setParentWindow(window.get());
        // The start-up benchmark measures entry to the first painted frame, then quits.
        if (qEnvironmentVariableIsSet("ORBELIN_EXIT_AFTER_FIRST_FRAME")) {
            QObject::connect(window.get(), &core::AppRoot::firstFrameDrawn, window.get(),
                             [&sinceEntry] {
                                 std::printf("first-frame-ms %lld\n",
                                             static_cast<long long>(sinceEntry.elapsed()));
                                 std::fflush(stdout);
                                 QCoreApplication::exit(0);
                             });
        }
        window->resize(1280, 800);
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
    std::unique_ptr<core::AppRoot> window;
    auto dialogs = std::make_shared<platform::DesktopFileDialogs>();
    QTimer::singleShot(0, &application, [&] {
        start(running, window, dialogs, sinceEntry);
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
