/*
 * Turns each request into one Outcome, a description of the answer that the HTTP layer then
 * carries out on the socket. handle picks where the answer comes from, and its route calls go
 * through route, which turns an unmatched path or a thrown standard exception into an error reply.
 * So handle can treat what route returns as a finished Reply.
 */
#include "devserver/http/dispatcher.h"

#include "devserver/http/refusal.h"
#include "devserver/http/server_log.h"

namespace orbelin::devserver {

Outcome Dispatcher::handle(const RecordedRequest& request) {
    if (testApiEnabled_ && request.path.startsWith(QStringLiteral("/test/"))) {
        return Outcome{Outcome::Kind::reply, route(testApi_, request), 0, {}};
    }
    log_.append(request);
    // This spends one use of the fault, so it must run just once per request.
    const auto fault = faults_.take(request.method, request.path);
    if (!fault) {
        return Outcome{Outcome::Kind::reply, route(api_, request), 0, {}, true};
    }
    Outcome outcome;
    outcome.logged = true;
    outcome.delayMs = fault->delayMs;
    // The first case that holds wins: a fault with both drop and a status drops the connection.
    // The delay set above applies to every case.
    if (fault->neverAnswer) {
        outcome.kind = Outcome::Kind::neverAnswer;
    } else if (fault->drop) {
        outcome.kind = Outcome::Kind::drop;
    } else if (fault->status != 0) {
        outcome.reply = faultReply(*fault);
        outcome.body.chunkBytes = fault->chunkBytes;
        outcome.body.chunkDelayMs = fault->chunkDelayMs;
        outcome.body.streamBytes = fault->streamBytes;
        outcome.body.streamTail = fault->streamTail;
        outcome.body.endless = fault->endless;
    } else if (fault->changesBody()) {
        outcome.reply = route(api_, request);
        QByteArray& body = outcome.reply.body;
        // Cutting comes before adding: "abcdef" with truncateBodyTo 3 and appendBody "XY" becomes
        // "abcXY".
        if (fault->truncateBodyTo >= 0) {
            body.truncate(fault->truncateBodyTo);
        }
        body += fault->appendBody;
        outcome.body = {fault->dropAfterBytes, fault->stallAfterBytes, fault->chunkBytes,
                        fault->chunkDelayMs};
    } else {
        // Only a delay: the real route answers, later.
        outcome.reply = route(api_, request);
    }
    return outcome;
}

Reply Dispatcher::route(const Router& router, const RecordedRequest& request) {
    try {
        if (auto reply = router.dispatch(request)) {
            return *reply;
        }
        return errorReply(404, "NOT_FOUND", QStringLiteral("Not found"));
    } catch (const Refusal& refusal) {
        // Refusal derives from std::exception, so its handler has to stand first, or refusals
        // would turn into a 500.
        return refusal.reply();
    } catch (const std::exception& error) {
        qCDebug(lcDevServer).noquote()
            << QStringLiteral("route failed (%1)").arg(errorTypeName(error));
        return errorReply(500, "INTERNAL", QStringLiteral("Internal error"));
    }
}

Reply Dispatcher::faultReply(const Fault& fault) {
    Reply reply;
    reply.status = fault.status;
    reply.contentType = fault.contentType;
    reply.body = fault.body;
    if (fault.retryAfter) {
        reply.headers.append({QByteArrayLiteral("Retry-After"), *fault.retryAfter});
    }
    return reply;
}

}  // namespace orbelin::devserver
