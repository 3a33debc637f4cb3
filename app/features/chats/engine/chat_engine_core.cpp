/*
 * Keeps the in-memory room list in step with the store and tells listeners what changed. A reload
 * sweeps expired messages and reads the list in one store call, then applyRoomList merges the
 * answer into rooms_, moves the revisions and rearms the expiry timer, whose firing starts the
 * next reload. Store writes and list merges gather in pendingChanges_, which flushChanges hands
 * out as one set. The socket connection is wired here too, its events passed to virtual hooks.
 * Coroutines take an alive token before their first wait and check it before touching members
 * again.
 */
#include "features/chats/engine/chat_engine_core.h"

#include "core/base/error_type.h"
#include "core/base/log.h"
#include "features/chats/net/chat_api.h"

#include <unordered_map>

namespace orbelin::chats {

ChatEngineCore::ChatEngineCore(ChatEngineDeps deps, QObject* parent)
    : QObject(parent)
    , deps_(std::move(deps))
    , expiry_(*deps_.clock,
              [this] {
                  if (disposed_) {
                      return;
                  }
                  // Started as a task since a timer callback cannot await. The reload sweeps and
                  // then rearms expiry_ with the next earliest time, which keeps the cycle going.
                  tasks_->start(QStringLiteral("chat expiry sweep"), [this]() -> QCoro::Task<void> {
                      const auto alive = this->alive();
                      try {
                          auto reload = reloadRooms();
                          co_await std::move(reload);
                      } catch (const std::exception& error) {
                          if (alive) {
                              core::logFailure(lcChats, QStringLiteral("chat expiry not swept"),
                                               error);
                          }
                      }
                  });
              })
    , tasks_(std::in_place, QStringLiteral("chat engine"), lcChats) {
    // Every write of the account's store is heard, whichever component made it.
    tasks_->start(QStringLiteral("chat store changes"), [this]() -> QCoro::Task<void> {
        const auto alive = this->alive();
        ChatStorePtr s;
        try {
            auto open = store();
            s = co_await std::move(open);
        } catch (const std::exception&) {
            co_return;  // the operations report a store that did not open
        }
        alive.check();
        connect(s.get(), &AsyncChatStore::written, this, [this](const ChatChangeSet& changes) {
            // Only gathered here; listeners get the set later, through flushChanges.
            pendingChanges_.add(changes);
            postChanges();
        });
    });
    // A list read ahead is the first one: whoever shows the rooms first sees them.
    if (deps_.firstList.isValid() && deps_.firstList.isDone()) {
        // A failed early read must not stop construction: it is logged, and applyRoomList has by
        // then marked the list as read if the read itself carried the error.
        try {
            applyRoomList(deps_.firstList.take(), std::nullopt, deps_.clock->now());
        } catch (const std::exception& error) {
            core::logFailure(lcChats, QStringLiteral("chat rooms not read early"), error);
        }
    }
    deps_.firstList = {};
}

ChatEngineCore::~ChatEngineCore() {
    // Ends the tasks while the other members still exist; their coroutines use the store, the
    // clock and the pending changes.
    tasks_.reset();
}

// Builds the connection around the engine's own chain_. The hooks capture this and reach the
// derived class through the virtual methods when they run, not while they are being set.
void ChatEngineCore::makeConnection() {
    core::ChatConnectionHooks hooks;
    hooks.connect = deps_.connect;
    hooks.accessToken = deps_.accessToken;
    hooks.reconnectDelay = deps_.reconnectDelay;
    hooks.onConnected = [this](core::ChatSocketPtr socket) {
        return onConnectedHook(std::move(socket));
    };
    hooks.handleFrames = [this](core::ChatSocketPtr socket, core::ChatFrameRun& frames) {
        return handleFramesHook(std::move(socket), frames);
    };
    hooks.dropConnection = [this] {
        dropConnectionHook();
    };
    hooks.onReleased = [this] {
        // The slot is filled by a sending component and may be empty.
        if (hooks_.stopUploads) {
            hooks_.stopUploads();
        }
    };
    hooks.resync = [this](core::ChatSocketPtr) {
        resyncHook();
    };
    connection_ = std::make_unique<core::ChatConnection>(deps_.socketUrl, std::move(hooks), chain_,
                                                         *deps_.clock);
    connect(connection_.get(), &core::ChatConnection::stateChanged, this,
            [this](core::ChatConnectionState state) { setConnectionState(state); });
    connect(connection_.get(), &core::ChatConnection::callFrame, this,
            [this](const core::Json& frame) {
                // Frames that arrive while the streams are closed are dropped, not kept for later.
                if (streamsOpen_) {
                    Q_EMIT callFrame(frame);
                }
            });
    connect(connection_.get(), &core::ChatConnection::linkFrame, this,
            [this](const core::Json& frame) {
                if (streamsOpen_) {
                    Q_EMIT linkFrame(frame);
                }
            });
    if (deps_.reachability) {
        connect(deps_.reachability.get(), &core::NetworkReachability::becameReachable, this,
                [this] {
                    if (!disposed_) {
                        connection_->retryNow();
                    }
                });
    }
}

// The caller owns the one-shot timer and must keep it: destroying it before the timeout cancels
// the call, as the timer is also the context of its own connection.
std::unique_ptr<core::Timer> ChatEngineCore::startTimer(std::chrono::milliseconds delay,
                                                        std::function<void()> fn) {
    std::unique_ptr<core::Timer> timer = deps_.clock->createTimer();
    timer->setSingleShot(true);
    connect(timer.get(), &core::Timer::timeout, timer.get(), std::move(fn));
    timer->start(delay);
    return timer;
}

// Like startTimer, but handed back unstarted, so the caller sets the delay and may start it again.
std::unique_ptr<core::Timer> ChatEngineCore::preciseTimer(std::function<void()> fn) {
    std::unique_ptr<core::Timer> timer = deps_.clock->createPreciseTimer();
    timer->setSingleShot(true);
    connect(timer.get(), &core::Timer::timeout, timer.get(), std::move(fn));
    return timer;
}

QCoro::Task<ChatStorePtr> ChatEngineCore::store() const {
    // A copy held in the coroutine's frame, so that nothing of the engine is read after the wait,
    // even if it is destroyed meanwhile.
    const core::SharedFuture<ChatStorePtr> future = deps_.store;
    co_await future;
    co_return future.result();
}

void ChatEngineCore::setConnectionState(core::ChatConnectionState state) {
    if (state == connectionState_ || disposed_) {
        return;
    }
    connectionState_ = state;
    Q_EMIT connectionStateChanged(state);
}

// The sum of the shared counter and the room's own. With revision_ at 4 and room 7 bumped twice,
// room 7 answers 6 and a room never bumped answers 4; either kind of bump therefore changes the
// answer.
qint64 ChatEngineCore::revisionOf(qint64 roomId) const {
    const auto it = roomRevisions_.find(roomId);
    return revision_ + (it == roomRevisions_.end() ? 0 : it->second);
}

void ChatEngineCore::bumpRevision(std::optional<qint64> roomId) {
    if (roomId) {
        ++roomRevisions_[*roomId];
        pendingChanges_.noteRoom(*roomId, ChatChangeAccumulator::Change::updated);
    } else {
        // Moves every room's revision but notes no room as changed, so by itself it gives
        // flushChanges nothing to send.
        ++revision_;
    }
}

void ChatEngineCore::notifyListeners() {
    postChanges();
}

void ChatEngineCore::notifyUploads() {
    if (!disposed_) {
        uploadsNotify_.notifyLater();
    }
}

void ChatEngineCore::postChanges() {
    if (!disposed_) {
        changesNotify_.notifyLater();
    }
}

void ChatEngineCore::flushChanges() {
    if (disposed_ || pendingChanges_.isEmpty()) {
        return;
    }
    // Taken before the signal, so changes noted by a slot go into the next set instead of this
    // one.
    const ChatChangeSet changes = pendingChanges_.take();
    Q_EMIT roomsChanged(changes);
}

// Compares rooms_ with the list about to replace it, so it must run before the replacement. From
// rooms 1 and 2 to a changed 2 and a new 3, it notes 2 updated, 3 inserted and 1 removed.
void ChatEngineCore::noteRoomRecords(const std::vector<ChatRoom>& next) {
    using Change = ChatChangeAccumulator::Change;
    std::unordered_map<qint64, const ChatRoom*> before;
    before.reserve(rooms_.size());
    for (const ChatRoom& room : rooms_) {
        before.emplace(room.id, &room);
    }
    for (const ChatRoom& room : next) {
        const auto it = before.find(room.id);
        if (it == before.end()) {
            pendingChanges_.noteRoom(room.id, Change::inserted);
            continue;
        }
        if (!(*it->second == room)) {
            pendingChanges_.noteRoom(room.id, Change::updated);
        }
        // What is left in the map after the loop is the rooms missing from the new list.
        before.erase(it);
    }
    for (const auto& [id, room] : before) {
        pendingChanges_.noteRoom(id, Change::removed);
    }
}

// Errors are returned as data rather than thrown, so that a sweep already done still reaches
// applyRoomList when the list read after it fails. Either rooms or error is set.
RoomListRead RoomListRead::of(ChatStore& store, core::Timestamp now, RoomListCursor since) {
    RoomListRead read;
    try {
        ExpirySweepResult swept = store.sweepExpired(now);
        read.earliest = store.earliestExpiry();
        // Set only after the earliest expiry was read, so whoever finds swept present can rely on
        // earliest too.
        read.swept = std::move(swept);
        read.rooms = store.listRoomChanges(since);
    } catch (...) {
        read.error = std::current_exception();
    }
    return read;
}

// Handles the sweep first and whatever became of the list: its messages are already gone from the
// store, so the timer, the revisions and the files must follow even if the list failed or the
// engine is disposed. Throws the read's error when there is no list.
void ChatEngineCore::applyRoomList(RoomListRead read, std::optional<qint64> roomId,
                                   core::Timestamp now) {
    if (read.swept) {
        expiry_.rearm(read.earliest, now);
        ExpirySweepResult& result = *read.swept;
        for (const qint64 touched : result.touchedRoomIds) {
            bumpRevision(touched);
        }
        if (!result.purgedMediaIds.isEmpty() && deps_.forgetFiles) {
            tasks_->start(QStringLiteral("chat files forgetting"),
                          deps_.forgetFiles(std::move(result.purgedMediaIds)));
        }
    }
    if (!read.rooms) {
        markRoomListRead();  // no rooms to wait for any more
        std::rethrow_exception(read.error);
    }
    if (disposed_) {
        return;
    }
    // The revision moves with the list it describes: a screen that rebuilds in between
    // must not pair the new revision with the old rooms.
    const bool fits = takeRoomList(std::move(*read.rooms));
    bumpRevision(roomId);
    if (!fits) {
        // Started, not awaited: this call may itself be running inside a reloadRooms job, and the
        // new one needs its own turn on the chain.
        tasks_->start(QStringLiteral("chat rooms read whole"), reloadRooms());
    }
    const bool first = !roomListRead_;
    roomListRead_ = true;
    notifyListeners();
    if (first && !disposed_) {
        Q_EMIT firstRoomListRead();
    }
}

// Merges a read into rooms_ and notes the differences. Answers false when the patch does not fit,
// and the caller must then read again.
bool ChatEngineCore::takeRoomList(RoomListPatch list) {
    using Change = ChatChangeAccumulator::Change;
    // With the cursor at stamp 8, a read up to 6 of the same list is skipped, as applying it would
    // bring back older records.
    if (list.to.list == roomsCursor_.list && list.to.stamp <= roomsCursor_.stamp) {
        return true;  // read before a list taken already, which holds all of it
    }
    if (list.whole) {
        noteRoomRecords(list.rooms);
        rooms_ = std::move(list.rooms);
        roomsCursor_ = list.to;
        return true;
    }
    // Copied out because list is moved into the patch call below.
    const RoomListCursor to = list.to;
    // A patch may overlap what is held but not leave a gap. With the cursor at 7, a patch from 5
    // to 9 fits and moves it to 9; one from 8 does not, since the changes between 7 and 8 would be
    // lost.
    const bool follows =
        list.from.list == roomsCursor_.list && list.from.stamp <= roomsCursor_.stamp;
    if (follows && applyRoomListPatch(rooms_, std::move(list),
                                      [this](const ChatRoom* before, const ChatRoom* after) {
                                          if (!before) {
                                              pendingChanges_.noteRoom(after->id, Change::inserted);
                                          } else if (!after) {
                                              pendingChanges_.noteRoom(before->id, Change::removed);
                                          } else if (!(*before == *after)) {
                                              pendingChanges_.noteRoom(after->id, Change::updated);
                                          }
                                      })) {
        roomsCursor_ = to;
        return true;
    }
    // Forgets the position, so the next read no longer asks for changes since a list that could
    // not be continued. rooms_ stays as the cursor's reset leaves it until that read arrives.
    roomsCursor_ = {};
    return false;
}

// Releases whoever waits for the first list when none will come. Repeated calls do nothing, so the
// signal is sent at most once.
void ChatEngineCore::markRoomListRead() {
    if (roomListRead_) {
        return;
    }
    roomListRead_ = true;
    if (!disposed_) {
        Q_EMIT firstRoomListRead();
    }
}

QCoro::Task<void> ChatEngineCore::refreshRoomList(ChatStorePtr store,
                                                  std::optional<qint64> roomId) {
    const auto alive = this->alive();
    const core::Timestamp now = deps_.clock->now();
    // One store call: the sweep, the earliest expiry and the list run on the writer in turn.
    auto read = store->write(
        [now, since = roomsCursor_](ChatStore& s) { return RoomListRead::of(s, now, since); });
    // Another list may be taken during this wait, so the cursor sent along can be behind
    // roomsCursor_ by now; takeRoomList sorts that out.
    ChatWritten<RoomListRead> done = co_await std::move(read);
    alive.check();
    applyRoomList(std::move(done.value), roomId, now);
}

// Takes a turn on the chain, opens the store and refreshes. A store that fails to open still ends
// the wait for the first list, and the error goes on to the caller.
QCoro::Task<void> ChatEngineCore::reloadRooms() {
    return serialized([this]() -> QCoro::Task<void> {
        const auto alive = this->alive();
        ChatStorePtr s;
        try {
            auto open = store();
            s = co_await std::move(open);
        } catch (...) {
            // No list will come: what shows the rooms stops waiting for one.
            if (alive) {
                markRoomListRead();
            }
            throw;
        }
        alive.check();
        auto refresh = refreshRoomList(std::move(s));
        co_await std::move(refresh);
    });
}

// Fetches the room from the server and stores it, leaving rooms_ for a later refresh. A failure is
// only logged, so callers go on with the stored record they have, if there is one.
QCoro::Task<void> ChatEngineCore::refetchRoom(ChatStorePtr store, qint64 roomId) {
    const auto alive = this->alive();
    try {
        auto fetch = api().getRoom(roomId);
        ChatRoom room = co_await std::move(fetch);
        alive.check();
        auto upsert = store->upsertRoom(std::move(room));
        co_await std::move(upsert);
    } catch (const core::OwnerGone&) {
        // The engine is gone, so the caller must stop as well; logged like the others, it would
        // let the caller carry on.
        throw;
    } catch (const std::exception& error) {
        core::logFailure(lcChats, QStringLiteral("chat room not fetched"), error);
    }
}

// Errors raised while the streams are closed or after dispose are dropped.
void ChatEngineCore::emitError(ChatError error) {
    if (streamsOpen_ && !disposed_) {
        Q_EMIT errorEvent(error);
    }
}

void ChatEngineCore::emitIncoming(IncomingMessageEvent event) {
    if (streamsOpen_ && !disposed_) {
        Q_EMIT incomingMessage(event);
    }
}

}  // namespace orbelin::chats
