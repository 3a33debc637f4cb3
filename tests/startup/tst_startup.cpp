// The desktop start-up: its order, its refusals and the services it wires.
#include "support/async_test.h"

#include "core/base/clock.h"
#include "core/base/state_error.h"
#include "core/files/preferences.h"
#include "core/l10n/app_settings_provider.h"
#include "core/runtime/provider.h"
#include "features/auth/auth_providers.h"
#include "platform/adapters/file_dialogs.h"
#include "platform/platform_providers.h"
#include "players/media_playback.h"
#include "startup/licence_registry.h"
#include "startup/startup.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace orbelin;

namespace {

// Both pickers finish at once with an empty answer, so a start-up that is handed this object needs
// no window and no user.
class NoDialogs final : public platform::FileDialogs {
public:
    QCoro::Task<QStringList> pickImageFilePaths() override { co_return QStringList{}; }
    QCoro::Task<std::optional<platform::PickedFile>> pickFile() override { co_return std::nullopt; }
};

// Stands for an updater still busy when the start-up returns.
QCoro::Task<void> neverEnds(core::Clock& clock, std::shared_ptr<core::CancelToken> token) {
    // The clock is held by reference, so it must outlive this coroutine; the token is a shared
    // copy and may be released by the caller. On a virtual clock that nobody advances the hour
    // does not pass, which leaves the token as the way to end the wait.
    co_await core::sleepFor(clock, std::chrono::hours(1), token);
}

}  // namespace

// The cases that start the app pass appMain a StartupHost, whose callbacks record what was
// reached, and a copy of options() with one or two fields changed. Refusals are checked by
// exception and by what was left untouched; successful starts are checked through the object
// appMain returns.
class StartupTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function and again before each data row, so no row sees
    // files written by an earlier one.
    void init();
    void httpBaseUrlRefusedFirst_data();
    void httpBaseUrlRefusedFirst();
    void webTargetRefused();
    void preferencesProviderMustBeOverridden();
    void deviceKindFollowsBuildTarget_data();
    void deviceKindFollowsBuildTarget();
    void licencesAreReadOnlyWhenListed();
    void missingMediaLibraryStopsStartup();
    void mediaPlaybackLoadedLaterOnAPoolThread();
    void desktopStartupWiresDesktopServices();

private:
    // Needs init() to have run, since the folders are placed under root_.
    core::StartupOptions options() const;
    // A pointer, so that init() can replace it; destroying the old QTemporaryDir removes its
    // folder from disk.
    std::unique_ptr<QTemporaryDir> root_;
};

void StartupTest::init() {
    root_ = std::make_unique<QTemporaryDir>();
    QVERIFY(root_->isValid());
}

core::StartupOptions StartupTest::options() const {
    core::StartupOptions options;
    // Has the https scheme and a host, so it passes the check that httpBaseUrlRefusedFirst
    // exercises, while the loopback address keeps the tests off outside servers.
    options.apiBaseUrl = QStringLiteral("https://127.0.0.1:9");
    options.folders = core::AppFolderRoots::under(root_->path());
    // The default updater completes as soon as it is called, so cases that are not about it leave
    // no task behind. The inner lambda captures nothing, so its coroutine does not depend on the
    // temporary closure.
    options.startUpdater = [] {
        return []() -> QCoro::Task<void> {
            co_return;
        }();
    };
    return options;
}

void StartupTest::httpBaseUrlRefusedFirst_data() {
    QTest::addColumn<QString>("url");
    // A complete origin whose scheme alone is at fault.
    QTest::newRow("http") << QStringLiteral("http://api.example.test");
    // An https scheme without a host is no origin at all.
    QTest::newRow("no host") << QStringLiteral("https://");
    // The third slash ends an empty authority, so QUrl reads /v1 as the path and finds no host.
    QTest::newRow("empty host, path") << QStringLiteral("https:///v1");
    QTest::newRow("host in the path") << QStringLiteral("https:127.0.0.1:1");
}

void StartupTest::httpBaseUrlRefusedFirst() {
    QFETCH(QString, url);
    // Stays false only if the refusal comes before the host's UI binding is asked for.
    bool bindingTouched = false;
    core::StartupHost host;
    host.ensureUiBinding = [&] {
        bindingTouched = true;
    };
    core::StartupOptions opts = options();
    opts.apiBaseUrl = url;
    try {
        test::await(core::appMain(host, opts));
        QFAIL("an http base URL must stop the start-up");
    } catch (const core::StateError& error) {
        QCOMPARE(error.message(),
                 QStringLiteral("Release builds need an https:// API_BASE_URL, got ") + url);
    }
    QVERIFY(!bindingTouched);
    QVERIFY(QDir(root_->path()).isEmpty());  // no preferences file, no folders
}

void StartupTest::webTargetRefused() {
    try {
        // The third argument replaces the target that the other cases leave at its default. The
        // options are otherwise valid, so the web target is the one reason to refuse.
        test::await(core::appMain({}, options(), core::AppPlatform::web));
        QFAIL("the web target must not start");
    } catch (const core::UnsupportedError& error) {
        QCOMPARE(error.message(), QStringLiteral("The web app is not built yet"));
    }
}

void StartupTest::preferencesProviderMustBeOverridden() {
    // A bare container without the overrides that the start-up supplies, so the provider's own
    // default runs.
    core::ServiceContainer container;
    try {
        container.read(core::sharedPreferencesProvider);
        QFAIL("the default must fail");
    } catch (const core::NotImplementedError& error) {
        QCOMPARE(error.message(), QStringLiteral("sharedPreferencesProvider must be overridden"));
    }
}

// The rows pair a build target with the session kind it must map to; mobile is the pair whose
// names differ, as it maps to phone.
void StartupTest::deviceKindFollowsBuildTarget_data() {
    QTest::addColumn<core::AppPlatform>("target");
    QTest::addColumn<core::SessionKind>("kind");
    QTest::newRow("mobile") << core::AppPlatform::mobile << core::SessionKind::phone;
    QTest::newRow("desktop") << core::AppPlatform::desktop << core::SessionKind::desktop;
    QTest::newRow("web") << core::AppPlatform::web << core::SessionKind::web;
}

void StartupTest::deviceKindFollowsBuildTarget() {
    QFETCH(core::AppPlatform, target);
    QFETCH(core::SessionKind, kind);
    QVERIFY(auth::sessionKindFor(target) == kind);
    core::ServiceContainer container;
    // A fresh container takes the kind from the build and not from the row, so this expects
    // desktop in all three rows.
    QVERIFY(*container.read(auth::deviceKindProvider) == core::SessionKind::desktop);
}

void StartupTest::licencesAreReadOnlyWhenListed() {
    QStringList reads;
    core::LicenceRegistry registry;
    // The reader logs the path and returns it in angle brackets, so the log shows when an asset
    // was read and the text shows which asset an entry came from.
    core::registerAssetLicences(registry, [&](const QString& asset) {
        reads << asset;
        return QStringLiteral("<%1>").arg(asset);
    });
    // Both entries are counted from their registration alone; the empty log on the next line
    // proves that no asset was read for it.
    QCOMPARE(registry.size(), 2);
    QVERIFY(reads.isEmpty());

    const auto entries = registry.entries();
    // Asking for the entries is what triggers the reads, one per asset and in this order.
    QCOMPARE(reads, (QStringList{QStringLiteral("assets/fonts/OFL.txt"),
                                 QStringLiteral("assets/stickers/LICENSE-Apache-2.0.txt")}));
    QCOMPARE(entries.at(0).text, QStringLiteral("<assets/fonts/OFL.txt>"));
    // The second entry puts a notice and a blank line before the asset's text, while the first is
    // the bare asset.
    QCOMPARE(entries.at(1).text, QStringLiteral("Noto Emoji © Google LLC, Apache License "
                                                "2.0\n\n<assets/stickers/LICENSE-Apache-2.0.txt>"));
}

void StartupTest::missingMediaLibraryStopsStartup() {
    // The loader is checked alone first, so that the second half shows the start-up passing the
    // same exception on instead of swallowing it.
    QVERIFY_THROWS_EXCEPTION(
        players::MediaPlaybackError,
        players::mediaPlaybackInit(QStringLiteral("/nonexistent/libmpv.so.2")));

    core::StartupOptions opts = options();
    opts.mediaLibrary = QStringLiteral("/nonexistent/libmpv.so.2");
    bool rootRan = false;
    core::StartupHost host;
    host.runRootView = [&](std::shared_ptr<core::ServiceContainer>) {
        rootRan = true;
    };
    QVERIFY_THROWS_EXCEPTION(players::MediaPlaybackError, test::await(core::appMain(host, opts)));
    QVERIFY(!rootRan);
    // The failed start must not leave a preferences file in the support folder.
    QVERIFY(
        !QFile::exists(QDir(root_->path()).filePath(QStringLiteral("support/preferences.json"))));
}

void StartupTest::mediaPlaybackLoadedLaterOnAPoolThread() {
    // The app's way: the start-up hands over the root view without the library...
    core::StartupOptions opts = options();
    opts.loadMediaPlaybackLater = true;
    bool rootRan = false;
    core::StartupHost host;
    host.fileDialogs = std::make_shared<NoDialogs>();
    host.runRootView = [&](std::shared_ptr<core::ServiceContainer>) {
        rootRan = true;
    };
    auto running = test::await(core::appMain(host, opts));
    QVERIFY(rootRan);
    // The loader object exists already, but its backend stays null until load() is called.
    QVERIFY(!running->mediaPlayback->backend());

    // ...and every caller of load() then shares the one loaded backend.
    auto first = test::startTask(running->mediaPlayback->load());
    // Called before the event loop is pumped again, so the second request can overlap the first
    // one's loading.
    auto second = test::startTask(running->mediaPlayback->load());
    QVERIFY(test::pumpUntil([&] { return first->done && second->done; }));
    QVERIFY(!first->error && !second->error);
    QVERIFY(*first->value);
    // Compares addresses: two separate backends would fail here even if both worked.
    QCOMPARE(first->value->get(), second->value->get());
    QCOMPARE(running->mediaPlayback->backend().get(), first->value->get());
    // mpv packs the major version above the low 16 bits, so 2.1 is 0x20001 and shifts down to 2.
    QCOMPARE((*first->value)->clientApiVersion() >> 16, 2ul);

    // A library that cannot be loaded fails every waiter, with nothing left behind.
    players::MediaPlaybackLoader missing(QStringLiteral("/nonexistent/libmpv.so.2"));
    QVERIFY_THROWS_EXCEPTION(players::MediaPlaybackError, test::await(missing.load()));
    // A second call after the failure must throw again, not return an empty backend as if loading
    // had succeeded.
    QVERIFY_THROWS_EXCEPTION(players::MediaPlaybackError, test::await(missing.load()));
    QVERIFY(!missing.backend());
}

void StartupTest::desktopStartupWiresDesktopServices() {
    QStringList order;
    auto updaterStop = core::CancelToken::create();
    // Declared before the running app, so it is destroyed after it and the updater never sleeps on
    // a dead clock.
    core::VirtualClock clock;
    std::shared_ptr<core::ServiceContainer> handedOver;
    core::StartupHost host;
    host.fileDialogs = std::make_shared<NoDialogs>();
    host.ensureUiBinding = [&] {
        order << QStringLiteral("binding");
    };
    host.runRootView = [&](std::shared_ptr<core::ServiceContainer> container) {
        order << QStringLiteral("root");
        // Keeps a share of the container, so its address can be compared with the one in the
        // returned object.
        handedOver = std::move(container);
    };
    core::StartupOptions opts = options();
    opts.startUpdater = [&] {
        order << QStringLiteral("updater");
        return neverEnds(clock, updaterStop);
    };

    // Returning at all shows that the start-up does not wait for the updater, which is still
    // asleep on the virtual clock.
    auto running = test::await(core::appMain(host, opts));
    QCOMPARE(order, (QStringList{QStringLiteral("binding"), QStringLiteral("root"),
                                 QStringLiteral("updater")}));
    QVERIFY(handedOver);
    QCOMPARE(handedOver.get(), running->container.get());
    // Without loadMediaPlaybackLater the library is loaded before appMain returns, so the backend
    // is there at once.
    QVERIFY(running->mediaPlayback && running->mediaPlayback->backend());
    QCOMPARE(running->licences.size(), 2);

    core::ServiceContainer& c = *running->container;
    QCOMPARE(*c.read(platform::deviceCapabilitiesProvider),
             platform::DeviceCapabilities::desktop());
    const QString cache = core::AppFolderRoots::under(root_->path()).cache;
    // The provider holds a function, hence the dereference and then the call that yields the path.
    QCOMPARE((*c.read(platform::chatFilesDirProvider))(),
             QDir(cache).filePath(QStringLiteral("chat_files")));
    QCOMPARE((*c.read(platform::postVideosDirProvider))(),
             QDir(cache).filePath(QStringLiteral("post_videos")));
    QVERIFY((*c.read(platform::pickedFilesDirsProvider))().isEmpty());
    QVERIFY(*c.read(auth::appleSignInAvailableProvider));
    QVERIFY(*c.read(auth::googleSignInAvailableProvider));
    QVERIFY(c.read(auth::authRepositoryProvider));  // built lazily over the API client
    QVERIFY(test::await(c.read(platform::pushPlatformProvider)->authorizationStatus()) ==
            platform::PushAuthorization::denied);

    // The picked file survives its preparer's clean-up on the desktop.
    const QString picked = QDir(root_->path()).filePath(QStringLiteral("picked.jpg"));
    // A real file is written and closed first; otherwise the check after deleteFiles would prove
    // nothing.
    QFile file(picked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("jpeg");
    file.close();
    test::await(c.read(platform::chatAttachmentPreparerProvider)->deleteFiles({picked}));
    QVERIFY(QFile::exists(picked));

    // The cached account and the cleanup flag live in the loaded preferences.
    test::await(c.read(auth::cleanupPendingFlagProvider)->set(true));
    // The optional tells a stored true from both a stored false and a missing key.
    QCOMPARE(running->preferences->getBool(QStringLiteral("auth.cleanupPending")),
             std::optional<bool>(true));
    test::await(c.read(auth::cleanupPendingFlagProvider)->set(false));
    // Clearing the flag removes its key instead of storing false.
    QVERIFY(!running->preferences->contains(QStringLiteral("auth.cleanupPending")));
    QVERIFY(!c.read(auth::cachedAccountStoreProvider)->read().has_value());
    test::await(c.read(core::appSettingsProvider)->setThemeMode(core::AppThemeMode::dark));
    // The theme is stored as text, so dark is saved as the string "dark".
    QCOMPARE(running->preferences->getString(QStringLiteral("settings.theme")),
             std::optional<QString>(QStringLiteral("dark")));

    // Ends the updater's wait while the clock and the app are still alive.
    updaterStop->cancel(QStringLiteral("test over"));
}

// Creates a QCoreApplication, which gives await() an event loop without needing a display.
QTEST_GUILESS_MAIN(StartupTest)
#include "tst_startup.moc"
