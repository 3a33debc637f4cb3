#include "devserver/http/reply.h"

namespace orbelin::devserver {

Reply jsonReply(int status, const Json& body) {
    Reply reply;
    reply.status = status;
    reply.body = QByteArray::fromStdString(body.dump());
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

std::optional<Json> parseJsonObject(const QByteArray& body) {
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
