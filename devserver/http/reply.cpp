#include "devserver/http/reply.h"

namespace orbelin::devserver {

Reply jsonReply(int status, const Json& body) {
    Reply reply;
    reply.status = status;
    // Bytes a client sent that are not UTF-8 become U+FFFD instead of failing the answer.
    reply.body =
        QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
    return reply;
}

Reply errorReply(int status, const char* code, const QString& message, const QString& reason) {
    Json error = Json::object();
    error["code"] = code;
    error["message"] = toStd(message);
    if (!reason.isEmpty()) {
        error["reason"] = toStd(reason);
    }
    return jsonReply(status, Json{{"error", error}});
}

namespace {

// Whether arrays and objects nest deeper than the limit, counted on the bytes before any value
// is built: a deep value can overflow the stack when it is copied or printed later.
bool nestsTooDeep(const QByteArray& body) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : body) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > maxJsonDepth) {
                return true;
            }
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return false;
}

}  // namespace

std::optional<Json> parseJsonObject(const QByteArray& body) {
    if (nestsTooDeep(body)) {
        return std::nullopt;
    }
    Json parsed = Json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        return std::nullopt;
    }
    return parsed;
}

Json textOrNull(const std::optional<QString>& text) {
    if (!text) {
        return nullptr;
    }
    return toStd(*text);
}

}  // namespace orbelin::devserver
