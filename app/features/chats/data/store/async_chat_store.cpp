/*
 * Gives callers an awaitable front to a ChatStore whose work is done on a thread of its own.
 * open() sets up the writer, reader and change recorder in one job, and must have finished before
 * the store is used. After that a method packs its arguments and one ChatStore call into a lambda
 * and hands it to write, read or readInOrder. A damaged database is rebuilt at most once, keeping
 * the unsent rows, and is closed for good after that; noticeDamage turns either event into a
 * signal. close() and the destructor both end with the connections closed and the worker stopped.
 */
#include "features/chats/data/store/async_chat_store.h"

#include "features/chats/data/store/store_error.h"

#include "core/base/log.h"
#include "core/db/database.h"
#include "core/db/database_factory.h"
#include "core/runtime/async/task_scope.h"

namespace orbelin::chats {

// Only sets up the thread and the port for its results. No database is open yet: that is the job
// of open(), which is why it is the way to get a usable store.
AsyncChatStore::AsyncChatStore()
    : worker_(std::make_unique<core::WorkerThread>(QStringLiteral("chat store"))), port_(this) {}

QCoro::Task<std::shared_ptr<AsyncChatStore>> AsyncChatStore::open(
    std::shared_ptr<core::db::DatabaseFactory> factory, QString path,
    std::optional<QString> outboxDirPath, qint64 myUserId) {
    // A fixed path becomes a function that returns it, so both overloads share one opening
    // sequence and one way of handling errors.
    return open(
        std::move(factory), [path = std::move(path)] { return path; }, std::move(outboxDirPath),
        myUserId);
}

QCoro::Task<std::shared_ptr<AsyncChatStore>> AsyncChatStore::open(
    std::shared_ptr<core::db::DatabaseFactory> factory, std::function<QString()> prepare,
    std::optional<QString> outboxDirPath, qint64 myUserId) {
    std::shared_ptr<AsyncChatStore> store(new AsyncChatStore());
    // The error is carried out of the handler because C++ does not allow co_await inside a catch
    // block, and the cleanup below has to be awaited.
    std::exception_ptr error;
    try {
        auto opening = [factory = std::move(factory), prepare = std::move(prepare),
                        outbox = std::move(outboxDirPath), myUserId](Stores& s) {
            // prepare runs inside the opening job rather than at the call, so file work it does is
            // part of opening, and an exception from it fails open() like any other opening error.
            const QString path = prepare();
            OpenedChatStore opened = openRebuildingChatStore(*factory, path, outbox, myUserId);
            // The order matters: the reader is opened through the writer, and the recorder is tied
            // to the writer's database. Whenever the writer is replaced, the other two must be
            // made again, as rebuildAfterDamage does.
            s.writer = std::move(opened.store);
            s.reader = s.writer->openReader(*factory);
            s.recorder = std::make_unique<ChatChangeRecorder>(s.writer->database());
            // Kept for rebuildAfterDamage, which has to open the same store again without help
            // from the caller. They are set only after the connections are up, so a null factory
            // there means that opening never got this far.
            s.factory = factory;
            s.path = path;
            s.outboxDirPath = outbox;
            s.myUserId = myUserId;
            // A rebuild done while opening uses up the single one allowed. If the store opens with
            // rebuilt true, the next damage closes it instead of starting another rebuild.
            s.rebuiltOnce = opened.rebuilt;
            return opened.rebuilt;
        };
        // Bound to a local: g++ 12 mishandles temporaries inside a co_await expression.
        auto opened = store->call<bool>(std::move(opening), Priority::normal);
        store->rebuiltAtOpen_ = co_await std::move(opened);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        // The caller sees the first error only after the close has settled, so a new attempt on
        // the same path does not meet connections left over from this one.
        co_await store->close();  // a writer opened before the reader failed is closed too
        std::rethrow_exception(error);
    }
    co_return store;
}

// Ends in one of two ways: it returns with a new writer, reader and recorder in place, or it sets
// broken and throws ChatStoreBroken. For a store that opened without a rebuild, the first damage
// rebuilds it and sets rebuiltOnce, and a second one takes the early exit below.
void AsyncChatStore::Stores::rebuildAfterDamage() {
    // The old connections go first, since the steps below read the damaged store and then replace
    // it at the same path.
    closeAll();
    if (rebuiltOnce || !factory) {
        broken = true;
        qCWarning(lcStore) << "chat store damaged again: closed for this run";
        throw ChatStoreBroken();
    }
    try {
        // The unsent rows have to be read before the rebuild, which is given them to put into the
        // new store. The rest of the local content is not carried over by this function.
        const SalvagedRows rows = salvageUnsentRows(path, outboxDirPath);
        rebuildChatStore(*factory, path, outboxDirPath, myUserId, rows);
        writer = ChatStore::open(*factory, path, outboxDirPath, myUserId);
        reader = writer->openReader(*factory);
        recorder = std::make_unique<ChatChangeRecorder>(writer->database());
        qCDebug(lcStore) << "chat store rebuilt with" << rows.messages.size() << "unsent messages";
    } catch (const std::exception& error) {
        core::logFailure(lcStore, QStringLiteral("chat store not rebuilt"), error);
        // The failure may have come after the new writer was opened, for example from openReader,
        // so whatever is open by now is closed again.
        closeAll();
        broken = true;
        throw ChatStoreBroken();
    }
    // Both are changed only once the new connections stand. noticeDamage compares the counter, so
    // a rebuild that failed is reported through broken and not as rebuilt.
    rebuiltOnce = true;
    ++rebuilds;
}

// Compares what the store thread has recorded with what was last signalled, so an event is
// announced once. With rebuilds at 1 and seenRebuilds_ at 0 it emits rebuilt(); the next call
// finds 1 and 1 and stays silent.
void AsyncChatStore::noticeDamage() {
    const int rebuilds = stores_->rebuilds.load();
    if (rebuilds != seenRebuilds_) {
        // Updated before the signal, so that a directly connected slot that leads back here does
        // not emit it a second time. The same holds for seenBroken_ below.
        seenRebuilds_ = rebuilds;
        Q_EMIT rebuilt();
    }
    if (!seenBroken_ && stores_->broken.load()) {
        seenBroken_ = true;
        Q_EMIT broken();
    }
}

// Can be called more than once: the first call posts the closing job, and later ones only wait for
// the same closed_. The lambda holds stores_ by shared pointer, so the connections outlive this
// object if the job runs late.
QCoro::Task<void> AsyncChatStore::close() {
    if (!closing_) {
        closing_ = true;
        core::runOnWorker<void>(
            *worker_, port_, [stores = stores_]() { stores->closeAll(); },
            [this](core::detail::ThreadOutcome<void>&) {
                worker_->stop();  // the close was the last job: this joins at once
                closed_.setValue();
            },
            Priority::normal);
    }
    // The wait is on a local and not on the member, because this object may be destroyed while a
    // caller is suspended here. The destructor sets closed_ too, which ends that wait.
    const core::OneShot<void> closed = closed_;
    co_await closed.settled();
}

// The order of steps is the point here: refuse new work, cut off results from the worker, fail the
// waiting callers, then close the connections and stop the thread. Closing the port first keeps a
// finished job from reaching a half-destroyed object.
AsyncChatStore::~AsyncChatStore() {
    closing_ = true;
    port_.close();
    // The callers resume now, while the store thread may still run their jobs: their
    // writes are kept, their late results dropped.
    auto pending = std::exchange(pending_, {});
    for (auto& [id, fail] : pending) {
        fail(std::make_exception_ptr(core::OwnerGone()));
    }
    // Skipped when close() has already run to its end. Otherwise the connections are closed by a
    // job, so on the thread that used them, and stop() then joins that thread before the members
    // go away.
    if (!worker_->isStopped()) {
        worker_->post([stores = stores_]() { stores->closeAll(); });
        worker_->stop();
    }
    // Releases anyone still awaiting close(): with the port closed, the completion handler that
    // would have done this no longer runs.
    closed_.setValue();
}

// The pattern for the writes below: arguments come by value and are moved into the lambda, because
// the job runs later on another thread, when the caller's own variables may be gone. Capturing a
// reference here would leave it dangling.
QCoro::Task<ChatChangeSet> AsyncChatStore::upsertRoom(ChatRoom room) {
    return write([room = std::move(room)](ChatStore& s) { return s.upsertRoom(room); });
}

// Stores one page of messages, which may belong to a run of pages sharing one PageRun. If page 2
// of 3 throws, it marks the run broken, and page 3 is then refused before it reaches the store, so
// no later page is stored past the gap. Without a run the page stands alone.
QCoro::Task<ChatChangeSet> AsyncChatStore::upsertMessages(qint64 roomId,
                                                          std::vector<ChatMessage> messages,
                                                          std::shared_ptr<PageRun> run) {
    // The page comes back to be freed here: its memory belongs to this thread's heap, which
    // the store thread would otherwise lock against this thread's own allocations.
    auto merge = write([roomId, messages = std::move(messages), run](ChatStore& s) mutable {
        // The flag is read and set inside write jobs only, so the check follows the order in which
        // the pages really run, not the order in which their results reach the callers.
        if (run && run->broken) {
            throw ChatStoreError("an earlier page of the run was not stored");
        }
        try {
            s.upsertMessages(roomId, messages);
        } catch (...) {
            if (run) {
                run->broken = true;
            }
            // Rethrown so that the page's own caller sees the real error; the later pages get the
            // ChatStoreError above.
            throw;
        }
        return std::move(messages);
    });
    ChatWritten<std::vector<ChatMessage>> written = co_await std::move(merge);
    // Only the changes go to the caller. The page stays in written and is freed as this coroutine
    // ends.
    co_return std::move(written.changes);
}

// Unlike upsertMessages this takes no PageRun, so a failure here has no effect on later pages.
QCoro::Task<ChatChangeSet> AsyncChatStore::writeExpiryRows(qint64 roomId,
                                                           std::vector<ChatMessage> messages) {
    return write([roomId, messages = std::move(messages)](ChatStore& s) {
        return s.writeExpiryRows(roomId, messages);
    });
}

QCoro::Task<ChatWritten<QStringList>> AsyncChatStore::purgeMessage(qint64 roomId,
                                                                   QString messageId) {
    return write([roomId, messageId = std::move(messageId)](ChatStore& s) {
        return s.purgeMessageTx(roomId, messageId);
    });
}

QCoro::Task<ChatChangeSet> AsyncChatStore::recomputeLastMessage(qint64 roomId) {
    return write([roomId](ChatStore& s) { return s.recomputeLastMessage(roomId); });
}

// The caller gives the time, so waiting in the queue does not move the limit: a sweep asked for at
// 12:00:00 that starts at 12:00:02 still works with 12:00:00.
QCoro::Task<ChatWritten<ExpirySweepResult>> AsyncChatStore::sweepExpired(core::Timestamp now) {
    return write([now = std::move(now)](ChatStore& s) { return s.sweepExpired(now); });
}

QCoro::Task<ChatChangeSet> AsyncChatStore::hideMessage(qint64 roomId, QString messageId,
                                                       bool confirmed) {
    return write([roomId, messageId = std::move(messageId), confirmed](ChatStore& s) {
        return s.hideMessage(roomId, messageId, confirmed);
    });
}

QCoro::Task<ChatWritten<bool>> AsyncChatStore::confirmPendingHide(qint64 roomId,
                                                                  QString messageId) {
    return write([roomId, messageId = std::move(messageId)](ChatStore& s) {
        return s.confirmPendingHide(roomId, messageId);
    });
}

// Gives a bool beside the changes, while unhideMessage below gives the changes alone. The
// arguments are the same, so the result type is what tells a wrong pick at the call site.
QCoro::Task<ChatWritten<bool>> AsyncChatStore::unhideLocal(qint64 roomId, QString messageId) {
    return write([roomId, messageId = std::move(messageId)](ChatStore& s) {
        return s.unhideLocal(roomId, messageId);
    });
}

QCoro::Task<ChatChangeSet> AsyncChatStore::unhideMessage(qint64 roomId, QString messageId) {
    return write([roomId, messageId = std::move(messageId)](ChatStore& s) {
        return s.unhideMessage(roomId, messageId);
    });
}

// Takes a user id, not a room id as its neighbours do. Both are qint64, so the compiler does not
// catch a mix-up.
QCoro::Task<ChatChangeSet> AsyncChatStore::setPeerPresence(
    qint64 userId, bool online, std::optional<core::Timestamp> lastSeenAt) {
    return write([userId, online, lastSeenAt = std::move(lastSeenAt)](ChatStore& s) {
        return s.setPeerPresence(userId, online, lastSeenAt);
    });
}

QCoro::Task<ChatChangeSet> AsyncChatStore::setBlockedForPeer(qint64 userId,
                                                             std::optional<BlockedBy> blockedBy) {
    return write([userId, blockedBy = std::move(blockedBy)](ChatStore& s) {
        return s.setBlockedForPeer(userId, blockedBy);
    });
}

QCoro::Task<ChatChangeSet> AsyncChatStore::updateReplyQuotes(qint64 roomId, QString messageId,
                                                             QString newText) {
    return write([roomId, messageId = std::move(messageId), newText = std::move(newText)](
                     ChatStore& s) { return s.updateReplyQuotes(roomId, messageId, newText); });
}

QCoro::Task<ChatChangeSet> AsyncChatStore::updateLinkPreview(qint64 roomId, QString messageId,
                                                             std::optional<LinkPreview> preview) {
    return write([roomId, messageId = std::move(messageId), preview = std::move(preview)](
                     ChatStore& s) { return s.updateLinkPreview(roomId, messageId, preview); });
}

QCoro::Task<ChatChangeSet> AsyncChatStore::replaceMessageMedia(qint64 roomId, QString messageId,
                                                               std::vector<MediaItem> items) {
    return write([roomId, messageId = std::move(messageId), items = std::move(items)](
                     ChatStore& s) { return s.replaceMessageMedia(roomId, messageId, items); });
}

// Queries are split in two groups: those from here to backupRooms use read, and those from maxSeq
// to messageWithPendingEdit use readInOrder. Do not move a query between them without checking
// what its callers expect of earlier writes.
QCoro::Task<std::vector<ChatRoom>> AsyncChatStore::listRooms() {
    return read([](ChatStore& s) { return s.listRooms(); });
}

QCoro::Task<std::optional<ChatRoom>> AsyncChatStore::roomById(qint64 roomId) {
    return read([roomId](ChatStore& s) { return s.roomById(roomId); });
}

QCoro::Task<std::optional<ChatMessage>> AsyncChatStore::messageById(qint64 roomId,
                                                                    QString messageId) {
    return read([roomId, messageId = std::move(messageId)](ChatStore& s) {
        return s.messageById(roomId, messageId);
    });
}

// The result is a map sorted by its key, so the order of ids is lost and an id given twice has one
// entry. A caller that needs the order has to walk its own list and look each id up.
QCoro::Task<std::map<QString, ChatMessage>> AsyncChatStore::visibleMessagesByIds(qint64 roomId,
                                                                                 QStringList ids) {
    return read([roomId, ids = std::move(ids)](ChatStore& s) {
        return s.visibleMessagesByIds(roomId, ids);
    });
}

QCoro::Task<std::vector<ChatMessage>> AsyncChatStore::recentMessages(qint64 roomId, int limit) {
    return read([roomId, limit](ChatStore& s) { return s.recentMessages(roomId, limit); });
}

// Asks for everything in one ChatStore call, so the caller need not piece the window together from
// separate jobs with writes in between.
QCoro::Task<WindowRows> AsyncChatStore::windowRows(qint64 roomId, QStringList clientIds) {
    return read([roomId, clientIds = std::move(clientIds)](ChatStore& s) {
        return s.windowRows(roomId, clientIds);
    });
}

QCoro::Task<std::vector<ChatMessage>> AsyncChatStore::threadMessages(qint64 roomId, QString rootId,
                                                                     int limit) {
    return read([roomId, rootId = std::move(rootId), limit](ChatStore& s) {
        return s.threadMessages(roomId, rootId, limit);
    });
}

QCoro::Task<bool> AsyncChatStore::isRoomHidden(qint64 roomId) {
    return read([roomId](ChatStore& s) { return s.isRoomHidden(roomId); });
}

// The text comes back unparsed, in the form that RoomDraft::fromJsonText accepts; that function
// reads an empty optional as no draft.
QCoro::Task<std::optional<QString>> AsyncChatStore::draftText(qint64 roomId) {
    return read([roomId](ChatStore& s) { return s.draftText(roomId); });
}

// Hands out plain rows instead of ChatRoom records, so a user of this depends on the column
// layout.
QCoro::Task<std::vector<Row>> AsyncChatStore::backupRooms() {
    return read([](ChatStore& s) { return s.backupRooms(); });
}

// An empty optional is not the same as seq 0, so callers must test for it before they compare.
// minSeq and earliestExpiry also return optionals.
QCoro::Task<std::optional<qint64>> AsyncChatStore::maxSeq(qint64 roomId,
                                                          std::optional<QString> rootId) {
    return readInOrder(
        [roomId, rootId = std::move(rootId)](ChatStore& s) { return s.maxSeq(roomId, rootId); });
}

QCoro::Task<std::optional<qint64>> AsyncChatStore::minSeq(qint64 roomId,
                                                          std::optional<QString> rootId) {
    return readInOrder(
        [roomId, rootId = std::move(rootId)](ChatStore& s) { return s.minSeq(roomId, rootId); });
}

QCoro::Task<std::optional<core::Timestamp>> AsyncChatStore::earliestExpiry() {
    return readInOrder([](ChatStore& s) { return s.earliestExpiry(); });
}

QCoro::Task<std::vector<ChatMessage>> AsyncChatStore::pendingOutgoing() {
    return readInOrder([](ChatStore& s) { return s.pendingOutgoing(); });
}

QCoro::Task<std::vector<ChatMessage>> AsyncChatStore::pendingEdits() {
    return readInOrder([](ChatStore& s) { return s.pendingEdits(); });
}

QCoro::Task<std::vector<ChatMessage>> AsyncChatStore::unsentWithMedia() {
    return readInOrder([](ChatStore& s) { return s.unsentWithMedia(); });
}

QCoro::Task<std::vector<MessageKey>> AsyncChatStore::pendingLocalHides() {
    return readInOrder([](ChatStore& s) { return s.pendingLocalHides(); });
}

// Needs no room id: a message from newPendingMessage has no server id yet, and its clientId is
// what identifies it until then. The unsent-message methods below rely on the same key.
QCoro::Task<std::optional<qint64>> AsyncChatStore::roomIdOfPending(QString clientId) {
    return readInOrder(
        [clientId = std::move(clientId)](ChatStore& s) { return s.roomIdOfPending(clientId); });
}

QCoro::Task<std::optional<ChatMessage>> AsyncChatStore::unsentByClientId(QString clientId) {
    return readInOrder(
        [clientId = std::move(clientId)](ChatStore& s) { return s.unsentByClientId(clientId); });
}

// The key is the client id of the edit, not that of the message. Both are plain QString, so
// passing the wrong one compiles.
QCoro::Task<std::optional<ChatMessage>> AsyncChatStore::messageWithPendingEdit(
    QString editClientId) {
    return readInOrder([editClientId = std::move(editClientId)](ChatStore& s) {
        return s.messageWithPendingEdit(editClientId);
    });
}

// The whole list goes in as one job, so no other job on the store thread runs between two messages
// of the same call.
QCoro::Task<ChatChangeSet> AsyncChatStore::insertOutgoing(std::vector<ChatMessage> messages) {
    return write(
        [messages = std::move(messages)](ChatStore& s) { return s.insertOutgoing(messages); });
}

// The index is passed on as given, with no range check at this level.
QCoro::Task<ChatChangeSet> AsyncChatStore::setPendingUpload(QString clientId, int index,
                                                            PendingUpload upload) {
    return write([clientId = std::move(clientId), index, upload = std::move(upload)](ChatStore& s) {
        return s.setPendingUpload(clientId, index, upload);
    });
}

QCoro::Task<ChatChangeSet> AsyncChatStore::markMessageFailed(QString clientId, bool resetUploads) {
    return write([clientId = std::move(clientId), resetUploads](ChatStore& s) {
        return s.markMessageFailed(clientId, resetUploads);
    });
}

QCoro::Task<ChatChangeSet> AsyncChatStore::resetFailedToPending(QString clientId) {
    return write([clientId = std::move(clientId)](ChatStore& s) {
        return s.resetFailedToPending(clientId);
    });
}

// Hands back an optional message as well as the changes. Use it over deletePendingByClientId when
// the caller still has work to do with that message.
QCoro::Task<ChatWritten<std::optional<ChatMessage>>> AsyncChatStore::deleteUnsent(
    QString clientId) {
    return write(
        [clientId = std::move(clientId)](ChatStore& s) { return s.deleteUnsent(clientId); });
}

QCoro::Task<ChatChangeSet> AsyncChatStore::deletePendingByClientId(QString clientId) {
    return write([clientId = std::move(clientId)](ChatStore& s) {
        return s.deletePendingByClientId(clientId);
    });
}

QCoro::Task<ChatChangeSet> AsyncChatStore::deletePendingInRoom(qint64 roomId) {
    return write([roomId](ChatStore& s) { return s.deletePendingInRoom(roomId); });
}

QCoro::Task<ChatChangeSet> AsyncChatStore::deletePendingForwards(std::optional<MessageRef> source) {
    return write(
        [source = std::move(source)](ChatStore& s) { return s.deletePendingForwards(source); });
}

QCoro::Task<ChatWritten<bool>> AsyncChatStore::setPendingEdit(qint64 roomId, QString messageId,
                                                              PendingEdit edit) {
    return write([roomId, messageId = std::move(messageId), edit = std::move(edit)](ChatStore& s) {
        return s.setPendingEdit(roomId, messageId, edit);
    });
}

QCoro::Task<ChatChangeSet> AsyncChatStore::clearPendingEdit(QString editClientId) {
    return write([editClientId = std::move(editClientId)](ChatStore& s) {
        return s.clearPendingEdit(editClientId);
    });
}

QCoro::Task<ChatChangeSet> AsyncChatStore::setPollResults(qint64 roomId, QString messageId,
                                                          std::optional<PollResults> results) {
    return write([roomId, messageId = std::move(messageId), results = std::move(results)](
                     ChatStore& s) { return s.setPollResults(roomId, messageId, results); });
}

QCoro::Task<ChatChangeSet> AsyncChatStore::setReactions(qint64 roomId, QString messageId,
                                                        std::vector<ReactionCount> reactions) {
    return write([roomId, messageId = std::move(messageId), reactions = std::move(reactions)](
                     ChatStore& s) { return s.setReactions(roomId, messageId, reactions); });
}

QCoro::Task<ChatChangeSet> AsyncChatStore::setThreadInfo(qint64 roomId, QString messageId,
                                                         std::optional<ThreadInfo> thread) {
    return write([roomId, messageId = std::move(messageId), thread = std::move(thread)](
                     ChatStore& s) { return s.setThreadInfo(roomId, messageId, thread); });
}

// The value is text, as in ChatPrefs::mutedUntil, and not a Timestamp like the pinned and archived
// times.
QCoro::Task<ChatChangeSet> AsyncChatStore::setMutedUntil(qint64 roomId,
                                                         std::optional<QString> mutedUntil) {
    return write([roomId, mutedUntil = std::move(mutedUntil)](ChatStore& s) {
        return s.setMutedUntil(roomId, mutedUntil);
    });
}

// ChatPrefs always has a mutedUntil field, and none is a valid value of it, so prefs alone cannot
// say whether the mute is meant to be written. withMute is passed beside it for that reason.
QCoro::Task<ChatChangeSet> AsyncChatStore::saveRoomPrefs(qint64 roomId, ChatPrefs prefs,
                                                         bool withMute) {
    return write([roomId, prefs = std::move(prefs), withMute](ChatStore& s) {
        return s.saveRoomPrefs(roomId, prefs, withMute);
    });
}

// Same signature as advancePeerReadSeq below, so swapping the two compiles and moves the wrong
// side's read position.
QCoro::Task<ChatChangeSet> AsyncChatStore::advanceMyReadSeq(qint64 roomId, qint64 seq) {
    return write([roomId, seq](ChatStore& s) { return s.advanceMyReadSeq(roomId, seq); });
}

QCoro::Task<ChatChangeSet> AsyncChatStore::advancePeerReadSeq(qint64 roomId, qint64 seq) {
    return write([roomId, seq](ChatStore& s) { return s.advancePeerReadSeq(roomId, seq); });
}

QCoro::Task<ChatChangeSet> AsyncChatStore::clearAllMarkedUnread() {
    return write([](ChatStore& s) { return s.clearAllMarkedUnread(); });
}

QCoro::Task<ChatChangeSet> AsyncChatStore::markBlockedByThem(qint64 roomId) {
    return write([roomId](ChatStore& s) { return s.markBlockedByThem(roomId); });
}

QCoro::Task<ChatChangeSet> AsyncChatStore::clearBlockedByThem(qint64 roomId) {
    return write([roomId](ChatStore& s) { return s.clearBlockedByThem(roomId); });
}

// Takes the draft already turned into text; RoomDraft::toJson gives the form that fromJsonText
// reads back with its mentions.
QCoro::Task<ChatChangeSet> AsyncChatStore::saveDraft(qint64 roomId,
                                                     std::optional<QString> draftJson) {
    return write([roomId, draftJson = std::move(draftJson)](ChatStore& s) {
        return s.saveDraft(roomId, draftJson);
    });
}

QCoro::Task<ChatChangeSet> AsyncChatStore::setLastDeletedAt(qint64 roomId, QString cursor) {
    return write([roomId, cursor = std::move(cursor)](ChatStore& s) {
        return s.setLastDeletedAt(roomId, cursor);
    });
}

// One method serves several cursors, and column picks which one. The cursor is passed on as text
// and is not parsed here.
QCoro::Task<ChatChangeSet> AsyncChatStore::setRoomCursor(qint64 roomId, RoomCursor column,
                                                         QString cursor) {
    return write([roomId, column, cursor = std::move(cursor)](ChatStore& s) {
        return s.setRoomCursor(roomId, column, cursor);
    });
}

QCoro::Task<ChatChangeSet> AsyncChatStore::hideRoom(qint64 roomId) {
    return write([roomId](ChatStore& s) { return s.hideRoom(roomId); });
}

// Returns a list of strings beside the changes, which hideRoom does not, so a caller that switches
// between the two must handle that list as well.
QCoro::Task<ChatWritten<QStringList>> AsyncChatStore::forgetRoom(qint64 roomId) {
    return write([roomId](ChatStore& s) { return s.forgetRoom(roomId); });
}
}  // namespace orbelin::chats
