/*
 * Lists, adds and removes the caller's blocks. POST takes the other person's id from the body and
 * DELETE takes it from the path; both turn it into an optional that targetOf() checks before the
 * block list is touched. When block() or unblock() returns true, pushRoomOf() notifies both
 * people. Each handler authenticates first, so the caller's id always comes from the session and
 * never from the request's fields.
 */
#include "devserver/routes/block_routes.h"

#include "devserver/chat/chat_state.h"
#include "devserver/http/refusal.h"
#include "devserver/http/router.h"
#include "devserver/routes/caller.h"
#include "devserver/state/dev_state.h"

namespace orbelin::devserver {

namespace {

// A missing id, the caller's own id and an unknown user all give the same 404, so a returned id
// names another existing user. The empty check must come first because the next two tests
// dereference the id.
qint64 targetOf(DevState& state, qint64 me, std::optional<qint64> id) {
    if (!id || *id == me || !state.users().find(*id)) {
        throw refuse(404, "USER_NOT_FOUND", QStringLiteral("No such user"));
    }
    return *id;
}

// Both people's devices fetch their direct room again: the blocked side learns it can no
// longer write ("them"), the blocker's other devices see "me".
void pushRoomOf(DevState& state, const ChatState& chats, qint64 a, qint64 b) {
    // Two people without a direct room get no event. The frame carries just the room id, so it is
    // identical for both and doesn't say who blocked whom.
    if (const auto room = chats.directRoom(a, b)) {
        const Json frame{{"type", "room"}, {"roomId", *room}};
        state.events().push(a, frame);
        state.events().push(b, frame);
    }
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
                       // A blocked person whose record or name is missing stays in the list with a
                       // null name, so the caller still has the id needed to unblock them.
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
                   // contains() has to come before the lookup, as operator[] on a const object
                   // requires an existing key. A malformed body, "12" as text or 1.5 leaves the id
                   // empty and so ends in the 404 of targetOf(), not in a 400.
                   if (body && body->contains("userId") && (*body)["userId"].is_number_integer()) {
                       id = (*body)["userId"].get<qint64>();
                   }
                   const qint64 target = targetOf(state, caller.user.id, id);
                   // The result only decides whether an event is sent; the answer is an empty
                   // object either way.
                   if (chats.blocks().block(caller.user.id, target)) {
                       pushRoomOf(state, chats, caller.user.id, target);
                   }
                   return jsonReply(200, Json::object());
               });
    router.add(QStringLiteral("DELETE"), QStringLiteral("/v1/blocks/{userId}"),
               [&state, &chats](const RouteRequest& request) {
                   const Caller caller = authenticate(request.http, state);
                   bool ok = false;
                   const qint64 id = request.param(QStringLiteral("userId")).toLongLong(&ok);
                   // A path segment that isn't a number becomes an empty id, since the 0 left by a
                   // failed conversion could otherwise be taken for a real one.
                   const qint64 target =
                       targetOf(state, caller.user.id, ok ? std::optional(id) : std::nullopt);
                   if (chats.blocks().unblock(caller.user.id, target)) {
                       pushRoomOf(state, chats, caller.user.id, target);
                   }
                   return jsonReply(200, Json::object());
               });
}

}  // namespace orbelin::devserver
