#pragma once

namespace orbelin::ui {
class AppRegistry;
}

namespace orbelin::chats {

// The chats tab (list, archive, row menu), the chat engine kept running while the app runs,
// and the room's mute sheet.
void registerChatsList(ui::AppRegistry& registry);

}  // namespace orbelin::chats
