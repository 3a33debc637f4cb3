#pragma once

// Sending parts plug in here: see ChatEngineCore (chat_engine_core.h). A companion
// component is constructed with the engine's `ChatEngineCore&`, sets its slots in
// `core.sendingHooks()` and is owned by ChatEngine, which forwards its public operations
// (sendText, editMessage, ...) to it.

#include "features/chats/engine/catch_up_pages.h"
#include "features/chats/engine/chat_engine_core.h"
#include "features/chats/engine/chat_outbox_parts.h"

#include <QtCore/QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace orbelin::chats {

enum class FrameType : std::uint8_t;  // a frame's "type"

// The one object through which the app reads and changes the signed-in account's chats:
// it keeps the store in step with the server (socket frames, synchronisation, read
// markers, typing, expiry) on one serial chain. Event loop only.
class ChatEngine final : public ChatEngineCore {
    Q_OBJECT
public:
    explicit ChatEngine(ChatEngineDeps deps, QObject* parent = nullptr);
    ~ChatEngine() override;

    // Lifecycle.
    void pause();
    void resume();
    void holdConnection(bool hold);
    void setAppVisible(bool visible);
    void setFocusedRoom(std::optional<qint64> roomId);
    void setFocusedThread(qint64 roomId, std::optional<QString> rootId);
    // Idempotent; ends with the store closed.
    QCoro::Task<void> dispose();
    // The dispose in progress or done (valid once dispose() was called).
    core::SharedFuture<void> disposed() const { return disposeFuture_; }

    void dropConnection();
    void clearInFlight();

    QCoro::Task<std::optional<ChatRoom>> roomById(qint64 roomId);
    std::function<QCoro::Task<std::optional<ChatRoom>>(qint64)> roomByIdTearOff();
    QCoro::Task<void> setRoomBlocked(qint64 userId, std::optional<BlockedBy> blockedBy);
    QCoro::Task<void> removeLeftRoom(qint64 roomId);
    QCoro::Task<void> saveDraft(qint64 roomId, std::optional<QString> draftJson, bool reload);
    // Purges the message and forgets its downloads; inside a chain job.
    QCoro::Task<void> purgeMessageAndFiles(ChatStorePtr store, qint64 roomId, QString messageId);
    // Deletes the downloads of purged media in the background (failures only logged).
    void forgetDownloads(QStringList mediaIds);

    // Frames (applied on the chain in arrival order).
    QCoro::Task<void> handleFrame(core::ChatSocketPtr socket, core::Json frame);
    // The frames that came together, taken from the front: consecutive messages are stored
    // in one write (onMessageFrames), every other frame as handleFrame does.
    QCoro::Task<void> handleFrames(core::ChatSocketPtr socket, core::ChatFrameRun& frames);

    // Synchronisation.
    QCoro::Task<void> onConnected(core::ChatSocketPtr socket);
    QCoro::Task<void> syncRooms(ChatStorePtr store, core::ChatSocketPtr socket);
    QCoro::Task<void> catchUp(ChatStorePtr store, qint64 roomId, qint64 upToSeq);
    QCoro::Task<void> resyncRooms();
    QCoro::Task<ChatRoom> refreshRoom(qint64 roomId, core::CancelTokenPtr cancel = {});
    QCoro::Task<ChatRoom> updateRoom(std::function<QCoro::Task<ChatRoom>()> request);
    QCoro::Task<void> sweepOutboxDir();

    // Read markers, typing, presence.
    QCoro::Task<void> markRoomRead(qint64 roomId);
    QCoro::Task<void> markReadNow(ChatStorePtr store, qint64 roomId);
    // markReadNow in two halves, so a frame's own store call can do the first: the mark
    // cleared and my read position moved to the last message (on the store's thread), then
    // here the read frame or the remembered clear.
    struct ReadMark {
        bool found = false;
        bool wasMarked = false;
        bool unread = false;
        qint64 last = 0;
    };
    static ReadMark applyReadMark(ChatStore& store, qint64 roomId);
    void afterReadMark(qint64 roomId, const ReadMark& mark);
    QCoro::Task<void> markAllRead();
    void clearMarkOnServer(qint64 roomId);
    void sendThreadRead(qint64 roomId, QString rootId, qint64 seq);
    void onTyping(qint64 roomId, qint64 userId);
    void clearTyping(qint64 roomId, qint64 userId);
    bool someoneTyping(qint64 roomId) const;
    std::vector<qint64> typingUserIds(qint64 roomId) const;
    // The outgoing typing signal (at most once per room every 3 s, only online).
    void sendTyping(qint64 roomId);

    // Sending, edits, message actions and room operations (ChatSendingParts).
    ChatSendingParts& sending() { return *sending_; }
    auto sendText(qint64 roomId, QString text, SendTextOptions options = {}) {
        return sending_->outbox.sendText(roomId, std::move(text), std::move(options));
    }
    auto sendAttachment(qint64 roomId, LocalAttachment a, QString mediaId,
                        std::optional<ChatMessage> replyTo = {}) {
        return sending_->outbox.sendAttachment(roomId, std::move(a), std::move(mediaId),
                                               std::move(replyTo));
    }
    auto sendContact(qint64 roomId, SharedContact contact,
                     std::optional<ChatMessage> replyTo = {}) {
        return sending_->outbox.sendContact(roomId, std::move(contact), std::move(replyTo));
    }
    auto storeOutgoing(ChatMessage m) { return sending_->outbox.storeOutgoing(std::move(m)); }
    auto queueOutgoing(ChatMessage m) { return sending_->outbox.queueOutgoing(std::move(m)); }
    auto retryFailed(QString clientId) { return sending_->outbox.retryFailed(std::move(clientId)); }
    auto discardFailed(QString clientId) {
        return sending_->outbox.discardFailed(std::move(clientId));
    }
    auto editMessage(ChatMessage m, QString text, std::vector<qint64> mentions = {}) {
        return sending_->edits.editMessage(std::move(m), std::move(text), std::move(mentions));
    }
    auto setPinned(qint64 roomId, QString messageId, core::CancelTokenPtr cancel, bool pin) {
        return sending_->actions.setPinned(roomId, std::move(messageId), std::move(cancel), pin);
    }
    auto hideMessage(qint64 roomId, QString messageId) {
        return sending_->actions.hideMessage(roomId, std::move(messageId));
    }
    auto unhideMessage(qint64 roomId, QString messageId) {
        return sending_->actions.unhideMessage(roomId, std::move(messageId));
    }
    auto react(qint64 roomId, QString messageId, QString emoji) {
        return sending_->actions.react(roomId, std::move(messageId), std::move(emoji));
    }
    auto reactionsOf(qint64 roomId, QString messageId, core::CancelTokenPtr cancel = {}) {
        return sending_->actions.reactionsOf(roomId, std::move(messageId), std::move(cancel));
    }
    auto vote(qint64 roomId, QString messageId, std::vector<int> choices,
              core::CancelTokenPtr cancel = {}) {
        return sending_->actions.vote(roomId, std::move(messageId), std::move(choices),
                                      std::move(cancel));
    }
    auto closePoll(qint64 roomId, QString messageId, core::CancelTokenPtr cancel = {}) {
        return sending_->actions.closePoll(roomId, std::move(messageId), std::move(cancel));
    }
    auto pollVoters(qint64 roomId, QString messageId, core::CancelTokenPtr cancel = {}) {
        return sending_->actions.pollVoters(roomId, std::move(messageId), std::move(cancel));
    }
    auto fetchReadReceipts(qint64 roomId, QString messageId, core::CancelTokenPtr cancel = {}) {
        return sending_->actions.fetchReadReceipts(roomId, std::move(messageId), std::move(cancel));
    }
    auto forwardMessages(std::vector<ChatMessage> messages, std::vector<qint64> roomIds) {
        return sending_->actions.forwardMessages(std::move(messages), std::move(roomIds));
    }
    auto muteRoom(qint64 roomId, std::optional<QString> until, core::CancelTokenPtr cancel = {}) {
        return sending_->rooms.muteRoom(roomId, std::move(until), std::move(cancel));
    }
    auto setPrefs(qint64 roomId, std::optional<bool> markedUnread = {},
                  std::optional<bool> pinned = {}, std::optional<bool> archived = {}) {
        return sending_->rooms.setPrefs(roomId, markedUnread, pinned, archived);
    }
    auto openDirectChat(qint64 userId, core::CancelTokenPtr cancel = {}) {
        return sending_->rooms.openDirectChat(userId, std::move(cancel));
    }
    auto recentMessages(qint64 roomId, int limit) {
        return sending_->rooms.recentMessages(roomId, limit);
    }
    auto windowRows(qint64 roomId, QStringList clientIds) {
        return sending_->rooms.windowRows(roomId, std::move(clientIds));
    }
    auto loadOlderPage(qint64 roomId) { return sending_->rooms.loadOlderPage(roomId); }
    auto markThreadRead(qint64 roomId, QString rootId) {
        return sending_->rooms.markThreadRead(roomId, std::move(rootId));
    }
    auto syncThread(qint64 roomId, QString rootId) {
        return sending_->rooms.syncThread(roomId, std::move(rootId));
    }
    auto loadOlderThread(qint64 roomId, QString rootId) {
        return sending_->rooms.loadOlderThread(roomId, std::move(rootId));
    }
    auto threadMessages(qint64 roomId, QString rootId, int limit) {
        return sending_->rooms.threadMessages(roomId, std::move(rootId), limit);
    }
    auto refreshMediaLinks(ChatMessage m) {
        return sending_->rooms.refreshMediaLinks(std::move(m));
    }
    auto refreshMediaLinksIfStale(ChatMessage m) {
        return sending_->rooms.refreshMediaLinksIfStale(std::move(m));
    }
    auto ensureFreshMediaLinks(ChatMessage m) {
        return sending_->rooms.ensureFreshMediaLinks(std::move(m));
    }
    auto listSharedFiles(qint64 roomId, std::optional<QString> before,
                         core::CancelTokenPtr cancel = {}) {
        return sending_->rooms.listSharedFiles(roomId, std::move(before), std::move(cancel));
    }

protected:
    QCoro::Task<void> onConnectedHook(core::ChatSocketPtr socket) override;
    QCoro::Task<void> handleFramesHook(core::ChatSocketPtr socket,
                                       core::ChatFrameRun& frames) override;
    void dropConnectionHook() override;
    void resyncHook() override;

private:
    QCoro::Task<void> runDispose();
    // Follows the store once it is open: a rebuild (at the open or later) and a break.
    void watchStore();
    void onStoreRebuilt();
    void onStoreBroken();
    // `start`: the room's start, made before its turn; `queued` is set once the room's
    // catch-up writes are all queued (or the turn ended sooner).
    // The stored rooms the server's list left out that the server no longer knows (a chat it
    // lost) are put away as a left room is; their unsent messages stay in them, failed.
    QCoro::Task<void> forgetUnknownRooms(ChatStorePtr store, std::set<qint64> listed);
    QCoro::Task<void> syncRoom(ChatStorePtr store, core::ChatSocketPtr socket, ChatRoom server,
                               core::SharedFuture<RoomStart> start, core::OneShot<> queued);
    // From `last`, the top of the room's stored timeline read in order with the writes;
    // `queued` is set once every page's write is queued.
    QCoro::Task<void> catchUpFrom(ChatStorePtr store, qint64 roomId, qint64 upToSeq,
                                  std::shared_ptr<RoomPages> ahead, std::optional<qint64> last,
                                  core::OneShot<> queued);
    QCoro::Task<void> syncDeleted(ChatStorePtr store, qint64 roomId, std::optional<QString> from,
                                  QString marker);
    QCoro::Task<void> syncHidden(ChatStorePtr store, qint64 roomId, std::optional<QString> marker);
    QCoro::Task<void> syncReactions(ChatStorePtr store, qint64 roomId,
                                    std::optional<QString> marker);
    QCoro::Task<void> syncThreads(ChatStorePtr store, qint64 roomId, std::optional<QString> marker);
    QCoro::Task<void> ensureRoom(ChatStorePtr store, qint64 roomId);

    // Frame branches.
    // The frames after which the room list is refreshed, but "message"; false when the
    // frame changed nothing and refreshes nothing.
    QCoro::Task<bool> applyFrame(ChatStorePtr store, core::ChatSocketPtr socket, FrameType type,
                                 const core::Json& frame);
    // The "message" frames at the front of `frames`, taken as they are handled (at least the
    // first; the room list refreshed after them). Answers how many frames must go on one by
    // one next: those of a run whose one write failed.
    QCoro::Task<std::size_t> onMessageFrames(ChatStorePtr store, core::ChatSocketPtr socket,
                                             core::ChatFrameRun& frames);
    // A message frame that its first store call did not store: the room fetched and the gap
    // before it caught up first, then the message, its thread and the rest step by step.
    QCoro::Task<void> storeMessageInSteps(ChatStorePtr store, core::ChatSocketPtr socket,
                                          const core::Json& frame, ChatMessage message,
                                          bool hasRoom, std::optional<qint64> last,
                                          std::optional<ChatMessage> unsent);
    // What follows the stored message: events, sent files, typing, room, marks, the echo.
    QCoro::Task<void> afterMessageInSteps(ChatStorePtr store, core::ChatSocketPtr socket,
                                          ChatMessage message, std::optional<ChatMessage> unsent,
                                          bool alreadySent);
    void deleteSentFiles(const QStringList& files);
    QCoro::Task<void> onReadFrame(ChatStorePtr store, const core::Json& frame);
    QCoro::Task<void> onDeletedFrame(ChatStorePtr store, const core::Json& frame);
    QCoro::Task<void> onEditedFrame(ChatStorePtr store, core::ChatSocketPtr socket,
                                    const core::Json& frame);
    QCoro::Task<void> onThreadFrame(ChatStorePtr store, const core::Json& frame);
    QCoro::Task<void> applyThreadReply(ChatStorePtr store, const ChatMessage& message,
                                       std::optional<ThreadInfo> summary, bool alreadySent);
    QCoro::Task<bool> threadReplyConcernsMe(ChatStorePtr store, const ChatMessage& message);
    void startRoomRefresh(qint64 roomId);

    std::map<qint64, std::map<qint64, std::unique_ptr<core::Timer>>> typingTimers_;
    // Rooms whose "marked unread" was cleared here while the server could not be told.
    std::set<qint64> unsentMarkClears_;
    // On-connect room syncs that failed in a row (chat_engine_sync.cpp).
    int failedSyncs_ = 0;
    std::optional<core::SharedFuture<void>> outboxSweep_;
    core::SharedFuture<void> disposeFuture_;
    std::unique_ptr<ChatSendingParts> sending_;  // last: its hooks go before the rest
};

}  // namespace orbelin::chats
