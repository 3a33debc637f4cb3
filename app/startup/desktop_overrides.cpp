/*
 * Builds the provider overrides that give the desktop app its folders, pickers, media tools,
 * downloads, sign-in and chat hooks. Entries made with overrideWithValue are constructed while the
 * list is being built, whereas those made with overrideWith hold a function that gets a Ref later
 * and can look up other providers. The start-up appends the result after its own preference
 * overrides and passes the whole list to the service container. The three pickers share one set of
 * file dialogs, and the chat database and download folders come from the same AppFolders value.
 */
#include "startup/desktop_overrides.h"

#include "features/calls/session/call_session.h"

#include "core/api/api_providers.h"
#include "core/runtime/keep_alive.h"
#include "features/auth/auth_providers.h"
#include "features/auth/notices/link_frame_source.h"
#include "features/auth/oauth/oauth_providers.h"
#include "features/chats/data/store/chat_store_providers.h"
#include "features/chats/engine/chat_engine_providers.h"
#include "features/chats/room/calls/room_call_port.h"
#include "media/media_providers.h"
#include "platform/adapters/app_folder_functions.h"
#include "platform/adapters/desktop_open_file.h"
#include "platform/adapters/temporary_files.h"
#include "platform/platform_providers.h"

namespace orbelin::core {

using namespace orbelin::platform;

// `dialogs` must not be null, because it is dereferenced for each picker while the list is being
// built.
std::vector<Override> desktopOverrides(const AppFolders& folders,
                                       std::shared_ptr<FileDialogs> dialogs) {
    std::vector<Override> list;
    list.push_back(deviceCapabilitiesProvider.overrideWithValue(
        std::make_shared<DeviceCapabilities>(DeviceCapabilities::desktop())));
    list.push_back(pushPlatformProvider.overrideWithValue(std::make_shared<DesktopPushPlatform>()));
    list.push_back(chats::databaseFactoryProvider.overrideWithValue(
        std::make_shared<chats::ChatDatabaseFactory>(
            chats::ChatDatabaseFactory::forSupportDir(folders.supportDir()))));
    list.push_back(pickedFilesDirsProvider.overrideWithValue(
        std::make_shared<DirectoriesFunction>(desktopPickedFilesDirs())));
    list.push_back(chatFilesDirProvider.overrideWithValue(
        std::make_shared<DirectoryFunction>(desktopChatFilesDir(folders))));
    list.push_back(postVideosDirProvider.overrideWithValue(
        std::make_shared<DirectoryFunction>(desktopPostVideosDir(folders))));
    // Both lambdas copy `folders`: the factory runs after this function has returned, when the
    // caller's reference may be gone, and the inner function may be called later still. The cache
    // folder is therefore asked for on use, not here.
    list.push_back(media::mediaCacheProvider.overrideWith([folders](Ref& ref) {
        return media::makeMediaCache(ref, [folders] { return folders.cacheDir(); });
    }));
    list.push_back(
        imageCompressorProvider.overrideWithValue(std::make_shared<DesktopImageCompressor>()));
    // The picker is built on a plain reference to the dialogs, so their shared pointer is handed
    // over with it to keep that reference valid for as long as the picker is used. The chat and
    // post pickers below follow the same pattern.
    list.push_back(avatarPhotoPickerProvider.overrideWithValue(
        keepingAlive(std::make_unique<DesktopAvatarPicker>(*dialogs), dialogs)));
    list.push_back(chatMediaPickerProvider.overrideWithValue(
        keepingAlive(std::make_unique<DesktopMediaPicker>(*dialogs), dialogs)));
    list.push_back(
        videoCompressorProvider.overrideWithValue(std::make_shared<DesktopVideoTools>()));
    // The desktop pickers hand out the user's own files: never delete them after sending.
    list.push_back(chatAttachmentPreparerProvider.overrideWith(
        [](Ref& ref) { return makeAttachmentPreparer(ref, keepFileDeleter()); }));
    list.push_back(postMediaPickerProvider.overrideWithValue(
        keepingAlive(std::make_unique<DesktopPostMediaPicker>(*dialogs), dialogs)));
    list.push_back(downloadsSaverProvider.overrideWithValue(std::make_shared<DesktopGallerySaver>(
        desktopDownloadsDir(folders), desktopDownloadMarker(makeSystemShell()))));
    // One shell serves the opener, the marker and the folder shower of a downloader; it is created
    // when the provider is first built, not with the list.
    list.push_back(media::mediaDownloaderProvider.overrideWith([](Ref& ref) {
        // Every finished download carries the download mark (Windows), opened or not.
        const std::shared_ptr<DesktopShell> shell = makeSystemShell();
        return media::makeMediaDownloader(ref, desktopFileOpener(shell),
                                          desktopDownloadMarker(shell), desktopFolderShower(shell));
    }));
    list.push_back(
        auth::googleSignInAvailableProvider.overrideWithValue(std::make_shared<bool>(true)));
    list.push_back(auth::googleSignInCancelProvider.overrideWith(auth::makeGoogleSignInCancel));
    list.push_back(
        auth::appleSignInAvailableProvider.overrideWithValue(std::make_shared<bool>(true)));
    list.push_back(auth::appleSignInCancelProvider.overrideWith(auth::makeAppleSignInCancel));
    // Spliced in at this point, so these entries keep their own order and stay ahead of the
    // repository override below.
    for (Override& entry : auth::apiAccountOverrides()) {
        list.push_back(std::move(entry));
    }
    list.push_back(auth::authRepositoryProvider.overrideWith(auth::makeDesktopAuthRepository));
    // The device notices hear refused links on the current chat engine's socket.
    list.push_back(auth::linkFrameSourceProvider.overrideWith(
        [](Ref& ref) -> std::shared_ptr<auth::LinkFrameSource> {
            // Watched rather than read once, so the source follows a change of engine instead of
            // staying connected to an old one.
            const auto engine = ref.watch(chats::chatEngineProvider);
            // Without an engine the provider's value is null, which its users have to expect.
            if (!engine) {
                return nullptr;
            }
            auto source = std::make_shared<auth::LinkFrameSource>();
            // With the source as receiver, Qt drops the connection when either object is
            // destroyed, so neither needs to own the other.
            QObject::connect(engine.get(), &chats::ChatEngine::linkFrame, source.get(),
                             &auth::LinkFrameSource::linkFrame);
            return source;
        }));
    // Calls placed from a room run on the signed-in account's call session.
    list.push_back(chats::roomCallPortProvider.overrideWith(calls::makeRoomCallPort));
    return list;
}

}  // namespace orbelin::core
