#pragma once

// Providers of the platform layer. Their defaults are the phone's where the phone and the
// desktop differ; the desktop start-up replaces those by its overrides.

#include "core/files/files_providers.h"
#include "core/runtime/provider.h"
#include "platform/adapters/app_folder_functions.h"
#include "platform/adapters/attachment_preparer.h"
#include "platform/adapters/avatar_photo_picker.h"
#include "platform/adapters/chat_media_picker.h"
#include "platform/adapters/device_capabilities.h"
#include "platform/adapters/directory_function.h"
#include "platform/adapters/downloads_saver.h"
#include "platform/adapters/file_dialogs.h"
#include "platform/adapters/image_compressor.h"
#include "platform/adapters/image_preparer.h"
#include "platform/adapters/post_media_picker.h"
#include "platform/adapters/push_platform.h"
#include "platform/adapters/video_compressor.h"
#include "platform/secure_storage.h"

namespace orbelin::platform {

// Fails with an error naming a phone implementation this build does not contain.
[[noreturn]] void phoneOnly(const char* implementation);

// The platform's own secure store (Secret Service on Linux, the DPAPI file on Windows).
extern const core::Provider<SecureStorage> secureStorageProvider;

inline const core::Provider<DeviceCapabilities> deviceCapabilitiesProvider{
    "deviceCapabilities", [](core::Ref&) {
        return std::make_shared<DeviceCapabilities>();
    }};

inline const core::Provider<PushPlatform> pushPlatformProvider{
    "pushPlatform", [](core::Ref&) -> std::shared_ptr<PushPlatform> {
        phoneOnly("MobilePushPlatform");
    }};

// The system's file dialogs; installed by the UI side (they need QtWidgets).
extern const core::Provider<FileDialogs> fileDialogsProvider;

inline const core::Provider<DirectoriesFunction> pickedFilesDirsProvider{
    "pickedFilesDirs", [](core::Ref& ref) {
        return std::make_shared<DirectoriesFunction>(
            defaultPickedFilesDirs(*ref.read(core::appFoldersProvider)));
    }};

inline const core::Provider<DirectoryFunction> chatFilesDirProvider{
    "chatFilesDir", [](core::Ref& ref) {
        return std::make_shared<DirectoryFunction>(
            defaultChatFilesDir(*ref.read(core::appFoldersProvider)));
    }};

inline const core::Provider<DirectoryFunction> postVideosDirProvider{
    "postVideosDir", [](core::Ref& ref) {
        return std::make_shared<DirectoryFunction>(
            defaultPostVideosDir(*ref.read(core::appFoldersProvider)));
    }};

inline const core::Provider<DirectoryFunction> chatOutboxDirProvider{
    "chatOutboxDir", [](core::Ref& ref) {
        return std::make_shared<DirectoryFunction>(
            chatOutboxDir(*ref.read(core::appFoldersProvider)));
    }};

inline const core::Provider<ImageCompressor> imageCompressorProvider{
    "imageCompressor", [](core::Ref&) -> std::shared_ptr<ImageCompressor> {
        phoneOnly("DefaultImageCompressor");
    }};

extern const core::Provider<ImagePreparer> imagePreparerProvider;

inline const core::Provider<AvatarPhotoPicker> avatarPhotoPickerProvider{
    "avatarPhotoPicker", [](core::Ref&) -> std::shared_ptr<AvatarPhotoPicker> {
        phoneOnly("GalleryAvatarPicker");
    }};

inline const core::Provider<ChatMediaPicker> chatMediaPickerProvider{
    "chatMediaPicker", [](core::Ref&) -> std::shared_ptr<ChatMediaPicker> {
        phoneOnly("MediaPicker");
    }};

inline const core::Provider<VideoCompressor> videoCompressorProvider{
    "videoCompressor", [](core::Ref&) -> std::shared_ptr<VideoCompressor> {
        phoneOnly("VideoTools");
    }};

// The chat attachment preparer; the default deletes the picked files once prepared.
extern const core::Provider<AttachmentPreparer> chatAttachmentPreparerProvider;

inline const core::Provider<PostMediaPicker> postMediaPickerProvider{
    "postMediaPicker", [](core::Ref&) -> std::shared_ptr<PostMediaPicker> {
        phoneOnly("the phone post picker");
    }};

inline const core::Provider<DownloadsSaver> downloadsSaverProvider{
    "downloadsSaver", [](core::Ref&) -> std::shared_ptr<DownloadsSaver> {
        phoneOnly("GallerySaver");
    }};

// Builders shared by the defaults and the desktop overrides.
std::shared_ptr<AttachmentPreparer> makeAttachmentPreparer(core::Ref& ref,
                                                           std::optional<FileDeleter> deleter);

}  // namespace orbelin::platform
