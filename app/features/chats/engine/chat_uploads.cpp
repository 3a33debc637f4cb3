/*
 * Sends the files of pending messages to the server one by one and writes the returned ids back to
 * the store. pumpUploads() is the way in: it starts uploadWorker() unless one runs or a wait is
 * on. The worker rereads the store for each job, uploads it, then stores the id, fails the message
 * or arms a retry. Store access goes through core_.serialized(), while the upload itself runs
 * outside it. running_ keeps it to a single worker, again_ remembers a pump that came meanwhile,
 * and waitUntil_ holds back unforced pumps after a server refusal.
 */
#include "features/chats/engine/chat_uploads.h"

#include "core/api/api_error.h"
#include "core/base/log.h"
#include "core/files/atomic_file.h"
#include "features/chats/engine/chat_outbox.h"
#include "features/chats/engine/chat_outbox_rules.h"
#include "features/chats/net/media_uploader.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <cmath>

namespace orbelin::chats {

namespace {

// The wait after STORAGE_FULL when the server names no time.
constexpr std::chrono::minutes kStorageFullWait{15};
// A wait above this counts as long; exactly 60 seconds does not.
constexpr std::chrono::seconds kLongWait{60};

// Checks the size and then tries to open the file, so one that is cut short or no longer readable
// fails here and not in the middle of an upload.
bool fileIntact(const QString& path, qint64 size) {
    const QFileInfo info(path);
    if (!info.isFile() || info.size() != size) {
        return false;
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly);
}

// Needs thumbPath, which a job with `thumbnail` set always has. The worker does not get here
// without a thumbSize, since preparedFilesIntact() turns such a thumbnail away first.
MediaUploadRequest thumbnailRequest(const LocalAttachment& a) {
    MediaUploadRequest request;
    request.kind = QStringLiteral("IMAGE");
    request.path = *a.thumbPath;
    request.mime = QStringLiteral("image/jpeg");
    request.size = a.thumbSize.value_or(0);
    request.width = a.thumbWidth;
    request.height = a.thumbHeight;
    return request;
}

}  // namespace

// Keeps the order of `pending`. A message with two files, each with a thumbnail, gives thumbnail
// 0, file 0, thumbnail 1, file 1 over four calls, provided each id is stored in between. The job
// holds a copy of the message as it was read.
std::optional<UploadJob> nextUploadJobOf(const std::vector<ChatMessage>& pending) {
    for (const ChatMessage& m : pending) {
        for (size_t i = 0; i < m.uploads.size(); ++i) {
            const PendingUpload& u = m.uploads[i];
            if (u.attachment.thumbPath && !u.thumbId) {
                return UploadJob{m, static_cast<int>(i), true};
            }
            if (!u.mediaId) {
                return UploadJob{m, static_cast<int>(i), false};
            }
        }
    }
    return std::nullopt;
}

bool preparedFilesIntact(const ChatMessage& message) {
    for (const PendingUpload& u : message.uploads) {
        // No file has size -1, so a thumbnail without a recorded size counts as gone. Files that
        // already have their id are skipped and may be missing from disk.
        if (u.attachment.thumbPath && !u.thumbId &&
            !fileIntact(*u.attachment.thumbPath, u.attachment.thumbSize.value_or(-1))) {
            return false;
        }
        if (!u.mediaId && !fileIntact(u.attachment.path, u.attachment.size)) {
            return false;
        }
    }
    return true;
}

ChatUploads::ChatUploads(ChatEngineCore& core) : core_(core) {
    // The engine core starts and stops uploads through these hooks, without knowing this class.
    ChatSendingHooks& hooks = core_.sendingHooks();
    hooks.pumpUploads = [this] {
        pumpUploads();
    };
    hooks.stopUploads = [this] {
        stopUploads();
    };
}

ChatUploads::~ChatUploads() {
    if (cancelToken_) {
        cancelToken_->cancel(QStringLiteral("chat engine destroyed"));
    }
}

// None means that no progress is known, which differs from a known 0.0.
std::optional<double> ChatUploads::progressOf(const QString& clientId) const {
    const auto it = progress_.find(clientId);
    return it == progress_.end() ? std::nullopt : std::optional<double>(it->second);
}

void ChatUploads::pumpUploads(bool force) {
    if (core_.isDisposed() || !core_.connection().wantsSocket() || !core_.uploader() ||
        !core_.authenticatedSocket()) {
        return;
    }
    // A running worker is not joined by a second one; its end sees again_ and pumps once more.
    if (running_) {
        again_ = true;
        return;
    }
    if (waitUntil_ && !force) {
        const core::Timestamp now = core_.clock().now();
        if (now < *waitUntil_) {
            // stopUploads() retires the timer but keeps waitUntil_, so the first pump after a
            // reconnect arms the timer again for the time left. The cast drops fractions: 400
            // microseconds left would give 0 ms, hence the minimum of 1.
            if (!retryArmed()) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(*waitUntil_ - now);
                armRetry(std::max(left, std::chrono::milliseconds(1)), true, false);
            }
            return;
        }
    }
    // From here a worker starts for certain, so the old wait and its timer must not trigger
    // another pump.
    waitUntil_.reset();
    retireTimer(retryTimer_);
    running_ = true;
    core_.tasks().start(QStringLiteral("chat uploads"), uploadWorker());
}

// running_ stays true until the cancelled worker has wound down. A pump in that time only sets
// again_, and the worker's end then starts the next run. again_ is cleared here so that an older
// request does not restart what was just stopped.
void ChatUploads::stopUploads() {
    retireTimer(retryTimer_);
    again_ = false;
    cancelCurrent(QStringLiteral("paused"));
    cancelToken_.reset();
}

void ChatUploads::dispose() {
    stopUploads();
}

void ChatUploads::cancelCurrent(const QString& reason) {
    if (cancelToken_) {
        cancelToken_->cancel(reason);
    }
}

// Only a wait taken from the server's own retry time is kept; a back-off chosen here, the 15
// minutes for full storage included, can be forgotten. The armed timer is left alone.
void ChatUploads::forgetWaitUnlessFromServer() {
    if (!waitFromServer_) {
        waitUntil_.reset();
    }
}

// Replaces the earlier timer, so at most one retry is pending. `force` lets the pump pass
// waitUntil_; `endsWait` also clears the long-wait flag and notifies, after the pump, so that
// listeners read the new state.
void ChatUploads::armRetry(std::chrono::milliseconds delay, bool force, bool endsWait) {
    retireTimer(retryTimer_);
    retryTimer_ = core_.startTimer(delay, [this, force, endsWait] {
        retireTimer(retryTimer_);
        if (endsWait) {
            longUploadWait_ = false;
        }
        pumpUploads(force);
        if (endsWait && !core_.isDisposed()) {
            core_.notifyUploads();
        }
    });
}

// After each wait `alive` has to be tested before a member is touched, as the object may be gone
// by then. The token is held locally too, because stopUploads() clears cancelToken_ while this run
// still has to see its cancellation.
QCoro::Task<void> ChatUploads::uploadWorker() {
    const auto alive = core_.alive();
    const core::CancelTokenPtr token = core::CancelToken::create();
    cancelToken_ = token;
    try {
        while (alive && !core_.isDisposed() && core_.authenticatedSocket() &&
               !token->isCancelled()) {
            auto next = nextUploadJob();
            const std::optional<UploadJob> job = co_await std::move(next);
            if (!alive || !job || token->isCancelled()) {
                break;
            }
            // Tested before every job: files may have changed since the message was prepared. The
            // failed message ends only its own uploads, and the loop goes on to the next one.
            if (!preparedFilesIntact(job->message)) {
                auto fail = failMessage(job->message, false, QStringLiteral("FILE_GONE"));
                co_await std::move(fail);
                continue;
            }
            const LocalAttachment& attachment =
                job->message.uploads[static_cast<size_t>(job->index)].attachment;
            MediaUploadRequest request = job->thumbnail ? thumbnailRequest(attachment)
                                                        : MediaUploadRequest::fromLocal(attachment);
            uploadingClientId_ = job->message.clientId;
            // The callback gets its own copy of the message and the guard, so it does not depend
            // on this round's locals.
            const ChatMessage message = job->message;
            MediaUploader::Progress progress = [this, alive, message](qint64 sent) {
                if (alive) {
                    uploadProgressChanged(message, sent);
                }
            };
            std::optional<QString> mediaId;
            std::optional<core::ApiError> refused;
            bool fileGone = false;
            try {
                auto upload = core_.uploader()->uploadPrepared(std::move(request), token,
                                                               std::move(progress));
                const QString id = co_await std::move(upload);
                mediaId = id;
            } catch (const core::ApiError& error) {
                refused = error;
            } catch (const core::FileAccessError&) {
                fileGone = true;
            }
            // `this` is used again below, so the guard comes first, whichever way the upload
            // ended.
            if (!alive) {
                co_return;
            }
            uploadingClientId_.reset();
            if (mediaId) {
                // One success ends both back-off series; the next failure starts again at the
                // shortest step.
                networkFailures_ = 0;
                serverFailures_ = 0;
                auto store = storeUploadedId(*job, *mediaId);
                co_await std::move(store);
                continue;
            }
            if (fileGone) {
                auto fail = failMessage(job->message, false, QStringLiteral("FILE_GONE"));
                co_await std::move(fail);
                continue;
            }
            const core::ApiError& error = *refused;
            // again_ is left as it is, so a pump that came after the cancellation still starts a
            // new run.
            if (error.kind() == core::ApiErrorKind::cancelled) {
                break;
            }
            // A pump that came during the failed upload must not restart the worker at once and so
            // skip the delay chosen below.
            again_ = false;
            const QString code = error.code().value_or(QString());
            // No retry is armed: waiting does not make a refused sign-in valid.
            if (code == QLatin1String("INVALID_REFRESH_TOKEN")) {
                break;
            }
            if (error.kind() == core::ApiErrorKind::network) {
                scheduleNetworkRetry();
                break;
            }
            qCDebug(lcChats).noquote() << QStringLiteral("chat upload refused (%1 %2)")
                                              .arg(error.status() ? QString::number(*error.status())
                                                                  : QStringLiteral("null"),
                                                   code.isEmpty() ? QStringLiteral("null") : code);
            // The server refuses the file itself, so repeating is no use and the message fails at
            // the first refusal. FILE_NOT_ALLOWED is reported as it is, INVALID_MEDIA as
            // FILE_REFUSED.
            if (code == QLatin1String("FILE_NOT_ALLOWED") ||
                code == QLatin1String("INVALID_MEDIA")) {
                auto fail = failMessage(job->message, true,
                                        code == QLatin1String("FILE_NOT_ALLOWED")
                                            ? code
                                            : QStringLiteral("FILE_REFUSED"));
                co_await std::move(fail);
                continue;
            }
            const bool storage = code == QLatin1String("STORAGE_FULL");
            const bool quota = code == QLatin1String("MEDIA_QUOTA");
            // Each refusal is reported at most once. For storage and quota the count stays silent
            // and scheduleServerRetry() reports; for other codes the count reports the third
            // failure, and the retry then keeps quiet.
            auto count = countUploadFailure(*job, !storage && !quota);
            const bool failed = co_await std::move(count);
            if (!alive) {
                co_return;
            }
            // The server's full time is preferred to the other value, so that the retry does not
            // come before the server is ready.
            const auto retryAfter =
                error.retryAfterUncapped() ? error.retryAfterUncapped() : error.retryAfter();
            scheduleServerRetry(
                retryAfter,
                storage ? std::optional<std::chrono::milliseconds>(kStorageFullWait) : std::nullopt,
                quota, storage, (storage || quota) ? true : !failed);
            break;
        }
    } catch (const core::OwnerGone&) {
        // The owner is gone: no member may be touched, not even running_.
        co_return;
    } catch (const std::exception& error) {
        if (!alive) {
            co_return;
        }
        // An unexpected error ends this run without a retry; the lines below still free running_,
        // so a later pump can start again.
        core::logFailure(lcChats, QStringLiteral("chat uploads stopped"), error);
    }
    if (!alive) {
        co_return;
    }
    uploadingClientId_.reset();
    if (cancelToken_ == token) {
        cancelToken_.reset();
    }
    // Must come before the pump, which would otherwise see a running worker and only set again_.
    running_ = false;
    if (again_) {
        again_ = false;
        pumpUploads();
    }
}

QCoro::Task<std::optional<UploadJob>> ChatUploads::nextUploadJob() {
    return core_.serialized([this]() -> QCoro::Task<std::optional<UploadJob>> {
        auto open = core_.store();
        ChatStorePtr store = co_await std::move(open);
        auto read = store->pendingOutgoing();
        const std::vector<ChatMessage> pending = co_await std::move(read);
        const std::optional<UploadJob> job = nextUploadJobOf(pending);
        co_return job;
    });
}

// Writes the id into the upload as the job read it, then gives the outbox a chance to send the
// message, all in one serialized step.
QCoro::Task<void> ChatUploads::storeUploadedId(UploadJob job, QString mediaId) {
    auto run = core_.serialized([this, job, mediaId]() -> QCoro::Task<void> {
        const auto alive = core_.alive();
        auto open = core_.store();
        ChatStorePtr store = co_await std::move(open);
        PendingUpload upload = job.message.uploads[static_cast<size_t>(job.index)];
        if (job.thumbnail) {
            upload.thumbId = mediaId;
        } else {
            upload.mediaId = mediaId;
        }
        auto write = store->setPendingUpload(job.message.clientId, job.index, upload);
        co_await std::move(write);
        alive.check();
        const core::ChatSocketPtr socket = core_.authenticatedSocket();
        // The pump is skipped if the socket was replaced or lost during the write; the id is
        // stored by then, so no upload has to be repeated.
        if (outbox_ && socket && socket == core_.currentSocket()) {
            auto pump = outbox_->pumpOutbox(store, socket);
            co_await std::move(pump);
            alive.check();
        }
        auto refresh = core_.refreshRoomList(store);
        co_await std::move(refresh);
    });
    co_await std::move(run);
}

// Returns true when this refusal failed the message. `report` says whether that failure is
// announced here.
QCoro::Task<bool> ChatUploads::countUploadFailure(UploadJob job, bool report) {
    return core_.serialized([this, job, report]() -> QCoro::Task<bool> {
        const auto alive = core_.alive();
        auto open = core_.store();
        ChatStorePtr store = co_await std::move(open);
        const PendingUpload& upload = job.message.uploads[static_cast<size_t>(job.index)];
        bool failed = false;
        // `failures` holds the earlier refusals: 0 and 1 are raised to 1 and 2 and stored, and
        // with 2 the message fails. The count is kept per upload in the store, so it does not
        // start over with a new worker.
        if (upload.failures + 1 >= 3) {
            auto mark = store->markMessageFailed(job.message.clientId, false);
            co_await std::move(mark);
            alive.check();
            progress_.erase(job.message.clientId);
            core_.notifyUploads();
            if (report) {
                core_.emitError(
                    ChatError{QStringLiteral("UPLOAD_FAILED"), std::nullopt, std::nullopt});
            }
            failed = true;
        } else {
            auto write = store->setPendingUpload(
                job.message.clientId, job.index,
                upload.copyWith(std::nullopt, std::nullopt, upload.failures + 1));
            co_await std::move(write);
            alive.check();
        }
        auto refresh = core_.refreshRoomList(store, job.message.roomId);
        co_await std::move(refresh);
        co_return failed;
    });
}

// Marks first and announces afterwards, so that listeners told of the error find the message
// already failed in the store. The progress entry goes too, or the room would keep showing it.
QCoro::Task<void> ChatUploads::failMessage(ChatMessage message, bool resetUploads, QString code) {
    auto run = core_.serialized([this, message, resetUploads, code]() -> QCoro::Task<void> {
        const auto alive = core_.alive();
        auto open = core_.store();
        ChatStorePtr store = co_await std::move(open);
        auto mark = store->markMessageFailed(message.clientId, resetUploads);
        co_await std::move(mark);
        alive.check();
        progress_.erase(message.clientId);
        core_.notifyUploads();
        core_.emitError(ChatError{code, std::nullopt, std::nullopt});
        auto refresh = core_.refreshRoomList(store, message.roomId);
        co_await std::move(refresh);
    });
    co_await std::move(run);
}

// The delay is taken before the count is raised, so the first failure uses step 0. waitUntil_ is
// not set: an ordinary pump may start earlier and then retires this timer.
void ChatUploads::scheduleNetworkRetry() {
    const std::chrono::milliseconds delay = uploadNetworkDelay(networkFailures_);
    ++networkFailures_;
    armRetry(delay, false, false);
}

void ChatUploads::scheduleServerRetry(std::optional<std::chrono::seconds> retryAfter,
                                      std::optional<std::chrono::milliseconds> defaultWait,
                                      bool quota, bool storage, bool report) {
    // The server's time wins, then the given default, then the back-off step. Retry-After 90 gives
    // 90000 ms, waitFromServer_ true and a long wait reported as UPLOAD_WAIT; STORAGE_FULL without
    // a time gives 15 minutes and waitFromServer_ false.
    const std::chrono::milliseconds wait =
        retryAfter ? std::chrono::milliseconds(*retryAfter)
                   : defaultWait.value_or(uploadServerDelay(serverFailures_));
    ++serverFailures_;
    waitFromServer_ = retryAfter.has_value();
    waitUntil_ = core_.clock().now().plus(wait);
    waitForQuota_ = quota;
    waitForStorage_ = storage;
    // Quota and storage count as long however short the wait is. Other waits up to a minute pass
    // without an error or a notification.
    longUploadWait_ = quota || storage || wait > kLongWait;
    armRetry(wait, true, true);
    if (!longUploadWait_) {
        return;
    }
    if (report) {
        const QString code =
            storage ? QStringLiteral("STORAGE_FULL")
                    : (quota ? QStringLiteral("MEDIA_QUOTA") : QStringLiteral("UPLOAD_WAIT"));
        core_.emitError(ChatError{code, std::nullopt, waitUntil_});
    }
    if (!core_.isDisposed()) {
        core_.notifyUploads();
    }
}

// Progress is measured over the whole message. With a 100-byte thumbnail uploaded and 450 of the
// file's 900 bytes sent, it is (450 + 100) / 1000 = 0.55.
void ChatUploads::uploadProgressChanged(const ChatMessage& message, qint64 sent) {
    qint64 done = 0;
    qint64 total = 0;
    for (const PendingUpload& u : message.uploads) {
        total += u.attachment.size + u.attachment.thumbSize.value_or(0);
        if (u.mediaId) {
            done += u.attachment.size;
        }
        if (u.thumbId) {
            done += u.attachment.thumbSize.value_or(0);
        }
    }
    // A total of 0 must not be divided by, and the clamp holds the value at 1.0 if more bytes are
    // sent than were recorded.
    const double fraction =
        total == 0
            ? 0.0
            : std::clamp(static_cast<double>(sent + done) / static_cast<double>(total), 0.0, 1.0);
    const auto old = progress_.find(message.clientId);
    // Listeners are told only when the whole percent changes: 0.554 to 0.559 is silent, 0.559 to
    // 0.561 notifies. The exact value is stored either way.
    const bool tell =
        old == progress_.end() || std::floor(old->second * 100) != std::floor(fraction * 100);
    progress_[message.clientId] = fraction;
    if (tell && !core_.isDisposed()) {
        core_.notifyUploads();
    }
}

}  // namespace orbelin::chats
