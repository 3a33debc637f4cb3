/*
 * Applies the chat frames that arrive on the socket to the account's store and to the engine's
 * state. handleFrames works through a run: neighbouring message frames share one store call in
 * onMessageFrames, and every other frame goes alone through handleFrame and applyFrame. A message
 * that cannot be stored at once takes the longer path of storeMessageInSteps and
 * afterMessageInSteps. Both paths refresh the room list, so this code has to run inside a job of
 * the engine's chain. The outbox and the edits are reached only through hooks_, whose slots may be
 * empty.
 */
#include "core/base/error_type.h"
#include "core/base/log.h"
#include "core/db/transaction.h"
#include "features/chats/engine/chat_engine.h"
#include "features/chats/engine/thread_summary.h"
#include "features/chats/net/chat_api.h"
#include "platform/adapters/temporary_files.h"

namespace orbelin::chats {

namespace json = core::json;
using core::Json;

// The types that end without a room-list refresh are handled before it.
enum class FrameType : std::uint8_t {
    message,
    read,
    typing,
    presence,
    room,
    deleted,
    scheduledFailed,
    edited,
    thread,
    prefs,
    hidden,
    unhidden,
    reaction,
    poll,
    error,
    unknown
};

namespace {

// A type missing from the table gives unknown, which handleFrame drops without a store write or a
// room-list refresh. A new frame type needs an entry here and a case in applyFrame or frameWrite;
// with the entry alone it would only cause a refresh.
FrameType frameTypeOf(const Json& frame) {
    static const std::map<std::string_view, FrameType> types{
        {"message", FrameType::message},
        {"read", FrameType::read},
        {"typing", FrameType::typing},
        {"presence", FrameType::presence},
        {"room", FrameType::room},
        {"deleted", FrameType::deleted},
        {"scheduled.failed", FrameType::scheduledFailed},
        {"edited", FrameType::edited},
        {"thread", FrameType::thread},
        {"prefs", FrameType::prefs},
        {"hidden", FrameType::hidden},
        {"unhidden", FrameType::unhidden},
        {"reaction", FrameType::reaction},
        {"poll", FrameType::poll},
        {"error", FrameType::error}};
    const auto it = types.find(json::enumText(frame, "type"));
    return it == types.end() ? FrameType::unknown : it->second;
}

// At most this many messages in one store write: the work after it (events, marks, echoes)
// runs in one go on the UI thread.
constexpr std::size_t kMessagesPerWrite = 100;

// A "message" frame read for its first store call.
struct PlannedMessage {
    // The message as the frame gave it, with its status already set to sent.
    ChatMessage message;
    bool mine = false;
    // Mine and with a client id, so an unsent copy of it may still be in the store. The copy has
    // to be looked up before the message is written.
    bool findUnsent = false;
    // Main timeline and not a system message: stored by that call when its room is known
    // and nothing has to be caught up first.
    bool storeAtOnce = false;
    // Whether the room was on screen when the run was planned. It is noted here because the store
    // call runs on another thread and must not ask the engine.
    bool markRead = false;
    // Its echo pumps the outbox: the call also reads what goes next, and ends there.
    bool readNext = false;
};

// Runs on the engine's side and copies into the plan what the store call needs to know about
// focus, user and outbox. It throws when the frame lacks a room id.
PlannedMessage planMessage(const Json& frame, const ChatEngine& engine,
                           const ChatSendingHooks& hooks) {
    const qint64 roomId = json::reqInt(frame, "roomId");
    PlannedMessage p{ChatMessage::fromJson(frame, roomId)};
    ChatMessage& message = p.message;
    // What comes from the server has been sent, whatever the parsed record says; this also
    // replaces the pending state of my own copy when the echo is stored.
    message.status = MessageStatus::sent;
    p.mine = message.senderId == engine.userId();
    p.findUnsent = p.mine && !message.clientId.isEmpty();
    p.storeAtOnce = !message.threadRootId && message.kind != MessageKind::system;
    p.markRead = engine.focusedRoom() == roomId && engine.appVisible();
    // The hook is asked only about my own messages, and an empty slot counts as no.
    p.readNext = p.mine && hooks.awaitsEcho && hooks.awaitsEcho(message.clientId);
    return p;
}

// What the store answers for one message of the call.
struct MessageFrameCall {
    // False sends the message to storeMessageInSteps, which fetches the room first.
    bool hasRoom = false;
    // The room's highest stored seq before this message was written, none when there is none; the
    // gap test compares against it.
    std::optional<qint64> last;
    // My copy as it was before the echo replaced it; its uploads tell which outbox files can go.
    std::optional<ChatMessage> unsent;
    ChatEngine::ReadMark readMark;
    QStringList sentFiles;
};

// The answer of a run's store call: the messages stored, in order, then the first one not
// stored (it goes on step by step), if one came before the end.
struct MessageRunCall {
    // Entry i belongs to entry i of the plan, so the stopped message, if any, is the plan's entry
    // at index stored.size().
    std::vector<MessageFrameCall> stored;
    std::optional<MessageFrameCall> stopped;
    // Filled only when the last message stored is one whose echo pumps the outbox.
    std::optional<OutboxHead> next;
    RoomListRead list;  // read when something was stored
};

}  // namespace

// Handles one frame from start to end, the room-list refresh included. Message frames refresh the
// list inside onMessageFrames, while typing and unknown frames change nothing in the store and
// return before the refresh.
QCoro::Task<void> ChatEngine::handleFrame(core::ChatSocketPtr socket, Json frame) {
    const auto alive = this->alive();
    // With a broken store the frame is dropped whole, even a typing or error frame that would
    // write nothing.
    if (storeBroken_) {
        co_return;
    }
    auto open = store();
    ChatStorePtr s = co_await std::move(open);
    alive.check();
    const std::optional<qint64> roomId = json::optInt(frame, "roomId");
    const FrameType type = frameTypeOf(frame);
    switch (type) {
        case FrameType::unknown:
            co_return;
        case FrameType::typing: {
            const qint64 typist = json::reqInt(frame, "userId");
            const qint64 room = json::reqInt(frame, "roomId");
            // My own typing, reported from another of my connections, is not shown to me.
            if (typist != userId()) {
                onTyping(room, typist);
            }
            co_return;
        }
        case FrameType::message: {
            // A run of one, kept in this coroutine because onMessageFrames holds a reference to it
            // while it waits. The count it returns can be ignored: a failed write of a single
            // message throws instead.
            core::ChatFrameRun one;
            one.push_back(std::move(frame));
            auto apply = onMessageFrames(s, socket, one);
            co_await std::move(apply);
            co_return;  // its own store call refreshed the room list
        }
        default: {
            auto apply = applyFrame(s, socket, type, frame);
            // False means that the frame changed nothing, so the list need not be read again.
            if (!co_await std::move(apply)) {
                co_return;
            }
            break;
        }
    }
    alive.check();
    auto refresh = refreshRoomList(s, roomId);
    co_await std::move(refresh);
}

// Empties the run from the front, so frames are applied in the order they came. After a shared
// write fails, the messages of that write are repeated one at a time: for 3 messages alone becomes
// 3, the next three turns count it down to 0, and then sharing starts again.
QCoro::Task<void> ChatEngine::handleFrames(core::ChatSocketPtr socket, core::ChatFrameRun& frames) {
    const auto alive = this->alive();
    std::size_t alone = 0;  // frames of a run whose one write failed: each goes on its own
    while (!frames.empty()) {
        if (alone > 0 || storeBroken_ || frameTypeOf(frames.front()) != FrameType::message) {
            // The counter is unsigned, so it is lowered only while above zero; a turn that comes
            // here for another reason leaves it at 0.
            alone -= alone > 0 ? 1 : 0;
            Json frame = std::move(frames.front());
            // Taken off before it is handled, so that an error thrown by handleFrame leaves only
            // the frames after it in the run.
            frames.pop_front();
            auto apply = handleFrame(socket, std::move(frame));
            co_await std::move(apply);
        } else {
            auto open = store();
            ChatStorePtr s = co_await std::move(open);
            alive.check();
            auto apply = onMessageFrames(std::move(s), socket, frames);
            alone = co_await std::move(apply);
        }
        alive.check();
    }
}

namespace {

// The store write of a frame that is one write (presence, list preferences, hides,
// reactions, poll results); none when the frame writes nothing.
std::optional<QCoro::Task<ChatChangeSet>> frameWrite(AsyncChatStore& s, FrameType type,
                                                     const Json& frame, qint64 me) {
    switch (type) {
        case FrameType::presence: {
            const qint64 peer = json::reqInt(frame, "userId");
            const std::optional<bool> online = json::optBool(frame, "online");
            // My own presence is not a peer's, and without a readable online flag there is nothing
            // to record.
            if (peer == me || !online) {
                return std::nullopt;
            }
            // A last-seen time counts only for someone offline; for a peer who is online the field
            // is ignored even if the frame has it.
            const std::optional<core::Timestamp> seen =
                *online ? std::nullopt : json::looseTime(frame, "lastSeenAt");
            return s.setPeerPresence(peer, *online, seen);
        }
        case FrameType::prefs:
            return s.saveRoomPrefs(json::reqInt(frame, "roomId"), ChatPrefs::fromJson(frame), true);
        case FrameType::hidden:
            return s.hideMessage(json::reqInt(frame, "roomId"), json::reqString(frame, "messageId"),
                                 true);
        case FrameType::unhidden:
            return s.unhideMessage(json::reqInt(frame, "roomId"),
                                   json::reqString(frame, "messageId"));
        case FrameType::reaction:
            return s.setReactions(json::reqInt(frame, "roomId"),
                                  json::reqString(frame, "messageId"),
                                  json::objectList(frame, "reactions", ReactionCount::fromJson));
        case FrameType::poll: {
            const Json* results = json::member(frame, "results");
            // Checked here because PollResults::fromJson is to be given an object. A poll frame
            // without results is the case that makes applyFrame answer false.
            if (!results || !results->is_object()) {
                return std::nullopt;
            }
            return s.setPollResults(json::reqInt(frame, "roomId"),
                                    json::reqString(frame, "messageId"),
                                    PollResults::fromJson(*results));
        }
        default:
            return std::nullopt;
    }
}

}  // namespace

// Returns whether the room list should be refreshed afterwards. Only a poll frame without results
// says no; a presence frame that wrote nothing still gets the refresh.
QCoro::Task<bool> ChatEngine::applyFrame(ChatStorePtr s, core::ChatSocketPtr socket, FrameType type,
                                         const Json& frame) {
    switch (type) {
        case FrameType::read: {
            auto apply = onReadFrame(s, frame);
            co_await std::move(apply);
            break;
        }
        case FrameType::room:
            // Started and not awaited, so the frames behind this one do not wait for it. The list
            // refresh that follows this frame may therefore still show the old room.
            startRoomRefresh(json::reqInt(frame, "roomId"));
            break;
        case FrameType::deleted: {
            auto apply = onDeletedFrame(s, frame);
            co_await std::move(apply);
            break;
        }
        case FrameType::scheduledFailed:
            // The event's own code is fixed and the server's code travels as the detail. No retry
            // time is given.
            emitError(
                ChatError{QStringLiteral("SCHEDULED_FAILED"), json::optString(frame, "code"), {}});
            break;
        case FrameType::edited: {
            auto apply = onEditedFrame(s, socket, frame);
            co_await std::move(apply);
            break;
        }
        case FrameType::thread: {
            auto apply = onThreadFrame(s, frame);
            co_await std::move(apply);
            break;
        }
        case FrameType::error: {
            const QString code = json::looseString(frame, "code").value_or(QString());
            // The code is text from the server, so the log line takes at most 64 characters of it.
            qCDebug(lcChats).noquote()
                << QStringLiteral("chat error frame (%1)").arg(code.left(64));
            if (hooks_.onErrorFrame) {
                auto handle = hooks_.onErrorFrame(s, socket, frame);
                co_await std::move(handle);
            }
            break;
        }
        default: {
            std::optional<QCoro::Task<ChatChangeSet>> write = frameWrite(*s, type, frame, userId());
            if (write) {
                // The returned change set is not needed here: listeners learn of store writes from
                // the store itself.
                co_await std::move(*write);
            } else if (type == FrameType::poll) {
                co_return false;  // without results it changes nothing, and refreshes nothing
            }
            break;
        }
    }
    co_return true;
}

// Runs in the engine's task scope, which ends before the engine's members go. A failure stays in
// the task, since no caller waits for it, and it is logged only while the engine lives.
void ChatEngine::startRoomRefresh(qint64 roomId) {
    tasks().start(QStringLiteral("chat room refresh"), [this, roomId]() -> QCoro::Task<void> {
        const auto alive = this->alive();
        try {
            auto refresh = refreshRoom(roomId);
            co_await std::move(refresh);
        } catch (const std::exception& error) {
            if (alive) {
                core::logFailure(lcChats, QStringLiteral("room not refreshed"), error);
            }
        }
    });
}

// Makes sure the room's record is stored before a message refers to it. A room already there costs
// one read and no request. If the fetch fails the error goes up, and the message that needed the
// room is not written.
QCoro::Task<void> ChatEngine::ensureRoom(ChatStorePtr store, qint64 roomId) {
    const auto alive = this->alive();
    auto load = store->roomById(roomId);
    const std::optional<ChatRoom> stored = co_await std::move(load);
    alive.check();
    if (stored) {
        co_return;
    }
    auto fetch = api().getRoom(roomId);
    ChatRoom room = co_await std::move(fetch);
    alive.check();
    auto write = store->upsertRoom(std::move(room));
    co_await std::move(write);
}

// Returns 0 when the run may go on as usual, or the number of planned messages when their shared
// write failed. In that second case the frames are still in the run and the caller repeats them
// singly. On success only the handled frames are removed; those behind a stopped message stay,
// because it may change what they find in the store.
QCoro::Task<std::size_t> ChatEngine::onMessageFrames(ChatStorePtr store, core::ChatSocketPtr socket,
                                                     core::ChatFrameRun& frames) {
    const auto alive = this->alive();
    // Each store call is a trip to the store's thread and back, on every frame of a busy
    // room (and every echo of a queue being sent). So one call looks the rooms up and stores
    // the main-timeline messages that came together, in one transaction, with the rest of
    // their store work: the marks, the read position of a room on screen, what the outbox
    // sends next, the sweep and the room list. The first message that needs its room fetched
    // or a gap caught up first ends the call and goes on step by step.
    auto plan = std::make_shared<std::vector<PlannedMessage>>();
    // The cap splits long runs: 250 messages ready to be stored go as 100, 100 and 50, each with
    // its own list read.
    for (std::size_t i = 0; i < frames.size() && plan->size() < kMessagesPerWrite; ++i) {
        std::optional<PlannedMessage> planned;
        if (i == 0) {
            // A frame that does not read fails here, alone.
            planned = planMessage(frames[i], *this, hooks_);
        } else if (frameTypeOf(frames[i]) == FrameType::message) {
            try {
                planned = planMessage(frames[i], *this, hooks_);
            } catch (const std::exception&) {
                // It comes first in the next call, which reports it.
            }
        }
        // A thread reply or system message is planned only as the first of a run. Later in the run
        // it ends the plan and becomes the first of the next call.
        if (!planned || (i > 0 && !planned->storeAtOnce)) {
            break;
        }
        plan->push_back(std::move(*planned));
        // Nothing is planned after an echo that pumps the outbox, so such an echo can only be the
        // plan's last entry and the next head can be sent without waiting for more messages.
        if (!plan->back().storeAtOnce || plan->back().readNext) {
            break;
        }
    }
    // One time for both the sweep in the store call and applyRoomList, which expects the time its
    // list was read with.
    const core::Timestamp now = clock().now();
    // The messages are shared with the call: it may still run after this engine is gone.
    auto call = store->write([plan = std::shared_ptr<const std::vector<PlannedMessage>>(plan), now,
                              since = roomsCursor_](ChatStore& st) {
        MessageRunCall run;
        std::optional<core::db::Transaction> transaction;
        // Each room is looked up once per call, however many of its messages are in the run.
        std::map<qint64, bool> rooms;  // room id: stored
        for (const PlannedMessage& p : *plan) {
            const ChatMessage& message = p.message;
            const qint64 roomId = message.roomId;
            MessageFrameCall done;
            auto room = rooms.find(roomId);
            if (room == rooms.end()) {
                room = rooms.emplace(roomId, st.roomById(roomId).has_value()).first;
            }
            done.hasRoom = room->second;
            // Read again for each message, inside the open transaction, so it counts the ones just
            // written: with 41 stored, 42, 43 and 44 arriving together all pass the gap test.
            done.last = st.maxSeq(roomId);
            if (p.findUnsent) {
                done.unsent = st.unsentByClientId(message.clientId);
            }
            // With 41 stored, 42 follows on (41 + 1 is not below 42) and so does a repeated 41,
            // but 43 shows that 42 is absent. A room with no stored seq counts as a gap, and a
            // message without a seq never does.
            const bool gap = message.seq && (!done.last || *done.last + 1 < *message.seq);
            // Nothing has been written for this message yet, so the steps start from a clean state
            // with the answers found here. Messages before it in the run are still committed
            // below.
            if (!p.storeAtOnce || !done.hasRoom || gap) {
                run.stopped = std::move(done);
                break;
            }
            // Opened at the first message to be stored; a call that stops at its first message
            // writes nothing and reads no list.
            if (!transaction) {
                transaction.emplace(st.database());
            }
            st.upsertMessages(roomId, {message});
            // Having written in the room means having read up to there. A message from the other
            // side shows that they do not block me, so that mark is cleared.
            if (p.mine && message.seq) {
                st.advanceMyReadSeq(roomId, *message.seq);
            } else if (!p.mine) {
                st.clearBlockedByThem(roomId);
            }
            if (p.markRead) {
                done.readMark = applyReadMark(st, roomId);
            }
            // The file names come from the copy read before the upsert; they are only collected
            // here and deleted after the commit.
            if (done.unsent && !done.unsent->uploads.empty()) {
                done.sentFiles = st.outboxFilesOf(*done.unsent);
            }
            run.stored.push_back(std::move(done));
        }
        if (transaction) {
            // Committed before the list is read, so a failed sweep or list read, which is kept in
            // run.list.error, does not undo the messages.
            transaction->commit();
            run.list = RoomListRead::of(st, now, since);
            // A transaction means at least one stored message, so the index is valid. If the run
            // stopped early, the last one stored is not the plan's pumping echo and the outbox is
            // not read.
            if ((*plan)[run.stored.size() - 1].readNext) {
                // After the sweep, which may purge an edited message.
                run.next = readOutboxHead(st);
            }
        }
        return run;
    });
    std::optional<ChatWritten<MessageRunCall>> answered;
    try {
        answered.emplace(co_await std::move(call));
    } catch (const std::exception&) {
        // A single message has failed by itself, so its error goes to the caller. For several it
        // is unknown which one failed.
        if (plan->size() == 1) {
            throw;
        }
        co_return plan->size();  // one by one, so that only a bad one is lost
    }
    alive.check();
    MessageRunCall& known = answered->value;
    const std::size_t stored = known.stored.size();
    // Removed before the follow-up work, which waits and may throw; otherwise messages already
    // stored could be applied again.
    frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(stored));
    std::optional<qint64> lastRoom;
    for (std::size_t i = 0; i < stored; ++i) {
        const PlannedMessage& p = (*plan)[i];
        MessageFrameCall& done = known.stored[i];
        const qint64 roomId = p.message.roomId;
        // Cached texts are made again for each room the run touched. For messages in rooms A, A,
        // B, room A is bumped on reaching B, and B is left to applyRoomList below.
        if (lastRoom && *lastRoom != roomId) {
            bumpRevision(*lastRoom);
        }
        lastRoom = roomId;
        // No further test is needed for the event: only main-timeline messages that are not system
        // messages are stored by the shared call.
        if (!p.mine) {
            emitIncoming(IncomingMessageEvent{roomId});
        }
        deleteSentFiles(done.sentFiles);
        clearTyping(roomId, p.message.senderId);
        if (p.markRead) {
            afterReadMark(roomId, done.readMark);
        }
        if (p.mine && hooks_.onMessageEcho) {
            // The outbox head was read after the last write, so it goes with the last stored
            // message; earlier echoes get none.
            std::optional<OutboxHead> next = i + 1 == stored ? std::move(known.next) : std::nullopt;
            try {
                auto echo = hooks_.onMessageEcho(store, socket, p.message, std::move(done.unsent),
                                                 std::move(next));
                co_await std::move(echo);
            } catch (const core::OwnerGone&) {
                // The engine is gone, so this must not be treated as one failed echo; going on
                // would touch its members.
                throw;
            } catch (const std::exception& error) {
                // The message is already stored, so a failing echo is only logged and the other
                // messages still get their events and marks.
                core::logFailure(lcChats, QStringLiteral("chat frame not handled"), error);
            }
            alive.check();
        }
    }
    if (lastRoom) {
        applyRoomList(std::move(known.list), lastRoom, now);
    }
    if (known.stopped) {
        // The frame is kept in a local because the steps hold a reference to it; they read the
        // thread summary from it.
        const Json frame = std::move(frames.front());
        frames.pop_front();
        ChatMessage message = (*plan)[stored].message;
        const qint64 roomId = message.roomId;
        auto steps =
            storeMessageInSteps(store, socket, frame, std::move(message), known.stopped->hasRoom,
                                known.stopped->last, std::move(known.stopped->unsent));
        co_await std::move(steps);
        alive.check();
        // The list applied above was read before these steps wrote anything, so it is read once
        // more.
        auto refresh = refreshRoomList(store, roomId);
        co_await std::move(refresh);
    }
    co_return std::size_t{0};
}

// The slow path for one message, where each stage waits for the one before: room, gap, the message
// itself, thread summary, then the follow-up work. hasRoom, last and unsent are what the shared
// call found, and they are read again here where an earlier stage may have made them stale.
QCoro::Task<void> ChatEngine::storeMessageInSteps(ChatStorePtr store, core::ChatSocketPtr socket,
                                                  const Json& frame, ChatMessage message,
                                                  bool hasRoom, std::optional<qint64> last,
                                                  std::optional<ChatMessage> unsent) {
    const auto alive = this->alive();
    const qint64 roomId = message.roomId;
    const bool mainTimeline = !message.threadRootId;
    const bool findUnsent = message.senderId == userId() && !message.clientId.isEmpty();
    bool wrote = false;
    if (!hasRoom) {
        auto ensure = ensureRoom(store, roomId);
        co_await std::move(ensure);
        alive.check();
        auto bound = store->maxSeq(roomId);
        last = co_await std::move(bound);
        alive.check();
        wrote = true;
    }
    // The gap is filled before the message is written. With 41 stored and 45 arriving, catchUp
    // gets 44 as its bound; writing 45 first would raise the highest stored seq and hide the hole.
    // If catchUp throws, the message stays unwritten and the next one shows the gap again.
    if (mainTimeline && message.seq && (!last || *last + 1 < *message.seq)) {
        auto fill = catchUp(store, roomId, *message.seq - 1);
        co_await std::move(fill);
        alive.check();
        wrote = true;
    }
    if (findUnsent && wrote) {
        // What was written since may have confirmed it already.
        auto find = store->unsentByClientId(message.clientId);
        unsent = co_await std::move(find);
        alive.check();
    }
    // Has to be read before the upsert, which stores the reply as sent. It marks a reply delivered
    // twice, so that it is neither counted as unread nor announced a second time.
    bool alreadySent = false;
    if (message.threadRootId && message.id) {
        auto find = store->messageById(roomId, *message.id);
        const std::optional<ChatMessage> stored = co_await std::move(find);
        alive.check();
        alreadySent = stored && stored->status == MessageStatus::sent;
    }
    {
        auto write = store->upsertMessages(roomId, {message});
        co_await std::move(write);
        alive.check();
    }
    // Comes before the follow-up work, as threadReplyConcernsMe reads the following flag that this
    // may write.
    if (message.threadRootId) {
        auto apply = applyThreadReply(
            store, message, json::looseObjectOf(frame, "rootThread", ThreadInfo::fromJson),
            alreadySent);
        co_await std::move(apply);
        alive.check();
    }
    auto after =
        afterMessageInSteps(store, socket, std::move(message), std::move(unsent), alreadySent);
    co_await std::move(after);
}

// Does for one message what the shared call and its loop do for many, plus what only thread
// replies and system messages need. Unlike the loop, a failure in any step ends the work and goes
// to the caller.
QCoro::Task<void> ChatEngine::afterMessageInSteps(ChatStorePtr store, core::ChatSocketPtr socket,
                                                  ChatMessage message,
                                                  std::optional<ChatMessage> unsent,
                                                  bool alreadySent) {
    const auto alive = this->alive();
    const qint64 roomId = message.roomId;
    const bool mainTimeline = !message.threadRootId;
    const bool mine = message.senderId == userId();
    if (!mine && message.kind != MessageKind::system) {
        // A main-timeline message from someone else is always announced; a thread reply only when
        // it is new and threadReplyConcernsMe says so.
        bool concerns = mainTimeline;
        if (!mainTimeline && !alreadySent) {
            auto check = threadReplyConcernsMe(store, message);
            concerns = co_await std::move(check);
            alive.check();
        }
        if (concerns) {
            emitIncoming(IncomingMessageEvent{roomId});
        }
    }
    if (unsent && !unsent->uploads.empty()) {
        auto confined =
            store->readInOrder([copy = *unsent](ChatStore& st) { return st.outboxFilesOf(copy); });
        const QStringList files = co_await std::move(confined);
        alive.check();
        deleteSentFiles(files);
    }
    clearTyping(roomId, message.senderId);
    // Only system messages fetch the room record again, which is one reason they are kept out of
    // the shared call.
    if (message.kind == MessageKind::system) {
        auto refetch = refetchRoom(store, roomId);
        co_await std::move(refetch);
        alive.check();
    }
    if (!mine) {
        auto write = store->clearBlockedByThem(roomId);
        co_await std::move(write);
        alive.check();
    }
    // Thread replies and system messages of mine do not move the room's read position.
    if (mine && message.kind != MessageKind::system && mainTimeline && message.seq) {
        auto write = store->advanceMyReadSeq(roomId, *message.seq);
        co_await std::move(write);
        alive.check();
    }
    // Focus is looked at now and not when the frame came: the user may have left the room while it
    // was fetched or caught up.
    if (focusedRoom_ == roomId && appVisible_) {
        auto mark = markReadNow(store, roomId);
        co_await std::move(mark);
        alive.check();
    }
    // The first test matters: for a main-timeline message with no thread open both optionals are
    // empty and would compare equal, and the root id below would be read from an empty optional.
    if (message.threadRootId && focusedThread_ == message.threadRootId && appVisible_ && !mine &&
        message.seq) {
        sendThreadRead(roomId, *message.threadRootId, *message.seq);
    }
    if (mine && hooks_.onMessageEcho) {
        // The last argument is none because the outbox head was not read on this path.
        auto echo = hooks_.onMessageEcho(store, socket, message, unsent, std::nullopt);
        co_await std::move(echo);
    }
}

// Runs as a task of its own, so neither the frame nor the echo waits for the disk.
void ChatEngine::deleteSentFiles(const QStringList& files) {
    // Only files inside the outbox folder are handed out for deletion (outboxFilesOf).
    if (!files.isEmpty()) {
        tasks().start(QStringLiteral("sent files deletion"), platform::deleteTemporaryFiles(files));
    }
}

QCoro::Task<void> ChatEngine::onReadFrame(ChatStorePtr store, const Json& frame) {
    const auto alive = this->alive();
    const qint64 roomId = json::reqInt(frame, "roomId");
    const qint64 seq = json::reqInt(frame, "seq");
    const qint64 reader = json::reqInt(frame, "userId");
    const std::optional<qint64> allRead = json::optInt(frame, "allReadSeq");
    if (reader == userId()) {
        auto write = store->advanceMyReadSeq(roomId, seq);
        co_await std::move(write);
        alive.check();
    }
    if (allRead) {
        auto write = store->advancePeerReadSeq(roomId, *allRead);
        co_await std::move(write);
        co_return;
    }
    auto load = store->roomById(roomId);
    const std::optional<ChatRoom> room = co_await std::move(load);
    alive.check();
    // A room that is not stored passes this test and is treated like a direct chat.
    if (room && room->kind != ChatKind::direct) {
        co_return;  // one member's read does not move a group's mark
    }
    if (reader != userId()) {
        auto write = store->advancePeerReadSeq(roomId, seq);
        co_await std::move(write);
    }
}

// Removes the message first, then brings the root's thread summary up to date if the deleted
// message was a reply and the frame carries the new summary.
QCoro::Task<void> ChatEngine::onDeletedFrame(ChatStorePtr store, const Json& frame) {
    const auto alive = this->alive();
    const qint64 roomId = json::reqInt(frame, "roomId");
    {
        auto purge = purgeMessageAndFiles(store, roomId, json::reqString(frame, "messageId"));
        co_await std::move(purge);
        alive.check();
    }
    const std::optional<QString> rootId = json::looseString(frame, "threadRootId");
    const std::optional<ThreadInfo> summary =
        json::looseObjectOf(frame, "rootThread", ThreadInfo::fromJson);
    if (!rootId || !summary) {
        co_return;
    }
    auto load = store->messageById(roomId, *rootId);
    const std::optional<ChatMessage> root = co_await std::move(load);
    alive.check();
    if (!root) {
        co_return;
    }
    const bool following = root->thread ? root->thread->following : root->senderId == userId();
    const qint64 unread = root->thread ? root->thread->unread : 0;
    auto write = store->setThreadInfo(roomId, *rootId,
                                      mergedThread(root->thread, *summary, following, unread));
    co_await std::move(write);
}

// Collects the frame into one Edit and hands it to the editing component. The edit is applied
// before onEditEcho runs, so the text is stored by the time an in-flight edit is ended.
QCoro::Task<void> ChatEngine::onEditedFrame(ChatStorePtr store, core::ChatSocketPtr socket,
                                            const Json& frame) {
    const auto alive = this->alive();
    ChatSendingHooks::Edit edit;
    edit.roomId = json::reqInt(frame, "roomId");
    edit.messageId = json::reqString(frame, "messageId");
    edit.text = json::reqString(frame, "text");
    edit.mentions = json::intList(frame, "mentions");
    edit.clientId = json::looseString(frame, "clientId");
    // Tells a frame that says nothing about the preview from one that carries the key, perhaps
    // with null; the preview value alone could not show the difference.
    edit.hasPreview = frame.contains("preview");
    if (edit.hasPreview) {
        edit.preview = LinkPreview::fromJsonOrNull(frame["preview"]);
    }
    // The local clock stands in when the frame has no readable time, since an edit needs one.
    edit.editedAt = json::looseTime(frame, "editedAt").value_or(clock().now());
    if (hooks_.applyEdit) {
        auto apply = hooks_.applyEdit(store, edit);
        co_await std::move(apply);
        alive.check();
    }
    if (hooks_.onEditEcho) {
        // Called for every edit, also those by others; the hook decides whether it is the one in
        // flight.
        auto echo = hooks_.onEditEcho(store, socket, edit.roomId, edit.messageId);
        co_await std::move(echo);
    }
}

// A partial update: a field absent from the frame keeps its stored value, so a frame with only
// unread 0 leaves following as it was. A root that is not stored is left alone.
QCoro::Task<void> ChatEngine::onThreadFrame(ChatStorePtr store, const Json& frame) {
    const auto alive = this->alive();
    const qint64 roomId = json::reqInt(frame, "roomId");
    const std::optional<QString> rootId = json::optString(frame, "rootId");
    if (!rootId) {
        co_return;
    }
    const std::optional<qint64> unread = json::optInt(frame, "unread");
    const std::optional<bool> following = json::optBool(frame, "following");
    auto load = store->messageById(roomId, *rootId);
    const std::optional<ChatMessage> root = co_await std::move(load);
    alive.check();
    if (!root) {
        co_return;
    }
    ThreadInfo summary = root->thread.value_or(ThreadInfo{});
    if (unread) {
        summary.unread = *unread;
    }
    if (following) {
        summary.following = *following;
    }
    auto write = store->setThreadInfo(roomId, *rootId, summary);
    co_await std::move(write);
}

// Updates the root's thread summary for a reply. Without a stored root nothing is written, and the
// reply itself has been stored already.
QCoro::Task<void> ChatEngine::applyThreadReply(ChatStorePtr store, const ChatMessage& message,
                                               std::optional<ThreadInfo> summary,
                                               bool alreadySent) {
    const auto alive = this->alive();
    auto load = store->messageById(message.roomId, *message.threadRootId);
    const std::optional<ChatMessage> root = co_await std::move(load);
    alive.check();
    if (!root) {
        co_return;
    }
    const std::optional<ThreadInfo>& old = root->thread;
    const bool mine = message.senderId == userId();
    // My own reply, or one to the thread on screen, leaves nothing unread.
    const bool reading = mine || (focusedThread_ == message.threadRootId && appVisible_);
    const qint64 added = alreadySent ? 0 : 1;
    if (!summary) {
        // The frame's own summary is preferred; only without one is it worked out from the stored
        // one, adding 0 for a repeated reply so the count does not grow twice.
        summary = replyAddedTo(old, message, added);
    }
    // With 2 unread, a new reply gives 3, the same reply delivered again stays at 2, and a reply
    // of mine gives 0.
    const qint64 unread = reading ? 0 : (old ? old->unread : 0) + added;
    const bool following = mine ? true : old ? old->following : root->senderId == userId();
    auto write = store->setThreadInfo(message.roomId, *message.threadRootId,
                                      mergedThread(old, *summary, following, unread));
    co_await std::move(write);
}

QCoro::Task<bool> ChatEngine::threadReplyConcernsMe(ChatStorePtr store,
                                                    const ChatMessage& message) {
    if (message.mentionAll || std::find(message.mentions.begin(), message.mentions.end(),
                                        userId()) != message.mentions.end()) {
        co_return true;
    }
    const auto alive = this->alive();
    auto load = store->messageById(message.roomId, *message.threadRootId);
    const std::optional<ChatMessage> root = co_await std::move(load);
    if (root && root->thread) {
        co_return root->thread->following;
    }
    // Stands here because userId() below is the first use of the engine after the wait; the return
    // above uses only the local copy of the root.
    alive.check();
    co_return root && root->senderId == userId();
}

}  // namespace orbelin::chats
