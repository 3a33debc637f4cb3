#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

namespace orbelin::devserver {

// A scripted answer or failure for matching requests, checked before the real route.
struct Fault {
    QString method;   // empty = any
    QString path;     // path without query; "*" stands for any text within one segment
    int times = 1;    // applied this many times, then gone; -1 = every time
    int status = 0;   // 0 = not an answer fault
    QByteArray body;  // sent as is
    QByteArray contentType = "application/json";
    std::optional<QByteArray> retryAfter;
    int delayMs = 0;           // real delay before answering
    bool neverAnswer = false;  // read the request, keep the connection open, never answer
    bool drop = false;         // read the request, then close the connection without answering

    // Body faults: the real route answers and its body is then changed on the way.
    qint64 truncateBodyTo = -1;   // short: only the first bytes, with a matching length
    QByteArray appendBody;        // long: more bytes after the real body
    qint64 dropAfterBytes = -1;   // dropped: the full length announced, cut after these bytes
    qint64 stallAfterBytes = -1;  // stalled: the full length announced, silent after these
    int chunkBytes = 0;           // slow: the body in pieces of this size ...
    int chunkDelayMs = 0;         // ... with this pause before each

    // A generated body for a status answer, written only as fast as the client reads it, so
    // a huge answer costs the server no memory: `body`, then spaces, then `streamTail`,
    // `streamBytes` in all with its Content-Length; or, when `endless`, `body` and then
    // spaces in chunks that never end. (The slow pieces above also apply to status answers.)
    qint64 streamBytes = -1;
    QByteArray streamTail;
    bool endless = false;

    bool changesBody() const {
        return truncateBodyTo >= 0 || !appendBody.isEmpty() || dropAfterBytes >= 0 ||
               stallAfterBytes >= 0 || chunkBytes > 0;
    }
};

}  // namespace orbelin::devserver
