/*
 * Registers one test endpoint that fills a user's chat list with rooms in many different states.
 * The handler reads the user and an optional history size from the body, leaves the seeding to
 * seedRoomStates, and returns what it reports for each room under a fixed key. A test can then
 * pick a room by its state instead of building it.
 */
#include "devserver/routes/room_test_routes.h"

#include "devserver/controls/chat_controls.h"
#include "devserver/controls/room_seed.h"
#include "devserver/routes/test_body.h"

#include <algorithm>

namespace orbelin::devserver {

void addRoomTestRoutes(Router& router, AuthControls& auth, ChatControls& chats) {
    router.add(QStringLiteral("POST"), QStringLiteral("/test/chats/seed-rooms"),
               control([&auth, &chats](const RouteRequest& request) {
                   const Json body = controlBody(request);
                   // Used when historySize is absent or not an integer; such a value is ignored
                   // rather than refused.
                   int history = 100'000;
                   if (const auto it = body.find("historySize");
                       it != body.end() && it->is_number_integer()) {
                       // Bounds the seeding work: -5 becomes 0 and 5000000 becomes 1000000,
                       // without an error.
                       history = std::clamp(it->get<int>(), 0, 1'000'000);
                   }
                   const RoomStatesSeed seed =
                       seedRoomStates(auth, chats, requiredInt(body, "userId"), history);
                   // The keys are the contract with the tests, so renaming one breaks its readers
                   // even though this still compiles.
                   return jsonReply(200, Json{{"live", seed.live},
                                              {"empty", seed.empty},
                                              {"deletedPeer", seed.deletedPeer},
                                              {"blockedByMe", seed.blockedByMe},
                                              {"blockedByThem", seed.blockedByThem},
                                              {"group", seed.group},
                                              {"groupOwned", seed.groupOwned},
                                              {"adminsOnly", seed.adminsOnly},
                                              {"channelReader", seed.channelReader},
                                              {"channelAdmin", seed.channelAdmin},
                                              {"left", seed.left},
                                              {"history", seed.history}});
               }));
}

}  // namespace orbelin::devserver
