/*
 * Uploads a media file in three steps: it describes the file to the backend and gets a slot, sends
 * the bytes to the slot's storage URL, then tells the backend the upload is complete and returns
 * the slot's id. The backend calls go through the API client and the bytes through a separate
 * storage client. uploadPrepared checks a local file and wraps it in an opener, and upload runs
 * the steps for whatever stream its opener yields. A failure at one step throws, so the later
 * steps do not run.
 */
#include "features/chats/net/media_uploader.h"

#include "core/api/api_client.h"
#include "core/api/api_error.h"
#include "core/api/api_providers.h"
#include "core/api/http_client.h"
#include "core/base/log.h"
#include "core/files/atomic_file.h"
#include "core/runtime/keep_alive.h"
#include "features/chats/data/records/enums.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

#include <algorithm>
#include <optional>
#include <string_view>

namespace orbelin::chats {

using core::ApiError;
using core::Json;
namespace json = core::json;

MediaUploadRequest MediaUploadRequest::fromLocal(const LocalAttachment& attachment) {
    MediaUploadRequest request;
    // Kind and variant are turned into their wire texts here, so toJson only has to copy them.
    request.kind = wireName(attachment.kind);
    request.path = attachment.path;
    request.mime = attachment.mime;
    request.size = attachment.size;
    request.width = attachment.width;
    request.height = attachment.height;
    request.durationMs = attachment.durationMs;
    request.name = attachment.name;
    request.waveform = attachment.waveform;
    if (attachment.variant) {
        request.variant = variantName(*attachment.variant);
    }
    return request;
}

Json MediaUploadRequest::toJson() const {
    // These three are sent every time, while the optional fields below are left out when absent
    // rather than sent as null. The local path is not part of the body.
    Json out{{"kind", kind.toStdString()}, {"mime", mime.toStdString()}, {"size", size}};
    if (width) {
        out["width"] = *width;
    }
    if (height) {
        out["height"] = *height;
    }
    if (durationMs) {
        out["durationMs"] = *durationMs;
    }
    if (name) {
        out["name"] = name->toStdString();
    }
    if (waveform) {
        out["waveform"] = encodeWaveform(*waveform);
    }
    if (variant) {
        out["variant"] = variant->toStdString();
    }
    return out;
}

namespace {

// The value of a header of the slot, its name matched in any case.
const Json* slotHeader(const Json& uploadHeaders, std::string_view name) {
    if (!uploadHeaders.is_object()) {
        return nullptr;
    }
    for (const auto& [key, value] : uploadHeaders.items()) {
        if (QString::fromStdString(key).compare(QLatin1String(name.data(), qsizetype(name.size())),
                                                Qt::CaseInsensitive) == 0) {
            // Points into uploadHeaders, so it is valid only while that object lives unchanged.
            return &value;
        }
    }
    return nullptr;
}

}  // namespace

// Allows 60 s plus one second for each full 64 KiB, so 10 MiB gets 60 + 160 = 220 s and a body
// under 64 KiB just the 60. The length declared in the slot's headers takes precedence; bodySize
// serves when that header is missing, unreadable or negative, and a negative bodySize counts as 0.
std::chrono::milliseconds uploadSendTimeout(const Json& uploadHeaders, qint64 bodySize) {
    std::optional<qint64> length;
    if (const Json* value = slotHeader(uploadHeaders, "Content-Length");
        value && value->is_string()) {
        bool ok = false;
        const qint64 parsed =
            QString::fromStdString(value->get<std::string>()).trimmed().toLongLong(&ok);
        if (ok && parsed >= 0) {
            length = parsed;
        }
    }
    return std::chrono::seconds(60) +
           std::chrono::seconds(length.value_or(std::max<qint64>(bodySize, 0)) / 65536);
}

bool MediaUploader::isPreparedFileIntact(const MediaUploadRequest& request) {
    const QFileInfo info(request.path);
    // The size must match because the request declares it to the backend; the contents are not
    // compared.
    if (!info.exists() || !info.isFile() || info.size() != request.size) {
        return false;
    }
    QFile file(request.path);
    return file.open(QIODevice::ReadOnly);
}

QCoro::Task<QString> MediaUploader::uploadPrepared(MediaUploadRequest request,
                                                   core::CancelTokenPtr cancel, Progress progress) {
    if (!isPreparedFileIntact(request)) {
        throw core::FileAccessError("the prepared file is gone or changed");
    }
    const QString path = request.path;
    // Runs only after the slot has been granted, when the file may have vanished since the check
    // above, so opening can still fail. The path is captured by value, which keeps the opener
    // independent of the request.
    OpenStream open = [path]() -> std::unique_ptr<QIODevice> {
        auto file = std::make_unique<QFile>(path);
        if (!file->open(QIODevice::ReadOnly)) {
            throw core::FileAccessError("the prepared file is gone or changed");
        }
        return file;
    };
    auto task = upload(request.toJson(), std::move(open), std::move(cancel), std::move(progress));
    co_return co_await std::move(task);
}

namespace {

// The headers are kept twice: the converted list goes out with the PUT, the raw object feeds the
// timeout calculation.
struct UploadSlot {
    QString id;
    QUrl url;
    core::HttpHeaders headers;
    Json rawHeaders;
};

UploadSlot readSlot(const Json& reply) {
    UploadSlot slot;
    slot.id = json::reqString(reply, "id");
    const QString url = json::reqString(reply, "uploadUrl");
    // Strict mode makes a malformed URL invalid instead of letting QUrl repair it into a different
    // address.
    slot.url = QUrl(url, QUrl::StrictMode);
    // The bytes of a private file go nowhere in clear.
    if (!slot.url.isValid() || slot.url.scheme() != QLatin1String("https") ||
        slot.url.host().isEmpty()) {
        throw core::JsonTypeError("uploadUrl is not an https URL");
    }
    slot.rawHeaders = json::reqObject(reply, "uploadHeaders");
    for (const auto& [name, value] : slot.rawHeaders.items()) {
        if (!value.is_string()) {
            throw core::JsonTypeError("uploadHeaders holds a value that is not a text");
        }
        const QString text = json::toQString(value);
        // A header line cannot carry a line break, and two spellings of one name would
        // reach storage as one header or two depending on the HTTP stack.
        if (name.empty() || text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')) ||
            name.find_first_of("\r\n: ") != std::string::npos) {
            throw core::JsonTypeError("uploadHeaders holds a malformed header");
        }
        const QByteArray headerName = QByteArray::fromStdString(name);
        // JSON keys differ by case, so one object can hold both "Content-Type" and "content-type";
        // the second one met is refused here.
        for (const auto& [seen, unused] : slot.headers) {
            if (seen.compare(headerName, Qt::CaseInsensitive) == 0) {
                throw core::JsonTypeError("uploadHeaders names a header twice");
            }
        }
        slot.headers.append({headerName, text.toUtf8()});
    }
    return slot;
}

}  // namespace

QCoro::Task<QString> MediaUploader::upload(Json body, OpenStream open, core::CancelTokenPtr cancel,
                                           Progress progress) {
    const Json reply = co_await api_.post(QStringLiteral("/v1/media"), body, cancel);
    UploadSlot slot;
    // Covers only the reading of the slot, so errors of the POST itself reach the caller
    // unchanged.
    try {
        slot = readSlot(reply);
    } catch (const std::exception& error) {
        core::logFailure(lcMedia, QStringLiteral("media: unexpected response"), error);
        throw ApiError::unknown();
    }

    // A fresh token for the PUT, cancelled when the caller's is.
    const core::CancelTokenPtr own = api_.trackCancelToken(cancel);
    // The destructor stops the tracking on each way out, exceptions included. The guard lives to
    // the end of the coroutine, so the token stays tracked during the completion call as well.
    struct Untrack {
        core::ApiClient& api;
        core::CancelTokenPtr token;
        ~Untrack() { api.untrack(token); }
    } untrack{api_, own};

    core::HttpRequest put;
    put.method = "PUT";
    put.url = slot.url;
    put.headers = slot.headers;
    // Exactly the signed headers go out, each once as given: the HTTP client adds no
    // Content-Type of its own to a PUT.
    put.bodyDevice = std::shared_ptr<QIODevice>(open());
    put.uploadProgress = std::move(progress);
    put.cancel = own;
    // The device must already be open, since its size is the fallback for the timeout and the
    // basis of the deadline. Both are set before the request is moved into send.
    put.sendTimeout = uploadSendTimeout(slot.rawHeaders, put.bodyDevice->size());
    put.deadline = core::transferDeadline(put.bodyDevice->size());
    put.responseKind = core::ResponseKind::bytes;
    try {
        auto sent = storage_.send(std::move(put));
        co_await std::move(sent);
    } catch (const core::TransportError& error) {
        const ApiError mapped = ApiError::fromTransportError(error.failure());
        // An HTTP refusal by storage keeps its status but gets its own code, so a 403 from storage
        // can be told from a 403 of the backend. Other transport failures are thrown as mapped.
        if (mapped.kind() == core::ApiErrorKind::http) {
            qCDebug(lcMedia).noquote() << QStringLiteral("media: storage refused the upload (%1)")
                                              .arg(mapped.status().value_or(0));
            throw ApiError(core::ApiErrorKind::http, mapped.status(),
                           QStringLiteral("UPLOAD_FAILED"));
        }
        throw mapped;
    }
    // Reached only when the PUT did not throw. The answer is not read, but a failure here
    // propagates and the caller gets no id.
    co_await api_.post(
        QStringLiteral("/v1/media/") + core::pathSegment(slot.id) + QStringLiteral("/complete"),
        std::nullopt, cancel);
    co_return slot.id;
}

const core::Provider<MediaUploader> mediaUploaderProvider{
    "mediaUploader", [](core::Ref& ref) {
        auto api = ref.read(core::apiClientProvider);
        auto storage = ref.read(core::storageClientProvider);
        // The uploader is built from the dereferenced clients, so both handles are passed along to
        // be held with it.
        return core::keepingAlive(std::make_unique<MediaUploader>(*api, *storage), api, storage);
    }};

}  // namespace orbelin::chats
