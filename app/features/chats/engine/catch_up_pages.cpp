/*
 * Fetches the messages a room has missed, page by page, while the caller stores the earlier ones.
 * startRoom writes the server's room to the store, works out the first request from the stored top
 * and, if one is needed, creates a RoomPages. Its fetch coroutine fills a short queue that next
 * empties; the two share one State and wake each other through the arrived and taken shots.
 */
#include "features/chats/engine/catch_up_pages.h"

#include "features/chats/data/store/chat_store.h"
#include "features/chats/net/chat_api.h"

#include <utility>

namespace orbelin::chats {

namespace {

// Messages without a sequence number are skipped; a page with none that has one gives no top.
std::optional<qint64> topOf(const std::vector<ChatMessage>& page) {
    std::optional<qint64> top;
    for (const ChatMessage& m : page) {
        if (m.seq && (!top || *m.seq > *top)) {
            top = m.seq;
        }
    }
    return top;
}

QCoro::Task<RoomStart> beginRoom(std::shared_ptr<AsyncChatStore> store,
                                 std::shared_ptr<ChatApi> api, ChatRoom server) {
    auto write = store->write([server](ChatStore& s) {
        RoomStart out;
        // The old room must be read before the upsert replaces it. All four steps run in one store
        // call, so the results belong together.
        out.local = s.roomById(server.id);
        s.upsertRoom(server);
        out.hidden = s.isRoomHidden(server.id);
        out.top = s.maxSeq(server.id);
        return out;
    });
    ChatWritten<RoomStart> written = co_await std::move(write);
    RoomStart start = std::move(written.value);
    const std::optional<PageAsk> ask = firstPageAsk(start.top, server.lastSeq);
    if (!start.hidden && ask) {
        start.pages = std::make_shared<RoomPages>(std::move(api), server.id, *ask, server.lastSeq);
    }
    co_return start;
}

}  // namespace

std::optional<PageAsk> firstPageAsk(std::optional<qint64> storedTop, qint64 upToSeq) {
    if (storedTop) {
        if (*storedTop < upToSeq) {
            // With a stored top of 40 and upToSeq 55, the first request is for what follows 40.
            return PageAsk{PageAsk::Kind::after, *storedTop};
        }
        return std::nullopt;
    }
    if (upToSeq > 0) {
        // The bound is a beforeSeq, so one is added to let the page include upToSeq itself: 55
        // asks for the messages before 56.
        return PageAsk{PageAsk::Kind::newest, upToSeq + 1};
    }
    return std::nullopt;
}

RoomPages::RoomPages(std::shared_ptr<ChatApi> api, qint64 roomId, PageAsk first, qint64 upToSeq)
    : first_(first), state_(std::make_shared<State>()) {
    // Runs on its own; it holds the state, never this object.
    fetch(state_, std::move(api), roomId, first, upToSeq);
}

RoomPages::~RoomPages() {
    state_->dropped = true;
    state_->ready.clear();
    // A fetch waiting for room in the queue must wake to see that it was dropped, or it would stay
    // suspended.
    wake(state_->taken);
}

void RoomPages::wake(std::optional<core::OneShot<>>& waiter) {
    if (waiter) {
        // The slot is emptied before the value is set, so a waiter that resumes at once can put a
        // new shot there without losing it.
        core::OneShot<> shot = std::move(*waiter);
        waiter.reset();
        shot.setValue();
    }
}

QCoro::Task<void> RoomPages::fetch(std::shared_ptr<State> state, std::shared_ptr<ChatApi> api,
                                   qint64 roomId, PageAsk ask, qint64 upToSeq) {
    try {
        while (true) {
            // The condition is tested again after each wake, because the destructor also wakes
            // this wait.
            while (!state->dropped && static_cast<int>(state->ready.size()) >= kPagesAhead) {
                state->taken.emplace();
                co_await state->taken->settled();
            }
            if (state->dropped) {
                co_return;
            }
            auto request = ask.kind == PageAsk::Kind::after ? api->afterPage(roomId, ask.seq)
                                                            : api->newestPage(roomId, ask.seq);
            std::vector<ChatMessage> page = co_await std::move(request);
            if (state->dropped) {
                co_return;
            }
            if (ask.kind == PageAsk::Kind::newest) {
                // The newest page has no follow-up: it is queued as it came and ends the fetch.
                state->ready.push_back(std::move(page));
                break;
            }
            const std::optional<qint64> top = topOf(page);
            if (page.empty() || !top || *top <= ask.seq) {
                break;  // an empty page or one that does not advance ends the catch-up
            }
            state->ready.push_back(std::move(page));
            if (*top >= upToSeq) {
                break;
            }
            // With upToSeq 100, a page whose top is 90 leads to a request after 90, and one whose
            // top is 100 has already ended the loop.
            ask.seq = *top;
            wake(state->arrived);
        }
    } catch (...) {
        // Kept rather than thrown, so that next hands out the pages fetched before the failure
        // first.
        state->error = std::current_exception();
    }
    state->finished = true;
    wake(state->arrived);
}

QCoro::Task<std::optional<std::vector<ChatMessage>>> RoomPages::next() {
    // The local copy keeps the state alive while this coroutine is suspended, even if the
    // RoomPages goes away.
    const std::shared_ptr<State> state = state_;
    while (state->ready.empty() && !state->finished) {
        state->arrived.emplace();
        co_await state->arrived->settled();
    }
    if (!state->ready.empty()) {
        std::vector<ChatMessage> page = std::move(state->ready.front());
        state->ready.pop_front();
        // Taking a page makes room in the queue, so a fetch held at the limit can go on.
        wake(state->taken);
        co_return page;
    }
    if (state->error) {
        std::rethrow_exception(state->error);
    }
    co_return std::nullopt;
}

core::SharedFuture<RoomStart> startRoom(std::shared_ptr<AsyncChatStore> store,
                                        std::shared_ptr<ChatApi> api, ChatRoom server) {
    return core::SharedFuture<RoomStart>::fromTask(
        beginRoom(std::move(store), std::move(api), std::move(server)));
}

}  // namespace orbelin::chats
