/*
 * Opens the viewer over the window of the calling screen, from ready inputs or, in the coroutine,
 * from a message whose inputs are awaited first. A picture loader that cannot be read stops the
 * opening, while a missing video builder only costs the players. The window is the viewer's
 * parent, so the screen's end is tied to it by a signal.
 */
#include "features/chats/viewer/widgets/open_media_viewer.h"

#include "core/base/log.h"
#include "core/runtime/service_container.h"
#include "features/chats/engine/chat_engine.h"
#include "features/chats/viewer/widgets/media_viewer.h"
#include "media/media_providers.h"

namespace orbelin::chats {

MediaViewer* openMediaViewer(const MediaViewerContext& context, MediaViewerInputs inputs) {
    if (!context.screen || !context.container || inputs.items.empty()) {
        return nullptr;
    }
    std::shared_ptr<media::MediaImageLoader> loader;
    try {
        loader = context.container->read(media::mediaImageLoaderProvider);
    } catch (const std::exception& e) {
        core::logFailure(lcChats, QStringLiteral("media viewer not opened"), e);
        return nullptr;
    }
    MediaViewerVideoPage videoPage = context.videoPage;
    // A builder supplied by the caller takes precedence over the container's.
    if (!videoPage) {
        try {
            videoPage = *context.container->read(players::videoPageBuilderProvider);
        } catch (const std::exception& e) {
            // The photos still show; video pages keep their poster.
            core::logFailure(lcChats, QStringLiteral("viewer videos off"), e);
        }
    }
    QWidget* window = context.screen->window();
    auto* viewer =
        new MediaViewer(std::move(inputs), std::move(loader), std::move(videoPage), window);
    viewer->placeOver(window);
    // A screen that goes (sign-out, a deep link) takes its viewer with it.
    QObject::connect(context.screen, &QObject::destroyed, viewer, &MediaViewer::closeViewer);
    return viewer;
}

QCoro::Task<void> openMessageMediaViewer(MediaViewerContext context, ChatEngine& engine,
                                         ChatMessage message, int index) {
    std::optional<MediaViewerInputs> inputs =
        co_await messageViewerInputs(engine, std::move(message), index);
    // Checked after the await, since the screen may have gone while the inputs were gathered.
    if (!context.screen || !inputs) {
        co_return;
    }
    openMediaViewer(context, std::move(*inputs));
}

}  // namespace orbelin::chats
