#pragma once

#include "core/api/api_client_options.h"
#include "core/api/http_client.h"
#include "core/runtime/provider.h"
#include "platform/adapters/media_downloader.h"

namespace orbelin::core {

// Where the backend is and which extra CA (development only) the clients trust.
extern const Provider<ApiEndpointConfig> apiEndpointConfigProvider;

// The plain HTTP client of presigned uploads and media downloads: no base URL, no default
// headers, time-outs 10/20/60 s. Closed with the container.
extern const Provider<HttpClient> storageClientProvider;

// Media downloads into the chat-files folder, over the storage client; it lives beside the
// client it is built on. The default opens files the phone's way, which this build lacks.
extern const Provider<platform::MediaDownloader> mediaDownloaderProvider;

std::shared_ptr<platform::MediaDownloader> makeMediaDownloader(Ref& ref, platform::FileOpener opener);

}  // namespace orbelin::core
