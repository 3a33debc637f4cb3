/*
 * Imitates presigned media storage for the chat API. A client declares a file with POST /v1/media,
 * sends its bytes to the returned upload URL with the returned headers, and then calls complete;
 * downloads are refused until that last step. The ChatMediaRecord carries the state between the
 * calls: declared meta, upload token, signed headers, received byte count and the completed flag.
 * The API routes know the caller and throw ChatRefusal, while the storage routes get no caller and
 * return error replies.
 */
#include "devserver/routes/media_routes.h"

#include "devserver/chat/chat_state.h"
#include "devserver/chat/media_rules.h"
#include "devserver/http/router.h"
#include "devserver/routes/chat_route_kit.h"

#include <QtCore/QUrlQuery>

namespace orbelin::devserver {

namespace {

// Counting lets matchesSignature refuse a header sent twice, which comparing the single value from
// header() would not reveal.
int headerCount(const RecordedRequest& request, const QByteArray& name) {
    int count = 0;
    for (const auto& [key, value] : request.headers) {
        count += key.compare(name, Qt::CaseInsensitive) == 0 ? 1 : 0;
    }
    return count;
}

// Every signed header once with its exact value; a Content-Type only when signed.
bool matchesSignature(const RecordedRequest& request, const Json& signedHeaders) {
    bool contentTypeSigned = false;
    for (const auto& [name, value] : signedHeaders.items()) {
        const QByteArray key = QByteArray::fromStdString(name);
        contentTypeSigned |= key.compare("Content-Type", Qt::CaseInsensitive) == 0;
        if (headerCount(request, key) != 1 ||
            request.header(key) != QByteArray::fromStdString(value.get<std::string>())) {
            return false;
        }
    }
    // An upload may omit Content-Type if it was not signed, but sending one that was not signed is
    // a mismatch.
    return contentTypeSigned || headerCount(request, "Content-Type") == 0;
}

// The checks run from token to headers to length, and bytes are stored only after all three pass.
// A completed record refuses its token, so finished media cannot be overwritten through this
// route.
Reply put(ChatState& chats, const RouteRequest& r) {
    ChatMediaRecord* found = chats.mediaByToken(r.param(QStringLiteral("token")));
    if (!found || found->completed) {
        return errorReply(403, "UPLOAD_DENIED", QStringLiteral("Upload denied"));
    }
    if (!matchesSignature(r.http, found->signedHeaders)) {
        return errorReply(403, "SIGNATURE_MISMATCH", QStringLiteral("Headers differ"));
    }
    if (r.http.body.size() != found->meta["size"].get<qint64>()) {
        return errorReply(400, "BAD_LENGTH", QStringLiteral("Length differs"));
    }
    chats.putMediaBytes(*found, r.http.body);
    Reply reply;
    // The reply has no body, so it names no content type either.
    reply.contentType.clear();
    return reply;
}

Reply download(ChatState& chats, const RouteRequest& r) {
    const QString id = r.param(QStringLiteral("mediaId"));
    const QUrlQuery query(QString::fromUtf8(r.http.query));
    // The link is checked before the record is looked up, so a request with a bad signature gets
    // 403 whether or not the id exists.
    if (!chats.isValidMediaLink(id, query.queryItemValue(QStringLiteral("expires")),
                                query.queryItemValue(QStringLiteral("sig")))) {
        return errorReply(403, "LINK_EXPIRED", QStringLiteral("Request has expired"));
    }
    ChatMediaRecord* record = chats.media(id);
    if (!record || !record->completed) {
        return errorReply(404, "MEDIA_NOT_FOUND", QStringLiteral("No such media"));
    }
    // Served from the API's own origin: never rendered there, never sniffed into a page.
    const QString type = normalisedMediaType(record->meta.value("mime", std::string()));
    Reply reply;
    // A type that normalises to nothing is served as plain bytes, so the download still has a
    // definite content type.
    reply.contentType =
        type.isEmpty() ? QByteArrayLiteral("application/octet-stream") : type.toLatin1();
    reply.headers = {{"Content-Disposition", "attachment"}, {"X-Content-Type-Options", "nosniff"}};
    reply.body = chats.mediaBytes(record->id);
    return reply;
}

}  // namespace

void addChatMediaRoutes(ChatRoutes& routes) {
    routes.add("POST", "/v1/media", [](const RouteRequest& r, qint64 me, ChatRouteContext& c) {
        const Json body = bodyOf(r);
        // The shape is checked first because the later get calls need a string mime and an integer
        // size. A size of 0 is accepted; -1 and 1.5 are refused.
        if (!body.contains("kind") || !body["kind"].is_string() || !body.contains("mime") ||
            !body["mime"].is_string() || !body.contains("size") ||
            !body["size"].is_number_integer() || body["size"].get<qint64>() < 0) {
            throw ChatRefusal(400, "INVALID_MEDIA");
        }
        // A null result means the media is acceptable; otherwise the text is the error code for
        // the client.
        if (const char* refused = refusedMediaCode(body)) {
            throw ChatRefusal(400, refused);
        }
        Json meta = body;
        meta["mime"] = toStd(normalisedMediaType(body["mime"].get<std::string>()));
        ChatMediaRecord& record = c.chats.createMedia(me, meta);
        // These are the headers the client must repeat exactly on the PUT. A size of 2048 is
        // stored as the text "2048", because matchesSignature reads each value as a string.
        // Content-Type uses the normalised mime, which may differ from what the client sent.
        record.signedHeaders = Json{{"Content-Type", meta["mime"]},
                                    {"Content-Length", std::to_string(body["size"].get<qint64>())}};
        // Saved after createMedia because the signed headers are filled in only here.
        c.chats.saveMedia(record);
        return jsonReply(
            200, Json{{"id", toStd(record.id)},
                      {"uploadUrl", toStd(c.chats.baseUrl() + QStringLiteral("/media-upload/") +
                                          record.uploadToken)},
                      {"uploadHeaders", record.signedHeaders}});
    });
    routes.add("POST", "/v1/media/{mediaId}/complete",
               [](const RouteRequest& r, qint64 me, ChatRouteContext& c) {
                   ChatMediaRecord* record = c.chats.media(r.param(QStringLiteral("mediaId")));
                   // Someone else's media answers like an unknown id, so the caller cannot learn
                   // that it exists.
                   if (!record || record->ownerId != me) {
                       throw ChatRefusal(404, "MEDIA_NOT_FOUND");
                   }
                   // With a declared size of 2048, 0 or 1000 received bytes give 409. The record
                   // stays incomplete, so the client can still upload and call complete again.
                   if (record->receivedBytes != record->meta["size"].get<qint64>()) {
                       throw ChatRefusal(409, "UPLOAD_INCOMPLETE");
                   }
                   record->completed = true;
                   c.chats.saveMedia(*record);
                   return jsonReply(200, Json::object());
               });
    // Registered on the plain router rather than through routes, whose handlers expect a caller
    // id.
    addMediaStorageRoutes(routes.router(), routes.context().chats);
}

void addMediaStorageRoutes(Router& router, ChatState& chats) {
    router.add(QStringLiteral("PUT"), QStringLiteral("/media-upload/{token}"),
               [&chats](const RouteRequest& r) { return put(chats, r); });
    router.add(QStringLiteral("GET"), QStringLiteral("/media-files/{mediaId}"),
               [&chats](const RouteRequest& r) { return download(chats, r); });
}

}  // namespace orbelin::devserver
