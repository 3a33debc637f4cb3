#pragma once

#include "features/chats/data/records/chat_message.h"
#include "features/chats/viewer/media_viewer_inputs.h"
#include "players/widgets/network_video_view.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace orbelin::core {
class ServiceContainer;
}

namespace orbelin::chats {

class ChatEngine;
class MediaViewer;

// The content of a video page: the player of the item's link, asking its refresh function
// for a fresh item when the link fails (the players' videoPageBuilderProvider).
using MediaViewerVideoPage = players::VideoPageBuilder;

// The screen that opens the viewer and where the viewer takes its services from.
struct MediaViewerContext {
    QPointer<QWidget> screen;
    core::ServiceContainer* container = nullptr;
    // Video pages; none: the app's (videoPageBuilderProvider).
    MediaViewerVideoPage videoPage;
};

// Shows the viewer as a full-window page over the screen's window, on top of everything in
// it; back (the button or Escape) closes it, and so does the screen going. None when the
// screen is gone or there are no items.
MediaViewer* openMediaViewer(const MediaViewerContext& context, MediaViewerInputs inputs);

// The viewer of a message's photos and videos, with fresh links, at `index` (clamped);
// nothing when the screen left meanwhile or the message has no photo or video.
QCoro::Task<void> openMessageMediaViewer(MediaViewerContext context, ChatEngine& engine,
                                         ChatMessage message, int index);

}  // namespace orbelin::chats
