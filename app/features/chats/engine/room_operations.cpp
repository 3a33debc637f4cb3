/*
 * Carries out the room and thread actions by pairing calls to the server with jobs on the engine's
 * serialized chain, where the store is written. Most network requests are awaited between chained
 * jobs, so other jobs can run while a reply is pending, and anything read earlier may have changed
 * by then. Coroutines that come back to members take an alive guard before their first suspension
 * and check it after resuming. Pages fetched from the server all pass through storePage, and a
 * changed room is announced by refreshRoom or by a reload of the room list.
 */
#include "features/chats/engine/room_operations.h"

#include "core/base/log.h"
#include "core/l10n/app_localizations.h"
#include "features/chats/data/media/media_links.h"
#include "features/chats/engine/message_actions_logic.h"
#include "features/chats/net/chat_api.h"

namespace orbelin::chats {

namespace {

// The number is also written out in both texts of PinLimitReached::userText, so the two places
// have to change together.
constexpr int kMaxPinnedRooms = 5;
// Stands in as the upper bound in syncThread when no message of the thread is stored, so that the
// page comes from the newest end. Paging back passes the lowest stored seq in its place.
constexpr qint64 kNewestThreadSeq = 9007199254740991;  // 2^53 - 1
// syncThread takes a shorter page as the last one. If the server's full page were smaller than
// this, catching up would end after one request.
constexpr size_t kThreadCatchUpPage = 200;

}  // namespace

std::optional<QString> PinLimitReached::userText(const core::AppLocalizations& texts) const {
    return core::pickText(texts, QStringLiteral("You can pin up to 5 chats"),
                          QStringLiteral("Хамгийн ихдээ 5 чат тогтоох боломжтой"));
}

// The link callback and the hook below both capture `this`, so the object has to stay at one
// address and live as long as either can be called.
RoomOperations::RoomOperations(ChatEngineCore& core, EngineRoomCalls calls)
    : core_(core)
    , calls_(std::move(calls))
    , links_([this](ChatMessage message) { return refreshMediaLinks(std::move(message)); },
             core.clock()) {
    // The hook starts the coroutine as a named task and returns at once, so the sender does not
    // wait for the store or the server.
    core_.sendingHooks().markThreadRead = [this](qint64 roomId, QString rootId) {
        core_.tasks().start(QStringLiteral("chat thread read"), markThreadRead(roomId, rootId));
    };
}

// The revision goes up before listeners are told, so a listener that compares revisions already
// finds the new one.
void RoomOperations::refreshRoom(qint64 roomId) {
    if (!core_.isDisposed()) {
        core_.bumpRevision(roomId);
        core_.notifyListeners();
    }
}

// The server comes first: if the request throws, the store is left untouched. What gets stored is
// the value the server returned, not the `until` that was asked for.
QCoro::Task<void> RoomOperations::muteRoom(qint64 roomId, std::optional<QString> until,
                                           core::CancelTokenPtr cancel) {
    // Taken before the first suspension, because `this` may be gone when the coroutine resumes.
    // The check has to come before the next use of a member.
    const auto alive = core_.alive();
    auto put = core_.api().mute(roomId, std::move(until), std::move(cancel));
    const std::optional<QString> stored = co_await std::move(put);
    alive.check();
    auto job = core_.serialized([this, roomId, stored]() -> QCoro::Task<void> {
        auto open = core_.store();
        ChatStorePtr s = co_await std::move(open);
        auto write = s->setMutedUntil(roomId, stored);
        co_await std::move(write);
    });
    co_await std::move(job);
    alive.check();
    auto reload = core_.reloadRooms();
    co_await std::move(reload);
}

// Works in three steps: a chained job writes the new prefs at once, the request runs off the
// chain, and a second job stores the server's answer. If that fails, another job takes the
// optimistic write back and the caller gets the original exception.
QCoro::Task<void> RoomOperations::setPrefs(qint64 roomId, std::optional<bool> markedUnread,
                                           std::optional<bool> pinned,
                                           std::optional<bool> archived) {
    const auto alive = core_.alive();
    auto optimistic = core_.serialized([this, roomId, markedUnread, pinned,
                                        archived]() -> QCoro::Task<std::optional<PrefsChange>> {
        const auto alive = core_.alive();
        auto open = core_.store();
        ChatStorePtr s = co_await std::move(open);
        auto read = s->roomById(roomId);
        const std::optional<ChatRoom> room = co_await std::move(read);
        alive.check();
        // An unknown room ends the whole call quietly: without a PrefsChange no request is sent.
        if (!room) {
            co_return std::nullopt;
        }
        // Only a new pin is counted, so a room already pinned can be set again at the limit. With
        // a count of 4 the pin passes, with 5 it throws. The throw comes before the write and
        // outside the try block below, so there is nothing to roll back and no request goes out.
        if (pinned == true && !room->pinnedAt) {
            // Read in the same step that writes, so two quick pins cannot both pass.
            auto list = s->listRooms();
            const std::vector<ChatRoom> rooms = co_await std::move(list);
            alive.check();
            if (countPinnedRooms(rooms, roomId) >= kMaxPinnedRooms) {
                throw PinLimitReached();
            }
        }
        // Both states come from the same read inside the job, so their difference is exactly what
        // this call changed. The rollback depends on that.
        const ChatPrefs old = room->prefs();
        const ChatPrefs fresh = old.copyWith(markedUnread, core_.clock().now(), pinned, archived);
        // The last argument is false for prefs set on this side, the rollback included, and true
        // for the server's answer.
        auto write = s->saveRoomPrefs(roomId, fresh, false);
        co_await std::move(write);
        alive.check();
        auto refresh = core_.refreshRoomList(s, roomId);
        co_await std::move(refresh);
        const std::optional<PrefsChange> change = PrefsChange{old, fresh};
        co_return change;
    });
    const std::optional<PrefsChange> change = co_await std::move(optimistic);
    alive.check();
    if (!change) {
        co_return;
    }
    // C++ does not allow co_await inside a catch handler, so the exception is kept here and the
    // rollback runs after the try block.
    std::exception_ptr failure;
    try {
        auto put = core_.api().putPrefs(roomId, pinned, archived, markedUnread);
        const ChatPrefs server = co_await std::move(put);
        alive.check();
        auto job = core_.serialized([this, roomId, server]() -> QCoro::Task<void> {
            const auto alive = core_.alive();
            auto open = core_.store();
            ChatStorePtr s = co_await std::move(open);
            auto write = s->saveRoomPrefs(roomId, server, true);
            co_await std::move(write);
            alive.check();
            auto refresh = core_.refreshRoomList(s, roomId);
            co_await std::move(refresh);
        });
        co_await std::move(job);
    } catch (const core::OwnerGone&) {
        // This handler stands before the general one so that a vanished owner leaves at once; the
        // rollback would need core_.
        throw;
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return;
    }
    alive.check();
    const PrefsChange undo = *change;
    try {
        auto job = core_.serialized([this, roomId, undo]() -> QCoro::Task<void> {
            const auto alive = core_.alive();
            auto open = core_.store();
            ChatStorePtr s = co_await std::move(open);
            auto read = s->roomById(roomId);
            const std::optional<ChatRoom> room = co_await std::move(read);
            if (!room) {
                co_return;
            }
            // Only the fields this change wrote, and only while they still hold its values:
            // a later change (or its accepted answer) stays.
            const std::optional<ChatPrefs> restored = undo.rolledBack(room->prefs());
            if (!restored) {
                co_return;
            }
            auto write = s->saveRoomPrefs(roomId, *restored, false);
            co_await std::move(write);
            alive.check();
            auto refresh = core_.refreshRoomList(s, roomId);
            co_await std::move(refresh);
        });
        co_await std::move(job);
    } catch (const std::exception& error) {
        // A failed rollback is only logged, so that it does not replace the request's exception,
        // which is the one the caller has to see.
        core::logFailure(lcChats, QStringLiteral("chat prefs not put back"), error);
    }
    std::rethrow_exception(failure);
}

// Example: a pin wrote pinnedAt from none to T. If the store still holds T, it goes back to none;
// if the room was pinned again at T2, T2 stays. An archive made meanwhile also stays, as
// archivedAt was equal before and after this change. Another field written by setPrefs needs its
// own restore line here.
std::optional<ChatPrefs> PrefsChange::rolledBack(const ChatPrefs& current) const {
    ChatPrefs next = current;
    bool changed = false;
    const auto restore = [&changed](auto& field, const auto& before, const auto& written) {
        // The first test leaves out fields this change did not touch, the second those that were
        // overwritten since.
        if (before != written && field == written) {
            field = before;
            changed = true;
        }
    };
    restore(next.pinnedAt, before.pinnedAt, written.pinnedAt);
    restore(next.archivedAt, before.archivedAt, written.archivedAt);
    restore(next.markedUnread, before.markedUnread, written.markedUnread);
    if (!changed) {
        return std::nullopt;
    }
    return next;
}

// The room list is reloaded after the chained job has finished, so the new room is already stored
// by then. The caller gets the room as the server sent it, not as read back from the store.
QCoro::Task<ChatRoom> RoomOperations::openDirectChat(qint64 userId, core::CancelTokenPtr cancel) {
    const auto alive = core_.alive();
    auto post = core_.api().openDirectChat(userId, std::move(cancel));
    const ChatRoom room = co_await std::move(post);
    alive.check();
    auto job = core_.serialized([this, room]() -> QCoro::Task<void> {
        const auto alive = core_.alive();
        auto open = core_.store();
        ChatStorePtr s = co_await std::move(open);
        // calls_ is a member, so the guard is checked before it is used.
        alive.check();
        auto store = calls_.storeRoomAndCatchUp(s, room);
        co_await std::move(store);
    });
    co_await std::move(job);
    alive.check();
    auto reload = core_.reloadRooms();
    co_await std::move(reload);
    co_return room;
}

// Waits its turn on the chain, so the rows include what earlier queued jobs wrote.
QCoro::Task<std::vector<ChatMessage>> RoomOperations::recentMessages(qint64 roomId, int limit) {
    return core_.serialized([this, roomId, limit]() -> QCoro::Task<std::vector<ChatMessage>> {
        auto open = core_.store();
        ChatStorePtr s = co_await std::move(open);
        auto read = s->recentMessages(roomId, limit);
        std::vector<ChatMessage> messages = co_await std::move(read);
        co_return messages;
    });
}

QCoro::Task<WindowRows> RoomOperations::windowRows(qint64 roomId, QStringList clientIds) {
    auto open = core_.store();
    ChatStorePtr s = co_await std::move(open);
    auto read = s->windowRows(roomId, std::move(clientIds));
    WindowRows rows = co_await std::move(read);
    co_return rows;
}

QCoro::Task<SharedFilesPage> RoomOperations::listSharedFiles(qint64 roomId,
                                                             std::optional<QString> before,
                                                             core::CancelTokenPtr cancel) {
    // The request itself runs inside the job, so jobs queued later wait until it is answered,
    // fails or is cancelled.
    return core_.serialized([this, roomId, before = std::move(before),
                             cancel = std::move(cancel)]() -> QCoro::Task<SharedFilesPage> {
        auto request = core_.api().listSharedMedia(roomId, before, cancel);
        SharedFilesPage page = co_await std::move(request);
        co_return page;
    });
}

QCoro::Task<std::vector<ChatMessage>> RoomOperations::threadMessages(qint64 roomId, QString rootId,
                                                                     int limit) {
    return core_.serialized(
        [this, roomId, rootId, limit]() -> QCoro::Task<std::vector<ChatMessage>> {
            auto open = core_.store();
            ChatStorePtr s = co_await std::move(open);
            auto read = s->threadMessages(roomId, rootId, limit);
            std::vector<ChatMessage> messages = co_await std::move(read);
            co_return messages;
        });
}

// Queues a job of its own, so call it from outside the chain: a chained job awaiting it would wait
// for work queued behind itself. The result says whether the page held anything, not whether the
// rows were new.
QCoro::Task<bool> RoomOperations::storePage(qint64 roomId, std::vector<ChatMessage> page) {
    const auto alive = core_.alive();
    // Read before the page is moved into the job.
    const bool any = !page.empty();
    auto job = core_.serialized([this, roomId, page = std::move(page)]() -> QCoro::Task<void> {
        auto open = core_.store();
        ChatStorePtr s = co_await std::move(open);
        auto write = s->upsertMessages(roomId, page);
        co_await std::move(write);
    });
    co_await std::move(job);
    alive.check();
    if (any) {
        refreshRoom(roomId);
    }
    co_return any;
}

QCoro::Task<bool> RoomOperations::loadOlderPage(qint64 roomId) {
    const auto alive = core_.alive();
    auto bound = core_.serialized([this, roomId]() -> QCoro::Task<std::optional<qint64>> {
        auto open = core_.store();
        ChatStorePtr s = co_await std::move(open);
        auto read = s->minSeq(roomId);
        const std::optional<qint64> min = co_await std::move(read);
        co_return min;
    });
    const std::optional<qint64> min = co_await std::move(bound);
    alive.check();
    // Without a stored message there is no bound to page back from, and a lowest seq of 1 has
    // nothing before it. Either way no request is made.
    if (!min || *min <= 1) {
        co_return false;
    }
    auto fetch = core_.api().newestPage(roomId, *min);
    std::vector<ChatMessage> page = co_await std::move(fetch);
    alive.check();
    auto store = storePage(roomId, std::move(page));
    const bool any = co_await std::move(store);
    co_return any;
}

QCoro::Task<void> RoomOperations::markThreadRead(qint64 roomId, QString rootId) {
    const auto alive = core_.alive();
    auto job = core_.serialized([this, roomId, rootId]() -> QCoro::Task<std::optional<qint64>> {
        auto open = core_.store();
        ChatStorePtr s = co_await std::move(open);
        auto read = s->messageById(roomId, rootId);
        const std::optional<ChatMessage> root = co_await std::move(read);
        // A missing root or an unread count already at 0 skips the write only; the highest seq is
        // still read and sent.
        if (root && root->thread && root->thread->unread > 0) {
            ThreadInfo cleared = *root->thread;
            cleared.unread = 0;
            auto write = s->setThreadInfo(roomId, rootId, cleared);
            co_await std::move(write);
        }
        // Read in the same job as the clearing, so no other job can store a reply between the two
        // and have it reported as read.
        auto max = s->maxSeq(roomId, rootId);
        const std::optional<qint64> highest = co_await std::move(max);
        co_return highest;
    });
    const std::optional<qint64> highest = co_await std::move(job);
    alive.check();
    refreshRoom(roomId);
    if (highest && calls_.sendThreadRead) {
        calls_.sendThreadRead(roomId, rootId, *highest);
    }
}

QCoro::Task<void> RoomOperations::syncThread(qint64 roomId, QString rootId) {
    const auto alive = core_.alive();
    auto bound = core_.serialized([this, roomId, rootId]() -> QCoro::Task<std::optional<qint64>> {
        auto open = core_.store();
        ChatStorePtr s = co_await std::move(open);
        auto read = s->maxSeq(roomId, rootId);
        const std::optional<qint64> max = co_await std::move(read);
        co_return max;
    });
    std::optional<qint64> max = co_await std::move(bound);
    alive.check();
    if (!max) {
        auto fetch = core_.api().threadPage(roomId, rootId, kNewestThreadSeq);
        std::vector<ChatMessage> page = co_await std::move(fetch);
        alive.check();
        auto store = storePage(roomId, std::move(page));
        co_await std::move(store);
    } else {
        // Example: with 120 stored, a page of 200 ending at 320 moves the bound to 320, and a next
        // page of 35 is stored and ends the loop.
        while (true) {
            auto fetch = core_.api().threadAfterPage(roomId, rootId, *max);
            std::vector<ChatMessage> page = co_await std::move(fetch);
            alive.check();
            if (page.empty()) {
                break;
            }
            // Both values are taken before the page is moved away. The last message has to carry
            // the page's highest seq; one without a seq counts as no progress and ends the loop.
            const size_t count = page.size();
            const qint64 last = page.back().seq.value_or(*max);
            auto store = storePage(roomId, std::move(page));
            co_await std::move(store);
            alive.check();
            // A page that does not move past the last one ends the loop.
            if (count < kThreadCatchUpPage || last <= *max) {
                break;
            }
            max = last;
        }
    }
    refreshRoom(roomId);
}

QCoro::Task<bool> RoomOperations::loadOlderThread(qint64 roomId, QString rootId) {
    const auto alive = core_.alive();
    auto bound = core_.serialized([this, roomId, rootId]() -> QCoro::Task<std::optional<qint64>> {
        auto open = core_.store();
        ChatStorePtr s = co_await std::move(open);
        auto read = s->minSeq(roomId, rootId);
        const std::optional<qint64> min = co_await std::move(read);
        co_return min;
    });
    const std::optional<qint64> min = co_await std::move(bound);
    alive.check();
    // The bound is the lowest seq within this thread, so a thread with nothing stored returns
    // false here; syncThread loads its first page.
    if (!min) {
        co_return false;
    }
    auto fetch = core_.api().threadPage(roomId, rootId, *min);
    std::vector<ChatMessage> page = co_await std::move(fetch);
    alive.check();
    auto store = storePage(roomId, std::move(page));
    const bool any = co_await std::move(store);
    co_return any;
}

// Also serves as the callback of links_. A message without an id or media gives none without a
// request, and a failed request or write is logged and gives none too.
QCoro::Task<std::optional<ChatMessage>> RoomOperations::refreshMediaLinks(ChatMessage message) {
    const auto alive = core_.alive();
    if (!message.id || message.media.empty()) {
        co_return std::nullopt;
    }
    try {
        std::vector<QString> ids;
        for (const MediaItem& item : message.media) {
            ids.push_back(item.id);
        }
        auto post = core_.api().mediaLinks(message.roomId, std::move(ids));
        const std::vector<MediaItem> fresh = co_await std::move(post);
        alive.check();
        auto job = core_.serialized([this, message, fresh]() -> QCoro::Task<void> {
            auto open = core_.store();
            ChatStorePtr s = co_await std::move(open);
            auto write = s->replaceMessageMedia(message.roomId, *message.id, fresh);
            co_await std::move(write);
        });
        co_await std::move(job);
        alive.check();
        refreshRoom(message.roomId);
        // Built from the message passed in, so other fields that changed in the store meanwhile
        // are not in the result.
        const std::optional<ChatMessage> result = withMedia(message, fresh);
        co_return result;
    } catch (const core::OwnerGone&) {
        throw;
    } catch (const std::exception& error) {
        core::logFailure(lcChats, QStringLiteral("chat media links not fetched"), error);
    }
    co_return std::nullopt;
}

}  // namespace orbelin::chats
