/*
 * Brings the local store level with the server. After a connect, onConnected syncs the rooms and
 * then starts the work that waited for it; syncRooms runs one syncRoom per listed room,
 * overlapping them, and then drops rooms the server no longer knows. Inside a room, missing
 * messages are filled up by sequence number first, and then the changes to older messages are
 * followed from stored time markers. A marker is written after its feed was applied, so a run that
 * breaks off starts again from the old one. Single-room refreshes and a sweep of old outbox files
 * use the same store.
 */
#include "core/api/api_error.h"
#include "core/base/error_type.h"
#include "core/base/log.h"
#include "core/files/confined_path.h"
#include "features/chats/engine/catch_up_pages.h"
#include "features/chats/engine/chat_engine.h"
#include "features/chats/engine/delta_feed.h"
#include "features/chats/net/chat_api.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <deque>
#include <set>
#include <utility>

namespace orbelin::chats {

namespace {

// Rooms whose start is made before their turn (two were measured no faster than one).
constexpr size_t kRoomsAhead = 1;
// Starting cursor for the deletions of a room without a local marker, so that its feed is read
// from the beginning.
const QString kEpoch = QStringLiteral("1970-01-01T00:00:00Z");
// One hour in microseconds, 3,600,000,000. That is more than 32 bits hold, hence the LL.
constexpr std::int64_t kOutboxFileAgeMicros = 3600LL * 1000 * 1000;
// From this many failed room syncs in a row on, the connection is kept without one (the
// next connection tries again): a step that fails the same way every time would otherwise
// keep the account reconnecting for ever, offline, its outbox unsent.
constexpr int kFailedSyncsBeforeGoingOn = 3;

// A marker that changed on the server: present there and different from ours.
bool moved(const std::optional<QString>& server, const std::optional<QString>& local) {
    // Compares for difference, not for later. No server value means not moved, even with a local
    // one; a server value with no local one means moved. Callers may therefore dereference the
    // server's marker once this is true.
    return server && server != local;
}

}  // namespace

// The order matters: the rooms are synced first, then the socket is set as authenticated, and only
// then are the waiting uploads and messages sent. A sync error that is thrown on leaves all the
// later steps undone.
QCoro::Task<void> ChatEngine::onConnected(core::ChatSocketPtr socket) {
    const auto alive = this->alive();
    if (storeBroken_) {
        co_return;  // nothing to sync into: the socket stays up for calls, without a reconnect loop
    }
    auto open = store();
    ChatStorePtr s = co_await std::move(open);
    alive.check();
    {
        auto sync = syncRooms(s, socket);
        std::exception_ptr failure;
        try {
            co_await std::move(sync);
        } catch (const core::OwnerGone&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        alive.check();
        if (!failure) {
            failedSyncs_ = 0;
        } else if (++failedSyncs_ < kFailedSyncsBeforeGoingOn) {
            std::rethrow_exception(failure);  // the connection is dropped and tried again
        } else {
            core::logFailure(lcChats, QStringLiteral("chat rooms not synced, going on"), failure);
        }
    }
    connection_->setAuthenticatedSocket(socket);
    if (hooks_.resendPendingHides) {
        hooks_.resendPendingHides(s);
    }
    if (hooks_.pumpUploads) {
        hooks_.pumpUploads();
    }
    // The sweep is not awaited, so it does not hold up the outbox. A reconnect during a running
    // sweep does not start a second one.
    if (!outboxSweep_ || outboxSweep_->isDone()) {
        outboxSweep_ = core::SharedFuture<void>::fromTask(sweepOutboxDir());
    }
    if (hooks_.pumpOutbox) {
        auto pump = hooks_.pumpOutbox(s, socket);
        co_await std::move(pump);
        alive.check();
    }
    // Messages that have just come in for the room on screen count as seen, so it is marked read
    // before the list is refreshed.
    if (focusedRoom_ && appVisible_) {
        auto mark = markReadNow(s, *focusedRoom_);
        co_await std::move(mark);
        alive.check();
    }
    auto refresh = refreshRoomList(s);
    co_await std::move(refresh);
}

// Errors of single rooms are logged and passed over; a failure to get the server's list, or in the
// last step, makes the whole sync fail.
QCoro::Task<void> ChatEngine::syncRooms(ChatStorePtr store, core::ChatSocketPtr socket) {
    const auto alive = this->alive();
    auto list = api().listRooms();
    std::vector<ChatRoom> server = co_await std::move(list);
    alive.check();
    // Collected before the loop, which moves the rooms out of the server list one by one.
    std::set<qint64> listed;
    for (const ChatRoom& room : server) {
        listed.insert(room.id);
    }
    int failed = 0;
    // Turns overlap by one room: the next turn begins as soon as this one's writes are all
    // queued, so the store never waits for this thread between rooms; each room's start (its
    // store call, its first pages) is made one turn before its own.
    std::deque<core::SharedFuture<RoomStart>> starts;
    size_t started = 0;
    std::optional<core::SharedFuture<void>> finishing;
    // One pass more than there are rooms, to wait for the last turn. With three rooms, pass 0
    // starts rooms 0 and 1 and begins turn 0; pass 1 starts room 2, begins turn 1 and then waits
    // for turn 0; pass 2 begins turn 2 and waits for turn 1; pass 3 only waits for turn 2.
    for (size_t i = 0; i <= server.size(); ++i) {
        std::optional<core::SharedFuture<void>> turn;
        if (i < server.size()) {
            // Starts are pushed in list order and one is taken in each pass, so the front one
            // belongs to room i. A room is started before its entry in the server list is moved
            // out.
            for (; started < server.size() && started <= i + kRoomsAhead; ++started) {
                starts.push_back(startRoom(store, deps().api, server[started]));
            }
            core::OneShot<> queued;
            turn = core::SharedFuture<void>::fromTask(
                syncRoom(store, socket, std::move(server[i]), std::move(starts.front()), queued));
            starts.pop_front();
            // A turn may end without setting queued, for a hidden room or after an error. Its end
            // then releases the wait below, which would otherwise never finish.
            const auto unregister = turn->onDone([queued]() mutable { queued.setValue(); });
            co_await queued.settled();
            alive.check();
        }
        if (finishing) {
            co_await finishing->settled();
            alive.check();
            try {
                finishing->result();
            } catch (const core::OwnerGone&) {
                throw;
            } catch (const std::exception& error) {
                // The other rooms still sync; this one's markers stay, so it is fetched again.
                if (failed++ == 0) {
                    // Only the first failed room of a run is logged. The error stops here, so it
                    // does not add to failedSyncs_ in onConnected.
                    core::logFailure(lcChats, QStringLiteral("chat room not synced"), error);
                }
            }
        }
        finishing = std::move(turn);
    }
    auto unknown = forgetUnknownRooms(store, std::move(listed));
    co_await std::move(unknown);
}

// Removes a local room only when the server itself says that it does not exist. The fetched room
// is not used; what counts is how the request fails.
QCoro::Task<void> ChatEngine::forgetUnknownRooms(ChatStorePtr store, std::set<qint64> listed) {
    const auto alive = this->alive();
    auto read = store->listRooms();
    const std::vector<ChatRoom> local = co_await std::move(read);
    alive.check();
    for (const ChatRoom& room : local) {
        if (listed.contains(room.id)) {
            continue;
        }
        // Not listed: asked for on its own, as the list may leave out a room it still knows.
        bool gone = false;
        try {
            auto fetch = api().getRoom(room.id);
            co_await std::move(fetch);
        } catch (const core::OwnerGone&) {
            throw;
        } catch (const core::ApiError& error) {
            // Only this code means gone. With any other error, such as a lost connection, the room
            // and its messages stay.
            gone = error.code() == u"CHAT_NOT_FOUND";
            if (!gone) {
                core::logFailure(lcChats, QStringLiteral("chat room not fetched"), error);
            }
        } catch (const std::exception& error) {
            core::logFailure(lcChats, QStringLiteral("chat room not fetched"), error);
        }
        alive.check();
        if (!gone) {
            continue;
        }
        qCDebug(lcChats) << "chat room" << room.id << "unknown to the server: removed";
        auto forget = store->forgetRoom(room.id);
        const ChatWritten<QStringList> failedHere = co_await std::move(forget);
        alive.check();
        if (!failedHere.value.isEmpty()) {
            // Kept in the room, failed: the user sees why they did not go out.
            emitError(ChatError{QStringLiteral("CHAT_NOT_FOUND"), std::nullopt, std::nullopt});
        }
    }
}

// Works in a fixed order: a cleared unread mark still owed, missing messages, deletions, the other
// change feeds and last the read position. The queued signal is passed to catchUpFrom, which sets
// it when this room's message writes are all in line, long before the feeds are done.
QCoro::Task<void> ChatEngine::syncRoom(ChatStorePtr store, core::ChatSocketPtr socket,
                                       ChatRoom server, core::SharedFuture<RoomStart> begun,
                                       core::OneShot<> queued) {
    const auto alive = this->alive();
    const qint64 id = server.id;
    co_await begun.settled();
    alive.check();
    RoomStart start = begun.take();
    // The room as it was stored when its start was made; the markers below are compared with this
    // state. It refers into start, which has to live until the end of this method.
    const std::optional<ChatRoom>& local = start.local;
    if (unsentMarkClears_.contains(id)) {
        if (server.markedUnread) {
            // Cleared here while the server could not be told: keep it cleared, tell it now.
            ChatPrefs prefs = server.prefs();
            prefs.markedUnread = false;
            auto save = store->saveRoomPrefs(id, prefs, /*withMute=*/false);
            co_await std::move(save);
            alive.check();
            clearMarkOnServer(id);
        } else {
            // The server no longer shows the mark, so the clear is not owed any more.
            unsentMarkClears_.erase(id);
        }
    }
    // The markers of a hidden room are not written either, so its changes still count as moved in
    // a later sync.
    if (start.hidden) {
        co_return;
    }
    {
        // Messages come before the feeds, because the feeds change stored messages by their id.
        auto fill =
            catchUpFrom(store, id, server.lastSeq, std::move(start.pages), start.top, queued);
        co_await std::move(fill);
        alive.check();
    }
    if (moved(server.lastDeletedAt, local ? local->lastDeletedAt : std::nullopt)) {
        auto feed = syncDeleted(store, id, local ? local->lastDeletedAt : std::nullopt,
                                *server.lastDeletedAt);
        co_await std::move(feed);
        alive.check();
    }
    // Pairs a marker in ChatRoom with its column in the store. The member pointer lets one loop
    // read the same field from the server's room and from ours.
    struct Feed {
        std::optional<QString> ChatRoom::*marker;
        RoomCursor column;
    };
    const Feed feeds[] = {{&ChatRoom::lastEditedAt, RoomCursor::lastEdited},
                          {&ChatRoom::lastHiddenAt, RoomCursor::lastHidden},
                          {&ChatRoom::lastReactionAt, RoomCursor::lastReaction},
                          {&ChatRoom::lastThreadAt, RoomCursor::lastThread}};
    for (const Feed& feed : feeds) {
        const std::optional<QString>& theirs = server.*(feed.marker);
        const std::optional<QString> ours =
            local ? (*local).*(feed.marker) : std::optional<QString>();
        if (!moved(theirs, ours)) {
            continue;
        }
        // A room that was not stored before skips these feeds and only takes over the server's
        // markers; the deletions above are followed for it too.
        if (local) {
            std::optional<QCoro::Task<void>> fetch;
            switch (feed.column) {
                case RoomCursor::lastEdited:
                    if (hooks_.fetchEditsSince) {
                        fetch.emplace(hooks_.fetchEditsSince(store, id, ours));
                    }
                    break;
                case RoomCursor::lastHidden:
                    fetch.emplace(syncHidden(store, id, ours));
                    break;
                case RoomCursor::lastReaction:
                    fetch.emplace(syncReactions(store, id, ours));
                    break;
                case RoomCursor::lastThread:
                    fetch.emplace(syncThreads(store, id, ours));
                    break;
            }
            if (fetch) {
                co_await std::move(*fetch);
                alive.check();
            }
        }
        // Written after the feed, with the value from the server's list. If the list said T5 and a
        // change at T6 arrives meanwhile, T5 is stored and the next sync sees T6 as moved.
        auto write = store->setRoomCursor(id, feed.column, *theirs);
        co_await std::move(write);
        alive.check();
    }
    // Read again because the read position may have moved during the sync. If the room was read to
    // 12 while offline and the server still has 9, the frame below sends 12.
    auto reread = store->roomById(id);
    const std::optional<ChatRoom> stored = co_await std::move(reread);
    alive.check();
    if (stored && server.myLastReadSeq < stored->myLastReadSeq && socket) {
        socket->send(core::Json{{"type", "read"}, {"roomId", id}, {"seq", stored->myLastReadSeq}});
    }
}

// For callers without pages started ahead: it takes the highest stored sequence number as the
// starting point. Nobody waits for the signal it passes on.
QCoro::Task<void> ChatEngine::catchUp(ChatStorePtr store, qint64 roomId, qint64 upToSeq) {
    const auto alive = this->alive();
    auto bound = store->maxSeq(roomId);
    const std::optional<qint64> top = co_await std::move(bound);
    alive.check();
    auto fill = catchUpFrom(std::move(store), roomId, upToSeq, nullptr, top, core::OneShot<>());
    co_await std::move(fill);
}

QCoro::Task<void> ChatEngine::catchUpFrom(ChatStorePtr store, qint64 roomId, qint64 upToSeq,
                                          std::shared_ptr<RoomPages> ahead,
                                          std::optional<qint64> last, core::OneShot<> queued) {
    const auto alive = this->alive();
    const std::optional<PageAsk> first = firstPageAsk(last, upToSeq);
    if (!first) {
        // Set here as well, so that the next room can begin while this one still follows its
        // feeds.
        queued.setValue();
        co_return;
    }
    // The pages started ahead, unless they are not the ones from `last`.
    std::shared_ptr<RoomPages> pages =
        ahead && ahead->first() == *first
            ? std::move(ahead)
            : std::make_shared<RoomPages>(deps().api, roomId, *first, upToSeq);
    // Lets go of pages that were started ahead but do not fit; after the move above the pointer is
    // empty already.
    ahead.reset();
    // Each page's write is queued while the one before it runs, so the store never waits for
    // this thread between pages; the run stops at the first page not stored.
    const auto run = std::make_shared<AsyncChatStore::PageRun>();
    std::optional<QCoro::Task<ChatChangeSet>> writing;
    while (true) {
        auto next = pages->next();
        std::optional<std::vector<ChatMessage>> page = co_await std::move(next);
        alive.check();
        if (!page) {
            break;
        }
        // The new write is queued before the previous one is awaited, so at most two are open.
        // With three pages, write 2 is queued and write 1 awaited, then write 3 is queued and
        // write 2 awaited; write 3 is awaited after the loop.
        auto write = store->upsertMessages(roomId, std::move(*page), run);
        if (writing) {
            co_await std::move(*writing);
            alive.check();
        }
        writing.emplace(std::move(write));
    }
    // Every page is in the store's queue now, though the last write may still be running. This is
    // the moment syncRooms waits for.
    queued.setValue();
    // Without this last wait, an error of the final write would be lost and the caller would move
    // its markers on.
    if (writing) {
        co_await std::move(*writing);
    }
}

// Follows the deletions from the given cursor, or from the epoch without one, and stores the
// server's marker at the end. An error in between leaves the old marker, so the same deletions are
// read again.
QCoro::Task<void> ChatEngine::syncDeleted(ChatStorePtr store, qint64 roomId,
                                          std::optional<QString> from, QString marker) {
    const auto alive = this->alive();
    auto fetch = [this, roomId](QString cursor) {
        return api().deletedPage(roomId, cursor);
    };
    auto apply = [this, store, roomId](std::vector<DeletedMessageRef> page) -> QCoro::Task<void> {
        const auto alive = this->alive();
        QStringList ids;
        for (const DeletedMessageRef& item : page) {
            ids << item.id;
        }
        // The whole page is purged in one write, which hands back the media of the purged
        // messages.
        auto purge = store->write([roomId, ids](ChatStore& s) {
            QStringList media;
            for (const QString& id : ids) {
                media << s.purgeMessageTx(roomId, id);
            }
            return media;
        });
        ChatWritten<QStringList> purged = co_await std::move(purge);
        alive.check();
        // Only after the purge succeeded: a failed write must not cost the files of messages that
        // are still stored.
        forgetDownloads(std::move(purged.value));
    };
    auto stamp = [](const DeletedMessageRef& item) {
        return std::optional<QString>(item.deletedAt);
    };
    auto feed = followDeltaFeed(from.value_or(kEpoch), fetch, apply, stamp, alive);
    co_await std::move(feed);
    auto write = store->setLastDeletedAt(roomId, marker);
    co_await std::move(write);
}

namespace {

// A feed's stamp of its last item: none when the server sent it without one.
std::optional<QString> stampOrNone(const QString& stamp) {
    return stamp.isEmpty() ? std::nullopt : std::optional<QString>(stamp);
}

}  // namespace

// Only follows the feed; syncRoom writes the marker once the returned task has ended. The same
// holds for syncReactions and syncThreads.
QCoro::Task<void> ChatEngine::syncHidden(ChatStorePtr store, qint64 roomId,
                                         std::optional<QString> marker) {
    auto fetch = [this, roomId](QString cursor) {
        return api().hiddenPage(roomId, cursor);
    };
    auto apply = [store, roomId](std::vector<HiddenChange> page) {
        // The page moves into the write itself, as the store may run it after this lambda has
        // returned.
        return store->write([roomId, page = std::move(page)](ChatStore& s) {
            for (const HiddenChange& item : page) {
                // The feed carries both directions, so a message shown again elsewhere comes back
                // here too.
                if (item.hidden) {
                    s.hideMessage(roomId, item.id, true);
                } else {
                    s.unhideMessage(roomId, item.id);
                }
            }
        });
    };
    auto stamp = [](const HiddenChange& item) {
        return stampOrNone(item.hiddenAt);
    };
    return followDeltaFeed(deltaCursor(marker), fetch, apply, stamp, alive());
}

QCoro::Task<void> ChatEngine::syncReactions(ChatStorePtr store, qint64 roomId,
                                            std::optional<QString> marker) {
    auto fetch = [this, roomId](QString cursor) {
        return api().reactedPage(roomId, cursor);
    };
    auto apply = [store, roomId](std::vector<ReactionChange> page) {
        return store->write([roomId, page = std::move(page)](ChatStore& s) {
            for (const ReactionChange& item : page) {
                s.setReactions(roomId, item.id, item.reactions);
                // An item without poll results leaves the stored ones alone instead of clearing
                // them.
                if (item.results) {
                    s.setPollResults(roomId, item.id, item.results);
                }
            }
        });
    };
    auto stamp = [](const ReactionChange& item) {
        return stampOrNone(item.reactedAt);
    };
    return followDeltaFeed(deltaCursor(marker), fetch, apply, stamp, alive());
}

QCoro::Task<void> ChatEngine::syncThreads(ChatStorePtr store, qint64 roomId,
                                          std::optional<QString> marker) {
    auto fetch = [this, roomId](QString cursor) {
        return api().threadChangesPage(roomId, cursor);
    };
    auto apply = [store, roomId](std::vector<ChatMessage> page) {
        return store->write([roomId, page = std::move(page)](ChatStore& s) {
            for (const ChatMessage& m : page) {
                // A message without an id or thread data has nothing to update and is passed over;
                // the rest of the page is still applied.
                if (m.id && m.thread) {
                    s.setThreadInfo(roomId, *m.id, m.thread);
                }
            }
        });
    };
    auto stamp = [](const ChatMessage& m) {
        return m.thread ? m.thread->changedAt : std::nullopt;
    };
    return followDeltaFeed(deltaCursor(marker), fetch, apply, stamp, alive());
}

// Syncs again over the socket already in use. Without one it does nothing, as onConnected syncs on
// the next connection. An error goes to the caller and is not counted in failedSyncs_.
QCoro::Task<void> ChatEngine::resyncRooms() {
    return serialized([this]() -> QCoro::Task<void> {
        const auto alive = this->alive();
        const core::ChatSocketPtr socket = authenticatedSocket();
        if (!socket) {
            co_return;
        }
        auto open = store();
        ChatStorePtr s = co_await std::move(open);
        alive.check();
        auto sync = syncRooms(s, socket);
        co_await std::move(sync);
        alive.check();
        auto refresh = refreshRoomList(s);
        co_await std::move(refresh);
    });
}

QCoro::Task<ChatRoom> ChatEngine::refreshRoom(qint64 roomId, core::CancelTokenPtr cancel) {
    return updateRoom([this, roomId, cancel] { return api().getRoom(roomId, cancel); });
}

// The request runs before the serialized job, so a slow answer does not hold up other store work.
// Inside the job the room is saved, its messages are filled up to the fetched lastSeq and the list
// is refreshed, in that order.
QCoro::Task<ChatRoom> ChatEngine::updateRoom(std::function<QCoro::Task<ChatRoom>()> request) {
    const auto alive = this->alive();
    auto fetch = request();
    ChatRoom fetched = co_await std::move(fetch);
    alive.check();
    auto job = serialized([this, fetched]() -> QCoro::Task<ChatRoom> {
        const auto alive = this->alive();
        auto open = store();
        ChatStorePtr s = co_await std::move(open);
        alive.check();
        {
            auto write = s->upsertRoom(fetched);
            co_await std::move(write);
            alive.check();
        }
        {
            auto fill = catchUp(s, fetched.id, fetched.lastSeq);
            co_await std::move(fill);
            alive.check();
        }
        {
            auto refresh = refreshRoomList(s);
            co_await std::move(refresh);
            alive.check();
        }
        auto read = s->roomById(fetched.id);
        const std::optional<ChatRoom> stored = co_await std::move(read);
        // The stored room is preferred, as it also has the local state; the server's copy serves
        // if the store has none. No engine member is used after this read, so alive is not checked
        // again.
        const ChatRoom result = stored.value_or(fetched);
        co_return result;
    });
    const ChatRoom room = co_await std::move(job);
    co_return room;
}

// Works in two steps: a serialized store job collects the folder and the files that unsent
// messages still need, then the folder is walked outside the job. Errors end the sweep and are
// only logged, as nothing waits for it.
QCoro::Task<void> ChatEngine::sweepOutboxDir() {
    const auto alive = this->alive();
    try {
        auto collect = serialized([this]() -> QCoro::Task<std::pair<QString, std::set<QString>>> {
            auto open = store();
            ChatStorePtr s = co_await std::move(open);
            auto read = s->readInOrder([](ChatStore& st) {
                std::set<QString> needed;
                for (const ChatMessage& m : st.unsentWithMedia()) {
                    for (const QString& file : st.outboxFilesOf(m)) {
                        needed.insert(file);
                    }
                }
                // Folder and file set come from the same read, so they belong to the same state of
                // the store. Without a folder the path is empty and the sweep ends below.
                return std::make_pair(st.outboxDirPath().value_or(QString()), needed);
            });
            const std::pair<QString, std::set<QString>> found = co_await std::move(read);
            co_return found;
        });
        const auto [folder, needed] = co_await std::move(collect);
        // The engine may have gone during the wait. This is tested before clock() is called below.
        if (!alive || folder.isEmpty() || !QFileInfo(folder).isDir()) {
            co_return;
        }
        const std::int64_t now = clock().now().micros();
        QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            if (info.isSymLink() || !info.isFile()) {
                continue;
            }
            // Only a file whose resolved path lies inside the folder may be removed. The needed
            // set is compared with that resolved path, so it must hold its paths in the same form.
            const std::optional<QString> inside =
                core::canonicalPathInside(folder, info.absoluteFilePath());
            if (!inside || needed.contains(*inside)) {
                continue;
            }
            const std::int64_t modified = info.lastModified().toMSecsSinceEpoch() * 1000;
            // The needed set was read before this walk, so a file written since then is not in it;
            // the age limit keeps such a file. One changed 50 minutes ago stays, one changed 61
            // minutes ago goes if no unsent message needs it.
            if (now - modified > kOutboxFileAgeMicros) {
                QFile::remove(*inside);  // a file that cannot go is left for the next sweep
            }
        }
    } catch (const std::exception& error) {
        if (alive) {
            core::logFailure(lcChats, QStringLiteral("chat outbox not swept"), error);
        }
    }
}

}  // namespace orbelin::chats
