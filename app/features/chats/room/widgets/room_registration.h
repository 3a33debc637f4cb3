#pragma once

namespace orbelin::ui {
class AppRegistry;
}

namespace orbelin::chats {

// The conversation screen, built with the hooks the other features put in.
void registerRoom(ui::AppRegistry& registry);

}  // namespace orbelin::chats
