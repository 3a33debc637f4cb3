/*
 * Stores screen builders by name and runs the matching one on request.
 */
#include "ui/widgets/app_registry.h"

namespace orbelin::ui {

void AppRegistry::addScreen(const QString& screen, ScreenBuilder builder) {
    // A second insert under the same name would replace the first builder, so debug builds stop
    // here.
    Q_ASSERT_X(!screens_.contains(screen), "AppRegistry::addScreen", "screen registered twice");
    screens_.insert(screen, std::move(builder));
}

QWidget* AppRegistry::buildScreen(const QString& screen, const ScreenContext& context) const {
    const auto found = screens_.constFind(screen);
    return found == screens_.constEnd() ? nullptr : (*found)(context);
}

}  // namespace orbelin::ui
