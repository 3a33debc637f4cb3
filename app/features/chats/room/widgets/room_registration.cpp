/*
 * Registers a factory under the name "ChatRoomScreen" that builds the room screen from the page's
 * parsed id.
 */
#include "features/chats/room/widgets/room_registration.h"

#include "features/chats/room/widgets/chat_room_screen.h"
#include "ui/navigation/route_args.h"
#include "ui/widgets/app_registry.h"

namespace orbelin::chats {

void registerRoom(ui::AppRegistry& registry) {
    registry.addScreen(
        QStringLiteral("ChatRoomScreen"), [](const ui::ScreenContext& context) -> QWidget* {
            // Read and copied when a screen is built, not at registration, so hooks may be
            // provided after registerRoom has run.
            const RoomScreenHooks hooks = *context.container.read(roomScreenHooksProvider);
            return new ChatRoomScreen(context.container, context.navigator,
                                      ui::idOrZero(context.page.parsed), hooks);
        });
}

}  // namespace orbelin::chats
