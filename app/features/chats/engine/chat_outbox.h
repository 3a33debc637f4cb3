#pragma once

#include "core/base/clock.h"
#include "core/base/json.h"
#include "features/chats/engine/chat_engine_core.h"
#include "features/chats/engine/chat_outbox_frames.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace orbelin::chats {

class ChatUploads;
class MessageEdits;

// The named arguments of ChatEngine::sendText.
struct SendTextOptions {
    std::vector<qint64> mentions;
    bool mentionAll = false;
    std::optional<LinkPreview> preview;
    std::vector<LocalAttachment> attachments;
    std::optional<ChatMessage> replyTo;
    std::optional<QString> threadRootId;
};

// The outbox: pending rows go to the server over the chat socket one frame at a time, at
// least 125 ms apart, each waiting up to 10 s for its acknowledgement (the echo "message"
// or "edited" frame). Refusals are applied by the error-code rules; a frame that is
// refused unreadably, with a code the rules do not know, or is never acknowledged after
// three re-sends is marked failed (retryable, uploads kept) so the rest of the account's
// sending goes on. Event loop only; store work on the engine's chain.
class ChatOutbox {
public:
    ChatOutbox(ChatEngineCore& core, ChatUploads& uploads);
    ~ChatOutbox();
    void setEdits(MessageEdits* edits) { edits_ = edits; }

    QCoro::Task<void> sendText(qint64 roomId, QString text, SendTextOptions options = {});
    QCoro::Task<void> sendAttachment(qint64 roomId, LocalAttachment attachment, QString mediaId,
                                     std::optional<ChatMessage> replyTo = std::nullopt);
    // A shared-contact card; may raise MessageTooLong.
    QCoro::Task<void> sendContact(qint64 roomId, SharedContact contact,
                                  std::optional<ChatMessage> replyTo = std::nullopt);
    // With the size limits (MessageTooLong); queueOutgoing without them.
    QCoro::Task<void> storeOutgoing(ChatMessage message);
    QCoro::Task<void> queueOutgoing(ChatMessage message);
    // Inserts the rows in one write and pumps (forwards); inside nothing.
    QCoro::Task<void> insertAndPump(std::vector<ChatMessage> messages);
    QCoro::Task<void> retryFailed(QString clientId);
    QCoro::Task<void> discardFailed(QString clientId);

    // Sends at most one frame; inside a chain job.
    QCoro::Task<void> pumpOutbox(ChatStorePtr store, core::ChatSocketPtr socket);
    // The pump's decision on a head the running chain job read: sends at most one frame, or
    // waits out the spacing, keeping the head for the timer while no other job runs.
    void sendNext(const core::ChatSocketPtr& socket, OutboxHead head);
    void retryOutboxAfter(core::ChatSocketPtr socket, std::chrono::microseconds delay);
    void onAckTimeout(core::ChatSocketPtr socket, QString clientId, bool edit);
    QCoro::Task<void> onErrorFrame(ChatStorePtr store, core::ChatSocketPtr socket,
                                   core::Json frame);
    bool awaitsEcho(const QString& clientId) const { return inFlightClientId_ == clientId; }
    QCoro::Task<void> onMessageEcho(ChatStorePtr store, core::ChatSocketPtr socket,
                                    ChatMessage message, std::optional<ChatMessage> unsent,
                                    std::optional<OutboxHead> next);
    QCoro::Task<void> onEditEcho(ChatStorePtr store, core::ChatSocketPtr socket, qint64 roomId,
                                 QString messageId);
    void clearInFlight();
    void dropConnection();
    void dispose();

    const std::optional<QString>& inFlightClientId() const { return inFlightClientId_; }
    const std::optional<ChatMessage>& inFlightEdit() const { return inFlightEdit_; }
    int sendAttempts() const { return sendAttempts_; }
    bool retryPending() const { return retryTimer_ && retryTimer_->isActive(); }

    // Deletes the prepared files of an unsent message (only inside the outbox folder).
    void deletePreparedFiles(ChatStorePtr store, const ChatMessage& message);

private:
    QCoro::Task<void> moveOn(ChatStorePtr store, core::ChatSocketPtr socket, bool inFlight);
    // Marks the message failed (its uploads reset with `resetUploads`), reports the code and,
    // when it was in flight, moves on to the next.
    QCoro::Task<void> failMessage(ChatStorePtr store, core::ChatSocketPtr socket, QString clientId,
                                  QString code, bool resetUploads, bool inFlight);
    QCoro::Task<void> removeRefused(ChatStorePtr store, QString clientId, QString code);
    bool socketUsable(const core::ChatSocketPtr& socket) const;
    bool maySend(const core::ChatSocketPtr& socket) const;
    void onRetryTimer();

    ChatEngineCore& core_;
    ChatUploads& uploads_;
    MessageEdits* edits_ = nullptr;
    std::optional<QString> inFlightClientId_;
    std::optional<ChatMessage> inFlightEdit_;
    std::optional<std::chrono::microseconds> lastSendAt_;  // monotonic
    std::unique_ptr<core::Timer> ackTimer_;
    std::unique_ptr<core::Timer> retryTimer_;  // precise: the spacing is waited out on it
    core::ChatSocketPtr retrySocket_;          // the socket it was armed for
    // The head read by the chain job that armed the spacing wait, when it holds no edits.
    // Every store write runs on the chain, and the writes that follow a pump in its own job
    // (the expiry sweep) never touch unsent rows, so while no other job has started since,
    // it is what the store holds.
    struct WaitingHead {
        OutboxHead head;
        std::uint64_t readInJob = 0;  // the chain's startedCount() in that job
    };
    std::optional<WaitingHead> waiting_;
    int sendAttempts_ = 0;
    // Acknowledgement time-outs per message, for the give-up after three re-sends.
    std::map<QString, int> unacknowledged_;
};

// Drops a timer that may be the one whose signal is running now.
void retireTimer(std::unique_ptr<core::Timer>& timer);

}  // namespace orbelin::chats
