#include "features/chats/engine/catch_up_pages.h"

#include "features/chats/data/store/chat_store.h"
#include "features/chats/net/chat_api.h"

#include <utility>

namespace orbelin::chats {

namespace {

std::optional<qint64> topOf(const std::vector<ChatMessage>& page) {
    std::optional<qint64> top;
    for (const ChatMessage& m : page) {
        if (m.seq && (!top || *m.seq > *top)) {
            top = m.seq;
        }
    }
    return top;
}

struct StoredTop {
    bool hidden = false;
    std::optional<qint64> top;
};

QCoro::Task<std::shared_ptr<RoomPages>> startAhead(std::shared_ptr<AsyncChatStore> store,
                                                   std::shared_ptr<ChatApi> api, qint64 roomId,
                                                   qint64 upToSeq) {
    std::optional<StoredTop> stored;
    try {
        auto read = store->readInOrder([roomId](ChatStore& s) {
            return StoredTop{s.isRoomHidden(roomId), s.maxSeq(roomId)};
        });
        stored = co_await std::move(read);
    } catch (const std::exception&) {
        co_return std::shared_ptr<RoomPages>();
    }
    const std::optional<PageAsk> ask = firstPageAsk(stored->top, upToSeq);
    if (stored->hidden || !ask) {
        co_return std::shared_ptr<RoomPages>();
    }
    co_return std::make_shared<RoomPages>(std::move(api), roomId, *ask, upToSeq);
}

}  // namespace

std::optional<PageAsk> firstPageAsk(std::optional<qint64> storedTop, qint64 upToSeq) {
    if (storedTop) {
        if (*storedTop < upToSeq) {
            return PageAsk{PageAsk::Kind::after, *storedTop};
        }
        return std::nullopt;
    }
    if (upToSeq > 0) {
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
    wake(state_->taken);
}

void RoomPages::wake(std::optional<core::OneShot<>>& waiter) {
    if (waiter) {
        core::OneShot<> shot = std::move(*waiter);
        waiter.reset();
        shot.setValue();
    }
}

QCoro::Task<void> RoomPages::fetch(std::shared_ptr<State> state, std::shared_ptr<ChatApi> api,
                                   qint64 roomId, PageAsk ask, qint64 upToSeq) {
    try {
        while (true) {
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
            ask.seq = *top;
            wake(state->arrived);
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->finished = true;
    wake(state->arrived);
}

QCoro::Task<std::optional<std::vector<ChatMessage>>> RoomPages::next() {
    const std::shared_ptr<State> state = state_;
    while (state->ready.empty() && !state->finished) {
        state->arrived.emplace();
        co_await state->arrived->settled();
    }
    if (!state->ready.empty()) {
        std::vector<ChatMessage> page = std::move(state->ready.front());
        state->ready.pop_front();
        wake(state->taken);
        co_return page;
    }
    if (state->error) {
        std::rethrow_exception(state->error);
    }
    co_return std::nullopt;
}

core::SharedFuture<std::shared_ptr<RoomPages>> roomPagesAhead(std::shared_ptr<AsyncChatStore> store,
                                                              std::shared_ptr<ChatApi> api,
                                                              qint64 roomId, qint64 upToSeq) {
    return core::SharedFuture<std::shared_ptr<RoomPages>>::fromTask(
        startAhead(std::move(store), std::move(api), roomId, upToSeq));
}

}  // namespace orbelin::chats
