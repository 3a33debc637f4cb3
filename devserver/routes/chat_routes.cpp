/*
 * Registers the room routes of the chat API and assembles the full set of chat routes. Handlers
 * find the room through roomFor, change the caller's member record or the room's pins in place,
 * save it, and then push an event. Preferences and mutes go to the caller alone, while message
 * pins go to the whole room. Saving and pushing come after the checks that can refuse a request.
 */
#include "devserver/routes/chat_routes.h"

#include "devserver/chat/chat_hub.h"
#include "devserver/chat/chat_state.h"
#include "devserver/chat/mute_values.h"
#include "devserver/chat/room_blocks.h"
#include "devserver/routes/chat_route_kit.h"
#include "devserver/state/dev_state.h"

namespace orbelin::devserver {

namespace {

// Used for two separate limits: rooms a user pins in their chat list, and messages pinned inside
// one room.
constexpr int kMaxPins = 5;

// Writes the caller's changed prefs and tells the caller's devices.
Reply pushPrefs(ChatRouteContext& ctx, ChatRoomRecord& room, qint64 me) {
    ctx.chats.saveMember(room, me);
    const ChatMemberRecord* member = room.member(me);
    // The pushed frame is the prefs object with type and roomId added. The reply is built anew
    // without those two keys.
    Json frame = ctx.chats.prefsJson(*member);
    frame["type"] = "prefs";
    frame["roomId"] = room.id;
    ctx.state.events().push(me, frame);
    return jsonReply(200, ctx.chats.prefsJson(*member));
}

// Preferences and mute both change the caller's member record and end in pushPrefs. In the prefs
// route an absent or non-boolean field is ignored, so an empty body changes nothing but still
// saves and pushes.
void addPrefsRoutes(ChatRoutes& routes) {
    routes.add("PUT", "/v1/chats/{id}/prefs",
               [](const RouteRequest& r, qint64 me, ChatRouteContext& c) {
                   ChatRoomRecord& room = roomFor(r, me, c);
                   const Json body = bodyOf(r);
                   ChatMemberRecord* member = room.member(me);
                   if (body.contains("pinned") && body["pinned"].is_boolean()) {
                       if (body["pinned"].get<bool>()) {
                           int pinned = 0;
                           for (const qint64 id : c.chats.roomsOf(me)) {
                               const ChatMemberRecord* other = c.chats.room(id)->member(me);
                               // This room is left out of the count, so pinning it again works at
                               // the limit. With 5 other rooms pinned the request is refused, with
                               // 4 others it passes.
                               pinned += id != room.id && other->pinnedAt ? 1 : 0;
                           }
                           // Thrown before the member record is touched, so a refused pin also
                           // leaves the archived state as it was.
                           if (pinned >= kMaxPins) {
                               throw ChatRefusal(409, "PIN_LIMIT");
                           }
                           // Pinning a pinned room again keeps its first time; archiving below
                           // does the same.
                           if (!member->pinnedAt) {
                               member->pinnedAt = c.chats.now();
                           }
                           // A room is pinned or archived, not both, so setting one clears the
                           // other. As archived is handled second, a body with both set to true
                           // ends up archived and unpinned.
                           member->archivedAt.reset();
                       } else {
                           member->pinnedAt.reset();
                       }
                   }
                   if (body.contains("archived") && body["archived"].is_boolean()) {
                       if (body["archived"].get<bool>()) {
                           if (!member->archivedAt) {
                               member->archivedAt = c.chats.now();
                           }
                           member->pinnedAt.reset();
                       } else {
                           member->archivedAt.reset();
                       }
                   }
                   if (body.contains("markedUnread") && body["markedUnread"].is_boolean()) {
                       member->markedUnread = body["markedUnread"].get<bool>();
                   }
                   return pushPrefs(c, room, me);
               });
    routes.add(
        "PUT", "/v1/chats/{id}/mute", [](const RouteRequest& r, qint64 me, ChatRouteContext& c) {
            ChatRoomRecord& room = roomFor(r, me, c);
            const Json body = bodyOf(r);
            ChatMemberRecord* member = room.member(me);
            // The key must be present: null lifts the mute, while leaving it out is an error and
            // not a request to unmute.
            if (!body.contains("until")) {
                throw ChatRefusal(400, "INVALID_REQUEST");
            }
            if (body["until"].is_null()) {
                member->mutedUntil.reset();
            } else if (body["until"].is_string()) {
                // Takes the server's clock along with the text, so the value is interpreted
                // against the server's time.
                member->mutedUntil = muteUntilValue(toQString(body["until"]), c.state.clock());
            } else {
                throw ChatRefusal(400, "INVALID_REQUEST");
            }
            // Called for the save and the event; its reply is dropped because this route answers
            // with mutedUntil alone.
            pushPrefs(c, room, me);
            return jsonReply(
                200, Json{{"mutedUntil",
                           member->mutedUntil ? Json(toStd(*member->mutedUntil)) : Json(nullptr)}});
        });
}

void addPinRoutes(ChatRoutes& routes) {
    for (const char* method : {"PUT", "DELETE"}) {
        const bool pin = QLatin1String(method) == QLatin1String("PUT");
        routes.add(method, "/v1/chats/{id}/pins/{mid}",
                   [pin](const RouteRequest& r, qint64 me, ChatRouteContext& c) {
                       ChatRoomRecord& room = roomFor(r, me, c);
                       // Comes before the pins are touched, and applies to unpinning as well as
                       // pinning.
                       refuseIfBlocked(c.chats.blocks(), room);
                       ChatMessageRecord& m = c.chats.message(room, r.param(QStringLiteral("mid")));
                       // Removes an existing pin for both methods. For DELETE this is the whole
                       // change, and a message that was not pinned still gets a 200. For PUT it
                       // prevents a duplicate and frees the message's own slot: pinning one of 5
                       // pinned messages again counts 4 and moves it to the end.
                       std::erase_if(room.pins,
                                     [&](const ChatPinRecord& p) { return p.messageId == m.id; });
                       if (pin) {
                           if (m.deleted) {
                               throw ChatRefusal(404, "MESSAGE_NOT_FOUND");
                           }
                           if (room.pins.size() >= static_cast<size_t>(kMaxPins)) {
                               throw ChatRefusal(409, "PIN_LIMIT");
                           }
                           room.pins.push_back({m.id, m.seq, me, c.chats.now()});
                       }
                       c.chats.saveRoom(room);
                       // The frame names the room but does not carry the new pins.
                       c.hub.pushToRoom(room, [&](qint64) {
                           return Json{{"type", "room"}, {"roomId", room.id}};
                       });
                       return jsonReply(200, Json::object());
                   });
    }
}

}  // namespace

void addChatRoomRoutes(ChatRoutes& routes) {
    routes.add("GET", "/v1/chats", [](const RouteRequest&, qint64 me, ChatRouteContext& c) {
        Json rooms = Json::array();
        for (const qint64 id : c.chats.roomsOf(me)) {
            rooms.push_back(c.chats.roomJson(*c.chats.room(id), me));
        }
        return jsonReply(200, Json{{"rooms", rooms}});
    });
    routes.add("POST", "/v1/chats/direct",
               [](const RouteRequest& r, qint64 me, ChatRouteContext& c) {
                   const Json body = bodyOf(r);
                   if (!body.contains("userId") || !body["userId"].is_number_integer()) {
                       throw ChatRefusal(400, "INVALID_REQUEST");
                   }
                   // openDirect gives back just an id, so the room is looked up again to build its
                   // JSON for the caller.
                   const qint64 id = c.chats.openDirect(me, body["userId"].get<qint64>());
                   return jsonReply(200, Json{{"room", c.chats.roomJson(*c.chats.room(id), me)}});
               });
    routes.add("POST", "/v1/chats/read-all",
               [](const RouteRequest&, qint64 me, ChatRouteContext& c) {
                   for (const qint64 id : c.chats.roomsOf(me)) {
                       // Marks each room read up to its newest message as it stands now; later
                       // messages count as unread again.
                       c.chats.markRead(me, id, c.chats.room(id)->lastSeq);
                   }
                   return jsonReply(200, Json::object());
               });
    routes.add("GET", "/v1/chats/{id}", [](const RouteRequest& r, qint64 me, ChatRouteContext& c) {
        return jsonReply(200, Json{{"room", c.chats.roomJson(roomFor(r, me, c), me)}});
    });
    addPrefsRoutes(routes);
    addPinRoutes(routes);
}

// The ChatRoutes object lives only for this call. The added handlers share ownership of its
// context, but that context holds references, so state, chats and hub must outlive the router's
// use of the handlers.
void addChatRoutes(Router& router, DevState& state, ChatState& chats, ChatHub& hub) {
    ChatRoutes routes(router, state, chats, hub);
    addChatRoomRoutes(routes);
    addChatMessageRoutes(routes);
    addChatThreadRoutes(routes);
    addChatReactionRoutes(routes);
    addChatMediaRoutes(routes);
}

}  // namespace orbelin::devserver
