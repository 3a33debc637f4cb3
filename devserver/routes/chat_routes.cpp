#include "devserver/routes/chat_routes.h"

#include "devserver/chat/chat_hub.h"
#include "devserver/chat/chat_state.h"
#include "devserver/chat/media_rules.h"
#include "devserver/chat/mute_values.h"
#include "devserver/http/refusal.h"
#include "devserver/http/router.h"
#include "devserver/routes/caller.h"
#include "devserver/routes/form_body.h"
#include "devserver/routes/media_routes.h"
#include "devserver/state/dev_state.h"

#include <QtCore/QUrlQuery>

#include <algorithm>

namespace orbelin::devserver {

namespace {

constexpr int kMaxPage = 200;
constexpr int kMaxPins = 5;

struct Ctx {
    DevState& state;
    ChatState& chats;
    ChatHub& hub;
};

using Handler = std::function<Reply(const RouteRequest&, qint64 me, Ctx&)>;

qint64 idParam(const RouteRequest& request, const char* name) {
    bool ok = false;
    const qint64 id = request.param(QLatin1String(name)).toLongLong(&ok);
    if (!ok) {
        throw ChatRefusal(404, "CHAT_NOT_FOUND");
    }
    return id;
}

std::optional<QString> queryText(const QByteArray& query, const char* key) {
    const QUrlQuery parsed(QString::fromUtf8(query));
    if (!parsed.hasQueryItem(QLatin1String(key))) {
        return std::nullopt;
    }
    return parsed.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
}

std::optional<qint64> queryInt(const QByteArray& query, const char* key) {
    const auto text = queryText(query, key);
    if (!text) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text->toLongLong(&ok);
    if (!ok) {
        throw ChatRefusal(400, "INVALID_QUERY");
    }
    return value;
}

Json bodyOf(const RouteRequest& request) {
    if (request.http.body.isEmpty()) {
        return Json::object();
    }
    std::optional<Json> body = parseJsonObject(request.http.body);
    if (!body) {
        throw ChatRefusal(400, "INVALID_REQUEST");
    }
    return *body;
}

// One message page of the main timeline or a thread.
Json messagesPage(ChatRoomRecord& room, qint64 me, const QByteArray& query, Ctx& ctx) {
    const int limit =
        static_cast<int>(std::clamp<qint64>(queryInt(query, "limit").value_or(50), 1, kMaxPage));
    Json list = Json::array();
    // Delta feeds: items changed after the cursor, oldest change first.
    struct Feed {
        const char* key;
        std::function<std::optional<QString>(const ChatMessageRecord&)> stamp;
        std::function<Json(const ChatMessageRecord&)> item;
    };
    const std::vector<Feed> feeds = {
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
    for (const Feed& feed : feeds) {
        const auto since = queryText(query, feed.key);
        if (!since) {
            continue;
        }
        std::vector<const ChatMessageRecord*> changed;
        for (const ChatMessageRecord& m : room.messages) {
            const auto stamp = feed.stamp(m);
            if (stamp && *stamp > *since) {
                changed.push_back(&m);
            }
        }
        std::stable_sort(changed.begin(), changed.end(),
                         [&](auto* a, auto* b) { return *feed.stamp(*a) < *feed.stamp(*b); });
        for (int i = 0; i < static_cast<int>(changed.size()) && i < limit; ++i) {
            list.push_back(feed.item(*changed[i]));
        }
        return list;
    }
    const QString thread = queryText(query, "thread").value_or(QStringLiteral("main"));
    const std::vector<int>* indexes = &room.main;
    if (thread != QLatin1String("main")) {
        const auto it = room.threads.find(thread);
        static const std::vector<int> none;
        indexes = it == room.threads.end() ? &none : &it->second;
    }
    const auto seqOf = [&](int index) {
        return room.messages[index].seq;
    };
    const auto after = queryInt(query, "afterSeq");
    const auto before = queryInt(query, "beforeSeq");
    std::vector<int> picked;
    if (after) {
        auto it = std::upper_bound(indexes->begin(), indexes->end(), *after,
                                   [&](qint64 seq, int index) { return seq < seqOf(index); });
        for (; it != indexes->end() && static_cast<int>(picked.size()) < limit; ++it) {
            picked.push_back(*it);
        }
    } else {
        const qint64 bound = before.value_or(std::numeric_limits<qint64>::max());
        auto end = std::lower_bound(indexes->begin(), indexes->end(), bound,
                                    [&](int index, qint64 seq) { return seqOf(index) < seq; });
        auto begin = end - std::min<std::ptrdiff_t>(limit, end - indexes->begin());
        picked.assign(begin, end);
    }
    // Messages I hid come with "hidden": true; the client keeps them out of view.
    for (const int index : picked) {
        list.push_back(ctx.chats.messageJson(room.messages[index], me));
    }
    return list;
}

Reply pushPrefs(Ctx& ctx, ChatRoomRecord& room, qint64 me) {
    const ChatMemberRecord* member = room.member(me);
    Json frame = ctx.chats.prefsJson(*member);
    frame["type"] = "prefs";
    frame["roomId"] = room.id;
    ctx.state.events().push(me, frame);
    return jsonReply(200, ctx.chats.prefsJson(*member));
}

}  // namespace

void addChatRoutes(Router& router, DevState& state, ChatState& chats, ChatHub& hub) {
    auto ctx = std::make_shared<Ctx>(Ctx{state, chats, hub});
    auto add = [&router, ctx](const char* method, const char* pattern, Handler handler) {
        router.add(QLatin1String(method), QLatin1String(pattern),
                   [ctx, handler](const RouteRequest& request) {
                       const Caller caller = authenticate(request.http, ctx->state);
                       try {
                           return handler(request, caller.user.id, *ctx);
                       } catch (const ChatRefusal& refusal) {
                           return errorReply(refusal.status(), refusal.code(),
                                             QString::fromLatin1(refusal.code()));
                       }
                   });
    };
    auto roomFor = [](const RouteRequest& r, qint64 me, Ctx& c) -> ChatRoomRecord& {
        return c.chats.roomOf(idParam(r, "id"), me);
    };
    auto messageFor = [roomFor](const RouteRequest& r, qint64 me, Ctx& c) -> ChatMessageRecord& {
        return c.chats.message(roomFor(r, me, c), r.param(QStringLiteral("mid")));
    };

    add("GET", "/v1/chats", [](const RouteRequest&, qint64 me, Ctx& c) {
        Json rooms = Json::array();
        for (const qint64 id : c.chats.roomsOf(me)) {
            rooms.push_back(c.chats.roomJson(*c.chats.room(id), me));
        }
        return jsonReply(200, Json{{"rooms", rooms}});
    });
    add("POST", "/v1/chats/direct", [](const RouteRequest& r, qint64 me, Ctx& c) {
        const Json body = bodyOf(r);
        if (!body.contains("userId") || !body["userId"].is_number_integer()) {
            throw ChatRefusal(400, "INVALID_REQUEST");
        }
        const qint64 id = c.chats.openDirect(me, body["userId"].get<qint64>());
        return jsonReply(200, Json{{"room", c.chats.roomJson(*c.chats.room(id), me)}});
    });
    add("POST", "/v1/chats/read-all", [](const RouteRequest&, qint64 me, Ctx& c) {
        for (const qint64 id : c.chats.roomsOf(me)) {
            c.chats.markRead(me, id, c.chats.room(id)->lastSeq);
        }
        return jsonReply(200, Json::object());
    });
    add("GET", "/v1/chats/{id}", [roomFor](const RouteRequest& r, qint64 me, Ctx& c) {
        return jsonReply(200, Json{{"room", c.chats.roomJson(roomFor(r, me, c), me)}});
    });
    add("GET", "/v1/chats/{id}/messages", [roomFor](const RouteRequest& r, qint64 me, Ctx& c) {
        ChatRoomRecord& room = roomFor(r, me, c);
        return jsonReply(200, Json{{"messages", messagesPage(room, me, r.http.query, c)}});
    });
    add("PUT", "/v1/chats/{id}/prefs", [roomFor](const RouteRequest& r, qint64 me, Ctx& c) {
        ChatRoomRecord& room = roomFor(r, me, c);
        const Json body = bodyOf(r);
        ChatMemberRecord* member = room.member(me);
        if (body.contains("pinned") && body["pinned"].is_boolean()) {
            if (body["pinned"].get<bool>()) {
                int pinned = 0;
                for (const qint64 id : c.chats.roomsOf(me)) {
                    const ChatMemberRecord* other = c.chats.room(id)->member(me);
                    pinned += id != room.id && other->pinnedAt ? 1 : 0;
                }
                if (pinned >= kMaxPins) {
                    throw ChatRefusal(409, "PIN_LIMIT");
                }
                if (!member->pinnedAt) {
                    member->pinnedAt = c.chats.now();
                }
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
    add("PUT", "/v1/chats/{id}/mute", [roomFor](const RouteRequest& r, qint64 me, Ctx& c) {
        ChatRoomRecord& room = roomFor(r, me, c);
        const Json body = bodyOf(r);
        ChatMemberRecord* member = room.member(me);
        if (!body.contains("until")) {
            throw ChatRefusal(400, "INVALID_REQUEST");
        }
        if (body["until"].is_null()) {
            member->mutedUntil.reset();
        } else if (body["until"].is_string()) {
            member->mutedUntil = muteUntilValue(toQString(body["until"]), c.state.clock());
        } else {
            throw ChatRefusal(400, "INVALID_REQUEST");
        }
        pushPrefs(c, room, me);
        return jsonReply(
            200, Json{{"mutedUntil",
                       member->mutedUntil ? Json(toStd(*member->mutedUntil)) : Json(nullptr)}});
    });
    add("POST", "/v1/chats/{id}/threads/{root}/read",
        [roomFor](const RouteRequest& r, qint64 me, Ctx& c) {
            ChatRoomRecord& room = roomFor(r, me, c);
            ChatMessageRecord& root = c.chats.message(room, r.param(QStringLiteral("root")));
            const Json body = bodyOf(r);
            if (!body.contains("seq") || !body["seq"].is_number_integer()) {
                throw ChatRefusal(400, "INVALID_REQUEST");
            }
            qint64& seen = room.member(me)->threadReadSeq[root.id];
            seen = std::max(seen, body["seq"].get<qint64>());
            const Json thread = c.chats.threadJson(root, me);
            const qint64 unread = thread.is_object() ? thread["unread"].get<qint64>() : 0;
            c.state.events().push(me, Json{{"type", "thread"},
                                           {"roomId", room.id},
                                           {"rootId", toStd(root.id)},
                                           {"unread", unread}});
            return jsonReply(200, Json{{"unread", unread}});
        });
    for (const char* method : {"PUT", "DELETE"}) {
        const bool follow = QLatin1String(method) == QLatin1String("PUT");
        add(method, "/v1/chats/{id}/threads/{root}/follow",
            [roomFor, follow](const RouteRequest& r, qint64 me, Ctx& c) {
                ChatRoomRecord& room = roomFor(r, me, c);
                ChatMessageRecord& root = c.chats.message(room, r.param(QStringLiteral("root")));
                if (follow) {
                    root.followers.insert(me);
                } else {
                    root.followers.erase(me);
                }
                return jsonReply(200, Json{{"following", follow}});
            });
        add(method, "/v1/chats/{id}/pins/{mid}",
            [roomFor, follow](const RouteRequest& r, qint64 me, Ctx& c) {
                ChatRoomRecord& room = roomFor(r, me, c);
                ChatMessageRecord& m = c.chats.message(room, r.param(QStringLiteral("mid")));
                std::erase_if(room.pins,
                              [&](const ChatPinRecord& pin) { return pin.messageId == m.id; });
                if (follow) {
                    if (m.deleted) {
                        throw ChatRefusal(404, "MESSAGE_NOT_FOUND");
                    }
                    if (room.pins.size() >= static_cast<size_t>(kMaxPins)) {
                        throw ChatRefusal(409, "PIN_LIMIT");
                    }
                    room.pins.push_back({m.id, m.seq, me, c.chats.now()});
                }
                c.hub.pushToRoom(room, [&](qint64) {
                    return Json{{"type", "room"}, {"roomId", room.id}};
                });
                return jsonReply(200, Json::object());
            });
        add(method, "/v1/chats/{id}/messages/{mid}/reaction",
            [messageFor, follow](const RouteRequest& r, qint64 me, Ctx& c) {
                ChatMessageRecord& m = messageFor(r, me, c);
                std::optional<QString> emoji;
                if (follow) {
                    const Json body = bodyOf(r);
                    if (!body.contains("emoji") || !body["emoji"].is_string()) {
                        throw ChatRefusal(400, "INVALID_REQUEST");
                    }
                    emoji = toQString(body["emoji"]);
                }
                c.chats.setReaction(me, m, emoji);
                ChatRoomRecord& room = *c.chats.room(m.roomId);
                c.hub.pushToRoom(room, [&](qint64 viewer) {
                    return Json{{"type", "reaction"},
                                {"roomId", room.id},
                                {"messageId", toStd(m.id)},
                                {"reactions", c.chats.reactionsJson(m, viewer)}};
                });
                return jsonReply(200, Json{{"reactions", c.chats.reactionsJson(m, me)}});
            });
    }
    // A hide is POST, its undo DELETE.
    for (const char* hideMethod : {"POST", "DELETE"}) {
        const bool hide = QLatin1String(hideMethod) == QLatin1String("POST");
        add(hideMethod, "/v1/chats/{id}/messages/{mid}/hide",
            [messageFor, follow = hide](const RouteRequest& r, qint64 me, Ctx& c) {
                ChatMessageRecord& m = messageFor(r, me, c);
                ChatRoomRecord& room = *c.chats.room(m.roomId);
                if (follow) {
                    m.hiddenBy[me] = c.chats.now();
                    room.member(me)->lastHiddenAt = m.hiddenBy[me];
                } else {
                    m.hiddenBy.erase(me);
                }
                c.state.events().push(me, Json{{"type", follow ? "hidden" : "unhidden"},
                                               {"roomId", room.id},
                                               {"messageId", toStd(m.id)}});
                return jsonReply(200, Json::object());
            });
    }
    add("DELETE", "/v1/chats/{id}/messages/{mid}", [](const RouteRequest& r, qint64 me, Ctx& c) {
        ChatMessageRecord& m = c.chats.remove(me, idParam(r, "id"), r.param(QStringLiteral("mid")));
        ChatRoomRecord& room = *c.chats.room(m.roomId);
        c.hub.pushToRoom(room, [&](qint64) {
            Json frame{{"type", "deleted"}, {"roomId", room.id}, {"messageId", toStd(m.id)}};
            if (m.threadRootId) {
                frame["threadRootId"] = toStd(*m.threadRootId);
            }
            return frame;
        });
        return jsonReply(200, Json::object());
    });
    add("GET", "/v1/chats/{id}/messages/{mid}/reactions",
        [messageFor](const RouteRequest& r, qint64 me, Ctx& c) {
            ChatMessageRecord& m = messageFor(r, me, c);
            Json items = Json::array();
            for (const auto& [user, emoji] : m.reactions) {
                items.push_back(Json{{"userId", user},
                                     {"emoji", toStd(emoji)},
                                     {"createdAt", toStd(m.reactedAt.value_or(m.createdAt))}});
            }
            return jsonReply(200, Json{{"items", items}});
        });
    add("GET", "/v1/chats/{id}/messages/{mid}/reads",
        [messageFor](const RouteRequest& r, qint64 me, Ctx& c) {
            ChatMessageRecord& m = messageFor(r, me, c);
            Json reads = Json::array();
            for (const ChatMemberRecord& member : c.chats.room(m.roomId)->members) {
                if (member.userId != m.senderId && member.lastReadSeq >= m.seq) {
                    reads.push_back(Json{{"userId", member.userId}});
                }
            }
            return jsonReply(200, Json{{"reads", reads}});
        });
    add("GET", "/v1/chats/{id}/messages/{mid}/votes",
        [messageFor](const RouteRequest& r, qint64 me, Ctx& c) {
            ChatMessageRecord& m = messageFor(r, me, c);
            Json items = Json::array();
            for (const auto& [user, options] : m.votes) {
                for (const int option : options) {
                    items.push_back(Json{{"userId", user}, {"option", option}});
                }
            }
            return jsonReply(200, Json{{"items", items}});
        });
    auto pushPoll = [](Ctx& c, ChatMessageRecord& m) {
        ChatRoomRecord& room = *c.chats.room(m.roomId);
        c.hub.pushToRoom(room, [&](qint64 viewer) {
            return Json{{"type", "poll"},
                        {"roomId", room.id},
                        {"messageId", toStd(m.id)},
                        {"results", c.chats.resultsJson(m, viewer)}};
        });
    };
    add("PUT", "/v1/chats/{id}/messages/{mid}/vote",
        [messageFor, pushPoll](const RouteRequest& r, qint64 me, Ctx& c) {
            ChatMessageRecord& m = messageFor(r, me, c);
            const Json body = bodyOf(r);
            if (!body.contains("options") || !body["options"].is_array()) {
                throw ChatRefusal(400, "INVALID_REQUEST");
            }
            std::vector<int> options;
            for (const Json& o : body["options"]) {
                if (!o.is_number_integer()) {
                    throw ChatRefusal(400, "INVALID_VOTE");
                }
                options.push_back(static_cast<int>(std::clamp<qint64>(o.get<qint64>(), -1, 1000)));
            }
            c.chats.vote(me, m, options);
            pushPoll(c, m);
            return jsonReply(200, Json{{"results", c.chats.resultsJson(m, me)}});
        });
    add("POST", "/v1/chats/{id}/messages/{mid}/close",
        [messageFor, pushPoll](const RouteRequest& r, qint64 me, Ctx& c) {
            ChatMessageRecord& m = messageFor(r, me, c);
            if (m.poll.is_null() || m.senderId != me) {
                throw ChatRefusal(403, "FORBIDDEN");
            }
            m.pollClosed = true;
            m.reactedAt = c.chats.now();
            c.chats.room(m.roomId)->lastReactionAt = m.reactedAt;
            pushPoll(c, m);
            return jsonReply(200, Json{{"results", c.chats.resultsJson(m, me)}});
        });
    add("POST", "/v1/chats/{id}/media-urls", [roomFor](const RouteRequest& r, qint64 me, Ctx& c) {
        ChatRoomRecord& room = roomFor(r, me, c);
        const Json body = bodyOf(r);
        if (!body.contains("ids") || !body["ids"].is_array()) {
            throw ChatRefusal(400, "INVALID_REQUEST");
        }
        std::set<std::string> inRoom;
        for (const ChatMessageRecord& m : room.messages) {
            for (const Json& item : m.media) {
                inRoom.insert(item["id"].get<std::string>());
            }
        }
        Json media = Json::array();
        for (const Json& id : body["ids"]) {
            // Only media of this room's messages: ids of other rooms are not disclosed.
            if (id.is_string() && inRoom.contains(id.get<std::string>())) {
                media.push_back(c.chats.mediaItemJson(toQString(id), c.chats.baseUrl()));
            }
        }
        return jsonReply(200, Json{{"media", media}});
    });

    // Media: create, the storage slot, complete, download.
    add("POST", "/v1/media", [](const RouteRequest& r, qint64 me, Ctx& c) {
        const Json body = bodyOf(r);
        if (!body.contains("kind") || !body["kind"].is_string() || !body.contains("mime") ||
            !body["mime"].is_string() || !body.contains("size") ||
            !body["size"].is_number_integer() || body["size"].get<qint64>() < 0) {
            throw ChatRefusal(400, "INVALID_MEDIA");
        }
        if (const char* refused = refusedMediaCode(body)) {
            throw ChatRefusal(400, refused);
        }
        ChatMediaRecord& record = c.chats.createMedia(me, body);
        record.signedHeaders = Json{{"Content-Type", body["mime"]},
                                    {"Content-Length", std::to_string(body["size"].get<qint64>())}};
        return jsonReply(
            200, Json{{"id", toStd(record.id)},
                      {"uploadUrl", toStd(c.chats.baseUrl() + QStringLiteral("/media-upload/") +
                                          record.uploadToken)},
                      {"uploadHeaders", record.signedHeaders}});
    });
    add("POST", "/v1/media/{mediaId}/complete", [](const RouteRequest& r, qint64 me, Ctx& c) {
        ChatMediaRecord* record = c.chats.media(r.param(QStringLiteral("mediaId")));
        if (!record || record->ownerId != me) {
            throw ChatRefusal(404, "MEDIA_NOT_FOUND");
        }
        if (record->receivedBytes != record->meta["size"].get<qint64>()) {
            throw ChatRefusal(409, "UPLOAD_INCOMPLETE");
        }
        record->completed = true;
        return jsonReply(200, Json::object());
    });
    addMediaStorageRoutes(router, ctx->chats);
}

}  // namespace orbelin::devserver
