#pragma once

#include "core/api/socket/chat_connection.h"
#include "core/api/socket/network_reachability.h"
#include "core/base/clock.h"
#include "core/base/json.h"
#include "core/runtime/async/serial_queue.h"
#include "core/runtime/async/shared_future.h"
#include "core/runtime/async/task_scope.h"
#include "core/runtime/frame_time.h"
#include "core/runtime/merged_notify.h"
#include "features/chats/data/records/chat_message.h"
#include "features/chats/data/records/chat_room.h"
#include "features/chats/data/store/async_chat_store.h"
#include "features/chats/engine/chat_engine_events.h"
#include "features/chats/engine/chat_outbox_head.h"
#include "features/chats/engine/expiry_timer.h"

#include <QtCore/QObject>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace orbelin::chats {

class ChatApi;
class MediaUploader;

using ChatStorePtr = std::shared_ptr<AsyncChatStore>;

// The store's part of refreshRoomList, answered by one store call (its own, or the end of a
// frame's write): the expiry sweep, the earliest expiry left and the room list. The first
// step that fails ends it and leaves its error here.
struct RoomListRead {
    std::optional<ExpirySweepResult> swept;  // with `earliest`; none when the sweep failed
    std::optional<core::Timestamp> earliest;
    std::optional<RoomListPatch> rooms;  // the changes since `since`
    std::exception_ptr error;

    // On the store's thread; `since` is where the engine's list stands (none: whole).
    static RoomListRead of(ChatStore& store, core::Timestamp now, RoomListCursor since = {});
};

// What the engine is built with (chatEngineProvider passes the app's; tests their own).
struct ChatEngineDeps {
    qint64 userId = 0;
    // The account's store, opened once; every operation awaits it.
    core::SharedFuture<ChatStorePtr> store;
    std::shared_ptr<ChatApi> api;
    core::ChatSocketConnect connect;
    std::function<QCoro::Task<QString>(std::optional<QString> stale)> accessToken;
    QUrl socketUrl;
    std::function<std::chrono::milliseconds(int attempt)> reconnectDelay = core::chatReconnectDelay;
    // When the network comes back the socket is tried again at once; none: the back-off alone.
    std::shared_ptr<core::NetworkReachability> reachability;
    std::shared_ptr<MediaUploader> uploader;  // none: uploads disabled
    // The outbox folder, created on first use; empty when it cannot be had.
    std::function<QString()> outboxDir;
    // Deletes the downloaded files of purged media; never throws.
    std::function<QCoro::Task<void>(QStringList mediaIds)> forgetFiles;
    std::shared_ptr<core::Clock> clock;
    // The store's room list read before the engine was made (ChatStoreHeadStart), if any:
    // taken as the engine's first list when it is there by then.
    core::SharedFuture<RoomListRead> firstList;
};

// The work of the sending components (outbox, uploads, edits, actions). Each slot is set by
// the component that owns it when it is made; an empty slot is skipped.
struct ChatSendingHooks {
    // Sends the next outbox frame when nothing is in flight.
    std::function<QCoro::Task<void>(ChatStorePtr, core::ChatSocketPtr)> pumpOutbox;
    // An "error" frame answering a send or an edit of this device.
    std::function<QCoro::Task<void>(ChatStorePtr, core::ChatSocketPtr, core::Json)> onErrorFrame;
    // Whether the frame in flight is the message with this client id: its echo pumps the
    // outbox, so the echo's store call also reads what goes next.
    std::function<bool(const QString& clientId)> awaitsEcho;
    // My message's echo was stored: `message` as the server sent it, `unsent` my copy before,
    // `next` the outbox head read right after the echo was written (none: not read).
    std::function<QCoro::Task<void>(ChatStorePtr, core::ChatSocketPtr, ChatMessage message,
                                    std::optional<ChatMessage> unsent,
                                    std::optional<OutboxHead> next)>
        onMessageEcho;
    // An "edited" frame was applied: ends the in-flight edit when it is this message.
    std::function<QCoro::Task<void>(ChatStorePtr, core::ChatSocketPtr, qint64 roomId,
                                    QString messageId)>
        onEditEcho;
    // Applies one edit from a frame or the edit feed.
    struct Edit {
        qint64 roomId = 0;
        QString messageId;
        QString text;
        std::vector<qint64> mentions;
        std::optional<QString> clientId;
        bool hasPreview = false;
        std::optional<LinkPreview> preview;
        core::Timestamp editedAt;
    };
    std::function<QCoro::Task<void>(ChatStorePtr, Edit)> applyEdit;
    // The edit feed of a room from the stored marker (deltaCursor of it).
    std::function<QCoro::Task<void>(ChatStorePtr, qint64 roomId, std::optional<QString> marker)>
        fetchEditsSince;
    // Forget the frame in flight and its ack timer.
    std::function<void()> clearInFlight;
    // What belonged to the ended connection: in flight, retry timer, attempts.
    std::function<void()> dropConnection;
    // Starts the upload worker.
    std::function<void()> pumpUploads;
    // The socket was let go by a pause: retry timer, "again" flag, running upload cancelled.
    std::function<void()> stopUploads;
    // Re-sends the hides the server lacks (hidden = 2) that have no retry timer waiting.
    std::function<void(ChatStorePtr)> resendPendingHides;
    // The thread view's read of a thread (setFocusedThread).
    std::function<void(qint64 roomId, QString rootId)> markThreadRead;
    // Dispose: cancel every timer of the component; no store work after this.
    std::function<void()> dispose;
};

// ---------------------------------------------------------------------------------------
// Sending parts plug in here. A companion component (outbox, uploads, edits, actions, room
// operations) is constructed with the engine's `ChatEngineCore&` and uses only it:
//   - serialized(job): the engine's one chain; every store mutation runs on it;
//   - store(): awaits the account's AsyncChatStore; api(), uploader(), clock(),
//     startTimer(delay, fn) for one-shot timers on the engine's clock (virtual in tests),
//     preciseTimer(fn) for a wait that must end on time;
//   - connection(): current and authenticated socket, state; connectionState();
//   - revisionOf/bumpRevision, refreshRoomList(store, room) (inside a chain job),
//     reloadRooms() (serialized); notifyListeners() for what is not in the store (a room's
//     derived state), notifyUploads() for upload progress and waits;
//   - emitError(ChatError) for the errorEvents stream;
//   - focusedRoom(), focusedThread(), appVisible(), isDisposed(), alive();
//   - sendingHooks(): the slots the engine calls into (pumpOutbox after sync, echo,
//     error frames, dropConnection, uploads...). Set them in the component's constructor.
// The engine (ChatEngine) owns the components and forwards its public operations to them.
// ---------------------------------------------------------------------------------------
class ChatEngineCore : public QObject {
    Q_OBJECT
public:
    explicit ChatEngineCore(ChatEngineDeps deps, QObject* parent = nullptr);
    ~ChatEngineCore() override;

    qint64 userId() const { return deps_.userId; }
    ChatApi& api() const { return *deps_.api; }
    MediaUploader* uploader() const { return deps_.uploader.get(); }
    core::Clock& clock() const { return *deps_.clock; }
    const ChatEngineDeps& deps() const { return deps_; }
    // Runs `fn` once after `delay` on the engine's clock; dropping the timer cancels it.
    std::unique_ptr<core::Timer> startTimer(std::chrono::milliseconds delay,
                                            std::function<void()> fn);
    // A one-shot timer on the engine's clock that fires on time to the microsecond and never
    // early (a spacing between frames), calling `fn`; not started.
    std::unique_ptr<core::Timer> preciseTimer(std::function<void()> fn);

    // The store, once open (throws what the open threw).
    QCoro::Task<ChatStorePtr> store() const;
    const core::SharedFuture<ChatStorePtr>& storeFuture() const { return deps_.store; }

    // The serial chain: jobs one at a time in call order; a failing job fails only its own
    // awaiter. A job must not await another job of the chain.
    template <typename Job>
    auto serialized(Job job) {
        return chain_.run(std::move(job));
    }
    core::SerialQueue& chain() { return chain_; }

    core::ChatConnection& connection() { return *connection_; }
    core::ChatConnectionState connectionState() const { return connectionState_; }
    void setConnectionState(core::ChatConnectionState state);
    const core::ChatSocketPtr& currentSocket() const { return connection_->currentSocket(); }
    const core::ChatSocketPtr& authenticatedSocket() const {
        return connection_->authenticatedSocket();
    }

    // Revisions: a room's cached texts are made again when revisionOf(room) moves. A room's
    // bump also tells the listeners of roomsChanged that the room changed.
    qint64 revisionOf(qint64 roomId) const;
    void bumpRevision(std::optional<qint64> roomId = std::nullopt);
    qint64 revision() const { return revision_; }

    const std::vector<ChatRoom>& rooms() const { return rooms_; }
    // Whether a read of the room list has answered (with a list or an error): before, an
    // empty list says nothing about the account.
    bool roomListRead() const { return roomListRead_; }
    // Sweep, bump, list, notify; inside a chain job.
    QCoro::Task<void> refreshRoomList(ChatStorePtr store, std::optional<qint64> roomId = {});
    // refreshRoomList after its store part was read (RoomListRead::of with `now`); rethrows
    // the error of a failed step after doing what came before it.
    void applyRoomList(RoomListRead read, std::optional<qint64> roomId, core::Timestamp now);
    // refreshRoomList without a room, serialized.
    QCoro::Task<void> reloadRooms();
    // Fetches the room again and stores it (after a refusal that may have changed my
    // membership or rights); a failed fetch is only logged. Inside a chain job.
    QCoro::Task<void> refetchRoom(ChatStorePtr store, qint64 roomId);
    // roomsChanged is emitted at the end of this turn of the event loop with everything that
    // changed in it: the store's writes (heard from the store itself), the rooms whose record
    // in rooms() changed, the rooms whose revision moved. Nothing after dispose.
    void notifyListeners();
    // uploadsChanged at the end of this turn.
    void notifyUploads();

    // The account's store: unusable for this run (damaged again after a rebuild, or it did not
    // open), or damaged and rebuilt with a notice for the user still to show.
    bool storeBroken() const { return storeBroken_; }
    bool storeNoticePending() const { return storeNotice_; }
    void takeStoreNotice() { storeNotice_ = false; }

    std::optional<qint64> focusedRoom() const { return focusedRoom_; }
    std::optional<QString> focusedThread() const { return focusedThread_; }
    bool appVisible() const { return appVisible_; }
    bool isDisposed() const { return disposed_; }
    // False once the engine is destroyed: coroutines check it after each co_await.
    core::TaskScope::Guard alive() const { return tasks_->guard(); }
    core::TaskScope& tasks() { return *tasks_; }

    void emitError(ChatError error);
    void emitIncoming(IncomingMessageEvent event);

    ChatSendingHooks& sendingHooks() { return hooks_; }

Q_SIGNALS:
    // What changed since the last emission, merged over one turn of the event loop: the
    // rooms whose record (rooms(), roomById) changed, by id, and the stored message rows that
    // changed, by key. A screen reads again only what its own room's keys name.
    void roomsChanged(const orbelin::chats::ChatChangeSet& changes);
    void connectionStateChanged(orbelin::core::ChatConnectionState state);
    // An upload's progress or the wait before the next upload moved.
    void uploadsChanged();
    // Someone started or stopped typing in the room.
    void typingChanged(qint64 roomId);
    // The account's store was rebuilt (storeNoticePending) or is broken for the run.
    void storeStateChanged();
    // Once: the first read of the room list has answered (roomListRead() turned true), with
    // a list or an error. An empty list changes no room, yet ends the wait for one.
    void firstRoomListRead();
    // The four streams.
    void errorEvent(const orbelin::chats::ChatError& error);
    void incomingMessage(const orbelin::chats::IncomingMessageEvent& event);
    void callFrame(const orbelin::core::Json& frame);
    void linkFrame(const orbelin::core::Json& frame);

protected:
    // The connection's hooks call these (ChatEngine fills them in).
    virtual QCoro::Task<void> onConnectedHook(core::ChatSocketPtr socket) = 0;
    virtual QCoro::Task<void> handleFramesHook(core::ChatSocketPtr socket,
                                               core::ChatFrameRun& frames) = 0;
    virtual void dropConnectionHook() = 0;
    virtual void resyncHook() = 0;
    void makeConnection();
    // Ends the coroutines of the engine before its members go (the destructor's first step).
    void endTasks() { tasks_.reset(); }
    // Tells which records of `next` differ from rooms() before it replaces them.
    void noteRoomRecords(const std::vector<ChatRoom>& next);
    // Takes a list read into rooms(), noting what changed; false when a patch does not fit
    // the list held (rooms() is kept and the next read is whole).
    bool takeRoomList(RoomListPatch list);
    void postChanges();
    void flushChanges();
    // roomListRead() turns true, if it was not, and firstRoomListRead() is told.
    void markRoomListRead();

    ChatEngineDeps deps_;
    core::SerialQueue chain_;
    std::unique_ptr<core::ChatConnection> connection_;
    ChatSendingHooks hooks_;
    core::ChatConnectionState connectionState_ = core::ChatConnectionState::offline;
    std::vector<ChatRoom> rooms_;
    RoomListCursor roomsCursor_;  // where rooms_ stands in the store's list
    bool roomListRead_ = false;
    qint64 revision_ = 0;
    std::map<qint64, qint64> roomRevisions_;
    ChatChangeAccumulator pendingChanges_;
    // At most once a frame: in a burst of messages the screens follow each frame, not each
    // message.
    core::MergedNotify changesNotify_{this, [this] { flushChanges(); }, core::kFrameTime};
    core::MergedNotify uploadsNotify_{this, [this] {
                                          if (!disposed_) {
                                              Q_EMIT uploadsChanged();
                                          }
                                      }};
    std::optional<qint64> focusedRoom_;
    std::optional<QString> focusedThread_;
    bool appVisible_ = true;
    bool storeBroken_ = false;
    bool storeNotice_ = false;
    bool disposed_ = false;
    bool streamsOpen_ = true;
    ExpiryTimer expiry_;
    std::optional<core::TaskScope> tasks_;  // reset first
};

}  // namespace orbelin::chats
