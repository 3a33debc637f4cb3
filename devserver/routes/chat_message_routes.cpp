// Messages of a room: pages and change feeds, deletion, hiding, read receipts, media links.
#include "devserver/chat/chat_hub.h"
#include "devserver/chat/chat_state.h"
#include "devserver/routes/chat_route_kit.h"
#include "devserver/state/dev_state.h"

#include <algorithm>
#include <limits>

namespace orbelin::devserver {

namespace {

// Upper bound of the limit parameter, for message pages and change feeds alike.
constexpr int kMaxPage = 200;

// Delta feeds: items changed after the cursor, oldest change first.
struct Feed {
    // Query parameter that selects this feed; its value is the cursor.
    const char* key;
    // Time of the change this feed reports, or nullopt when the message has no place in the feed.
    std::function<std::optional<QString>(const ChatMessageRecord&)> stamp;
    // Builds the JSON entry. It may dereference the optional behind stamp, because feedPage calls
    // it just for messages whose stamp had a value.
    std::function<Json(const ChatMessageRecord&)> item;
};

// The order of this list is the precedence: messagesPage serves the first feed whose key is in the
// query. The lambdas keep a reference to ctx, so the list must not outlive the request. Deleted
// messages are left out of the edited and reacted feeds, but can still appear in the deleted,
// hidden and thread feeds.
std::vector<Feed> feedsFor(qint64 me, ChatRouteContext& ctx) {
    return {
        {"deletedSince", [](const ChatMessageRecord& m) { return m.deletedAt; },
         [](const ChatMessageRecord& m) {
             return Json{{"id", toStd(m.id)}, {"deletedAt", toStd(*m.deletedAt)}};
         }},
        {"editedSince",
         [](const ChatMessageRecord& m) { return m.deleted ? std::nullopt : m.editedAt; },
         [](const ChatMessageRecord& m) {
             return Json{{"id", toStd(m.id)},
                         {"text", toStd(m.text.value_or(QString()))},
                         {"mentions", m.mentions},
                         {"editedAt", toStd(*m.editedAt)}};
         }},
        {"hiddenSince",
         [me](const ChatMessageRecord& m) -> std::optional<QString> {
             // Hiding is per user, so both the stamp and the entry read the caller's own record in
             // hiddenBy.
             const auto it = m.hiddenBy.find(me);
             return it == m.hiddenBy.end() ? std::nullopt : std::optional<QString>(it->second);
         },
         [me](const ChatMessageRecord& m) {
             return Json{
                 {"id", toStd(m.id)}, {"hidden", true}, {"hiddenAt", toStd(m.hiddenBy.at(me))}};
         }},
        {"reactedSince",
         [](const ChatMessageRecord& m) { return m.deleted ? std::nullopt : m.reactedAt; },
         [&ctx, me](const ChatMessageRecord& m) {
             return Json{{"id", toStd(m.id)},
                         {"reactions", ctx.chats.reactionsJson(m, me)},
                         {"results", ctx.chats.resultsJson(m, me)},
                         {"reactedAt", toStd(*m.reactedAt)}};
         }},
        {"threadSince", [](const ChatMessageRecord& m) { return m.threadChangedAt; },
         [&ctx, me](const ChatMessageRecord& m) {
             return ctx.chats.messageJson(m, me);
         }},
    };
}

// Collects the messages stamped after since, sorts them by that stamp and cuts the list to limit.
// It scans the whole room, so a feed covers the main timeline and the threads together.
Json feedPage(const ChatRoomRecord& room, const Feed& feed, const QString& since, int limit) {
    std::vector<const ChatMessageRecord*> changed;
    for (const ChatMessageRecord& m : room.messages) {
        const auto stamp = feed.stamp(m);
        // Stamps are compared as text, which follows time order only while they share one fixed
        // format. The comparison is strict: a message stamped exactly at the cursor is not sent
        // again.
        if (stamp && *stamp > since) {
            changed.push_back(&m);
        }
    }
    // Room order is by message, not by change, so the list is sorted before the cut; otherwise
    // limit could drop an older change and keep a newer one. Equal stamps stay in room order.
    std::stable_sort(changed.begin(), changed.end(),
                     [&](auto* a, auto* b) { return *feed.stamp(*a) < *feed.stamp(*b); });
    Json list = Json::array();
    for (int i = 0; i < static_cast<int>(changed.size()) && i < limit; ++i) {
        list.push_back(feed.item(*changed[i]));
    }
    return list;
}

// One message page of the main timeline or a thread, or of a change feed.
Json messagesPage(ChatRoomRecord& room, qint64 me, const QByteArray& query, ChatRouteContext& ctx) {
    // Without a limit the page holds 50 messages. Values out of range are clamped, not refused: 0
    // becomes 1 and 500 becomes 200.
    const int limit =
        static_cast<int>(std::clamp<qint64>(queryInt(query, "limit").value_or(50), 1, kMaxPage));
    // A feed key takes over the whole request: thread, afterSeq and beforeSeq are not read once
    // one is found.
    for (const Feed& feed : feedsFor(me, ctx)) {
        if (const auto since = queryText(query, feed.key)) {
            return feedPage(room, feed, *since, limit);
        }
    }
    const QString thread = queryText(query, "thread").value_or(QStringLiteral("main"));
    const std::vector<int>* indexes = &room.main;
    if (thread != QLatin1String("main")) {
        // An unknown thread gives an empty page, not an error. The empty list is static because
        // indexes keeps pointing at it after this block ends.
        const auto it = room.threads.find(thread);
        static const std::vector<int> none;
        indexes = it == room.threads.end() ? &none : &it->second;
    }
    const auto seqOf = [&](int index) {
        return room.messages[index].seq;
    };
    // Both cursors are parsed before either is used, so a malformed beforeSeq is refused even next
    // to a valid afterSeq. When both are valid, afterSeq wins.
    const auto after = queryInt(query, "afterSeq");
    const auto before = queryInt(query, "beforeSeq");
    std::vector<int> picked;
    if (after) {
        // The binary searches need the index list in ascending seq order. With seqs 10, 20, 30 and
        // afterSeq 20, upper_bound lands on 30, so the cursor message itself is not repeated.
        auto it = std::upper_bound(indexes->begin(), indexes->end(), *after,
                                   [&](qint64 seq, int index) { return seq < seqOf(index); });
        for (; it != indexes->end() && static_cast<int>(picked.size()) < limit; ++it) {
            picked.push_back(*it);
        }
    } else {
        // Without a cursor the bound is the largest integer, which puts end behind the last
        // message and yields the newest page.
        const qint64 bound = before.value_or(std::numeric_limits<qint64>::max());
        auto end = std::lower_bound(indexes->begin(), indexes->end(), bound,
                                    [&](int index, qint64 seq) { return seqOf(index) < seq; });
        // Steps back from end by at most limit, and never past the start of the list. With seqs
        // 10, 20, 30, beforeSeq 30 and limit 1, end is at 30 and the page is just 20. The result
        // stays in ascending order.
        auto begin = end - std::min<std::ptrdiff_t>(limit, end - indexes->begin());
        picked.assign(begin, end);
    }
    // Messages I hid come with "hidden": true; the client keeps them out of view.
    Json list = Json::array();
    for (const int index : picked) {
        list.push_back(ctx.chats.messageJson(room.messages[index], me));
    }
    return list;
}

}  // namespace

void addChatMessageRoutes(ChatRoutes& routes) {
    routes.add(
        "GET", "/v1/chats/{id}/messages",
        [](const RouteRequest& r, qint64 me, ChatRouteContext& c) {
            ChatRoomRecord& room = roomFor(r, me, c);
            return jsonReply(200, Json{{"messages", messagesPage(room, me, r.http.query, c)}});
        });
    // A hide is POST, its undo DELETE.
    for (const char* method : {"POST", "DELETE"}) {
        // Worked out here and captured by value, since the loop variable is gone by the time the
        // handler runs.
        const bool hide = QLatin1String(method) == QLatin1String("POST");
        routes.add(method, "/v1/chats/{id}/messages/{mid}/hide",
                   [hide](const RouteRequest& r, qint64 me, ChatRouteContext& c) {
                       ChatMessageRecord& m = messageFor(r, me, c);
                       ChatRoomRecord& room = *c.chats.room(m.roomId);
                       if (hide) {
                           m.hiddenBy[me] = c.chats.now();
                           // The member's record gets the same stamp as the message, so both the
                           // message and the member have to be saved below.
                           room.member(me)->lastHiddenAt = m.hiddenBy[me];
                       } else {
                           m.hiddenBy.erase(me);
                       }
                       c.chats.saveMessage(m);
                       c.chats.saveMember(room, me);
                       // Sent to the caller alone, because hiding changes nothing for the other
                       // members.
                       c.state.events().push(me, Json{{"type", hide ? "hidden" : "unhidden"},
                                                      {"roomId", room.id},
                                                      {"messageId", toStd(m.id)}});
                       return jsonReply(200, Json::object());
                   });
    }
    routes.add(
        "DELETE", "/v1/chats/{id}/messages/{mid}",
        [](const RouteRequest& r, qint64 me, ChatRouteContext& c) {
            // Hands the raw path ids to remove and takes the room from the message it returns,
            // instead of resolving the message through messageFor first.
            ChatMessageRecord& m =
                c.chats.remove(me, idParam(r, "id"), r.param(QStringLiteral("mid")));
            ChatRoomRecord& room = *c.chats.room(m.roomId);
            c.hub.pushToRoom(room, [&](qint64) {
                Json frame{{"type", "deleted"}, {"roomId", room.id}, {"messageId", toStd(m.id)}};
                // Present only for a message in a thread; a main timeline message leaves the key
                // out.
                if (m.threadRootId) {
                    frame["threadRootId"] = toStd(*m.threadRootId);
                }
                return frame;
            });
            return jsonReply(200, Json::object());
        });
    routes.add("GET", "/v1/chats/{id}/messages/{mid}/reads",
               [](const RouteRequest& r, qint64 me, ChatRouteContext& c) {
                   ChatMessageRecord& m = messageFor(r, me, c);
                   Json reads = Json::array();
                   for (const ChatMemberRecord& member : c.chats.room(m.roomId)->members) {
                       // Read state is one position per member, so a lastReadSeq of 12 counts as
                       // having read seq 12 and all before it. The sender is not listed as a
                       // reader of their own message.
                       if (member.userId != m.senderId && member.lastReadSeq >= m.seq) {
                           reads.push_back(Json{{"userId", member.userId}});
                       }
                   }
                   return jsonReply(200, Json{{"reads", reads}});
               });
    routes.add("POST", "/v1/chats/{id}/media-urls",
               [](const RouteRequest& r, qint64 me, ChatRouteContext& c) {
                   ChatRoomRecord& room = roomFor(r, me, c);
                   const Json body = bodyOf(r);
                   if (!body.contains("ids") || !body["ids"].is_array()) {
                       throw ChatRefusal(400, "INVALID_REQUEST");
                   }
                   // Gathers the media ids of the whole room first, so each requested id needs one
                   // lookup and not another pass over the messages.
                   std::set<std::string> inRoom;
                   for (const ChatMessageRecord& m : room.messages) {
                       for (const Json& item : m.media) {
                           inRoom.insert(item["id"].get<std::string>());
                       }
                   }
                   Json media = Json::array();
                   // Entries that are not strings or not in the room are skipped without an error,
                   // so the answer can be shorter than the request. It keeps the requested order,
                   // and an id given twice is answered twice.
                   for (const Json& id : body["ids"]) {
                       // Only media of this room's messages: ids of other rooms stay unknown.
                       if (id.is_string() && inRoom.contains(id.get<std::string>())) {
                           media.push_back(c.chats.mediaItemJson(toQString(id), c.chats.baseUrl()));
                       }
                   }
                   return jsonReply(200, Json{{"media", media}});
               });
}

}  // namespace orbelin::devserver
