/*
 * Prepares a message for the media viewer: it gets fresh links, keeps the images and videos, and
 * adds a function that later asks the engine again through refreshViewerItems().
 */
#include "features/chats/viewer/media_viewer_inputs.h"

#include "features/chats/display/media_summary.h"
#include "features/chats/engine/chat_engine.h"

#include <QtCore/QPointer>

#include <algorithm>

namespace orbelin::chats {

namespace {
// A plain coroutine, not a capturing lambda: the frame keeps its own copies of the
// arguments, whatever happens to the function object that started it.
QCoro::Task<std::optional<std::vector<MediaItem>>> refreshViewerItems(QPointer<ChatEngine> engine,
                                                                      ChatMessage message) {
    if (!engine) {
        co_return std::nullopt;
    }
    // No message back means no new items, which the viewer must tell apart from an empty list.
    std::optional<ChatMessage> refreshed =
        co_await engine->refreshMediaLinksIfStale(std::move(message));
    if (!refreshed) {
        co_return std::nullopt;
    }
    co_return visualMediaOf(*refreshed);
}
}  // namespace

QCoro::Task<std::optional<MediaViewerInputs>> messageViewerInputs(ChatEngine& engine,
                                                                  ChatMessage message, int index) {
    ChatMessage fresh = co_await engine.ensureFreshMediaLinks(std::move(message));
    std::vector<MediaItem> items = visualMediaOf(fresh);
    if (items.empty()) {
        co_return std::nullopt;
    }
    MediaViewerInputs inputs;
    // With 3 items, index 7 becomes 2 and index -1 becomes 0. The empty list has already returned,
    // so the upper bound is never below 0. The size is read before the items are moved away.
    inputs.initialIndex = std::clamp(index, 0, static_cast<int>(items.size()) - 1);
    inputs.items = std::move(items);
    QPointer<ChatEngine> owner(&engine);
    inputs.refresh = [owner, fresh] {
        return refreshViewerItems(owner, fresh);
    };
    co_return inputs;
}

}  // namespace orbelin::chats
