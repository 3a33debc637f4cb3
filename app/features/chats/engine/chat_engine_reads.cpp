/*
 * Keeps read marks and typing signs. A read mark is worked out inside a store write and then told
 * to the server, as a read frame on the socket or as a preference call, while unsentMarkClears_
 * remembers the rooms whose cleared mark the server has not confirmed. Typing state is nothing but
 * the timers in typingTimers_: a user counts as typing while their timer is there. Store work from
 * the public calls goes through serialized(), and the alive guard is tested after a wait before
 * engine members are used again.
 */
#include "core/base/error_type.h"
#include "core/base/log.h"
#include "features/chats/engine/chat_engine.h"
#include "features/chats/net/chat_api.h"

namespace orbelin::chats {

namespace {

constexpr std::chrono::milliseconds kTypingShown{5'000};

}  // namespace

// The job is awaited before the reload, so the reloaded list already has the new read position.
QCoro::Task<void> ChatEngine::markRoomRead(qint64 roomId) {
    auto job = serialized([this, roomId]() -> QCoro::Task<void> {
        const auto alive = this->alive();
        auto open = store();
        ChatStorePtr s = co_await std::move(open);
        alive.check();
        auto mark = markReadNow(std::move(s), roomId);
        co_await std::move(mark);
    });
    co_await std::move(job);
    auto reload = reloadRooms();
    co_await std::move(reload);
}

// Runs inside a store write and touches no engine member; what the engine must do next travels
// back in the ReadMark. With lastSeq 12 and myLastReadSeq 9 the room is unread, last is 12 and the
// read position moves to 12. An unknown room gives an empty mark, which afterReadMark ignores.
ChatEngine::ReadMark ChatEngine::applyReadMark(ChatStore& store, qint64 roomId) {
    const std::optional<ChatRoom> room = store.roomById(roomId);
    if (!room) {
        return {};
    }
    ReadMark mark{true, room->markedUnread, room->lastSeq > room->myLastReadSeq, room->lastSeq};
    // The manual unread flag and unread messages are separate: a room read to its end can still
    // carry the flag. The other preferences are copied from the room and saved unchanged.
    if (mark.wasMarked) {
        ChatPrefs prefs = room->prefs();
        prefs.markedUnread = false;
        store.saveRoomPrefs(roomId, prefs, /*withMute=*/false);
    }
    if (mark.unread) {
        store.advanceMyReadSeq(roomId, mark.last);
    }
    return mark;
}

void ChatEngine::afterReadMark(qint64 roomId, const ReadMark& mark) {
    if (!mark.found) {
        return;
    }
    const bool online = connectionState_ == core::ChatConnectionState::online;
    // Without a read frame to clear the flag, it needs a call of its own. An unread room that is
    // offline sends no frame here; syncRoom sends the stored read position on the next connection.
    if (!mark.unread || !online) {
        if (mark.wasMarked) {
            // Remembered until the server took it: the next sync would bring the mark back.
            unsentMarkClears_.insert(roomId);
            clearMarkOnServer(roomId);
        }
    } else {
        unsentMarkClears_.erase(roomId);  // the read frame clears the mark on the server
    }
    if (mark.unread && online && currentSocket()) {
        currentSocket()->send(core::Json{{"type", "read"}, {"roomId", roomId}, {"seq", mark.last}});
    }
}

QCoro::Task<void> ChatEngine::markReadNow(ChatStorePtr store, qint64 roomId) {
    const auto alive = this->alive();
    auto write = store->write([roomId](ChatStore& s) { return applyReadMark(s, roomId); });
    const ChatWritten<ReadMark> mark = co_await std::move(write);
    alive.check();
    afterReadMark(roomId, mark.value);
}

// Runs in the background. The room leaves unsentMarkClears_ only when the call succeeded; after a
// failure it stays there, and syncRoom tries again if the server still shows the mark.
void ChatEngine::clearMarkOnServer(qint64 roomId) {
    tasks().start(QStringLiteral("chat mark clear"), [this, roomId]() -> QCoro::Task<void> {
        const auto alive = this->alive();
        try {
            auto put = api().putPrefs(roomId, std::nullopt, std::nullopt, false);
            co_await std::move(put);
            if (alive) {
                unsentMarkClears_.erase(roomId);
            }
        } catch (const std::exception& error) {
            if (alive) {
                core::logFailure(lcChats, QStringLiteral("chat mark not cleared"), error);
            }
        }
    });
}

// The server goes first: if its call throws, nothing local has changed and the rooms still show as
// unread.
QCoro::Task<void> ChatEngine::markAllRead() {
    const auto alive = this->alive();
    auto post = api().readAll();
    co_await std::move(post);
    alive.check();
    auto local = serialized([this]() -> QCoro::Task<void> {
        const auto alive = this->alive();
        auto open = store();
        ChatStorePtr s = co_await std::move(open);
        alive.check();
        // The write works on a copy of the list, not on the engine's member. A room at 9 of 12
        // moves to 12; one already at 12 is left alone.
        const std::vector<ChatRoom> current = rooms_;
        auto write = s->write([current](ChatStore& store) {
            for (const ChatRoom& room : current) {
                if (room.myLastReadSeq < room.lastSeq) {
                    store.advanceMyReadSeq(room.id, room.lastSeq);
                }
            }
            store.clearAllMarkedUnread();
        });
        co_await std::move(write);
        alive.check();
        // Reached only after both the server call and the local write succeeded, so no single
        // clear is still owed.
        unsentMarkClears_.clear();
        auto refresh = refreshRoomList(s);
        co_await std::move(refresh);
    });
    co_await std::move(local);
}

void ChatEngine::sendThreadRead(qint64 roomId, QString rootId, qint64 seq) {
    tasks().start(QStringLiteral("chat thread read"),
                  [this, roomId, rootId = std::move(rootId), seq]() -> QCoro::Task<void> {
                      const auto alive = this->alive();
                      try {
                          auto post = api().threadRead(roomId, rootId, seq);
                          co_await std::move(post);
                      } catch (const std::exception& error) {
                          // A failed call is logged and dropped; it is not tried again here.
                          if (alive) {
                              core::logFailure(lcChats, QStringLiteral("chat thread read not sent"),
                                               error);
                          }
                      }
                  });
}

void ChatEngine::onTyping(qint64 roomId, qint64 userId) {
    if (disposed_) {
        return;
    }
    auto& users = typingTimers_[roomId];
    // Must be read before the assignment below adds the user. A repeated sign replaces the timer
    // without a signal: signs at 0 s and 3 s keep the user shown until 8 s, with one typingChanged
    // at the start.
    const bool started = !users.contains(userId);
    users[userId] =
        startTimer(kTypingShown, [this, roomId, userId] { clearTyping(roomId, userId); });
    if (started) {
        Q_EMIT typingChanged(roomId);
    }
}

void ChatEngine::clearTyping(qint64 roomId, qint64 userId) {
    const auto room = typingTimers_.find(roomId);
    if (room == typingTimers_.end()) {
        return;
    }
    const auto user = room->second.find(userId);
    if (user == room->second.end()) {
        return;
    }
    // Later, not now: this may run inside that timer's own timeout.
    user->second->stop();
    // Ownership leaves the map before the erase, which would otherwise destroy the timer while its
    // own callback may be running.
    user->second.release()->deleteLater();
    room->second.erase(user);
    // An empty room entry must not stay, because someoneTyping only asks whether the room has an
    // entry.
    if (room->second.empty()) {
        typingTimers_.erase(room);
    }
    if (!disposed_) {
        Q_EMIT typingChanged(roomId);
    }
}

bool ChatEngine::someoneTyping(qint64 roomId) const {
    return typingTimers_.contains(roomId);
}

std::vector<qint64> ChatEngine::typingUserIds(qint64 roomId) const {
    std::vector<qint64> ids;
    const auto room = typingTimers_.find(roomId);
    if (room != typingTimers_.end()) {
        for (const auto& [userId, timer] : room->second) {
            ids.push_back(userId);
        }
    }
    return ids;
}

void ChatEngine::sendTyping(qint64 roomId) {
    connection_->sendTyping(roomId);
}

}  // namespace orbelin::chats
