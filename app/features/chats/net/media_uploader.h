#pragma once

#include "core/base/cancel_token.h"
#include "core/base/json.h"
#include "core/runtime/provider.h"
#include "features/chats/data/records/media.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QIODevice;

namespace orbelin::core {
class ApiClient;
class HttpClient;
}  // namespace orbelin::core

namespace orbelin::chats {

// One prepared file to upload.
struct MediaUploadRequest {
    QString kind;  // "IMAGE", "VIDEO", "AUDIO" or "FILE"
    QString path;
    QString mime;
    qint64 size = 0;
    std::optional<qint64> width;
    std::optional<qint64> height;
    std::optional<qint64> durationMs;
    std::optional<QString> name;
    std::optional<Waveform> waveform;
    std::optional<QString> variant;  // "round" or "gif"

    static MediaUploadRequest fromLocal(const LocalAttachment& attachment);
    // The create call's body: "kind", "mime", "size", then the set optional keys; never the path.
    core::Json toJson() const;
};

// The send time-out of the PUT: 60 s plus 1 s per whole 65536 bytes of "Content-Length"
// (the header's name in any case). Without a usable length the body's size counts, so a
// large file is not cut off by a slot that leaves the length out.
std::chrono::milliseconds uploadSendTimeout(const core::Json& uploadHeaders, qint64 bodySize = 0);

// The one presigned-upload client: create the media at the backend, PUT the bytes to the
// storage slot it hands out (https only), tell the backend the upload is complete.
// Stateless; the bytes are streamed from the file.
class MediaUploader {
public:
    using Progress = std::function<void(qint64 sent)>;
    using OpenStream = std::function<std::unique_ptr<QIODevice>()>;

    MediaUploader(core::ApiClient& api, core::HttpClient& storage) : api_(api), storage_(storage) {}

    // The file exists, has the recorded size and can be opened for reading.
    static bool isPreparedFileIntact(const MediaUploadRequest& request);
    // Fails with core::FileAccessError "the prepared file is gone or changed" before any call
    // when the file is not intact.
    QCoro::Task<QString> uploadPrepared(MediaUploadRequest request,
                                        core::CancelTokenPtr cancel = {}, Progress progress = {});
    // `open` gives the byte stream, opened for reading (core::FileAccessError when it cannot).
    QCoro::Task<QString> upload(core::Json body, OpenStream open, core::CancelTokenPtr cancel = {},
                                Progress progress = {});

private:
    core::ApiClient& api_;
    core::HttpClient& storage_;
};

extern const core::Provider<MediaUploader> mediaUploaderProvider;

}  // namespace orbelin::chats
