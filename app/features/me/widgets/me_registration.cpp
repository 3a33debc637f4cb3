/*
 * Registers the settings page under the screen name that routes refer to.
 */
#include "features/me/widgets/me_registration.h"

#include "features/me/widgets/settings_screen.h"
#include "ui/widgets/app_registry.h"

namespace orbelin::me {

void registerMe(ui::AppRegistry& registry) {
    registry.addScreen(QStringLiteral("SettingsScreen"),
                       [](const ui::ScreenContext& context) -> QWidget* {
                           // Made without a parent: whoever asked for the page has to place or
                           // delete it.
                           return new SettingsScreen(context.container, context.navigator);
                       });
}

}  // namespace orbelin::me
