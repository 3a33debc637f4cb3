/*
 * Loads a list's first page, on creation through the LoadedValue base and again through refresh().
 */
#include "features/feed/post_list.h"

#include "features/feed/feed_log.h"

namespace orbelin::feed {

namespace {

// Takes the function by value, so the coroutine owns its copy while it is suspended.
QCoro::Task<PostListState> firstPage(PostListNotifier::Fetch fetch) {
    auto request = fetch();
    PostPage page = co_await std::move(request);
    co_return PostListState{std::move(page.posts), page.next};
}

}  // namespace

// The base is initialized before fetch_, so the lambda copies `fetch` before it is moved from.
PostListNotifier::PostListNotifier(Fetch fetch)
    : core::LoadedValue<PostListState>(QStringLiteral("post list"), lcFeed,
                                       [fetch](core::CancelTokenPtr) { return firstPage(fetch); })
    , fetch_(std::move(fetch)) {}

QCoro::Task<void> PostListNotifier::refresh() {
    const core::TaskScope::Guard self = tasks().guard();
    auto request = firstPage(fetch_);
    PostListState next = co_await std::move(request);
    // The notifier may have gone during the wait; the guard is tested before any member is
    // touched.
    if (self) {
        setLoaded(std::move(next));
    }
}

}  // namespace orbelin::feed
