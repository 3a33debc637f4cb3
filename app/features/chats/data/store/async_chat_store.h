#pragma once

#include "core/runtime/async/worker_thread.h"
#include "features/chats/data/store/chat_change_set.h"
#include "features/chats/data/store/chat_store.h"
#include "features/chats/data/store/chat_store_recovery.h"

#include <QtCore/QObject>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <type_traits>

namespace orbelin::core::db {
class DatabaseFactory;
}

namespace orbelin::chats {

// A call made after close() began.
class ChatStoreClosed : public std::runtime_error {
public:
    ChatStoreClosed() : std::runtime_error("the chat store is closed") {}
};

// A write's own result with the rows it changed.
template <typename T>
struct ChatWritten {
    T value;
    ChatChangeSet changes;
};

template <typename T>
inline constexpr bool isChatWritten = false;
template <typename T>
inline constexpr bool isChatWritten<ChatWritten<T>> = true;

// The chat store of one account on a store thread of its own, so the UI thread never
// waits for SQLite. The thread owns both connections: the writer, whose jobs run one at a
// time in call order, and a read-only WAL connection for the screens' window queries,
// whose jobs go ahead of writes still waiting (never into the middle of one). Every call
// is a task that resumes on the thread that made it (the one this object lives on); write
// tasks carry the rows the statements changed, none when the write failed and was rolled
// back. Queries of the chat engine run on the writer, in order with its writes.
//
// close() lets every call made before it finish, closes the connections and joins the
// thread. Destroying the store without close() does the same, waiting; calls still
// waiting then end with core::OwnerGone, and their late results are dropped.
//
// A damaged file (at the open, or a call that meets damage later) is rebuilt once in a run
// from what can still be read of its unsent messages (openRebuildingChatStore): the call that
// met it fails with ChatStoreRebuilt and rebuilt() is emitted. Damage after that closes the
// store for the run: that call and every later one fail with ChatStoreBroken, and broken()
// is emitted.
class AsyncChatStore final : public QObject {
    Q_OBJECT

public:
    using Priority = core::WorkerThread::Priority;

    // Opens `path` as ChatStore::open does, on a new store thread. Throws what the open
    // threw, with the thread ended.
    static QCoro::Task<std::shared_ptr<AsyncChatStore>> open(
        std::shared_ptr<core::db::DatabaseFactory> factory, QString path,
        std::optional<QString> outboxDirPath, qint64 myUserId);
    // Runs `prepare` on the store thread, then opens what it returns (the path).
    static QCoro::Task<std::shared_ptr<AsyncChatStore>> open(
        std::shared_ptr<core::db::DatabaseFactory> factory, std::function<QString()> prepare,
        std::optional<QString> outboxDirPath, qint64 myUserId);

    ~AsyncChatStore() override;

    QCoro::Task<void> close();
    bool isClosed() const { return closing_; }
    // The file was damaged and rebuilt by the open.
    bool rebuiltAtOpen() const { return rebuiltAtOpen_; }
    // Calls not yet answered: queued, running, or with a result on its way back.
    int pendingCount() const { return static_cast<int>(pending_.size()); }
    // Every call made so far has been answered (tests wait on this, not on time).
    bool idle() const { return pending_.empty(); }

    // One write of any number of store operations (a transaction of the caller's, say):
    // `fn(ChatStore&)` runs on the writer.
    template <typename Fn>
    auto write(Fn fn) {
        using R = std::invoke_result_t<Fn&, ChatStore&>;
        if constexpr (std::is_void_v<R>) {
            return call<ChatChangeSet>(
                [fn = std::move(fn)](Stores& s) mutable {
                    return s.recorded([&] { fn(*s.writer); });
                },
                Priority::normal);
        } else {
            return call<ChatWritten<R>>(
                [fn = std::move(fn)](Stores& s) mutable {
                    std::optional<R> value;
                    ChatChangeSet changes = s.recorded([&] { value.emplace(fn(*s.writer)); });
                    return ChatWritten<R>{std::move(*value), std::move(changes)};
                },
                Priority::normal);
        }
    }
    // A query on the read connection, ahead of waiting writes.
    template <typename Fn>
    auto read(Fn fn) {
        using R = std::invoke_result_t<Fn&, ChatStore&>;
        return call<R>([fn = std::move(fn)](Stores& s) mutable { return fn(*s.reader); },
                       Priority::high);
    }
    // A query on the writer, after every write called before it.
    template <typename Fn>
    auto readInOrder(Fn fn) {
        using R = std::invoke_result_t<Fn&, ChatStore&>;
        return call<R>([fn = std::move(fn)](Stores& s) mutable { return fn(*s.writer); },
                       Priority::normal);
    }

    // Merging server data.
    QCoro::Task<ChatChangeSet> upsertRoom(ChatRoom room);
    // Pages written one behind another (a catch-up queues the next before the last is done):
    // once one of the run fails, the later ones write nothing and fail too, so nothing is
    // stored past a page that was not. Touched on the store thread only.
    struct PageRun {
        bool broken = false;
    };
    QCoro::Task<ChatChangeSet> upsertMessages(qint64 roomId, std::vector<ChatMessage> messages,
                                              std::shared_ptr<PageRun> run = nullptr);
    QCoro::Task<ChatChangeSet> writeExpiryRows(qint64 roomId, std::vector<ChatMessage> messages);
    QCoro::Task<ChatWritten<QStringList>> purgeMessage(qint64 roomId, QString messageId);
    QCoro::Task<ChatChangeSet> recomputeLastMessage(qint64 roomId);
    QCoro::Task<ChatWritten<ExpirySweepResult>> sweepExpired(core::Timestamp now);

    // Hides.
    QCoro::Task<ChatChangeSet> hideMessage(qint64 roomId, QString messageId, bool confirmed);
    QCoro::Task<ChatWritten<bool>> confirmPendingHide(qint64 roomId, QString messageId);
    QCoro::Task<ChatWritten<bool>> unhideLocal(qint64 roomId, QString messageId);
    QCoro::Task<ChatChangeSet> unhideMessage(qint64 roomId, QString messageId);

    // Peers of direct chats.
    QCoro::Task<ChatChangeSet> setPeerPresence(qint64 userId, bool online,
                                               std::optional<core::Timestamp> lastSeenAt);
    QCoro::Task<ChatChangeSet> setBlockedForPeer(qint64 userId, std::optional<BlockedBy> blockedBy);

    // Rewrites of stored content.
    QCoro::Task<ChatChangeSet> updateReplyQuotes(qint64 roomId, QString messageId, QString newText);
    QCoro::Task<ChatChangeSet> updateLinkPreview(qint64 roomId, QString messageId,
                                                 std::optional<LinkPreview> preview);
    QCoro::Task<ChatChangeSet> replaceMessageMedia(qint64 roomId, QString messageId,
                                                   std::vector<MediaItem> items);

    // Window queries of the screens (the read connection).
    QCoro::Task<std::vector<ChatRoom>> listRooms();
    QCoro::Task<std::optional<ChatRoom>> roomById(qint64 roomId);
    QCoro::Task<std::optional<ChatMessage>> messageById(qint64 roomId, QString messageId);
    QCoro::Task<std::map<QString, ChatMessage>> visibleMessagesByIds(qint64 roomId,
                                                                     QStringList ids);
    QCoro::Task<std::vector<ChatMessage>> recentMessages(qint64 roomId, int limit);
    QCoro::Task<WindowRows> windowRows(qint64 roomId, QStringList clientIds);
    QCoro::Task<std::vector<ChatMessage>> threadMessages(qint64 roomId, QString rootId, int limit);
    QCoro::Task<bool> isRoomHidden(qint64 roomId);
    QCoro::Task<std::optional<QString>> draftText(qint64 roomId);
    QCoro::Task<std::vector<Row>> backupRooms();

    // Queries of the engine (the writer, in order with its writes).
    QCoro::Task<std::optional<qint64>> maxSeq(qint64 roomId,
                                              std::optional<QString> rootId = std::nullopt);
    QCoro::Task<std::optional<qint64>> minSeq(qint64 roomId,
                                              std::optional<QString> rootId = std::nullopt);
    QCoro::Task<std::optional<core::Timestamp>> earliestExpiry();
    QCoro::Task<std::vector<ChatMessage>> pendingOutgoing();
    QCoro::Task<std::vector<ChatMessage>> pendingEdits();
    QCoro::Task<std::vector<ChatMessage>> unsentWithMedia();
    QCoro::Task<std::vector<MessageKey>> pendingLocalHides();
    QCoro::Task<std::optional<qint64>> roomIdOfPending(QString clientId);
    QCoro::Task<std::optional<ChatMessage>> unsentByClientId(QString clientId);
    QCoro::Task<std::optional<ChatMessage>> messageWithPendingEdit(QString editClientId);

    // Unsent messages (the outbox).
    QCoro::Task<ChatChangeSet> insertOutgoing(std::vector<ChatMessage> messages);
    QCoro::Task<ChatChangeSet> setPendingUpload(QString clientId, int index, PendingUpload upload);
    QCoro::Task<ChatChangeSet> markMessageFailed(QString clientId, bool resetUploads = false);
    QCoro::Task<ChatChangeSet> resetFailedToPending(QString clientId);
    QCoro::Task<ChatWritten<std::optional<ChatMessage>>> deleteUnsent(QString clientId);
    QCoro::Task<ChatChangeSet> deletePendingByClientId(QString clientId);
    QCoro::Task<ChatChangeSet> deletePendingInRoom(qint64 roomId);
    QCoro::Task<ChatChangeSet> deletePendingForwards(std::optional<MessageRef> source);
    QCoro::Task<ChatWritten<bool>> setPendingEdit(qint64 roomId, QString messageId,
                                                  PendingEdit edit);
    QCoro::Task<ChatChangeSet> clearPendingEdit(QString editClientId);

    // Single-column updates.
    QCoro::Task<ChatChangeSet> setPollResults(qint64 roomId, QString messageId,
                                              std::optional<PollResults> results);
    QCoro::Task<ChatChangeSet> setReactions(qint64 roomId, QString messageId,
                                            std::vector<ReactionCount> reactions);
    QCoro::Task<ChatChangeSet> setThreadInfo(qint64 roomId, QString messageId,
                                             std::optional<ThreadInfo> thread);
    QCoro::Task<ChatChangeSet> setMutedUntil(qint64 roomId, std::optional<QString> mutedUntil);
    QCoro::Task<ChatChangeSet> saveRoomPrefs(qint64 roomId, ChatPrefs prefs, bool withMute = true);
    QCoro::Task<ChatChangeSet> advanceMyReadSeq(qint64 roomId, qint64 seq);
    QCoro::Task<ChatChangeSet> advancePeerReadSeq(qint64 roomId, qint64 seq);
    QCoro::Task<ChatChangeSet> clearAllMarkedUnread();
    QCoro::Task<ChatChangeSet> markBlockedByThem(qint64 roomId);
    QCoro::Task<ChatChangeSet> clearBlockedByThem(qint64 roomId);
    QCoro::Task<ChatChangeSet> saveDraft(qint64 roomId, std::optional<QString> draftJson);
    QCoro::Task<ChatChangeSet> setLastDeletedAt(qint64 roomId, QString cursor);
    QCoro::Task<ChatChangeSet> setRoomCursor(qint64 roomId, RoomCursor column, QString cursor);
    QCoro::Task<ChatChangeSet> hideRoom(qint64 roomId);
    QCoro::Task<ChatWritten<QStringList>> forgetRoom(qint64 roomId);

Q_SIGNALS:
    // The store met damage and was rebuilt; the call that met it failed.
    void rebuilt();
    // The store met damage again, or could not be rebuilt: every call fails from now on.
    void broken();
    // A write changed rows, told here before its caller resumes: whoever shows the store
    // hears every write, whichever part made it.
    void written(const orbelin::chats::ChatChangeSet& changes);

private:
    // Lives on the store thread from the open until the close, but for the two counters the
    // caller's thread reads.
    struct Stores {
        std::shared_ptr<ChatStore> writer;
        std::shared_ptr<ChatStore> reader;
        std::unique_ptr<ChatChangeRecorder> recorder;
        // What a rebuild opens again.
        std::shared_ptr<core::db::DatabaseFactory> factory;
        QString path;
        std::optional<QString> outboxDirPath;
        qint64 myUserId = 0;
        bool rebuiltOnce = false;
        std::atomic<int> rebuilds{0};
        std::atomic<bool> broken{false};

        // On the store thread: the connections close there, the reader first.
        void closeAll() {
            recorder.reset();
            reader.reset();
            writer.reset();
        }

        // Runs a call's job; damage it meets is handled here (the rebuild) and the call fails.
        template <typename Fn>
        auto guarded(Fn&& fn) {
            if (broken) {
                throw ChatStoreBroken();
            }
            try {
                return fn();
            } catch (...) {
                if (!writer || !isStoreDamage(std::current_exception())) {
                    throw;
                }
            }
            rebuildAfterDamage();
            throw ChatStoreRebuilt();
        }
        // Throws ChatStoreBroken when the store was rebuilt before or cannot be.
        void rebuildAfterDamage();

        template <typename Fn>
        ChatChangeSet recorded(Fn&& fn) {
            recorder->discard();
            try {
                fn();
            } catch (...) {
                recorder->discard();  // rolled back: nothing changed
                throw;
            }
            return recorder->take();
        }
    };

    AsyncChatStore();

    // Runs `job(Stores&)` on the store thread; resumes here with its result.
    template <typename R, typename Job>
    QCoro::Task<R> call(Job job, Priority priority) {
        if (closing_) {
            throw ChatStoreClosed();
        }
        core::OneShot<R> shot;
        const std::uint64_t id = nextCall_++;
        pending_.emplace(id, [shot](std::exception_ptr error) mutable { shot.setError(error); });
        core::runOnWorker<R>(
            *worker_, port_,
            [stores = stores_, job = std::move(job)]() mutable {
                return stores->guarded([&] { return job(*stores); });
            },
            // Runs here, and only while this object stands: the port goes with it.
            [this, id, shot](core::detail::ThreadOutcome<R>& outcome) mutable {
                noticeDamage();
                if (pending_.erase(id) > 0) {
                    if constexpr (std::is_same_v<R, ChatChangeSet>) {
                        announce(outcome.value);
                    } else if constexpr (isChatWritten<R>) {
                        if (outcome.value) {
                            announce(outcome.value->changes);
                        }
                    }
                    outcome.settle(shot);
                }
            },
            priority);
        co_await shot.settled();
        co_return shot.take();
    }

    void announce(const std::optional<ChatChangeSet>& changes) {
        if (changes && !changes->isEmpty()) {
            Q_EMIT written(*changes);
        }
    }
    // Emits rebuilt() or broken() for what the store thread met since the last call.
    void noticeDamage();

    std::shared_ptr<Stores> stores_ = std::make_shared<Stores>();
    bool rebuiltAtOpen_ = false;
    int seenRebuilds_ = 0;
    bool seenBroken_ = false;
    std::unique_ptr<core::WorkerThread> worker_;
    core::ReplyPort port_;
    std::map<std::uint64_t, std::function<void(std::exception_ptr)>> pending_;
    std::uint64_t nextCall_ = 1;
    bool closing_ = false;
    core::OneShot<void> closed_;
};

}  // namespace orbelin::chats
