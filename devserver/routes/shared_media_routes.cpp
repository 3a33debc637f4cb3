/*
 * Serves one page of the files posted in a chat room, newest message first and filtered by kind.
 * The route authenticates the caller, fetches the room through roomOf with the caller's id, and
 * hands the raw query to sharedMediaPage. That function checks the query, then walks the stored
 * messages backwards until the page is full. Bad input leaves as a ChatRefusal, which the route
 * turns into an error reply carrying the refusal's status and code.
 */
#include "devserver/routes/shared_media_routes.h"

#include "devserver/chat/chat_state.h"
#include "devserver/http/router.h"
#include "devserver/routes/caller.h"

#include <QtCore/QUrlQuery>

#include <limits>

namespace orbelin::devserver {

namespace {

constexpr int kDefaultLimit = 50;
constexpr int kMaxLimit = 100;

// The cursor is the seq of the last message of the page, as text.
Json sharedMediaPage(ChatState& chats, const ChatRoomRecord& room, const QUrlQuery& query) {
    const QString kind = query.hasQueryItem(QStringLiteral("kind"))
                             ? query.queryItemValue(QStringLiteral("kind"))
                             : QStringLiteral("FILE");
    // Without a limit the page holds 50 items. A limit of 250 is lowered to 100 without complaint,
    // while 0, a negative number or text is refused with 400.
    int limit = kDefaultLimit;
    if (query.hasQueryItem(QStringLiteral("limit"))) {
        bool ok = false;
        limit = query.queryItemValue(QStringLiteral("limit")).toInt(&ok);
        if (!ok || limit < 1) {
            throw ChatRefusal(400, "INVALID_QUERY");
        }
        limit = std::min(limit, kMaxLimit);
    }
    // Starting at the largest qint64 lets the first page use the same seq test as later ones.
    qint64 before = std::numeric_limits<qint64>::max();
    if (query.hasQueryItem(QStringLiteral("before"))) {
        bool ok = false;
        before = query.queryItemValue(QStringLiteral("before")).toLongLong(&ok);
        if (!ok) {
            throw ChatRefusal(400, "INVALID_QUERY");
        }
    }
    // Whole messages only, so the cursor (a seq) never splits one message's files.
    Json items = Json::array();
    bool more = false;
    // Seq of the message whose files were added last. It is both the test for "still the same
    // message" and the next cursor.
    qint64 lastSeq = 0;
    // The reverse walk gives newest first and relies on room.messages being stored in rising seq
    // order; otherwise the cursor would skip or repeat messages.
    for (auto it = room.messages.rbegin(); it != room.messages.rend() && !more; ++it) {
        const ChatMessageRecord& message = *it;
        if (message.deleted || message.seq >= before) {
            continue;
        }
        for (const Json& media : message.media) {
            if (QString::fromStdString(media.value("kind", std::string())) != kind) {
                continue;
            }
            // The limit is only applied when a new message starts, so a page can exceed it. With
            // limit 2 and matching files 1, 3 and 1 in seqs 9, 8 and 7, the page holds four items
            // and stops at seq 7 with nextBefore "8". The break leaves the inner loop only;
            // setting more ends the outer one.
            if (static_cast<int>(items.size()) >= limit && lastSeq != message.seq) {
                more = true;
                break;
            }
            const QString id = QString::fromStdString(media["id"].get<std::string>());
            items.push_back(Json{{"messageId", message.id.toStdString()},
                                 {"seq", message.seq},
                                 {"senderId", message.senderId},
                                 {"createdAt", message.createdAt.toStdString()},
                                 {"media", chats.mediaItemJson(id, chats.baseUrl())}});
            lastSeq = message.seq;
        }
    }
    // more is set only after a further matching file has been seen, so a page that is exactly full
    // with nothing behind it still ends with a null cursor.
    return Json{{"items", items},
                {"nextBefore", more ? Json(QString::number(lastSeq).toStdString()) : Json()}};
}

}  // namespace

void addSharedMediaRoutes(Router& router, DevState& state, ChatState& chats) {
    router.add(QStringLiteral("GET"), QStringLiteral("/v1/chats/{id}/media"),
               [&state, &chats](const RouteRequest& request) {
                   const Caller caller = authenticate(request.http, state);
                   try {
                       bool ok = false;
                       const qint64 roomId = request.param(QStringLiteral("id")).toLongLong(&ok);
                       // A non-numeric id is answered as a missing chat, not as a malformed
                       // request.
                       if (!ok) {
                           throw ChatRefusal(404, "CHAT_NOT_FOUND");
                       }
                       const ChatRoomRecord& room = chats.roomOf(roomId, caller.user.id);
                       const QUrlQuery query(QString::fromUtf8(request.http.query));
                       return jsonReply(200, sharedMediaPage(chats, room, query));
                   } catch (const ChatRefusal& refusal) {
                       return errorReply(refusal.status(), refusal.code(),
                                         QString::fromLatin1(refusal.code()));
                   }
               });
}

}  // namespace orbelin::devserver
