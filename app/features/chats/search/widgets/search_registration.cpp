/*
 * Connects the search feature to the app's registry: it adds a factory for the search page and
 * fills the hook through which other code opens the new conversation sheet.
 */
#include "features/chats/search/widgets/search_registration.h"

#include "features/chats/list/new_conversation.h"
#include "features/chats/search/widgets/global_search_page.h"
#include "features/chats/search/widgets/new_conversation_sheet.h"
#include "ui/widgets/app_registry.h"

namespace orbelin::chats {

void registerSearch(ui::AppRegistry& registry) {
    registry.addScreen(QStringLiteral("GlobalSearchScreen"),
                       [](const ui::ScreenContext& context) -> QWidget* {
                           return new GlobalSearchPage(context.container, context.navigator);
                       });
    core::ServiceContainer& container = registry.container();
    // The container is captured by reference, so it must outlive the opener stored here.
    registry.extension(newConversationOpenerProvider) = [&container](QWidget* context,
                                                                     ui::Navigator& navigator) {
        showNewConversationSheet(context, container, navigator);
    };
}

}  // namespace orbelin::chats
