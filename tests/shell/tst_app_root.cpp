// The root view over the real start-up wiring: what it keeps alive, the session restore
// after the first frame, and the settings it follows.
#include "support/async_test.h"

#include "core/files/preferences.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/app_settings_provider.h"
#include "core/runtime/provider.h"
#include "features/auth/cleanup/sign_out_cleanup.h"
#include "features/auth/controller/auth_controller.h"
#include "features/auth/widgets/auth_registration.h"
#include "frame/root/widgets/app_root.h"
#include "frame/routing/router_providers.h"
#include "frame/routing/widgets/router_view.h"
#include "platform/adapters/file_dialogs.h"
#include "startup/startup.h"
#include "ui/theme/fonts.h"
#include "ui/theme/theme_providers.h"
#include "ui/widgets/app_registry.h"
#include "ui/widgets/ui_scope.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

using namespace orbelin;

namespace {

// Meets the start-up wiring's need for file dialogs without opening one: each call finishes at
// once with nothing picked.
class NoDialogs final : public platform::FileDialogs {
public:
    QCoro::Task<QStringList> pickImageFilePaths() override { co_return QStringList{}; }
    QCoro::Task<std::optional<platform::PickedFile>> pickFile() override { co_return std::nullopt; }
};

// The start-up's container over a temporary home, with the preferences given.
std::shared_ptr<core::ServiceContainer> appContainer(const QTemporaryDir& home,
                                                     const QByteArray& preferences = "{}") {
    const QString file = home.filePath(QStringLiteral("preferences.json"));
    QFile out(file);
    // A short write counts as a failure too. The helper returns a value, so QVERIFY, which leaves
    // with a bare return, cannot be used here, and qFatal stops the run instead.
    if (!out.open(QIODevice::WriteOnly) || out.write(preferences) != preferences.size()) {
        qFatal("preferences not written");
    }
    // Closing flushes the buffered text to disk; the load on the next line reads the same file by
    // its path.
    out.close();
    std::shared_ptr<core::Preferences> loaded = core::Preferences::load(file);
    // The folders all hang below the temporary home, so a test that makes its own home starts
    // without a session from another test.
    const core::AppFolders folders(core::AppFolderRoots::under(home.path()));
    return std::make_shared<core::ServiceContainer>(
        core::startupOverrides(loaded, folders, std::make_shared<NoDialogs>(),
                               platform::SecureStorageBackend::developmentFile));
}

}  // namespace

class AppRootTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the tests, so that the widgets built later find the app's fonts already
    // registered.
    void initTestCase() { ui::registerAppFonts(); }
    void restoreStartsAfterTheFirstFrame();
    void firstFrameSeenUnderOpaquePages();
    void keepsTheSignOutCleanupAlive();
    void followsLanguageAndThemeSettings();
};

void AppRootTest::firstFrameSeenUnderOpaquePages() {
    // As in the app: an opaque splash inside an opaque overlay host covers the whole root,
    // so Qt never paints the root itself.
    QTemporaryDir home;
    // Declared after the home and before the root. Destruction runs in reverse, so the root goes
    // first, then this reference to the container, and the folder on disk last.
    auto container = appContainer(home);
    ui::AppRegistry registry(*container);
    registry.addScreen(QStringLiteral("SplashScreen"), [](const ui::ScreenContext&) {
        auto* splash = new QWidget;
        splash->setAutoFillBackground(true);
        return splash;
    });
    registry.addOverlay([](QWidget* child, ui::Navigator&, core::Ref&) -> QWidget* {
        auto* host = new QWidget;
        // Tells Qt that this widget fills all its pixels itself, so what lies behind it need not
        // be painted. With zero margins below, no strip of the root stays uncovered.
        host->setAttribute(Qt::WA_OpaquePaintEvent);
        auto* column = new QVBoxLayout(host);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(child);
        return host;
    });
    frame::AppRoot root(container, std::move(registry));
    // The spy is connected before show(), so the signal cannot be missed.
    QSignalSpy firstFrame(&root, &frame::AppRoot::firstFrameDrawn);
    root.resize(900, 700);
    root.show();
    QVERIFY(test::pumpUntil([&] { return firstFrame.count() == 1; }));
    QVERIFY(root.restoreStarted());
    QVERIFY(test::pumpUntil([&] { return root.router().location() == QLatin1String("/sign-in"); }));
    // Moving on to the sign-in page draws again, but the signal must not be repeated, because it
    // is what starts the restore.
    QCOMPARE(firstFrame.count(), 1);
}

void AppRootTest::restoreStartsAfterTheFirstFrame() {
    QTemporaryDir home;
    auto container = appContainer(home);
    frame::AppRoot root(container, ui::AppRegistry(*container));
    QSignalSpy firstFrame(&root, &frame::AppRoot::firstFrameDrawn);
    // Built but not drawn: the splash is the page, and nothing restores yet.
    QCOMPARE(root.router().location(), QStringLiteral("/splash"));
    // Lets work queued during construction run. The restore must still be waiting afterwards,
    // since it hangs on a drawn frame and not merely on a turn of the event loop.
    QCoreApplication::processEvents();
    QVERIFY(!root.restoreStarted());
    QCOMPARE(root.routerView()->currentPage()->objectName(), QStringLiteral("SplashScreen"));
    QCOMPARE(root.windowTitle(), QStringLiteral("Orbelin"));

    root.resize(900, 700);
    root.show();
    QVERIFY(test::pumpUntil([&] { return firstFrame.count() == 1; }));
    QVERIFY(root.restoreStarted());
    // No stored session: the restore ends signed out, and the guard moves to sign-in.
    QVERIFY(test::pumpUntil([&] { return root.router().location() == QLatin1String("/sign-in"); }));
    QVERIFY(auth::isState<auth::AuthSignedOut>(
        container->read(frame::authStateListenableProvider)->state()));
    QCOMPARE(root.routerView()->currentPage()->objectName(), QStringLiteral("SignInScreen"));
    QCOMPARE(firstFrame.count(), 1);
    // Opening a location from outside the screens goes through the same guard.
    const auto goTo = container->read(frame::goToLocationProvider);
    (*goTo)(QStringLiteral("/sign-up"));
    // Signed out, the sign-up page is let through, while the home location below is turned back to
    // sign-in. Both take effect within the call, without pumping events.
    QCOMPARE(root.router().location(), QStringLiteral("/sign-up"));
    (*goTo)(QStringLiteral("/home/feed"));
    QCOMPARE(root.router().location(), QStringLiteral("/sign-in"));
}

void AppRootTest::keepsTheSignOutCleanupAlive() {
    QTemporaryDir home;
    auto container = appContainer(home);
    // Nothing has created the provider yet, so finding it after the root is built shows that the
    // registration and the root brought it to life.
    QVERIFY(!container->exists(auth::signOutCleanupProvider));
    {
        // The inner block destroys the root before the container and the temporary home go.
        ui::AppRegistry registry(*container);
        auth::registerAuth(registry);
        frame::AppRoot root(container, std::move(registry));
        QVERIFY(container->exists(auth::signOutCleanupProvider));
        QVERIFY(root.findChild<QWidget*>(QStringLiteral("statusBarStyle")));
    }
}

void AppRootTest::followsLanguageAndThemeSettings() {
    QTemporaryDir home;
    // Both settings start at the opposite of what is set later, so each check below sees a real
    // change and not a default.
    auto container = appContainer(home, R"({"settings.language":"mn","settings.theme":"dark"})");
    frame::AppRoot root(container, ui::AppRegistry(*container));
    QVERIFY(core::isMongolian(ui::textsOf(root.routerView())));
    QVERIFY(ui::themeOf(root.routerView()).dark);
    // A dark theme needs light status bar icons, so the property is false here and turns true with
    // the light theme.
    QCOMPARE(
        root.findChild<QWidget*>(QStringLiteral("statusBarStyle"))->property("darkIcons").toBool(),
        false);

    auto settings = container->read(core::appSettingsProvider);
    test::await(settings->setLanguage(QStringLiteral("en")));
    QCoreApplication::processEvents();
    QVERIFY(!core::isMongolian(ui::textsOf(root.routerView())));
    test::await(settings->setThemeMode(core::AppThemeMode::light));
    auto theme = container->read(ui::themeControllerProvider);
    // The change of theme is animated. Reading the theme before the animation ends could give a
    // value from part of the way.
    QVERIFY(test::pumpUntil([&] { return !theme->isAnimating(); }));
    QVERIFY(!ui::themeOf(root.routerView()).dark);
    QCOMPARE(
        root.findChild<QWidget*>(QStringLiteral("statusBarStyle"))->property("darkIcons").toBool(),
        true);
}

// Widgets need a full QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(AppRootTest)
#include "tst_app_root.moc"
