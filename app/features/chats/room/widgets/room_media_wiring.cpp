/*
 * Builds the media actions of one chat room and wires them in both directions. Towards the app
 * they get a downloader and a saver from the container, plus callbacks for the engine, snacks,
 * texts, cancel token and viewer. Towards the rows, the open and download callbacks in `env` are
 * pointed at them. The state and the container are captured raw, so both must live as long as
 * these callbacks can run.
 */
#include "features/chats/room/widgets/room_media_wiring.h"

#include "core/base/log.h"
#include "core/runtime/service_container.h"
#include "features/chats/room/room/room_media_actions.h"
#include "features/chats/room/room/room_screen_state.h"
#include "features/chats/room/widgets/message_row_widget.h"
#include "features/chats/viewer/widgets/open_media_viewer.h"
#include "media/media_providers.h"
#include "platform/platform_providers.h"
#include "ui/widgets/overlays.h"
#include "ui/widgets/ui_scope.h"

#include <QtCore/QPointer>

namespace orbelin::chats {

namespace {
// A provider that throws a std::exception costs only its own service: the failure is logged with
// `what` and null is returned, so attachRoomMedia carries on with the other one.
template <typename P>
auto readRoomService(core::ServiceContainer& container, const P& provider, const char* what)
    -> std::shared_ptr<typename P::Value> {
    try {
        return container.read(provider);
    } catch (const std::exception& e) {
        core::logFailure(lcChats, QString::fromLatin1(what), e);
        return nullptr;
    }
}
}  // namespace

RoomMediaActions* attachRoomMedia(QWidget* screen, ChatRoomScreenState& state,
                                  core::ServiceContainer& container, core::CancelTokenPtr cancel,
                                  MessageRowEnv& env, std::function<void()> refreshRows) {
    RoomMediaActions::Services services;
    services.downloader =
        readRoomService(container, media::mediaDownloaderProvider, "chat downloads off");
    services.saver =
        readRoomService(container, platform::downloadsSaverProvider, "media saving off");

    // The callbacks may run after the screen is destroyed. The QPointer turns null then, which
    // `shown` reports and the snack callbacks test.
    QPointer<QWidget> view(screen);
    ChatRoomScreenState* room = &state;
    RoomMediaActions::Host host;
    host.engine = [room] {
        return room->engine();
    };
    host.shown = [view] {
        return !view.isNull();
    };
    host.snack = [view](const QString& text) {
        if (view) {
            ui::showAppSnack(view, text);
        }
    };
    host.snackAction = [view](const QString& text, const QString& label,
                              std::function<void()> action) {
        if (view) {
            ui::showAppSnack(view, text, label, std::move(action));
        }
    };
    host.texts = [view]() -> const core::AppLocalizations& {
        return ui::textsOf(view);
    };
    host.cancel = [cancel] {
        return cancel;
    };
    host.pushViewer = [view, &container](MediaViewerInputs inputs) {
        openMediaViewer(MediaViewerContext{view, &container, {}}, std::move(inputs));
    };
    auto* actions = new RoomMediaActions(std::move(host), std::move(services), &state);
    // `actions` is sender and context at once, so the connection ends with it. An empty
    // `refreshRows` is allowed.
    QObject::connect(actions, &RoomMediaActions::downloadsChanged, actions,
                     [refresh = std::move(refreshRows)] {
                         if (refresh) {
                             refresh();
                         }
                     });
    // The row callbacks hold the bare pointer, so they must not be called once `actions` is
    // deleted.
    env.onOpenMedia = [actions](const ChatMessage& message, int index) {
        actions->startOpenViewer(message, index);
    };
    env.onOpenFile = [actions](const ChatMessage& message) {
        actions->startOpenFile(message);
    };
    // The empty test comes first because front() on an empty list is undefined. Only the first
    // media item counts.
    env.isDownloadingFile = [actions](const ChatMessage& message) {
        return !message.media.empty() && actions->isDownloading(message.media.front().id);
    };
    return actions;
}

}  // namespace orbelin::chats
