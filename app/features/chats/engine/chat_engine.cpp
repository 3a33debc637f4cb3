/*
 * Joins the engine's connection, store and sending parts and runs their life from construction to
 * dispose. The constructor makes the connection, hands the sending parts their calls back into the
 * engine and starts watching the store; the hooks and focus setters then pass events on or start
 * tasks. Store jobs here largely go through serialized, and coroutines that use the engine after a
 * wait take the alive guard before it and test it afterwards. The disposed_ flag keeps late calls
 * from starting new work, and dispose closes the store last.
 */
#include "features/chats/engine/chat_engine.h"

#include "core/base/error_type.h"
#include "core/base/log.h"
#include "features/chats/net/chat_api.h"

namespace orbelin::chats {

ChatEngine::ChatEngine(ChatEngineDeps deps, QObject* parent)
    : ChatEngineCore(std::move(deps), parent) {
    makeConnection();
    EngineRoomCalls calls;
    calls.updateRoom = [this](std::function<QCoro::Task<ChatRoom>()> request) {
        return updateRoom(std::move(request));
    };
    calls.storeRoomAndCatchUp = [this](ChatStorePtr s, ChatRoom room) -> QCoro::Task<void> {
        const auto alive = this->alive();
        // Both values are copied now because the room is moved into the store call on the next
        // step, and the catch-up still needs them.
        const qint64 id = room.id, last = room.lastSeq;
        auto write = s->upsertRoom(std::move(room));
        co_await std::move(write);
        // The engine may have been destroyed during the write, so the guard is tested before
        // catchUp is called on it.
        alive.check();
        auto fill = catchUp(s, id, last);
        co_await std::move(fill);
    };
    calls.sendThreadRead = [this](qint64 roomId, QString rootId, qint64 seq) {
        sendThreadRead(roomId, std::move(rootId), seq);
    };
    sending_ = std::make_unique<ChatSendingParts>(*this, std::move(calls));
    watchStore();
}

// Opens the store in a background task, because the constructor cannot wait for it. A failed open
// and a later broken signal end in the same handler.
void ChatEngine::watchStore() {
    tasks().start(QStringLiteral("chat store watch"), [this]() -> QCoro::Task<void> {
        const auto alive = this->alive();
        ChatStorePtr s;
        try {
            auto open = store();
            s = co_await std::move(open);
        } catch (const std::exception& error) {
            // A failure that arrives after the engine is gone is dropped, since reporting it would
            // touch a dead object.
            if (alive) {
                core::logFailure(lcChats, QStringLiteral("chat store not opened"), error);
                onStoreBroken();
            }
            co_return;
        }
        if (!alive) {
            co_return;
        }
        connect(s.get(), &AsyncChatStore::rebuilt, this, &ChatEngine::onStoreRebuilt);
        connect(s.get(), &AsyncChatStore::broken, this, &ChatEngine::onStoreBroken);
        // A rebuild during opening happened before the signals above were connected, so it has to
        // be read from the store's flag.
        if (s->rebuiltAtOpen() && !disposed_) {
            storeNotice_ = true;
            Q_EMIT storeStateChanged();
        }
    });
}

void ChatEngine::onStoreRebuilt() {
    if (disposed_) {
        return;
    }
    storeNotice_ = true;
    // The new store holds only the unsent messages: the on-connect synchronisation of a new
    // connection fills it, and sends them.
    if (const core::ChatSocketPtr socket = currentSocket()) {
        socket->close();
    }
    // The visible rooms are reloaded at once, without waiting for a new connection to fill the
    // store.
    tasks().start(QStringLiteral("chat rooms reload"), reloadRooms());
    Q_EMIT storeStateChanged();
}

void ChatEngine::onStoreBroken() {
    // The broken state is announced once; it is not cleared here, so repeated signals change
    // nothing.
    if (storeBroken_ || disposed_) {
        return;
    }
    storeBroken_ = true;
    Q_EMIT storeStateChanged();
}

ChatEngine::~ChatEngine() {
    // Destroyed without dispose (or before it ended): coroutines see the dead guard first.
    endTasks();
    // Set before the connection is torn down, so that handlers testing it do nothing if they are
    // called on the way.
    disposed_ = true;
    typingTimers_.clear();
    connection_->dispose();
}

QCoro::Task<void> ChatEngine::onConnectedHook(core::ChatSocketPtr socket) {
    return onConnected(std::move(socket));
}

QCoro::Task<void> ChatEngine::handleFramesHook(core::ChatSocketPtr socket,
                                               core::ChatFrameRun& frames) {
    return handleFrames(std::move(socket), frames);
}

void ChatEngine::dropConnectionHook() {
    dropConnection();
}

void ChatEngine::resyncHook() {
    // The hook returns at once and the resync runs as a task, so a failure has no caller to reach
    // and is logged here.
    tasks().start(QStringLiteral("chat rooms refresh"), [this]() -> QCoro::Task<void> {
        const auto alive = this->alive();
        try {
            auto resync = resyncRooms();
            co_await std::move(resync);
        } catch (const std::exception& error) {
            if (alive) {
                core::logFailure(lcChats, QStringLiteral("chat rooms not refreshed"), error);
            }
        }
    });
}

void ChatEngine::pause() {
    connection_->pause();
}

void ChatEngine::resume() {
    // After dispose neither the reload nor the connection may start again.
    if (disposed_) {
        return;
    }
    tasks().start(QStringLiteral("chat rooms reload"), reloadRooms());
    connection_->resume();
}

void ChatEngine::holdConnection(bool hold) {
    connection_->holdConnection(hold);
}

void ChatEngine::setAppVisible(bool visible) {
    appVisible_ = visible;
    // A room that kept the focus while the app was hidden is marked read when the app comes back
    // into view; hiding only records the flag.
    if (visible && focusedRoom_ && !disposed_) {
        tasks().start(QStringLiteral("chat room read"), markRoomRead(*focusedRoom_));
    }
}

void ChatEngine::setFocusedRoom(std::optional<qint64> roomId) {
    focusedRoom_ = roomId;
    // Clearing the focus passes no room and so starts no task.
    if (roomId && !disposed_) {
        tasks().start(QStringLiteral("chat room read"), markRoomRead(*roomId));
    }
}

void ChatEngine::setFocusedThread(qint64 roomId, std::optional<QString> rootId) {
    focusedThread_ = rootId;
    // The hook is tested because calling an empty std::function throws.
    if (rootId && !disposed_ && hooks_.markThreadRead) {
        hooks_.markThreadRead(roomId, *rootId);
    }
}

void ChatEngine::dropConnection() {
    // The socket is cleared first, so code run by the hook no longer finds it as the authenticated
    // one.
    connection_->setAuthenticatedSocket(nullptr);
    if (hooks_.dropConnection) {
        hooks_.dropConnection();
    }
}

void ChatEngine::clearInFlight() {
    if (hooks_.clearInFlight) {
        hooks_.clearInFlight();
    }
}

QCoro::Task<void> ChatEngine::dispose() {
    // The first call starts the shutdown and later calls wait for the same result, so it runs once
    // however often dispose is called.
    if (!disposeFuture_.isValid()) {
        disposeFuture_ = core::SharedFuture<void>::fromTask(runDispose());
    }
    // The wait goes through a local copy, so it does not depend on the member while this coroutine
    // is suspended.
    const core::SharedFuture<void> done = disposeFuture_;
    co_await done;
}

// The order matters: new work is barred first, then the connection and uploads stop, a running
// outbox sweep is waited for, and only then is the store closed.
QCoro::Task<void> ChatEngine::runDispose() {
    const auto alive = this->alive();
    disposed_ = true;
    expiry_.stop();
    connection_->dispose();  // closes the socket even while a call holds it
    dropConnection();
    if (hooks_.stopUploads) {
        hooks_.stopUploads();
    }
    if (hooks_.dispose) {
        hooks_.dispose();
    }
    typingTimers_.clear();
    streamsOpen_ = false;
    if (outboxSweep_) {
        // Copied because the member may change or disappear during the wait.
        const core::SharedFuture<void> sweep = *outboxSweep_;
        co_await sweep;
        // The close below uses the engine's own store and queue, so it cannot go on if the engine
        // died during the sweep.
        if (!alive) {
            co_return;
        }
    }
    // Closing takes its turn among the serialized jobs instead of cutting into one that is using
    // the store.
    auto close = serialized([this]() -> QCoro::Task<void> {
        auto open = store();
        ChatStorePtr s = co_await std::move(open);
        auto closing = s->close();
        co_await std::move(closing);
    });
    try {
        co_await std::move(close);
    } catch (const std::exception& error) {
        // A failed close is logged and not passed on, so those waiting for dispose still finish
        // normally.
        core::logFailure(lcChats, QStringLiteral("chat db not closed"), error);
    }
}

QCoro::Task<std::optional<ChatRoom>> ChatEngine::roomById(qint64 roomId) {
    return serialized([this, roomId]() -> QCoro::Task<std::optional<ChatRoom>> {
        auto open = store();
        ChatStorePtr s = co_await std::move(open);
        auto read = s->roomById(roomId);
        const std::optional<ChatRoom> room = co_await std::move(read);
        co_return room;
    });
}

std::function<QCoro::Task<std::optional<ChatRoom>>(qint64)> ChatEngine::roomByIdTearOff() {
    return [this](qint64 roomId) {
        return roomById(roomId);
    };
}

QCoro::Task<void> ChatEngine::setRoomBlocked(qint64 userId, std::optional<BlockedBy> blockedBy) {
    const auto alive = this->alive();
    auto job = serialized([this, userId, blockedBy]() -> QCoro::Task<void> {
        auto open = store();
        ChatStorePtr s = co_await std::move(open);
        auto write = s->setBlockedForPeer(userId, blockedBy);
        co_await std::move(write);
    });
    co_await std::move(job);
    alive.check();
    // The reload follows the finished write, so the rooms it reads already carry the new block
    // state.
    auto reload = reloadRooms();
    co_await std::move(reload);
}

QCoro::Task<void> ChatEngine::removeLeftRoom(qint64 roomId) {
    return serialized([this, roomId]() -> QCoro::Task<void> {
        const auto alive = this->alive();
        auto open = store();
        ChatStorePtr s = co_await std::move(open);
        auto read = s->roomById(roomId);
        const std::optional<ChatRoom> room = co_await std::move(read);
        alive.check();
        // Membership is read again inside the job: a room the user has rejoined in the meantime is
        // not hidden. The list is refreshed in either case.
        if (room && room->isNonMember()) {
            auto hide = s->hideRoom(roomId);
            co_await std::move(hide);
            alive.check();
        }
        auto refresh = refreshRoomList(s);
        co_await std::move(refresh);
    });
}

QCoro::Task<void> ChatEngine::saveDraft(qint64 roomId, std::optional<QString> draftJson,
                                        bool reload) {
    return serialized([this, roomId, draftJson, reload]() -> QCoro::Task<void> {
        const auto alive = this->alive();
        auto open = store();
        ChatStorePtr s = co_await std::move(open);
        auto write = s->saveDraft(roomId, draftJson);
        co_await std::move(write);
        alive.check();
        // Without reload the draft is stored but the room list keeps showing its earlier state.
        if (reload) {
            auto refresh = refreshRoomList(s);
            co_await std::move(refresh);
        }
    });
}

QCoro::Task<void> ChatEngine::purgeMessageAndFiles(ChatStorePtr store, qint64 roomId,
                                                   QString messageId) {
    const auto alive = this->alive();
    auto purge = store->purgeMessage(roomId, std::move(messageId));
    ChatWritten<QStringList> purged = co_await std::move(purge);
    alive.check();
    // The purge returns the media ids of the message, so the files can only be dealt with after
    // it.
    forgetDownloads(std::move(purged.value));
}

void ChatEngine::forgetDownloads(QStringList mediaIds) {
    if (mediaIds.isEmpty() || !deps_.forgetFiles) {
        return;
    }
    // The job owns copies of the function and the ids and does not use the engine, so it needs no
    // alive guard.
    auto forget = [fn = deps_.forgetFiles, ids = std::move(mediaIds)]() -> QCoro::Task<void> {
        try {
            auto run = fn(ids);
            co_await std::move(run);
        } catch (const std::exception& error) {
            // The message has already left the store, so a file that cannot be deleted is logged
            // and does not undo the purge.
            core::logFailure(lcChats, QStringLiteral("downloads of a deleted message not deleted"),
                             error);
        }
    };
    tasks().start(QStringLiteral("chat files forgetting"), std::move(forget));
}

}  // namespace orbelin::chats
