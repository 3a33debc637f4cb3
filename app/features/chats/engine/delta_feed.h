#pragma once

#include "core/runtime/async/task_scope.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace orbelin::chats {

// Items per page of the synchronisation's delta feeds (deletions, edits, hides, reactions,
// threads).
inline constexpr std::size_t kDeltaFeedPage = 200;

// Reads a delta feed page by page from `cursor`: `fetch(cursor)` gives a page, `apply(page)`
// stores it before the next is asked for. A short page ends the feed; so does a last item
// without a stamp (`stamp(item)` none) or with the cursor's own, whose next page would be
// the same one. `alive` is checked after every wait.
template <typename Fetch, typename Apply, typename Stamp>
QCoro::Task<void> followDeltaFeed(QString cursor, Fetch fetch, Apply apply, Stamp stamp,
                                  core::TaskScope::Guard alive) {
    while (true) {
        auto request = fetch(cursor);
        auto page = co_await std::move(request);
        alive.check();
        const std::size_t size = page.size();
        const std::optional<QString> next = size > 0 ? stamp(page.back()) : std::nullopt;
        auto store = apply(std::move(page));
        co_await std::move(store);
        alive.check();
        if (size < kDeltaFeedPage || !next || *next == cursor) {
            co_return;
        }
        cursor = *next;
    }
}

}  // namespace orbelin::chats
