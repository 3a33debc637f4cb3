#include "platform/platform_providers.h"

#include "core/base/state_error.h"
#include "core/runtime/keep_alive.h"
#include "platform/secure_storage_factory.h"

namespace orbelin::platform {

void phoneOnly(const char* implementation) {
    throw core::UnsupportedError(QLatin1String(implementation) +
                                 QStringLiteral(" is not part of this build"));
}

const core::Provider<Preferences> sharedPreferencesProvider{
    "sharedPreferences", [](core::Ref&) -> std::shared_ptr<Preferences> {
        throw core::NotImplementedError(QStringLiteral("sharedPreferencesProvider must be overridden"));
    }};

const core::Provider<SecureStorage> secureStorageProvider{
    "secureStorage", [](core::Ref& ref) -> std::shared_ptr<SecureStorage> {
        SecureStorageOptions options;
        options.folder = ref.read(appFoldersProvider)->appSupportSubdirectory(QStringLiteral("secrets"));
        return chooseSecureStorage(options);
    }};

const core::Provider<FileDialogs> fileDialogsProvider{
    "fileDialogs", [](core::Ref&) -> std::shared_ptr<FileDialogs> {
        throw core::StateError(QStringLiteral("fileDialogsProvider must be overridden"));
    }};

std::shared_ptr<MediaCache> makeMediaCache(core::Ref& ref, DirectoryFunction storageRoot) {
    auto clock = ref.read(clockProvider);
    return core::keepingAlive(
        std::make_unique<MediaCache>(MediaCacheConfig{},
                                     MediaCacheFileSystem(MediaCacheConfig{}.key, std::move(storageRoot)),
                                     *clock),
        clock);
}

const core::Provider<MediaCache> mediaCacheProvider{
    "mediaCache", [](core::Ref& ref) {
        const AppFolders folders = *ref.read(appFoldersProvider);
        return makeMediaCache(ref, [folders] { return folders.temporaryDir(); });
    }};

const core::Provider<ImagePreparer> imagePreparerProvider{
    "imagePreparer", [](core::Ref& ref) {
        auto compressor = ref.read(imageCompressorProvider);
        return core::keepingAlive(std::make_unique<ImagePreparer>(*compressor), compressor);
    }};

std::shared_ptr<AttachmentPreparer> makeAttachmentPreparer(core::Ref& ref,
                                                           std::optional<FileDeleter> deleter) {
    auto images = ref.read(imagePreparerProvider);
    auto videos = ref.read(videoCompressorProvider);
    auto outbox = ref.read(chatOutboxDirProvider);
    return core::keepingAlive(
        std::make_unique<AttachmentPreparer>(*images, *videos, *outbox, std::move(deleter)), images,
        videos);
}

const core::Provider<AttachmentPreparer> chatAttachmentPreparerProvider{
    "chatAttachmentPreparer", [](core::Ref& ref) { return makeAttachmentPreparer(ref, std::nullopt); }};

}  // namespace orbelin::platform
