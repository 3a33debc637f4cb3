#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>

namespace orbelin::devserver {

// Written key order is kept, so answers read like the documented shapes.
using Json = nlohmann::ordered_json;

struct Reply {
    int status = 200;
    QByteArray contentType = "application/json";  // empty = no Content-Type header
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
};

// How the transport writes an answer's body: whole, or cut, stalled or in slow pieces.
struct BodyDelivery {
    qint64 dropAfterBytes = -1;   // close the connection after this many body bytes
    qint64 stallAfterBytes = -1;  // write nothing more after this many body bytes
    int chunkBytes = 0;           // > 0: pieces of this size ...
    int chunkDelayMs = 0;         // ... each after this pause
    // Generated: the reply's body, spaces, then `streamTail`, `streamBytes` in all, or endless
    // chunks of spaces; written as the connection drains.
    qint64 streamBytes = -1;
    QByteArray streamTail;
    bool endless = false;
};

// What the transport does with a request: answer it, drop the connection, or hold it.
struct Outcome {
    enum class Kind { reply, drop, neverAnswer };
    Kind kind = Kind::reply;
    Reply reply;
    int delayMs = 0;
    BodyDelivery body;
    bool logged = false;  // in the request log, which hears how it ended
};

Reply jsonReply(int status, const Json& body);

// {"error":{"code","message"}} plus "reason" inside "error" when one is given.
Reply errorReply(int status, const char* code, const QString& message,
                 const QString& reason = QString());

// Deeper nesting of arrays and objects is refused as malformed.
constexpr int maxJsonDepth = 256;

// The body as a JSON object, or nothing when it is not one or nests deeper than
// maxJsonDepth. Every JSON body the server reads goes through here.
std::optional<Json> parseJsonObject(const QByteArray& body);

inline QString toQString(const Json& value) {
    return QString::fromStdString(value.get_ref<const std::string&>());
}
inline std::string toStd(const QString& text) {
    return text.toStdString();
}

// A nullable text column as JSON: null or the text.
Json textOrNull(const std::optional<QString>& text);

}  // namespace orbelin::devserver
