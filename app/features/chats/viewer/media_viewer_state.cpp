/*
 * Holds the viewer's items and current page, and replaces items whose links have failed.
 * refreshOnFailure() runs one refresh at a time, matches the new items to the old by id, and emits
 * itemsChanged(). Since the viewer may go while it waits, its members are used afterwards only
 * behind a guard.
 */
#include "features/chats/viewer/media_viewer_state.h"

#include "core/base/log.h"

#include <algorithm>

namespace orbelin::chats {

MediaViewerState::MediaViewerState(MediaViewerInputs inputs, QObject* parent)
    : QObject(parent)
    , items_(std::move(inputs.items))
    , refresh_(std::move(inputs.refresh))
    , tasks_(QStringLiteral("media viewer"), &lcChats) {
    // The items must be in place first, because count() sets the upper bound.
    index_ = items_.empty() ? 0 : std::clamp(inputs.initialIndex, 0, count() - 1);
}

MediaViewerState::~MediaViewerState() = default;

QString MediaViewerState::counterText() const {
    return QString::number(index_ + 1) + QStringLiteral(" / ") + QString::number(count());
}

void MediaViewerState::setIndex(int index) {
    if (items_.empty()) {
        return;
    }
    index = std::clamp(index, 0, count() - 1);
    if (index == index_) {
        return;
    }
    index_ = index;
    Q_EMIT indexChanged(index_);
}

QCoro::Task<std::optional<MediaItem>> MediaViewerState::refreshOnFailure(QString mediaId) {
    const auto it = std::find_if(items_.begin(), items_.end(),
                                 [&](const MediaItem& item) { return item.id == mediaId; });
    if (it == items_.end() || refreshing_ || !refresh_) {
        co_return std::nullopt;
    }
    // A URL is asked about once, even if that refresh fails. An item that got a new URL can be
    // tried again.
    if (failedUrls_.contains(it->url)) {
        co_return std::nullopt;
    }
    failedUrls_.insert(it->url);
    refreshing_ = true;
    const core::TaskScope::Guard alive = tasks_.guard();
    // The copy keeps the function alive if the state is destroyed during the wait.
    const MediaViewerRefresh refresh = refresh_;
    std::optional<std::vector<MediaItem>> fresh;
    try {
        fresh = co_await refresh();
    } catch (...) {
        if (alive) {
            refreshing_ = false;
        }
        throw;
    }
    if (!alive) {
        co_return std::nullopt;
    }
    if (!fresh || closed_) {
        refreshing_ = false;
        co_return std::nullopt;
    }
    std::optional<MediaItem> answer;
    // Items without a match stay as they are and none are added or removed, so index_ keeps its
    // meaning.
    for (MediaItem& item : items_) {
        const auto match = std::find_if(fresh->begin(), fresh->end(),
                                        [&](const MediaItem& f) { return f.id == item.id; });
        if (match != fresh->end()) {
            item = *match;
            if (item.id == mediaId) {
                answer = item;
            }
        }
    }
    // Cleared before the signal, so that a handler can start the next refresh.
    refreshing_ = false;
    Q_EMIT itemsChanged();
    co_return answer;
}

}  // namespace orbelin::chats
