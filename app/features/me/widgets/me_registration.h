#pragma once

namespace orbelin::ui {
class AppRegistry;
}

namespace orbelin::me {

// The settings page.
void registerMe(ui::AppRegistry& registry);

}  // namespace orbelin::me
