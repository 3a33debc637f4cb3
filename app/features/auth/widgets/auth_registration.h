#pragma once

namespace orbelin::ui {
class AppRegistry;
}

namespace orbelin::auth {

// The sign-in screens (splash, sign-in, sign-up, reset password, verification, name,
// restore failure, linked session), the device notices over every page, and the sign-out
// cleanup kept running.
void registerAuth(ui::AppRegistry& registry);

}  // namespace orbelin::auth
