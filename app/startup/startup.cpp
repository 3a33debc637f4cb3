#include "startup/startup.h"

#include "core/base/api_base_url.h"
#include "core/base/error_type.h"
#include "core/base/log.h"
#include "core/base/state_error.h"
#include "core/files/preferences.h"
#include "core/runtime/keep_alive.h"
#include "features/auth/auth_providers.h"
#include "platform/adapters/desktop_updater.h"
#include "platform/platform_providers.h"
#include "startup/desktop_overrides.h"

#include <QtCore/QDir>

namespace orbelin::core {

std::vector<Override> startupOverrides(std::shared_ptr<core::Preferences> preferences,
                                       const core::AppFolders& folders,
                                       std::shared_ptr<platform::FileDialogs> dialogs,
                                       platform::SecureStorageBackend secureStorage) {
    std::vector<Override> list;
    list.push_back(core::sharedPreferencesProvider.overrideWithValue(preferences));
    list.push_back(auth::cachedAccountStoreProvider.overrideWithValue(
        keepingAlive(std::make_unique<auth::CachedUserStore>(*preferences), preferences)));
    list.push_back(auth::cleanupPendingFlagProvider.overrideWithValue(keepingAlive(
        std::make_unique<auth::PreferencesCleanupPendingFlag>(*preferences), preferences)));
    for (Override& entry : desktopOverrides(folders, dialogs)) {
        list.push_back(std::move(entry));
    }
    // Where this installation keeps its files and secrets (not phone defaults: settings).
    list.push_back(
        core::appFoldersProvider.overrideWithValue(std::make_shared<core::AppFolders>(folders)));
    list.push_back(platform::fileDialogsProvider.overrideWithValue(dialogs));
    list.push_back(platform::secureStorageProvider.overrideWith([secureStorage](Ref& ref) {
        platform::SecureStorageOptions options;
        options.backend = secureStorage;
        options.folder = ref.read(core::appFoldersProvider)
                             ->appSupportPrivateSubdirectory(QStringLiteral("secrets"));
        return std::shared_ptr<platform::SecureStorage>(platform::chooseSecureStorage(options));
    }));
    return list;
}

QCoro::Task<std::unique_ptr<RunningApp>> startDesktopApp(StartupHost host, StartupOptions options) {
    // 1. Nothing else runs with a base URL that is not https.
    requireHttpsApiBase(options.apiBaseUrl.isEmpty() ? configuredApiBaseUrl() : options.apiBaseUrl);

    // 2. The UI binding.
    if (host.ensureUiBinding) {
        host.ensureUiBinding();
    }
    auto app = std::make_unique<RunningApp>();

    // 3. Licence texts, read only when the list is asked for.
    registerAssetLicences(app->licences);

    // 4. The media player library (or, for the app, a loader it starts after the first frame).
    app->mediaPlayback = std::make_shared<players::MediaPlaybackLoader>(options.mediaLibrary);
    if (!options.loadMediaPlaybackLater) {
        app->mediaPlayback->loadNow();
    }

    // 5. The preferences store.
    const core::AppFolders folders(options.folders);
    const QString preferencesFile =
        options.preferencesFile.isEmpty()
            ? QDir(folders.supportDir()).filePath(QStringLiteral("preferences.json"))
            : options.preferencesFile;
    app->preferences = core::Preferences::load(preferencesFile);

    // 6. The override list.
    std::vector<Override> overrides =
        startupOverrides(app->preferences, folders, host.fileDialogs, options.secureStorage);

    overrides.push_back(players::mediaPlaybackProvider.overrideWithValue(app->mediaPlayback));

    // 7. The root view inside the container.
    app->container = std::make_shared<ServiceContainer>(std::move(overrides));
    if (host.runRootView) {
        host.runRootView(app->container);
    }

    // 8. The updater, not waited for.
    // Its failures stay inside the app's scope ("updater failed (<type>)").
    app->tasks.start(QStringLiteral("updater"),
                     options.startUpdater ? options.startUpdater : platform::startDesktopUpdater);
    co_return app;
}

QCoro::Task<std::unique_ptr<RunningApp>> appMain(StartupHost host, StartupOptions options,
                                                 AppPlatform target) {
    switch (target) {
        case AppPlatform::desktop:
            co_return co_await startDesktopApp(std::move(host), std::move(options));
        case AppPlatform::mobile:
            // The mobile start-up needs the identity kit's options for this platform, which
            // this build does not have.
            requireHttpsApiBase(options.apiBaseUrl.isEmpty() ? configuredApiBaseUrl()
                                                             : options.apiBaseUrl);
            throw UnsupportedError(QStringLiteral("The mobile app is not built for this platform"));
        case AppPlatform::web:
            break;
    }
    throw UnsupportedError(QStringLiteral("The web app is not built yet"));
}

}  // namespace orbelin::core
