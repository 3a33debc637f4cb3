/*
 * Registers a test route that seeds chats for one user and reports what was created. The body's
 * userId goes to seedChatList, and the seed it returns is flattened into a JSON object with a key
 * for each kind of chat.
 */
#include "devserver/routes/chat_list_test_routes.h"

#include "devserver/controls/chat_controls.h"
#include "devserver/controls/chat_list_seed.h"
#include "devserver/routes/test_body.h"

namespace orbelin::devserver {

void addChatListTestRoutes(Router& router, AuthControls& auth, ChatControls& chats) {
    // The handler holds references to both controls and runs after this function has returned, so
    // they must live as long as the router can call it.
    router.add(QStringLiteral("POST"), QStringLiteral("/test/chats/seed-list"),
               control([&auth, &chats](const RouteRequest& request) {
                   const Json body = controlBody(request);
                   const ChatListSeed seed = seedChatList(auth, chats, requiredInt(body, "userId"));
                   // Starts as an explicit array so that a seed without archived rooms answers []
                   // and not null.
                   Json archived = Json::array();
                   for (const qint64 id : seed.archived) {
                       archived.push_back(id);
                   }
                   return jsonReply(200, Json{{"unread", seed.unread},
                                              {"pinned", seed.pinned},
                                              {"muted", seed.muted},
                                              {"marked", seed.marked},
                                              {"group", seed.group},
                                              {"channel", seed.channel},
                                              {"bot", seed.bot},
                                              {"archived", archived}});
               }));
}

}  // namespace orbelin::devserver
