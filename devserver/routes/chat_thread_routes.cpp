// Threads: the reader's position in one and whether they follow it.
#include "devserver/chat/chat_state.h"
#include "devserver/routes/chat_route_kit.h"
#include "devserver/state/dev_state.h"

#include <algorithm>

namespace orbelin::devserver {

// Both handlers find the room for the caller first and then look up the root message within that
// room.
void addChatThreadRoutes(ChatRoutes& routes) {
    routes.add("POST", "/v1/chats/{id}/threads/{root}/read",
               [](const RouteRequest& r, qint64 me, ChatRouteContext& c) {
                   ChatRoomRecord& room = roomFor(r, me, c);
                   ChatMessageRecord& root = c.chats.message(room, r.param(QStringLiteral("root")));
                   const Json body = bodyOf(r);
                   // The body is checked before the member's entry is touched, so a refused call
                   // leaves the read position alone.
                   if (!body.contains("seq") || !body["seq"].is_number_integer()) {
                       throw ChatRefusal(400, "INVALID_REQUEST");
                   }
                   qint64& seen = room.member(me)->threadReadSeq[root.id];
                   // The position only moves forward: at 12, a late call with 9 leaves 12. As seen
                   // refers into the member's record, saveMember must come after this line.
                   seen = std::max(seen, body["seq"].get<qint64>());
                   c.chats.saveMember(room, me);
                   // Built after the position has moved, so the unread count takes this read into
                   // account. A thread that gives no object counts as zero unread.
                   const Json thread = c.chats.threadJson(root, me);
                   const qint64 unread = thread.is_object() ? thread["unread"].get<qint64>() : 0;
                   c.state.events().push(me, Json{{"type", "thread"},
                                                  {"roomId", room.id},
                                                  {"rootId", toStd(root.id)},
                                                  {"unread", unread}});
                   return jsonReply(200, Json{{"unread", unread}});
               });
    for (const char* method : {"PUT", "DELETE"}) {
        // Worked out at registration and captured by value, as the loop variable is gone when a
        // request arrives.
        const bool follow = QLatin1String(method) == QLatin1String("PUT");
        routes.add(method, "/v1/chats/{id}/threads/{root}/follow",
                   [follow](const RouteRequest& r, qint64 me, ChatRouteContext& c) {
                       ChatRoomRecord& room = roomFor(r, me, c);
                       ChatMessageRecord& root =
                           c.chats.message(room, r.param(QStringLiteral("root")));
                       if (follow) {
                           root.followers.insert(me);
                       } else {
                           root.followers.erase(me);
                       }
                       // Following is kept on the root message, so the message is saved here,
                       // where the read route saves the member.
                       c.chats.saveMessage(root);
                       return jsonReply(200, Json{{"following", follow}});
                   });
    }
}

}  // namespace orbelin::devserver
