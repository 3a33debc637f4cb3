#pragma once

#include "platform/adapters/desktop_open_file.h"
#include "platform/adapters/directory_function.h"

namespace orbelin::core {
class HttpClient;
}

namespace orbelin::media {

// Brings chat media into the chat-files folder through the plain storage client (no base
// URL, no bearer token) and opens local files through the opener.
class MediaDownloader {
public:
    MediaDownloader(core::HttpClient& storageClient, platform::DirectoryFunction chatFilesDir,
                    platform::FileOpener opener)
        : storageClient_(storageClient)
        , chatFilesDir_(std::move(chatFilesDir))
        , opener_(std::move(opener)) {}

    core::HttpClient& storageClient() const { return storageClient_; }
    const platform::DirectoryFunction& chatFilesDir() const { return chatFilesDir_; }
    const platform::FileOpener& opener() const { return opener_; }

private:
    core::HttpClient& storageClient_;
    platform::DirectoryFunction chatFilesDir_;
    platform::FileOpener opener_;
};

}  // namespace orbelin::media
