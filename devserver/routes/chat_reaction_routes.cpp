// Reactions and polls: the answers to a message, pushed to the room as they change.
#include "devserver/chat/chat_hub.h"
#include "devserver/chat/chat_state.h"
#include "devserver/chat/room_blocks.h"
#include "devserver/routes/chat_route_kit.h"

#include <algorithm>

namespace orbelin::devserver {

namespace {

// Tells the room about a poll's new state. The results are built per viewer while pushing, so the
// vote or the close has to be applied to the message before this is called.
void pushPoll(ChatRouteContext& c, const ChatMessageRecord& m) {
    const ChatRoomRecord& room = *c.chats.room(m.roomId);
    c.hub.pushToRoom(room, [&](qint64 viewer) {
        return Json{{"type", "poll"},
                    {"roomId", room.id},
                    {"messageId", toStd(m.id)},
                    {"results", c.chats.resultsJson(m, viewer)}};
    });
}

// Setting and removing a reaction share one handler, with the flag captured by value to tell them
// apart. Listing the reactions of a message is a route of its own.
void addReactionRoutes(ChatRoutes& routes) {
    for (const char* method : {"PUT", "DELETE"}) {
        const bool put = QLatin1String(method) == QLatin1String("PUT");
        routes.add(method, "/v1/chats/{id}/messages/{mid}/reaction",
                   [put](const RouteRequest& r, qint64 me, ChatRouteContext& c) {
                       ChatMessageRecord& m = messageFor(r, me, c);
                       // Stays empty for DELETE, which is how setReaction is told to remove the
                       // caller's reaction. A DELETE body is never parsed.
                       std::optional<QString> emoji;
                       if (put) {
                           const Json body = bodyOf(r);
                           if (!body.contains("emoji") || !body["emoji"].is_string()) {
                               throw ChatRefusal(400, "INVALID_REQUEST");
                           }
                           emoji = toQString(body["emoji"]);
                       }
                       c.chats.setReaction(me, m, emoji);
                       const ChatRoomRecord& room = *c.chats.room(m.roomId);
                       // Built separately for each viewer, since reactionsJson depends on who is
                       // looking. It runs after setReaction so that the frame carries the new
                       // state.
                       c.hub.pushToRoom(room, [&](qint64 viewer) {
                           return Json{{"type", "reaction"},
                                       {"roomId", room.id},
                                       {"messageId", toStd(m.id)},
                                       {"reactions", c.chats.reactionsJson(m, viewer)}};
                       });
                       // The reply is the caller's own view, so the client can update without
                       // waiting for the pushed frame.
                       return jsonReply(200, Json{{"reactions", c.chats.reactionsJson(m, me)}});
                   });
    }
    routes.add(
        "GET", "/v1/chats/{id}/messages/{mid}/reactions",
        [](const RouteRequest& r, qint64 me, ChatRouteContext& c) {
            ChatMessageRecord& m = messageFor(r, me, c);
            Json items = Json::array();
            for (const auto& [user, emoji] : m.reactions) {
                // Reactions are stored without a time of their own. Each row gets the message's
                // last reaction stamp, or its creation time if there is none, so all rows of one
                // answer show the same createdAt.
                items.push_back(Json{{"userId", user},
                                     {"emoji", toStd(emoji)},
                                     {"createdAt", toStd(m.reactedAt.value_or(m.createdAt))}});
            }
            return jsonReply(200, Json{{"items", items}});
        });
}

void addPollRoutes(ChatRoutes& routes) {
    routes.add("GET", "/v1/chats/{id}/messages/{mid}/votes",
               [](const RouteRequest& r, qint64 me, ChatRouteContext& c) {
                   ChatMessageRecord& m = messageFor(r, me, c);
                   Json items = Json::array();
                   // Flattens the votes to one row per chosen option: a user who picked options 0
                   // and 2 appears twice.
                   for (const auto& [user, options] : m.votes) {
                       for (const int option : options) {
                           items.push_back(Json{{"userId", user}, {"option", option}});
                       }
                   }
                   return jsonReply(200, Json{{"items", items}});
               });
    routes.add(
        "PUT", "/v1/chats/{id}/messages/{mid}/vote",
        [](const RouteRequest& r, qint64 me, ChatRouteContext& c) {
            ChatMessageRecord& m = messageFor(r, me, c);
            const Json body = bodyOf(r);
            if (!body.contains("options") || !body["options"].is_array()) {
                throw ChatRefusal(400, "INVALID_REQUEST");
            }
            // The list is filled completely before vote is called, so a single entry that is not
            // an integer refuses the request with nothing recorded. An empty array passes this
            // check and reaches vote as an empty list.
            std::vector<int> options;
            for (const Json& o : body["options"]) {
                if (!o.is_number_integer()) {
                    throw ChatRefusal(400, "INVALID_VOTE");
                }
                // Clamped while still 64 bits wide, because narrowing first could turn a huge
                // number into a valid option. 5000000000 becomes 1000 and -7 becomes -1, which
                // leaves the range check against the poll's real options to vote.
                options.push_back(static_cast<int>(std::clamp<qint64>(o.get<qint64>(), -1, 1000)));
            }
            c.chats.vote(me, m, options);
            pushPoll(c, m);
            return jsonReply(200, Json{{"results", c.chats.resultsJson(m, me)}});
        });
    routes.add("POST", "/v1/chats/{id}/messages/{mid}/close",
               [](const RouteRequest& r, qint64 me, ChatRouteContext& c) {
                   ChatMessageRecord& m = messageFor(r, me, c);
                   // A message without a poll and a poll sent by someone else get the same 403.
                   if (m.poll.is_null() || m.senderId != me) {
                       throw ChatRefusal(403, "FORBIDDEN");
                   }
                   // Checked before the flag is set, so a refusal leaves the poll open.
                   refuseIfBlocked(c.chats.blocks(), *c.chats.room(m.roomId));
                   m.pollClosed = true;
                   // Follows the change of pollClosed and comes before the push, so viewers
                   // receive results built from the closed poll.
                   c.chats.noteReacted(m);
                   pushPoll(c, m);
                   return jsonReply(200, Json{{"results", c.chats.resultsJson(m, me)}});
               });
}

}  // namespace

// Reactions and votes are registered apart but work on the same message records, which they look
// up with messageFor.
void addChatReactionRoutes(ChatRoutes& routes) {
    addReactionRoutes(routes);
    addPollRoutes(routes);
}

}  // namespace orbelin::devserver
