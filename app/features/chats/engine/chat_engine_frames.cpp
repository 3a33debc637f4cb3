#include "core/base/error_type.h"
#include "core/base/log.h"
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

// What the store answers to a "message" frame's first call.
struct MessageFrameCall {
    bool hasRoom = false;
    std::optional<qint64> last;
    std::optional<ChatMessage> unsent;
    // Stored in that call, with the rest below; else the frame goes on step by step.
    bool stored = false;
    ChatEngine::ReadMark readMark;
    QStringList sentFiles;
    std::optional<OutboxHead> next;
    RoomListRead list;
};

}  // namespace

QCoro::Task<void> ChatEngine::handleFrame(core::ChatSocketPtr socket, Json frame) {
    const auto alive = this->alive();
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
            if (typist != userId()) {
                onTyping(room, typist);
            }
            co_return;
        }
        case FrameType::message: {
            auto apply = onMessageFrame(s, socket, frame);
            if (co_await std::move(apply)) {
                co_return;  // its own store call refreshed the room list
            }
            break;
        }
        default: {
            auto apply = applyFrame(s, socket, type, frame);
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

namespace {

// The store write of a frame that is one write (presence, list preferences, hides,
// reactions, poll results); none when the frame writes nothing.
std::optional<QCoro::Task<ChatChangeSet>> frameWrite(AsyncChatStore& s, FrameType type,
                                                     const Json& frame, qint64 me) {
    switch (type) {
        case FrameType::presence: {
            const qint64 peer = json::reqInt(frame, "userId");
            const std::optional<bool> online = json::optBool(frame, "online");
            if (peer == me || !online) {
                return std::nullopt;
            }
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

QCoro::Task<bool> ChatEngine::applyFrame(ChatStorePtr s, core::ChatSocketPtr socket, FrameType type,
                                         const Json& frame) {
    switch (type) {
        case FrameType::read: {
            auto apply = onReadFrame(s, frame);
            co_await std::move(apply);
            break;
        }
        case FrameType::room:
            startRoomRefresh(json::reqInt(frame, "roomId"));
            break;
        case FrameType::deleted: {
            auto apply = onDeletedFrame(s, frame);
            co_await std::move(apply);
            break;
        }
        case FrameType::scheduledFailed:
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
                co_await std::move(*write);
            } else if (type == FrameType::poll) {
                co_return false;  // without results it changes nothing, and refreshes nothing
            }
            break;
        }
    }
    co_return true;
}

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

QCoro::Task<bool> ChatEngine::onMessageFrame(ChatStorePtr store, core::ChatSocketPtr socket,
                                             const Json& frame) {
    const auto alive = this->alive();
    const qint64 roomId = json::reqInt(frame, "roomId");
    ChatMessage message = ChatMessage::fromJson(frame, roomId);
    message.status = MessageStatus::sent;
    const bool mainTimeline = !message.threadRootId;
    const bool mine = message.senderId == userId();
    const bool findUnsent = mine && !message.clientId.isEmpty();
    // Each store call is a trip to the store's thread and back, on every frame of a busy
    // room (and every echo of a queue being sent). So one call looks the room up and, when
    // the room is known and nothing has to be caught up first, stores a main-timeline
    // message with the rest of the frame's store work: the marks, the read position of a
    // room on screen, what the outbox sends next, the sweep and the room list.
    const bool storeAtOnce = mainTimeline && message.kind != MessageKind::system;
    const bool markRead = focusedRoom_ == roomId && appVisible_;
    const bool readNext = mine && hooks_.awaitsEcho && hooks_.awaitsEcho(message.clientId);
    const core::Timestamp now = clock().now();
    // The message is copied in: the call may still run after this frame's engine is gone.
    auto call = store->write([message, roomId, mine, findUnsent, storeAtOnce, markRead, readNext,
                              now, since = roomsCursor_](ChatStore& st) {
        MessageFrameCall done;
        done.hasRoom = st.roomById(roomId).has_value();
        done.last = st.maxSeq(roomId);
        if (findUnsent) {
            done.unsent = st.unsentByClientId(message.clientId);
        }
        const bool gap = message.seq && (!done.last || *done.last + 1 < *message.seq);
        if (!storeAtOnce || !done.hasRoom || gap) {
            return done;
        }
        st.upsertMessages(roomId, {message});
        done.stored = true;
        if (mine && message.seq) {
            st.advanceMyReadSeq(roomId, *message.seq);
        } else if (!mine) {
            st.clearBlockedByThem(roomId);
        }
        if (markRead) {
            done.readMark = applyReadMark(st, roomId);
        }
        if (done.unsent && !done.unsent->uploads.empty()) {
            done.sentFiles = st.outboxFilesOf(*done.unsent);
        }
        done.list = RoomListRead::of(st, now, since);
        if (readNext) {
            done.next = readOutboxHead(st);  // after the sweep, which may purge an edited message
        }
        return done;
    });
    ChatWritten<MessageFrameCall> answered = co_await std::move(call);
    alive.check();
    MessageFrameCall& known = answered.value;
    if (known.stored) {
        if (!mine) {
            emitIncoming(IncomingMessageEvent{roomId});
        }
        deleteSentFiles(known.sentFiles);
        clearTyping(roomId, message.senderId);
        if (markRead) {
            afterReadMark(roomId, known.readMark);
        }
        if (mine && hooks_.onMessageEcho) {
            auto echo = hooks_.onMessageEcho(store, socket, message, std::move(known.unsent),
                                             std::move(known.next));
            co_await std::move(echo);
            alive.check();
        }
        applyRoomList(std::move(known.list), roomId, now);
        co_return true;
    }
    auto steps = storeMessageInSteps(store, socket, frame, std::move(message), known.hasRoom,
                                     known.last, std::move(known.unsent));
    co_await std::move(steps);
    co_return false;
}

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

QCoro::Task<void> ChatEngine::afterMessageInSteps(ChatStorePtr store, core::ChatSocketPtr socket,
                                                  ChatMessage message,
                                                  std::optional<ChatMessage> unsent,
                                                  bool alreadySent) {
    const auto alive = this->alive();
    const qint64 roomId = message.roomId;
    const bool mainTimeline = !message.threadRootId;
    const bool mine = message.senderId == userId();
    if (!mine && message.kind != MessageKind::system) {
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
    if (mine && message.kind != MessageKind::system && mainTimeline && message.seq) {
        auto write = store->advanceMyReadSeq(roomId, *message.seq);
        co_await std::move(write);
        alive.check();
    }
    if (focusedRoom_ == roomId && appVisible_) {
        auto mark = markReadNow(store, roomId);
        co_await std::move(mark);
        alive.check();
    }
    if (message.threadRootId && focusedThread_ == message.threadRootId && appVisible_ && !mine &&
        message.seq) {
        sendThreadRead(roomId, *message.threadRootId, *message.seq);
    }
    if (mine && hooks_.onMessageEcho) {
        auto echo = hooks_.onMessageEcho(store, socket, message, unsent, std::nullopt);
        co_await std::move(echo);
    }
}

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
    if (room && room->kind != ChatKind::direct) {
        co_return;  // one member's read does not move a group's mark
    }
    if (reader != userId()) {
        auto write = store->advancePeerReadSeq(roomId, seq);
        co_await std::move(write);
    }
}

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

QCoro::Task<void> ChatEngine::onEditedFrame(ChatStorePtr store, core::ChatSocketPtr socket,
                                            const Json& frame) {
    const auto alive = this->alive();
    ChatSendingHooks::Edit edit;
    edit.roomId = json::reqInt(frame, "roomId");
    edit.messageId = json::reqString(frame, "messageId");
    edit.text = json::reqString(frame, "text");
    edit.mentions = json::intList(frame, "mentions");
    edit.clientId = json::looseString(frame, "clientId");
    edit.hasPreview = frame.contains("preview");
    if (edit.hasPreview) {
        edit.preview = LinkPreview::fromJsonOrNull(frame["preview"]);
    }
    edit.editedAt = json::looseTime(frame, "editedAt").value_or(clock().now());
    if (hooks_.applyEdit) {
        auto apply = hooks_.applyEdit(store, edit);
        co_await std::move(apply);
        alive.check();
    }
    if (hooks_.onEditEcho) {
        auto echo = hooks_.onEditEcho(store, socket, edit.roomId, edit.messageId);
        co_await std::move(echo);
    }
}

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
    const bool reading = mine || (focusedThread_ == message.threadRootId && appVisible_);
    const qint64 added = alreadySent ? 0 : 1;
    if (!summary) {
        summary = replyAddedTo(old, message, added);
    }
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
    alive.check();
    co_return root && root->senderId == userId();
}

}  // namespace orbelin::chats
