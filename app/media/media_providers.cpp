/*
 * Wires the media cache, image loader and downloader to the providers they depend on. The built
 * objects hold plain references to some of those dependencies, so each builder ties the shared
 * pointers behind them to the result with keepingAlive. Leaving one out could leave a dangling
 * reference once its provider lets go.
 */
#include "media/media_providers.h"

#include "core/api/api_providers.h"
#include "core/files/files_providers.h"
#include "core/runtime/clock_provider.h"
#include "core/runtime/keep_alive.h"
#include "platform/platform_providers.h"

namespace orbelin::media {

std::shared_ptr<MediaCache> makeMediaCache(core::Ref& ref,
                                           platform::DirectoryFunction storageRoot) {
    auto clock = ref.read(core::clockProvider);
    // The file system gets the key of a default MediaCacheConfig, the same configuration the cache
    // gets; a change to one must be made to both.
    return core::keepingAlive(
        std::make_unique<MediaCache>(
            MediaCacheConfig{},
            MediaCacheFileSystem(MediaCacheConfig{}.key, std::move(storageRoot)), *clock),
        clock);
}

const core::Provider<MediaCache> mediaCacheProvider{
    "mediaCache", [](core::Ref& ref) {
        const core::AppFolders folders = *ref.read(core::appFoldersProvider);
        // The lambda outlives this builder, so it captures the folders by value; the temporary
        // folder is looked up at each call.
        return makeMediaCache(ref, [folders] { return folders.temporaryDir(); });
    }};

const core::Provider<MediaImageLoader> mediaImageLoaderProvider{
    "mediaImageLoader", [](core::Ref& ref) {
        auto cache = ref.read(mediaCacheProvider);
        auto client = ref.read(core::storageClientProvider);
        return core::keepingAlive(std::make_unique<MediaImageLoader>(*cache, *client), cache,
                                  client);
    }};

std::shared_ptr<MediaDownloader> makeMediaDownloader(core::Ref& ref, platform::FileOpener opener,
                                                     platform::DownloadMarker marker,
                                                     platform::FolderShower folderShower) {
    auto client = ref.read(core::storageClientProvider);
    auto chatFiles = ref.read(platform::chatFilesDirProvider);
    // Only the client needs keeping alive: the downloader stores its own copy of the directory
    // function.
    return core::keepingAlive(
        std::make_unique<MediaDownloader>(*client, *chatFiles, std::move(opener), std::move(marker),
                                          std::move(folderShower)),
        client);
}

const core::Provider<MediaDownloader> mediaDownloaderProvider{
    "mediaDownloader", [](core::Ref&) -> std::shared_ptr<MediaDownloader> {
        platform::phoneOnly("the phone file opener");
    }};

}  // namespace orbelin::media
