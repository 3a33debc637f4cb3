#include "frame/routing/widgets/routed_screen.h"

#include "frame/routing/app_router.h"
#include "frame/routing/widgets/placeholder_screen.h"
#include "ui/widgets/app_registry.h"

namespace orbelin::frame {

QWidget* buildRoutedScreen(const ui::AppRegistry& registry, const PageEntry& page,
                           ui::Navigator& navigator) {
    const ui::ScreenContext context{page, navigator, registry.container()};
    if (QWidget* built = registry.buildScreen(page.route->screen, context)) {
        return built;
    }
    return new PlaceholderScreen(page, navigator);
}

}  // namespace orbelin::frame
