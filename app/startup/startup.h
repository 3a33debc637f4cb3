#pragma once

#include "core/base/app_platform.h"
#include "core/base/log.h"
#include "core/files/app_folders.h"
#include "core/runtime/async/task_scope.h"
#include "core/runtime/provider.h"
#include "platform/secure_storage_factory.h"
#include "players/media_playback.h"
#include "startup/licence_registry.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orbelin::platform {
class FileDialogs;
}  // namespace orbelin::platform

namespace orbelin::core {

class Preferences;
class ServiceContainer;

// What the UI side hands the start-up: it owns the toolkit and the window.
struct StartupHost {
    // Makes sure the UI binding exists before assets and the preferences store are used.
    std::function<void()> ensureUiBinding;
    // The system's file dialogs (they need QtWidgets).
    std::shared_ptr<platform::FileDialogs> fileDialogs;
    // Hands the container (with the root view inside) to the toolkit.
    std::function<void(std::shared_ptr<ServiceContainer>)> runRootView;
};

struct StartupOptions {
    QString apiBaseUrl;  // empty: the compiled API base URL
    core::AppFolderRoots folders = core::AppFolderRoots::system();
    QString preferencesFile;  // empty: "<support>/preferences.json"
    QString mediaLibrary;     // empty: libmpv
    // The secure store; a development run may choose the 0600 file explicitly.
    platform::SecureStorageBackend secureStorage = platform::SecureStorageBackend::system;
    std::function<QCoro::Task<void>()> startUpdater;  // empty: the desktop updater
    // The app loads the media player library itself once its first frame is painted
    // (MediaPlaybackLoader::load); otherwise the start-up loads it in step 4.
    bool loadMediaPlaybackLater = false;
};

// What the start-up leaves running; kept until the process ends.
struct RunningApp {
    LicenceRegistry licences;
    std::shared_ptr<players::MediaPlaybackLoader> mediaPlayback;
    std::shared_ptr<core::Preferences> preferences;
    std::shared_ptr<ServiceContainer> container;
    // What the app starts and does not wait for (the updater); last, so it goes first.
    TaskScope tasks{QStringLiteral("app"), lcStartup};
};

// The entry: dispatches on the build target. The web target fails with
// UnsupportedError("The web app is not built yet").
QCoro::Task<std::unique_ptr<RunningApp>> appMain(StartupHost host, StartupOptions options = {},
                                                 AppPlatform target = buildTarget);

// The desktop start-up, each step finished before the next begins. Any failure before the
// root view runs ends the start-up with that error and shows nothing.
QCoro::Task<std::unique_ptr<RunningApp>> startDesktopApp(StartupHost host, StartupOptions options);

// The three preference-store overrides and the desktop list, in that order.
std::vector<Override> startupOverrides(std::shared_ptr<core::Preferences> preferences,
                                       const core::AppFolders& folders,
                                       std::shared_ptr<platform::FileDialogs> dialogs,
                                       platform::SecureStorageBackend secureStorage);

}  // namespace orbelin::core
