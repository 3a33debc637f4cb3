/*
 * Sends stored chat messages and edits over the authenticated socket, one frame at a time. A new
 * message is first written to the store; pumpOutbox then reads the head of the queue and sendNext
 * sends one frame, recording its client id in inFlightClientId_. An echo, an error frame or the
 * acknowledgement timeout frees that slot, and the next pump follows at once or through
 * retryTimer_. The in-flight fields, the timers and the counters are shared by coroutines that
 * interleave, so state is checked again after a wait before it is relied on.
 */
#include "features/chats/engine/chat_outbox.h"

#include "core/base/log.h"
#include "features/chats/data/records/pending_message.h"
#include "features/chats/engine/chat_outbox_rules.h"
#include "features/chats/engine/chat_uploads.h"
#include "features/chats/engine/message_edits.h"
#include "features/chats/net/chat_api.h"
#include "platform/adapters/temporary_files.h"

#include <utility>

namespace orbelin::chats {

using core::ChatSocketPtr;
using core::Json;

namespace {

// A message without uploads is ready at once. A thumbnail counts only when the attachment has a
// thumbPath: an upload with a mediaId and a thumbPath but no thumbId still holds the message back.
bool isReady(const ChatMessage& message) {
    for (const PendingUpload& upload : message.uploads) {
        if (!upload.mediaId || (upload.attachment.thumbPath && !upload.thumbId)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Message and edits come from one call on the store, so sendNext compares the ages of rows read
// together.
OutboxHead readOutboxHead(ChatStore& store) {
    // The first ready row only: a long queue is not read whole for every send.
    return OutboxHead{store.firstPendingOutgoing([](const ChatMessage& m) { return isReady(m); }),
                      store.pendingEdits()};
}

// Ends with a null pointer, and an already null one is accepted. Deletion is left to deleteLater
// because onAckTimeout retires the very timer whose callback is running; deleting it at once would
// destroy the callback under its own feet.
void retireTimer(std::unique_ptr<core::Timer>& timer) {
    if (timer) {
        timer->stop();
        timer.release()->deleteLater();
    }
}

ChatOutbox::ChatOutbox(ChatEngineCore& core, ChatUploads& uploads)
    : core_(core), uploads_(uploads) {
    // The hooks capture a bare this, so they may be called only while this object lives.
    ChatSendingHooks& hooks = core_.sendingHooks();
    hooks.pumpOutbox = [this](ChatStorePtr store, ChatSocketPtr socket) {
        return pumpOutbox(std::move(store), std::move(socket));
    };
    hooks.onErrorFrame = [this](ChatStorePtr store, ChatSocketPtr socket, Json frame) {
        return onErrorFrame(std::move(store), std::move(socket), std::move(frame));
    };
    hooks.awaitsEcho = [this](const QString& clientId) {
        return awaitsEcho(clientId);
    };
    hooks.onMessageEcho = [this](ChatStorePtr store, ChatSocketPtr socket, ChatMessage message,
                                 std::optional<ChatMessage> unsent,
                                 std::optional<OutboxHead> next) {
        return onMessageEcho(std::move(store), std::move(socket), std::move(message),
                             std::move(unsent), std::move(next));
    };
    hooks.onEditEcho = [this](ChatStorePtr store, ChatSocketPtr socket, qint64 roomId,
                              QString messageId) {
        return onEditEcho(std::move(store), std::move(socket), roomId, std::move(messageId));
    };
    hooks.clearInFlight = [this] {
        clearInFlight();
    };
    hooks.dropConnection = [this] {
        dropConnection();
    };
}

ChatOutbox::~ChatOutbox() = default;

// The null check is needed: with no connection the current and authenticated sockets may both be
// null, and the two comparisons alone would then hold for a null socket.
bool ChatOutbox::socketUsable(const ChatSocketPtr& socket) const {
    return socket && socket == core_.currentSocket() && socket == core_.authenticatedSocket();
}

QCoro::Task<void> ChatOutbox::sendText(qint64 roomId, QString text, SendTextOptions options) {
    OutgoingText outgoing{roomId,
                          std::move(text),
                          std::move(options.mentions),
                          options.mentionAll,
                          std::move(options.preview),
                          std::move(options.attachments),
                          std::move(options.replyTo),
                          std::move(options.threadRootId)};
    std::optional<ChatMessage> message =
        buildTextMessage(outgoing, core_.userId(), newClientId(), core_.clock().now());
    // When the builder returns nothing, the call ends quietly: no row is stored and no error is
    // emitted.
    if (!message) {
        co_return;
    }
    auto store = storeOutgoing(std::move(*message));
    co_await std::move(store);
}

// The file already has its mediaId, so the message can go out as soon as it is stored, unless the
// attachment has a thumbPath. In that case queueOutgoing finds it not ready and starts the upload
// worker for the thumbnail.
QCoro::Task<void> ChatOutbox::sendAttachment(qint64 roomId, LocalAttachment attachment,
                                             QString mediaId, std::optional<ChatMessage> replyTo) {
    ChatMessage m;
    m.roomId = roomId;
    m.senderId = core_.userId();
    m.clientId = newClientId();
    m.kind = MessageKind::text;
    PendingUpload upload{std::move(attachment)};
    upload.mediaId = std::move(mediaId);
    m.uploads.push_back(std::move(upload));
    // A quoted message that has no id is left out, and the attachment goes as an ordinary message.
    if (replyTo && replyTo->id) {
        m.replyTo = replyTo->toReplyPreview();
    }
    m.createdAt = core_.clock().now();
    m.status = MessageStatus::pending;
    auto queue = queueOutgoing(std::move(m));
    co_await std::move(queue);
}

QCoro::Task<void> ChatOutbox::sendContact(qint64 roomId, SharedContact contact,
                                          std::optional<ChatMessage> replyTo) {
    const PendingOrigin origin{core_.userId(), newClientId(), core_.clock().now()};
    // The name as picked may carry white space on both sides; the text drops it.
    SharedContact shown = contact;
    if (shown.name) {
        shown.name = shown.name->trimmed();
    }
    // Only the preview text uses the trimmed copy; the contact itself is stored with the name as
    // picked. Since shown is a separate copy, moving contact in this same call cannot disturb
    // previewText, whichever argument is evaluated first.
    ChatMessage m = newPendingMessage(roomId, MessageKind::contact, shown.previewText(), origin,
                                      replyTo ? &*replyTo : nullptr,
                                      {std::nullopt, std::nullopt, std::move(contact)});
    auto store = storeOutgoing(std::move(m));
    co_await std::move(store);
}

QCoro::Task<void> ChatOutbox::storeOutgoing(ChatMessage message) {
    // Runs before the store is touched, so an exception from the check leaves no row behind.
    checkOutgoingLimits(message);
    auto queue = queueOutgoing(std::move(message));
    co_await std::move(queue);
}

QCoro::Task<void> ChatOutbox::queueOutgoing(ChatMessage message) {
    // A message whose files (or thumbnails) still need uploading starts the worker once
    // stored; a thumbnail would otherwise wait for the next connection.
    const auto alive = core_.alive();
    // Worked out before the move below, after which message can no longer be read.
    const bool needsUpload = !isReady(message);
    std::vector<ChatMessage> one;
    one.push_back(std::move(message));
    auto insert = insertAndPump(std::move(one));
    co_await std::move(insert);
    alive.check();
    if (needsUpload) {
        uploads_.pumpUploads();
    }
}

// The insert and the first pump share one serialized job, so no other serialized job comes between
// storing the rows and trying to send them. The rooms are reloaded after the job, when the new
// rows can be seen.
QCoro::Task<void> ChatOutbox::insertAndPump(std::vector<ChatMessage> messages) {
    const auto alive = core_.alive();
    // The captured messages live in the lambda object, not in the coroutine frame, so
    // core_.serialized has to keep the callable until its task has finished.
    auto job = core_.serialized([this, messages = std::move(messages)]() -> QCoro::Task<void> {
        const auto alive = core_.alive();
        auto open = core_.store();
        ChatStorePtr store = co_await std::move(open);
        auto insert = store->insertOutgoing(messages);
        co_await std::move(insert);
        alive.check();
        // Without a socket the rows simply stay in the store for a later pump.
        if (const ChatSocketPtr socket = core_.currentSocket()) {
            auto pump = pumpOutbox(store, socket);
            co_await std::move(pump);
        }
    });
    co_await std::move(job);
    alive.check();
    auto reload = core_.reloadRooms();
    co_await std::move(reload);
}

// maySend is asked twice on this path: here, to save a store read that could lead to nothing, and
// again in sendNext, because the socket or the slot may have changed while the read was awaited.
QCoro::Task<void> ChatOutbox::pumpOutbox(ChatStorePtr store, ChatSocketPtr socket) {
    const auto alive = core_.alive();
    if (!maySend(socket)) {
        co_return;
    }
    auto readNext = store->readInOrder([](ChatStore& s) { return readOutboxHead(s); });
    OutboxHead head = co_await std::move(readNext);
    alive.check();
    sendNext(socket, std::move(head));
}

// The slot must be empty, since a second send would overwrite inFlightClientId_ and the first
// frame's answer would no longer be recognised. A pending retry also holds the pump back, so a
// newly queued message does not cut its delay short.
bool ChatOutbox::maySend(const ChatSocketPtr& socket) const {
    return !core_.isDisposed() && socketUsable(socket) && !inFlightClientId_ && !retryPending();
}

void ChatOutbox::sendNext(const ChatSocketPtr& socket, OutboxHead head) {
    // The head passed in replaces any held one. onRetryTimer moves the held head into a local
    // before calling, so this reset does not destroy what is about to be sent.
    waiting_.reset();
    if (!maySend(socket)) {
        return;
    }
    // Both pointers look into head, so neither may be used once head has been moved into waiting_;
    // that branch returns right away.
    const ChatMessage* message = head.message ? &*head.message : nullptr;
    const ChatMessage* edit = head.edits.empty() ? nullptr : &head.edits.front();
    if (!message && !edit) {
        return;
    }
    const std::chrono::microseconds now = core_.clock().monotonicPrecise();
    // The first send has no earlier time and never waits. If the spacing were 100 ms and the last
    // send 30 ms ago, wait would be 70 ms; from 100 ms on it is zero or negative and the frame
    // goes now.
    if (lastSendAt_) {
        const std::chrono::microseconds wait = kSendSpacing - (now - *lastSendAt_);
        if (wait.count() > 0) {
            // Has to come before waiting_ is set, because retryOutboxAfter clears it.
            retryOutboxAfter(socket, wait);
            // Read by the job running now: the timer's job sends it without asking the store
            // again unless another job ran in between. Not with edits pending: the expiry
            // sweep that ends this job may still purge an edited message.
            if (head.edits.empty()) {
                waiting_ = WaitingHead{std::move(head), core_.chain().startedCount()};
            }
            return;
        }
    }
    // The older of the two goes first: an edit made at 10:00:05 precedes a message made at
    // 10:00:07. On equal times the message wins, as the comparison is strict. Rows from
    // pendingEdits must carry a pendingEdit, which is read here unchecked.
    const bool sendEdit = edit && (!message || edit->pendingEdit->createdAt < message->createdAt);
    Json frame;
    if (sendEdit) {
        // An edit is tracked by the client id of the edit, not by that of the message it changes.
        // The whole message is kept as well, since onEditEcho matches on room and message id, and
        // the timeout and refusal paths need it.
        inFlightClientId_ = edit->pendingEdit->clientId;
        inFlightEdit_ = *edit;
        frame = toEditFrame(*edit);
    } else {
        inFlightClientId_ = message->clientId;
        // Left set, it would make onErrorFrame treat a refusal of this plain message as the
        // refusal of an edit.
        inFlightEdit_.reset();
        frame = toSendFrame(*message);
    }
    lastSendAt_ = now;
    socket->send(frame);
    // The callback carries its own copy of the id, so onAckTimeout can tell whether the slot still
    // holds the frame this timer was started for.
    const QString clientId = *inFlightClientId_;
    retireTimer(ackTimer_);
    ackTimer_ = core_.startTimer(kAckTimeout, [this, socket, clientId, sendEdit] {
        onAckTimeout(socket, clientId, sendEdit);
    });
}

// The timer is created once and used again, unlike ackTimer_, which is new for each frame.
// Dropping the held head means the timer's job reads the store afresh, unless sendNext stores a
// head again after this call.
void ChatOutbox::retryOutboxAfter(ChatSocketPtr socket, std::chrono::microseconds delay) {
    waiting_.reset();
    if (!retryTimer_) {
        retryTimer_ = core_.preciseTimer([this] { onRetryTimer(); });
    }
    retrySocket_ = std::move(socket);
    retryTimer_->start(delay);
}

void ChatOutbox::onRetryTimer() {
    // The socket is taken out, so one retry is acted on once. A retry belongs to the connection it
    // was set for: if that socket is no longer the current one, nothing is sent and the held head
    // is dropped.
    const ChatSocketPtr socket = std::exchange(retrySocket_, nullptr);
    if (!socket || socket != core_.currentSocket() || core_.isDisposed()) {
        waiting_.reset();
        return;
    }
    core_.tasks().start(QStringLiteral("chat send"), [this, socket]() -> QCoro::Task<void> {
        // A timer callback cannot await the task, so a failure is caught and logged here.
        try {
            auto job = core_.serialized([this, socket]() -> QCoro::Task<void> {
                const auto alive = core_.alive();
                auto open = core_.store();
                ChatStorePtr store = co_await std::move(open);
                alive.check();
                // A head read in job 7 is used when this is job 8. If another job started in
                // between, this one is job 9, the rows may have changed, and the pump below reads
                // them again.
                if (waiting_ && waiting_->readInJob + 1 == core_.chain().startedCount()) {
                    // No job since the read: no store trip between the timer and the frame.
                    OutboxHead head = std::move(waiting_->head);
                    sendNext(socket, std::move(head));
                    co_return;
                }
                auto pump = pumpOutbox(store, socket);
                co_await std::move(pump);
            });
            co_await std::move(job);
        } catch (const std::exception& error) {
            core::logFailure(lcChats, QStringLiteral("chat send failed"), error);
        }
    });
}

void ChatOutbox::onAckTimeout(ChatSocketPtr socket, QString clientId, bool edit) {
    // The answer may have come, or the connection changed, before the timer fired; the slot then
    // belongs to something else and must be left alone.
    if (socket != core_.currentSocket() || inFlightClientId_ != clientId) {
        return;
    }
    if (edit) {
        // Copied now, because inFlightEdit_ may be cleared or replaced before the serialized job
        // gets its turn. The slot is not freed here for an edit; the timeout is handed to edits_
        // with the slot as it stands.
        const std::optional<ChatMessage> message = inFlightEdit_;
        core_.tasks().start(
            QStringLiteral("chat edit"), [this, socket, message]() -> QCoro::Task<void> {
                try {
                    auto job = core_.serialized([this, socket, message]() -> QCoro::Task<void> {
                        if (edits_ && message) {
                            auto timeout = edits_->onEditAckTimeout(socket, *message);
                            co_await std::move(timeout);
                        }
                    });
                    co_await std::move(job);
                } catch (const std::exception& error) {
                    core::logFailure(lcChats, QStringLiteral("chat edit not sent"), error);
                }
            });
        return;
    }
    // The count starts at zero for a new id. With a limit of three, timeouts one to three each
    // lead to a re-send, and the fourth makes the count 4 and gives up. The count outlives a
    // reconnect, because dropConnection does not clear it.
    if (++unacknowledged_[clientId] > kMaxUnacknowledgedSends) {
        // Never answered after three re-sends: give up on this one, send the others.
        core_.tasks().start(
            QStringLiteral("chat send"), [this, socket, clientId]() -> QCoro::Task<void> {
                try {
                    auto job = core_.serialized([this, socket, clientId]() -> QCoro::Task<void> {
                        const auto alive = core_.alive();
                        auto open = core_.store();
                        ChatStorePtr store = co_await std::move(open);
                        alive.check();
                        // An echo handled while this job waited its turn may have freed the slot;
                        // going on would mark a delivered message as failed.
                        if (inFlightClientId_ != clientId) {
                            co_return;
                        }
                        auto fail = failMessage(store, socket, clientId,
                                                QStringLiteral("SEND_FAILED"), false, true);
                        co_await std::move(fail);
                    });
                    co_await std::move(job);
                } catch (const std::exception& error) {
                    core::logFailure(lcChats, QStringLiteral("chat send failed"), error);
                }
            });
        return;
    }
    // The row was not marked failed, so the next pump can read it again and send it under the same
    // client id. The delay is zero, but sendNext still applies the send spacing.
    inFlightClientId_.reset();
    retireTimer(ackTimer_);
    retryOutboxAfter(socket, std::chrono::microseconds(0));
}

// The row is marked failed before moveOn pumps, so the pump does not pick the same message again.
// The inFlight argument says whether this message holds the slot; if another one does, it keeps
// the slot and its timer.
QCoro::Task<void> ChatOutbox::failMessage(ChatStorePtr store, ChatSocketPtr socket,
                                          QString clientId, QString code, bool resetUploads,
                                          bool inFlight) {
    const auto alive = core_.alive();
    auto mark = store->markMessageFailed(clientId, resetUploads);
    co_await std::move(mark);
    alive.check();
    unacknowledged_.erase(clientId);
    uploads_.forgetProgress(clientId);
    core_.emitError(ChatError{code, std::nullopt, std::nullopt});
    auto next = moveOn(store, socket, inFlight);
    co_await std::move(next);
}

QCoro::Task<void> ChatOutbox::moveOn(ChatStorePtr store, ChatSocketPtr socket, bool inFlight) {
    if (!inFlight) {
        co_return;
    }
    // Must precede the pump, since maySend refuses while the slot is taken.
    clearInFlight();
    auto pump = pumpOutbox(std::move(store), std::move(socket));
    co_await std::move(pump);
}

// Deletes a message the server will not accept, and with it the pending ones that would meet the
// same refusal: those of the room, or the forwards of the same source. The refused message itself
// is deleted at the end on each path.
QCoro::Task<void> ChatOutbox::removeRefused(ChatStorePtr store, QString clientId, QString code) {
    const auto alive = core_.alive();
    const bool roomWide = code == QLatin1String("NOT_A_MEMBER") ||
                          code == QLatin1String("POST_ADMINS_ONLY") ||
                          code == QLatin1String("MENTION_ALL_ADMINS_ONLY");
    if (code == QLatin1String("BLOCKED") || roomWide) {
        // The room is looked up through the pending row, so this has to happen before any
        // deletion.
        auto find = store->roomIdOfPending(clientId);
        const std::optional<qint64> roomId = co_await std::move(find);
        alive.check();
        if (roomId && code == QLatin1String("BLOCKED")) {
            auto block = store->markBlockedByThem(*roomId);
            co_await std::move(block);
            auto drop = store->deletePendingInRoom(*roomId);
            co_await std::move(drop);
        } else if (roomId) {
            // This refusal concerns only a message that mentions everyone. The room's other
            // pending messages can still be sent, so they stay, and only the room is fetched
            // again.
            if (code != QLatin1String("MENTION_ALL_ADMINS_ONLY")) {
                auto drop = store->deletePendingInRoom(*roomId);
                co_await std::move(drop);
                alive.check();
            }
            auto refetch = core_.refetchRoom(store, *roomId);
            co_await std::move(refetch);
        }
        alive.check();
    } else if (code == QLatin1String("FORWARD_NOT_ALLOWED") ||
               code == QLatin1String("FORWARD_SOURCE_DELETED")) {
        auto find = store->unsentByClientId(clientId);
        const std::optional<ChatMessage> unsent = co_await std::move(find);
        alive.check();
        if (unsent && unsent->forwardOf) {
            auto drop = store->deletePendingForwards(unsent->forwardOf);
            co_await std::move(drop);
            alive.check();
        }
    }
    // The room or forward deletion above may already have taken this row, so the call must cope
    // with an id that is gone.
    auto drop = store->deletePendingByClientId(clientId);
    co_await std::move(drop);
    alive.check();
    unacknowledged_.erase(clientId);
    core_.emitError(ChatError{code, std::nullopt, std::nullopt});
}

// The order of the branches matters: edits are sorted out first, then codes that settle a message
// by its client id, then those that concern only the frame in flight. Each branch that frees the
// slot also pumps or sets a retry, otherwise the queue would stand still.
QCoro::Task<void> ChatOutbox::onErrorFrame(ChatStorePtr store, ChatSocketPtr socket, Json frame) {
    const auto alive = core_.alive();
    const QString code = core::json::looseString(frame, "code").value_or(QString());
    const std::optional<QString> clientId = core::json::looseString(frame, "clientId");
    // Without the first test, a frame that has no client id would equal an empty slot, as two
    // empty optionals compare equal.
    const bool inFlight = clientId && inFlightClientId_ == clientId;

    // An edit's refusal.
    std::optional<ChatMessage> edited;
    if (clientId) {
        auto find = store->messageWithPendingEdit(*clientId);
        edited = co_await std::move(find);
        alive.check();
    }
    // The store may no longer hold the edit; the copy kept at sending then stands in for it.
    if (!edited && inFlight && inFlightEdit_) {
        edited = inFlightEdit_;
    }
    // An edit refused with a retry-later code passes on to the branches below and is not failed
    // here.
    if ((edited || (inFlight && inFlightEdit_)) && !isRetryLaterCode(code)) {
        if (edits_) {
            auto fail = edits_->failPendingEdit(store, edited, code);
            co_await std::move(fail);
            alive.check();
        }
        auto next = moveOn(store, socket, inFlight);
        co_await std::move(next);
        co_return;
    }
    if (clientId && code == QLatin1String("INVALID_MEDIA")) {
        // Its files are uploaded again on retry.
        auto fail = failMessage(store, socket, *clientId, code, true, inFlight);
        co_await std::move(fail);
        co_return;
    }
    if (clientId && isRefusedSendCode(code)) {
        auto remove = removeRefused(store, *clientId, code);
        co_await std::move(remove);
        auto next = moveOn(store, socket, inFlight);
        co_await std::move(next);
        co_return;
    }
    if (clientId &&
        (code == QLatin1String("BOT_UNAVAILABLE") || code == QLatin1String("CHAT_NOT_FOUND"))) {
        // The assistant may come back: the message stays, failed and retryable. A chat the
        // server does not know: the message stays in it, failed, never dropped unseen.
        auto fail = failMessage(store, socket, *clientId, code, false, inFlight);
        co_await std::move(fail);
        co_return;
    }
    const bool anyInFlight = inFlightClientId_.has_value();
    // A frame the server could not read may be answered without a client id. Only one frame is out
    // at a time, so the one in flight is meant. A client id that names some other message leaves
    // the slot alone.
    if (code == QLatin1String("BAD_FRAME") && anyInFlight && (!clientId || inFlight)) {
        const QString current = *inFlightClientId_;
        auto find = store->unsentByClientId(current);
        const std::optional<ChatMessage> unsent = co_await std::move(find);
        alive.check();
        if (unsent && unsent->forwardOf) {
            // Marked failed first, so this message is no longer pending when the pending forwards
            // are deleted. The deletion names no source, so it is not limited to forwards of this
            // one.
            auto mark = store->markMessageFailed(current, false);
            co_await std::move(mark);
            auto drop = store->deletePendingForwards(std::nullopt);
            co_await std::move(drop);
            alive.check();
            core_.emitError(
                ChatError{QStringLiteral("FORWARD_UNSUPPORTED"), std::nullopt, std::nullopt});
            auto next = moveOn(store, socket, true);
            co_await std::move(next);
            co_return;
        }
        // The server cannot read this message: sending it again would block the outbox.
        auto fail = failMessage(store, socket, current, code, false, true);
        co_await std::move(fail);
        co_return;
    }
    if (inFlight && code == QLatin1String("RATE_LIMITED")) {
        clearInFlight();
        retryOutboxAfter(socket, kRateLimitedRetry);
        co_return;
    }
    if (inFlight && code == QLatin1String("SEND_FAILED")) {
        clearInFlight();
        // The delay is taken before the counter grows: the first failure uses sendFailedDelay(0),
        // the second sendFailedDelay(1). The counter belongs to the connection, not to one
        // message, and returns to zero on an echo of the frame in flight.
        const std::chrono::milliseconds delay = sendFailedDelay(sendAttempts_);
        ++sendAttempts_;
        retryOutboxAfter(socket, delay);
        co_return;
    }
    // An unknown code for a message that is not in flight falls through and changes nothing.
    if (inFlight) {
        // A refusal the rules do not know: this message fails, the others go on.
        auto fail = failMessage(store, socket, *clientId, code, false, true);
        co_await std::move(fail);
    }
}

QCoro::Task<void> ChatOutbox::onMessageEcho(ChatStorePtr store, ChatSocketPtr socket,
                                            ChatMessage message, std::optional<ChatMessage> unsent,
                                            std::optional<OutboxHead> next) {
    if (unsent) {
        uploads_.forgetProgress(unsent->clientId);  // the engine deletes its files
    }
    unacknowledged_.erase(message.clientId);
    // Echoes of other people's messages, or of own messages not in flight here, must not free the
    // slot. It is cleared before sendNext, which would otherwise refuse to send.
    if (message.senderId == core_.userId() && inFlightClientId_ == message.clientId) {
        clearInFlight();
        sendAttempts_ = 0;
        if (next) {
            sendNext(socket, std::move(*next));  // read in the echo's own store call
            co_return;
        }
        auto pump = pumpOutbox(std::move(store), std::move(socket));
        co_await std::move(pump);
    }
}

QCoro::Task<void> ChatOutbox::onEditEcho(ChatStorePtr store, ChatSocketPtr socket, qint64 roomId,
                                         QString messageId) {
    // The hook brings no client id, so the edit is recognised by room and message id.
    if (inFlightEdit_ && inFlightEdit_->roomId == roomId && inFlightEdit_->id == messageId) {
        clearInFlight();
        sendAttempts_ = 0;
        auto pump = pumpOutbox(std::move(store), std::move(socket));
        co_await std::move(pump);
    }
}

void ChatOutbox::deletePreparedFiles(ChatStorePtr store, const ChatMessage& message) {
    // The task holds the store and a copy of the message, not this, so it needs nothing from the
    // outbox while it runs in the background.
    core_.tasks().start(
        QStringLiteral("chat outbox files deletion"), [store, message]() -> QCoro::Task<void> {
            // Only files inside the outbox folder are ever handed out.
            auto confined =
                store->readInOrder([message](ChatStore& s) { return s.outboxFilesOf(message); });
            QStringList files = co_await std::move(confined);
            auto remove = platform::deleteTemporaryFiles(std::move(files));
            co_await std::move(remove);
        });
}

QCoro::Task<void> ChatOutbox::retryFailed(QString clientId) {
    const auto alive = core_.alive();
    // Gives the message its full number of re-sends again; a leftover count at the limit would
    // fail it on the first timeout.
    unacknowledged_.erase(clientId);
    auto job = core_.serialized([this, clientId]() -> QCoro::Task<void> {
        const auto alive = core_.alive();
        auto open = core_.store();
        ChatStorePtr store = co_await std::move(open);
        auto reset = store->resetFailedToPending(clientId);
        co_await std::move(reset);
        alive.check();
        const ChatSocketPtr socket = core_.currentSocket();
        if (socket && socket == core_.authenticatedSocket()) {
            auto pump = pumpOutbox(store, socket);
            co_await std::move(pump);
        }
    });
    co_await std::move(job);
    alive.check();
    auto reload = core_.reloadRooms();
    co_await std::move(reload);
    alive.check();
    // Done before the worker is started, so the retry does not sit out an earlier delay; a wait
    // that came from the server is kept.
    uploads_.forgetWaitUnlessFromServer();
    uploads_.pumpUploads();
}

QCoro::Task<void> ChatOutbox::discardFailed(QString clientId) {
    const auto alive = core_.alive();
    // Remembered before the cancel, which may change what the worker reports; the end of this
    // method needs the earlier answer.
    const bool uploading = uploads_.uploadingClientId() == clientId;
    if (uploading) {
        uploads_.cancelCurrent(QStringLiteral("deleted"));
    }
    auto job = core_.serialized([this, clientId]() -> QCoro::Task<std::optional<ChatMessage>> {
        auto open = core_.store();
        ChatStorePtr store = co_await std::move(open);
        auto remove = store->deleteUnsent(clientId);
        ChatWritten<std::optional<ChatMessage>> removed = co_await std::move(remove);
        const std::optional<ChatMessage> message = removed.value;
        co_return message;
    });
    const std::optional<ChatMessage> removed = co_await std::move(job);
    alive.check();
    uploads_.forgetProgress(clientId);
    unacknowledged_.erase(clientId);
    // Files are deleted only after the row is gone, and only if a row was really removed. An
    // unknown client id therefore touches no files.
    if (removed) {
        auto open = core_.store();
        ChatStorePtr store = co_await std::move(open);
        alive.check();
        deletePreparedFiles(store, *removed);
    }
    auto reload = core_.reloadRooms();
    co_await std::move(reload);
    alive.check();
    // The worker was stopped by the cancel above, so it is started again for the uploads of other
    // messages.
    if (uploading) {
        uploads_.pumpUploads();
    }
}

// Leaves the retry timer and the counters as they are; the caller decides whether to pump at once
// or to wait.
void ChatOutbox::clearInFlight() {
    inFlightClientId_.reset();
    inFlightEdit_.reset();
    retireTimer(ackTimer_);
}

// Keeps unacknowledged_ and lastSendAt_, so the give-up limit and the send spacing both carry over
// to the next connection.
void ChatOutbox::dropConnection() {
    clearInFlight();
    if (retryTimer_) {
        retryTimer_->stop();
    }
    // Should a timer callback still arrive, it finds no socket and returns without sending.
    retrySocket_.reset();
    waiting_.reset();
    sendAttempts_ = 0;
}

void ChatOutbox::dispose() {
    dropConnection();
}

}  // namespace orbelin::chats
