/*
 * Defines the providers and builders that need more than a header default. Each factory reads its
 * dependencies through ref when it runs, so an override of a dependency reaches the objects built
 * on it.
 */
#include "platform/platform_providers.h"

#include "core/base/state_error.h"
#include "core/runtime/keep_alive.h"
#include "platform/secure_storage_factory.h"

namespace orbelin::platform {

// The text is the name plus a fixed ending: "VideoTools" gives "VideoTools is not part of this
// build".
void phoneOnly(const char* implementation) {
    throw core::UnsupportedError(QLatin1String(implementation) +
                                 QStringLiteral(" is not part of this build"));
}

const core::Provider<SecureStorage> secureStorageProvider{
    "secureStorage", [](core::Ref& ref) -> std::shared_ptr<SecureStorage> {
        // backend stays at system, so the platform decides the store; the folder is filled in
        // regardless, though only the file backends use it.
        SecureStorageOptions options;
        options.folder =
            ref.read(core::appFoldersProvider)->appSupportSubdirectory(QStringLiteral("secrets"));
        return chooseSecureStorage(options);
    }};

const core::Provider<FileDialogs> fileDialogsProvider{
    "fileDialogs", [](core::Ref&) -> std::shared_ptr<FileDialogs> {
        throw core::StateError(QStringLiteral("fileDialogsProvider must be overridden"));
    }};

const core::Provider<ImagePreparer> imagePreparerProvider{
    "imagePreparer", [](core::Ref& ref) {
        auto compressor = ref.read(imageCompressorProvider);
        // ImagePreparer receives a plain reference, so the shared pointer goes to keepingAlive to
        // hold the compressor for as long as the preparer.
        return core::keepingAlive(std::make_unique<ImagePreparer>(*compressor), compressor);
    }};

std::shared_ptr<AttachmentPreparer> makeAttachmentPreparer(core::Ref& ref,
                                                           std::optional<FileDeleter> deleter) {
    // Needs overrides for the image and video compressors: with their defaults, these reads end in
    // phoneOnly().
    auto images = ref.read(imagePreparerProvider);
    auto videos = ref.read(videoCompressorProvider);
    auto outbox = ref.read(chatOutboxDirProvider);
    return core::keepingAlive(
        std::make_unique<AttachmentPreparer>(*images, *videos, *outbox, std::move(deleter)), images,
        videos);
}

const core::Provider<AttachmentPreparer> chatAttachmentPreparerProvider{
    "chatAttachmentPreparer", [](core::Ref& ref) {
        return makeAttachmentPreparer(ref, std::nullopt);
    }};

}  // namespace orbelin::platform
