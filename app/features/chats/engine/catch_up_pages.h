#pragma once

#include "core/base/async/one_shot.h"
#include "core/runtime/async/shared_future.h"
#include "features/chats/data/records/chat_message.h"
#include "features/chats/data/records/chat_room.h"
#include "features/chats/data/store/async_chat_store.h"

#include <QtCore/QtGlobal>

#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace orbelin::chats {

class ChatApi;

// One catch-up request of a room's main timeline: the page after a stored sequence number,
// or the newest page of a room with nothing stored.
struct PageAsk {
    enum class Kind { after, newest };
    Kind kind = Kind::after;
    qint64 seq = 0;  // afterSeq, or the newest page's beforeSeq
    friend bool operator==(const PageAsk&, const PageAsk&) = default;
};

// The first request of a catch-up to `upToSeq` from the room's stored top; none when the
// room is up to date, or empty on both sides.
std::optional<PageAsk> firstPageAsk(std::optional<qint64> storedTop, qint64 upToSeq);

// The pages of one room's catch-up, fetched one after another from `first` up to `upToSeq`
// (each request follows the previous page, as the catch-up asks them) while the pages before
// them are stored, so the network never waits for the store. An empty page, or one that does
// not advance, ends it and is not handed out; at most kPagesAhead wait untaken. Dropping it
// stops the requests after the one in flight. Event loop only.
class RoomPages {
public:
    static constexpr int kPagesAhead = 2;

    RoomPages(std::shared_ptr<ChatApi> api, qint64 roomId, PageAsk first, qint64 upToSeq);
    ~RoomPages();
    RoomPages(const RoomPages&) = delete;
    RoomPages& operator=(const RoomPages&) = delete;

    PageAsk first() const { return first_; }
    // The next page, none after the last; a failed request's error at its place.
    QCoro::Task<std::optional<std::vector<ChatMessage>>> next();

private:
    struct State {
        std::deque<std::vector<ChatMessage>> ready;
        bool finished = false;
        std::exception_ptr error;
        bool dropped = false;
        std::optional<core::OneShot<>> arrived;  // the taker waits on it
        std::optional<core::OneShot<>> taken;    // the fetcher waits on it
    };
    static QCoro::Task<void> fetch(std::shared_ptr<State> state, std::shared_ptr<ChatApi> api,
                                   qint64 roomId, PageAsk ask, qint64 upToSeq);
    static void wake(std::optional<core::OneShot<>>& waiter);

    PageAsk first_;
    std::shared_ptr<State> state_;
};

// A room's turn in a sync begun: its one store call made (the room as stored before it, the
// server's room written, then whether it is hidden and the top of its stored timeline) and
// its missed pages on their way, none when it is hidden or up to date.
struct RoomStart {
    std::optional<ChatRoom> local;
    bool hidden = false;
    std::optional<qint64> top;
    std::shared_ptr<RoomPages> pages;
};

// Started before the room's turn, while the rooms before it are stored, so that neither the
// store nor the network waits for the turn. The store call runs in order with the writes.
core::SharedFuture<RoomStart> startRoom(std::shared_ptr<AsyncChatStore> store,
                                        std::shared_ptr<ChatApi> api, ChatRoom server);

}  // namespace orbelin::chats
