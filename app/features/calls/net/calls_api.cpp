/*
 * Sends the call requests to the server and turns replies into records and errors into something
 * the call code can show or log. Each request builds its path, awaits the API client and parses
 * the reply; a reply that does not parse is logged and surfaces as an unknown ApiError, so callers
 * need not handle parser exceptions. Two helpers then sort a caught error: callProblemFromError
 * for the call's state, apiFailureText for the log.
 */
#include "features/calls/net/calls_api.h"

#include "core/api/api_client.h"
#include "core/api/api_error.h"
#include "core/base/error_type.h"
#include "core/base/log.h"
#include "features/calls/calls_log.h"

#include <QtCore/QUrl>

namespace orbelin::calls {

using core::ApiError;
using core::ApiErrorKind;
using core::Json;

namespace {

// The id goes into the path as it is; one that would leave its segment is refused here so
// a hostile id from a frame or a push cannot reach another route.
QString callPath(const QString& id, const QString& action = QString()) {
    // The percent sign is refused because an escape such as %2F could be read as a slash further
    // on, and the dot names because they are resolved as path steps. With the id 42 and the action
    // answer the result is /v1/calls/42/answer.
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || id.contains(QLatin1Char('?')) ||
        id.contains(QLatin1Char('#')) || id.contains(QLatin1Char('%')) ||
        id == QLatin1String("..") || id == QLatin1String(".")) {
        throw ApiError(ApiErrorKind::http, 404, QStringLiteral("CALL_NOT_FOUND"));
    }
    QString path = QStringLiteral("/v1/calls/") + id;
    if (!action.isEmpty()) {
        path += QLatin1Char('/') + action;
    }
    return path;
}

[[noreturn]] void unexpected(const std::exception& error) {
    core::logFailure(lcCalls, QStringLiteral("call: unexpected response"), error);
    throw ApiError::unknown();
}

CallResponse readResponse(const Json& reply) {
    try {
        return CallResponse::fromJson(reply);
    } catch (const std::exception& error) {
        unexpected(error);
    }
}

CallRecord readEnvelope(const Json& reply) {
    try {
        return CallRecord::fromEnvelope(reply);
    } catch (const std::exception& error) {
        unexpected(error);
    }
}

}  // namespace

QCoro::Task<CallResponse> CallsApi::startCall(qint64 roomId, CallKind kind) {
    Json body = Json::object();
    body["roomId"] = roomId;
    body["kind"] = callKindWire(kind);
    const Json reply = co_await api_.post(QStringLiteral("/v1/calls"), std::move(body));
    co_return readResponse(reply);
}

QCoro::Task<CallResponse> CallsApi::getCall(QString id) {
    // callPath runs before the client is called, so a refused id fails with its 404 and no request
    // goes out.
    const Json reply = co_await api_.get(callPath(id));
    co_return readResponse(reply);
}

QCoro::Task<CallResponse> CallsApi::answerCall(QString id) {
    const Json reply = co_await api_.post(callPath(id, QStringLiteral("answer")));
    co_return readResponse(reply);
}

QCoro::Task<CallRecord> CallsApi::declineCall(QString id) {
    const Json reply = co_await api_.post(callPath(id, QStringLiteral("decline")));
    // Decline and hang-up replies are read as a bare call record in its envelope, whereas start,
    // get and answer yield a full CallResponse.
    co_return readEnvelope(reply);
}

QCoro::Task<CallRecord> CallsApi::hangUpCall(QString id) {
    const Json reply = co_await api_.post(callPath(id, QStringLiteral("hangup")));
    co_return readEnvelope(reply);
}

// The order of the tests decides. The code CALLS_UNAVAILABLE wins over the status, so a 429
// carrying it gives unavailable, while a 429 with BLOCKED gives tooMany. An ApiError that matches
// no test, and any other exception, ends as failed.
CallProblem callProblemFromError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiError& api) {
        const QString code = api.code().value_or(QString());
        if (code == QLatin1String("CALLS_UNAVAILABLE")) {
            return CallProblem::unavailable;
        }
        if (api.status() == 429) {
            return CallProblem::tooMany;
        }
        if (code == QLatin1String("BLOCKED") || code == QLatin1String("USER_GONE") ||
            code == QLatin1String("NOT_A_MEMBER") || code == QLatin1String("INVALID_CALL")) {
            return CallProblem::refused;
        }
        if (api.kind() == ApiErrorKind::network) {
            return CallProblem::network;
        }
        return CallProblem::failed;
    } catch (...) {
        return CallProblem::failed;
    }
}

// Prefers the server's code, then falls back to the kind: a 503 without a code becomes "http 503",
// and a missing status "http 0".
QString apiFailureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiError& api) {
        if (api.code() && !api.code()->isEmpty()) {
            return *api.code();
        }
        switch (api.kind()) {
            case ApiErrorKind::network:
                return QStringLiteral("network");
            case ApiErrorKind::http:
                return QStringLiteral("http %1").arg(api.status().value_or(0));
            case ApiErrorKind::cancelled:
                return QStringLiteral("cancelled");
            case ApiErrorKind::unknown:
                return QStringLiteral("unknown");
        }
        return QStringLiteral("unknown");
    } catch (...) {
        // For other exceptions only the type is named; their message stays out of the text.
        return core::typeNameOf(error);
    }
}

}  // namespace orbelin::calls
