#pragma once

#include "core/runtime/provider.h"
#include "media/media_cache.h"
#include "media/media_downloader.h"
#include "media/media_image_loader.h"
#include "platform/adapters/desktop_open_file.h"
#include "platform/adapters/directory_function.h"

namespace orbelin::media {

// The image cache of chat media, post media and avatars; the default keeps its files in
// the temporary folder, the desktop in "<application cache>/orbelinMedia".
extern const core::Provider<MediaCache> mediaCacheProvider;

// Network images of chat media, posts and avatars through the media cache.
extern const core::Provider<MediaImageLoader> mediaImageLoaderProvider;

// Media downloads into the chat-files folder, over the storage client. The default opens
// files the phone's way, which this build lacks.
extern const core::Provider<MediaDownloader> mediaDownloaderProvider;

// Builders shared by the defaults and the desktop overrides.
std::shared_ptr<MediaCache> makeMediaCache(core::Ref& ref, platform::DirectoryFunction storageRoot);
std::shared_ptr<MediaDownloader> makeMediaDownloader(core::Ref& ref, platform::FileOpener opener,
                                                     platform::DownloadMarker marker = {},
                                                     platform::FolderShower folderShower = {});

}  // namespace orbelin::media
