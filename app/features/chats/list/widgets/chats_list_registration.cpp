/*
 * Plugs the chats feature into the app registry: a factory for the list screen, a keep-alive
 * listener that holds the chat engine, and a hook through which a room's screen opens the mute
 * sheet.
 */
#include "features/chats/list/widgets/chats_list_registration.h"

#include "core/base/log.h"
#include "features/chats/engine/chat_engine_providers.h"
#include "features/chats/list/widgets/chat_row_menu.h"
#include "features/chats/list/widgets/chats_screen.h"
#include "features/chats/room/room/room_screen_hooks.h"
#include "ui/widgets/app_registry.h"

namespace orbelin::chats {

void registerChatsList(ui::AppRegistry& registry) {
    registry.addScreen(QStringLiteral("ChatsScreen"),
                       [](const ui::ScreenContext& context) -> QWidget* {
                           return new ChatsScreen(context.container, context.navigator);
                       });
    registry.keepAlive([](core::Ref& ref) {
        // An std::exception thrown while listening is logged and ends here, so it does not leave
        // the keep-alive callback.
        try {
            ref.listen(chatEngineProvider, {});
        } catch (const std::exception& error) {
            core::logFailure(lcChats, QStringLiteral("chat engine not started"), error);
        }
    });
    core::ServiceContainer& container = registry.container();
    // The hook keeps a reference to the container, so the container has to outlive it.
    registry.extension(roomScreenHooksProvider).showMuteSheet =
        [&container](QWidget* screen, ChatEngine&, const ChatRoom& room,
                     core::CancelTokenPtr cancel) {
            showMuteSheet(screen, container, room, std::move(cancel));
        };
}

}  // namespace orbelin::chats
