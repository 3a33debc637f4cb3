/*
 * Wraps chat handlers with what they share: sign-in, error answers and reading of parameters. A
 * request is authenticated first, then the handler runs with the user's id and the shared context,
 * and a ChatRefusal thrown on the way becomes the error reply. The parsing helpers throw that
 * refusal themselves, so handlers can call them without checking for failure, but only inside a
 * handler added through add.
 */
#include "devserver/routes/chat_route_kit.h"

#include "devserver/routes/caller.h"

#include <QtCore/QUrlQuery>

namespace orbelin::devserver {

ChatRoutes::ChatRoutes(Router& router, DevState& state, ChatState& chats, ChatHub& hub)
    : router_(router)
    , context_(std::make_shared<ChatRouteContext>(ChatRouteContext{state, chats, hub})) {}

void ChatRoutes::add(const char* method, const char* pattern, ChatHandler handler) {
    // The handler owns a share of the context, so it keeps working after the ChatRoutes object is
    // gone.
    router_.add(QLatin1String(method), QLatin1String(pattern),
                [ctx = context_, handler = std::move(handler)](const RouteRequest& request) {
                    // Outside the try on purpose: authenticate throws Refusal, a different type,
                    // which passes through to the router.
                    const Caller caller = authenticate(request.http, ctx->state);
                    try {
                        return handler(request, caller.user.id, *ctx);
                    } catch (const ChatRefusal& refusal) {
                        return errorReply(refusal.status(), refusal.code(),
                                          QString::fromLatin1(refusal.code()));
                    }
                });
}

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
    // A key without a value gives an empty string, not nullopt, so queryInt refuses "limit=" with
    // a 400 instead of using the default.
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

ChatRoomRecord& roomFor(const RouteRequest& request, qint64 me, ChatRouteContext& c) {
    return c.chats.roomOf(idParam(request, "id"), me);
}

ChatMessageRecord& messageFor(const RouteRequest& request, qint64 me, ChatRouteContext& c) {
    // The room is resolved first, so a message id is looked up only within a room the caller can
    // open.
    return c.chats.message(roomFor(request, me, c), request.param(QStringLiteral("mid")));
}

}  // namespace orbelin::devserver
