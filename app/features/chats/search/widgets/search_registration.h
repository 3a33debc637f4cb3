#pragma once

namespace orbelin::ui {
class AppRegistry;
}

namespace orbelin::chats {

// The global search page and the new conversation sheet the chats list opens.
void registerSearch(ui::AppRegistry& registry);

}  // namespace orbelin::chats
