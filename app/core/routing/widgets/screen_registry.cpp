/*
 * Looks up the page's screen name and runs its builder; an unregistered name or a builder that
 * returns null gives a PlaceholderScreen instead.
 */
#include "core/routing/widgets/screen_registry.h"

#include "core/routing/widgets/placeholder_screen.h"

namespace orbelin::core {

QWidget* ScreenRegistry::build(const ScreenContext& context) const {
    const QString& screen = context.page.route->screen;
    if (const auto found = builders_.constFind(screen); found != builders_.constEnd()) {
        if (QWidget* built = (*found)(context)) {
            return built;
        }
    }
    return new PlaceholderScreen(context);
}

}  // namespace orbelin::core
