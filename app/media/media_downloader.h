#pragma once

#include "core/base/cancel_token.h"
#include "media/media_file.h"
#include "platform/adapters/desktop_open_file.h"
#include "platform/adapters/directory_function.h"

#include <QtCore/QHash>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace orbelin::core {
class HttpClient;
}

namespace orbelin::media {

// Brings chat media into the chat-files folder through the plain storage client (no base
// URL, no bearer token) and opens local files through the opener.
//
// Each item lands in "<chat-files>/<safePathSegment(id)>/<localFileNameFor(item)>". A
// download runs at most once per media id: a second caller joins the running one, which
// stops only when every caller has cancelled. Each attempt writes its own part file beside
// the final name, and the finished file replaces an older one in a single rename, so a
// reader never sees a partly written file. Destroying the downloader cancels what runs.
class MediaDownloader {
public:
    MediaDownloader(core::HttpClient& storageClient, platform::DirectoryFunction chatFilesDir,
                    platform::FileOpener opener, platform::DownloadMarker marker = {},
                    platform::FolderShower folderShower = {});
    ~MediaDownloader();
    MediaDownloader(const MediaDownloader&) = delete;
    MediaDownloader& operator=(const MediaDownloader&) = delete;

    // The local path of the complete copy. Throws BlockedFileType (before any disk or
    // network access), SizeMismatch (also as soon as the body grows past the size),
    // core::ApiError for transport failures, core::FileAccessError.
    QCoro::Task<QString> download(MediaFile item, core::CancelTokenPtr cancel = {});

    // Hands a local file to the opener with the MIME type of its extension. Throws
    // BlockedFileType or NoAppForFile.
    QCoro::Task<void> openFile(QString path);
    // Whether this platform can show a file in its folder: the way to a file that no
    // application opens.
    bool canShowInFolder() const { return static_cast<bool>(folderShower_); }
    // Shows a local file in its folder; whether the system took it.
    bool showInFolder(const QString& path) const;

    core::HttpClient& storageClient() const { return storageClient_; }
    const platform::DirectoryFunction& chatFilesDir() const { return chatFilesDir_; }
    const platform::FileOpener& opener() const { return opener_; }
    // How many downloads run now (joined callers count once).
    int runningCount() const { return static_cast<int>(running_->size()); }

private:
    struct Job;
    using Running = QHash<QString, std::shared_ptr<Job>>;

    static QCoro::Task<QString> fetch(core::HttpClient& client, std::shared_ptr<Job> job);

    core::HttpClient& storageClient_;
    platform::DirectoryFunction chatFilesDir_;
    platform::FileOpener opener_;
    platform::DownloadMarker marker_;
    platform::FolderShower folderShower_;
    std::shared_ptr<Running> running_ = std::make_shared<Running>();
};

}  // namespace orbelin::media
