// The app library's C entry, resolved by the host launcher: it owns the toolkit, runs the
// start-up and keeps what it built until the event loop ends.
#include "core/api/api_client_options.h"
#include "core/base/build_settings.h"
#include "core/base/error_type.h"
#include "features/auth/widgets/auth_registration.h"
#include "features/chats/list/widgets/chats_list_registration.h"
#include "features/chats/room/widgets/room_registration.h"
#include "features/chats/search/widgets/search_registration.h"
#include "features/me/widgets/me_registration.h"
#include "frame/root/widgets/app_root.h"
#include "frame/routing/app_router.h"
#include "platform/widgets/desktop_file_dialogs.h"
#include "startup/startup.h"
#include "ui/theme/fonts.h"
#include "ui/widgets/app_registry.h"

#ifdef ORBELIN_UI_DRIVER
#include "devtools/widgets/ui_driver.h"
#endif

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtWidgets/QApplication>

#include <qcoro/qcorotimer.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

using namespace orbelin;

// Development runs without a Secret Service choose the file store explicitly; a value not
// known stops the start-up.
platform::SecureStorageBackend secureStorageChoice() {
    return platform::secureStorageBackendSetting(qEnvironmentVariable("ORBELIN_SECURE_STORAGE"));
}

// The features, in the order their overlays wrap the page (the first outermost). Each adds
// its screens, overlays and kept services and fills the extension points of the others.
ui::AppRegistry registerFeatures(core::ServiceContainer& container) {
    ui::AppRegistry registry(container);
    auth::registerAuth(registry);
    me::registerMe(registry);
    chats::registerChatsList(registry);
    chats::registerRoom(registry);
    chats::registerSearch(registry);
    return registry;
}

// The time since the library's entry. Development builds with ORBELIN_STARTUP_TRACE set
// print each step of the start-up with it to stderr, to show where the way to the first
// frame goes.
class StartupTrace {
public:
    StartupTrace()
        : on_(!core::build::devCaFile().isEmpty() &&
              qEnvironmentVariableIsSet("ORBELIN_STARTUP_TRACE")) {
        sinceEntry_.start();
    }
    long long elapsedMs() const { return sinceEntry_.elapsed(); }
    void mark(const char* step) const {
        if (on_) {
            std::fprintf(stderr, "startup-trace %8.1f ms  %s\n",
                         static_cast<double>(sinceEntry_.nsecsElapsed()) / 1e6, step);
        }
    }

private:
    QElapsedTimer sinceEntry_;
    bool on_;
};

// The media player library loads on a pool thread once the first frame is painted. One that
// cannot be loaded still ends the program, as it would have during the start-up.
QCoro::Task<void> loadMediaPlayback(std::shared_ptr<players::MediaPlaybackLoader> loader,
                                    const StartupTrace& trace) {
    try {
        co_await loader->load();
        trace.mark("media player library loaded");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "orbelin: start-up failed: %s (%s)\n", error.what(),
                     qPrintable(core::typeNameOf(error)));
        QCoreApplication::exit(1);
    }
}

// Calls `then` once the first page after the splash has been painted, that is once the
// session restore of the start-up has settled where the user lands; with a widget name, once
// a frame has painted that widget (or the viewport inside it).
class AfterFirstPage final : public QObject {
public:
    AfterFirstPage(frame::AppRoot* window, std::function<void()> then, QString widget = {})
        : QObject(window), window_(window), widget_(std::move(widget)), then_(std::move(then)) {
        connect(&window->router(), &frame::AppRouter::changed, this, [this] { watchPaints(); });
        watchPaints();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!painted_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
            shows(static_cast<QWidget*>(watched))) {
            painted_ = true;
            qApp->removeEventFilter(this);
            // After this frame is on screen, not inside its paint.
            QTimer::singleShot(0, this, [this] {
                const std::function<void()> then = std::move(then_);
                deleteLater();
                then();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool shows(const QWidget* painted) const {
        if (painted->window() != window_) {
            return false;
        }
        const QWidget* parent = painted->parentWidget();
        return widget_.isEmpty() || painted->objectName() == widget_ ||
               (parent && parent->objectName() == widget_);
    }
    void watchPaints() {
        if (watching_ || QUrl(window_->router().location()).path() == QLatin1String("/splash")) {
            return;
        }
        watching_ = true;
        qApp->installEventFilter(this);
    }

    frame::AppRoot* window_;
    QString widget_;
    std::function<void()> then_;
    bool watching_ = false;
    bool painted_ = false;
};

long long residentKib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// The memory benchmark: once the player library is in and the screen has been left alone
// for a second, the resident set.
QCoro::Task<void> reportIdleMemory(std::shared_ptr<players::MediaPlaybackLoader> loader) {
    try {
        co_await loader->load();
    } catch (const std::exception&) {
        // Reported by the load itself.
    }
    QTimer idle;
    idle.setSingleShot(true);
    idle.start(1000);
    co_await qCoro(idle).waitForTimeout();
    std::printf("idle-rss-kib %lld\n", residentKib());
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

// The start-up benchmark: ORBELIN_EXIT_AFTER_FIRST_FRAME=1 reports the root view's first
// painted frame; a path (say /home/chats) reports the first frame painted once the router
// shows it, and with ORBELIN_FIRST_FRAME_WIDGET=<name> as well the first frame that paints
// that widget (the chats list's rows: "roomList"). Either way the program prints the time
// since entry and quits, or with ORBELIN_REPORT_IDLE_MEMORY set goes on to report its idle
// memory.
void exitAfterFirstFrame(frame::AppRoot* window, const StartupTrace& trace, QString path,
                         std::unique_ptr<core::RunningApp>& running) {
    auto report = [&trace, &running] {
        trace.mark("the page asked for painted");
        std::printf("first-frame-ms %lld\n", trace.elapsedMs());
        std::fflush(stdout);
        if (qEnvironmentVariableIsSet("ORBELIN_REPORT_IDLE_MEMORY") && running) {
            reportIdleMemory(running->mediaPlayback);
            return;
        }
        QCoreApplication::exit(0);
    };
    if (!path.startsWith(QLatin1Char('/'))) {
        QObject::connect(window, &frame::AppRoot::firstFrameDrawn, window, report);
        return;
    }
    if (const QString widget = qEnvironmentVariable("ORBELIN_FIRST_FRAME_WIDGET");
        !widget.isEmpty()) {
        new AfterFirstPage(window, report, widget);
        return;
    }
    QObject::connect(&window->router(), &frame::AppRouter::changed, window,
                     [window, report, path, done = false]() mutable {
                         if (done || QUrl(window->router().location()).path() != path) {
                             return;
                         }
                         done = true;
                         window->repaint();  // the page shown, painted now
                         report();
                     });
}

QCoro::Task<void> start(std::unique_ptr<core::RunningApp>& running,
                        std::unique_ptr<frame::AppRoot>& window,
                        std::shared_ptr<platform::DesktopFileDialogs> dialogs,
                        const StartupTrace& trace) {
    core::StartupHost host;
    host.fileDialogs = dialogs;
    host.runRootView = [&running, &window, &trace,
                        dialogs](std::shared_ptr<core::ServiceContainer> container) {
        trace.mark("start-up ready for the root view");
        ui::AppRegistry registry = registerFeatures(*container);
        window = std::make_unique<frame::AppRoot>(std::move(container), std::move(registry));
        trace.mark("root view built");
        dialogs->setParentWindow(window.get());
        if (qEnvironmentVariableIsSet("ORBELIN_EXIT_AFTER_FIRST_FRAME")) {
            exitAfterFirstFrame(window.get(), trace,
                                qEnvironmentVariable("ORBELIN_EXIT_AFTER_FIRST_FRAME"), running);
        }
        QObject::connect(
            window.get(), &frame::AppRoot::firstFrameDrawn, window.get(),
            [&trace] { trace.mark("first frame"); }, Qt::SingleShotConnection);
        // The player library loads once the page the restore leads to is painted: its load
        // holds the dynamic loader's lock for hundreds of milliseconds, and a plugin or the
        // TLS library the UI thread loads meanwhile would wait for it.
        new AfterFirstPage(window.get(), [&running, &trace] {
            trace.mark("first page after the splash painted");
            if (running) {
                loadMediaPlayback(running->mediaPlayback, trace);
            }
        });
#ifdef ORBELIN_UI_DRIVER
        // Development builds: the end-to-end test names its socket to drive the window.
        if (const QString driver = qEnvironmentVariable("ORBELIN_UI_DRIVER"); !driver.isEmpty()) {
            frame::AppRoot* root = window.get();
            new devtools::UiDriver(
                driver, [root] { return root->router().location(); }, root);
        }
#endif
        window->resize(1280, 800);
        window->show();
        trace.mark("root view shown");
    };
    core::StartupOptions options;
    options.loadMediaPlaybackLater = true;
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
    const StartupTrace trace;
    QApplication application(argc, argv);
    trace.mark("application");
    core::startReadingSystemCaStore();
    QCoreApplication::setOrganizationName(QStringLiteral("Orbelin"));
    QCoreApplication::setApplicationName(QStringLiteral("Orbelin"));
    QCoreApplication::setApplicationVersion(core::build::appVersion());
    // Manrope, Roboto, the icons and the emoji from the resources, before the first window.
    ui::registerAppFonts();
    trace.mark("fonts registered");

    std::unique_ptr<core::RunningApp> running;
    std::unique_ptr<frame::AppRoot> window;
    auto dialogs = std::make_shared<platform::DesktopFileDialogs>();
    QTimer::singleShot(0, &application, [&] {
        trace.mark("event loop running");
        start(running, window, dialogs, trace);
        // The start-up benchmark measures entry to the root view handed over, then quits.
        if (qEnvironmentVariableIsSet("ORBELIN_EXIT_AFTER_START")) {
            std::printf("startup-ms %lld\n", trace.elapsedMs());
            std::fflush(stdout);
            QCoreApplication::exit(running ? 0 : 1);
        }
    });
    const int code = application.exec();
    window.reset();
    running.reset();
    return code;
}
