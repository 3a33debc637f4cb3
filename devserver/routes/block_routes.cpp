#include "devserver/routes/block_routes.h"

#include "devserver/chat/chat_state.h"
#include "devserver/http/refusal.h"
#include "devserver/http/router.h"
#include "devserver/routes/caller.h"
#include "devserver/state/dev_state.h"

namespace orbelin::devserver {

namespace {

qint64 targetOf(DevState& state, qint64 me, std::optional<qint64> id) {
    if (!id || *id == me || !state.users().find(*id)) {
        throw refuse(404, "USER_NOT_FOUND", QStringLiteral("No such user"));
    }
    return *id;
}

}  // namespace

void addBlockRoutes(Router& router, DevState& state, ChatState& chats) {
    router.add(QStringLiteral("GET"), QStringLiteral("/v1/blocks"),
               [&state, &chats](const RouteRequest& request) {
                   const Caller caller = authenticate(request.http, state);
                   Json users = Json::array();
                   for (const qint64 id : chats.blocks().blockedBy(caller.user.id)) {
                       const auto user = state.users().find(id);
                       Json entry{{"id", id}};
                       entry["displayName"] = user && user->displayName
                                                  ? Json(toStd(*user->displayName))
                                                  : Json(nullptr);
                       users.push_back(entry);
                   }
                   return jsonReply(200, Json{{"users", users}});
               });
    router.add(QStringLiteral("POST"), QStringLiteral("/v1/blocks"),
               [&state, &chats](const RouteRequest& request) {
                   const Caller caller = authenticate(request.http, state);
                   const auto body = parseJsonObject(request.http.body);
                   std::optional<qint64> id;
                   if (body && body->contains("userId") && (*body)["userId"].is_number_integer()) {
                       id = (*body)["userId"].get<qint64>();
                   }
                   chats.blocks().block(caller.user.id, targetOf(state, caller.user.id, id));
                   return jsonReply(200, Json::object());
               });
    router.add(QStringLiteral("DELETE"), QStringLiteral("/v1/blocks/{userId}"),
               [&state, &chats](const RouteRequest& request) {
                   const Caller caller = authenticate(request.http, state);
                   bool ok = false;
                   const qint64 id = request.param(QStringLiteral("userId")).toLongLong(&ok);
                   chats.blocks().unblock(
                       caller.user.id,
                       targetOf(state, caller.user.id, ok ? std::optional(id) : std::nullopt));
                   return jsonReply(200, Json::object());
               });
}

}  // namespace orbelin::devserver
