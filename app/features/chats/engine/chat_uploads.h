#pragma once

#include "core/base/cancel_token.h"
#include "core/base/clock.h"
#include "core/base/timestamp.h"
#include "features/chats/engine/chat_engine_core.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

namespace orbelin::chats {

class ChatOutbox;

// One file to upload: the upload at `index` of `message`, its thumbnail or the file itself.
struct UploadJob {
    ChatMessage message;
    int index = 0;
    bool thumbnail = false;
};

// The first upload of the pending messages that lacks an id, thumbnails first.
std::optional<UploadJob> nextUploadJobOf(const std::vector<ChatMessage>& pending);
// Every file of the message not yet uploaded still has its recorded size and opens.
bool preparedFilesIntact(const ChatMessage& message);

// The attachment upload worker: one file at a time through the media uploader, each media
// id stored in the pending row as soon as it is known; back-off after network failures,
// the server's waits (quota, storage, Retry-After), and the third refusal fails the
// message. Runs only while the socket is connected and synchronised.
class ChatUploads {
public:
    explicit ChatUploads(ChatEngineCore& core);
    ~ChatUploads();
    void setOutbox(ChatOutbox* outbox) { outbox_ = outbox; }

    void pumpUploads(bool force = false);
    // The socket was let go: no retry, nothing queued, the running upload cancelled.
    void stopUploads();
    void dispose();

    void forgetProgress(const QString& clientId) { progress_.erase(clientId); }
    const std::optional<QString>& uploadingClientId() const { return uploadingClientId_; }
    void cancelCurrent(const QString& reason);
    void forgetWaitUnlessFromServer();

    // What the room shows.
    const std::map<QString, double>& uploadProgress() const { return progress_; }
    std::optional<double> progressOf(const QString& clientId) const;
    bool isRunning() const { return running_; }
    std::optional<core::Timestamp> uploadWaitUntil() const { return waitUntil_; }
    bool waitFromServer() const { return waitFromServer_; }
    bool waitForQuota() const { return waitForQuota_; }
    bool waitForStorage() const { return waitForStorage_; }
    bool longUploadWait() const { return longUploadWait_; }
    int networkFailures() const { return networkFailures_; }
    int serverFailures() const { return serverFailures_; }
    bool retryArmed() const { return retryTimer_ && retryTimer_->isActive(); }

private:
    QCoro::Task<void> uploadWorker();
    QCoro::Task<std::optional<UploadJob>> nextUploadJob();
    QCoro::Task<void> storeUploadedId(UploadJob job, QString mediaId);
    QCoro::Task<bool> countUploadFailure(UploadJob job, bool report);
    QCoro::Task<void> failMessage(ChatMessage message, bool resetUploads, QString code);
    void scheduleNetworkRetry();
    void scheduleServerRetry(std::optional<std::chrono::seconds> retryAfter,
                             std::optional<std::chrono::milliseconds> defaultWait, bool quota,
                             bool storage, bool report);
    void uploadProgressChanged(const ChatMessage& message, qint64 sent);
    void armRetry(std::chrono::milliseconds delay, bool force, bool endsWait);

    ChatEngineCore& core_;
    ChatOutbox* outbox_ = nullptr;
    bool running_ = false;
    bool again_ = false;
    core::CancelTokenPtr cancelToken_;
    std::optional<QString> uploadingClientId_;
    int networkFailures_ = 0;
    int serverFailures_ = 0;
    std::unique_ptr<core::Timer> retryTimer_;
    std::optional<core::Timestamp> waitUntil_;
    bool waitFromServer_ = false;
    bool waitForQuota_ = false;
    bool waitForStorage_ = false;
    bool longUploadWait_ = false;
    std::map<QString, double> progress_;
};

}  // namespace orbelin::chats
