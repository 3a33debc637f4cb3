#pragma once

#include "features/chats/data/records/chat_message.h"
#include "features/chats/data/records/media.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace orbelin::chats {

class ChatEngine;

// Asks for fresh links of the message behind the viewer: its images and videos, or none
// when nothing newer came.
using MediaViewerRefresh = std::function<QCoro::Task<std::optional<std::vector<MediaItem>>>()>;

// What the media viewer shows: the images and videos of one message, in message order,
// opened at one of them.
struct MediaViewerInputs {
    std::vector<MediaItem> items;
    int initialIndex = 0;
    MediaViewerRefresh refresh;  // none: a failing page stays failed
};

// The viewer's pages of a message with fresh links, opened at `index` (clamped), with a
// refresh through the engine's link freshness; none when the message has no image or video.
// The engine must outlive the refresh function.
QCoro::Task<std::optional<MediaViewerInputs>> messageViewerInputs(ChatEngine& engine,
                                                                  ChatMessage message, int index);

}  // namespace orbelin::chats
