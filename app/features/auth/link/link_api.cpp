/*
 * Turns each device-link step into a POST of a small JSON object and reads the answer into a link
 * record. The request is awaited outside readAnswer, so a failed call reaches the caller
 * unchanged, while an answer that cannot be read is logged and becomes an ApiError. A cancel token
 * is handed on with each request.
 */
#include "features/auth/link/link_api.h"

#include "core/api/api_client.h"
#include "core/api/api_error.h"
#include "core/base/error_type.h"
#include "core/base/log.h"

namespace orbelin::auth {

namespace {

// Reads an answer; a body that does not read is logged without its content.
template <typename Read>
auto readAnswer(const char* operation, const core::Json& body, Read read) {
    // Only the reading runs inside this try, so the catch covers wrong or missing fields and not
    // HTTP or network failures.
    try {
        return read(body);
    } catch (const std::exception& e) {
        core::logFailure(lcAuth,
                         QStringLiteral("link ") + QLatin1String(operation) +
                             QStringLiteral(": unexpected response"),
                         e);
        // Callers then handle one error type: a bad "start" answer arrives as an ApiError instead
        // of a JsonTypeError.
        throw core::ApiError::unknown();
    }
}

}  // namespace

QCoro::Task<LinkStart> LinkApi::start(core::DeviceDescriptor device, core::CancelTokenPtr cancel) {
    core::Json body = core::Json::object();
    body["device"] = device.toJson();
    auto request = api_.post(QStringLiteral("/v1/auth/link/start"), body, std::move(cancel));
    const core::Json answer = co_await std::move(request);
    co_return readAnswer("start", answer,
                         [](const core::Json& b) { return LinkStart::fromJson(b); });
}

QCoro::Task<LinkPollResult> LinkApi::poll(QString code, QString pollSecret,
                                          core::CancelTokenPtr cancel) {
    core::Json body = core::Json::object();
    body["code"] = core::json::fromQString(code);
    body["pollSecret"] = core::json::fromQString(pollSecret);
    auto request = api_.post(QStringLiteral("/v1/auth/link/poll"), body, std::move(cancel));
    const core::Json answer = co_await std::move(request);
    // An answer without a status does not fail here; it reads as pending, and the caller can
    // simply poll again.
    co_return readAnswer("poll", answer, [](const core::Json& b) { return readLinkPollResult(b); });
}

QCoro::Task<LinkRequestInfo> LinkApi::inspect(QString code, core::CancelTokenPtr cancel) {
    core::Json body = core::Json::object();
    body["code"] = core::json::fromQString(code);
    auto request = api_.post(QStringLiteral("/v1/auth/link/inspect"), body, std::move(cancel));
    const core::Json answer = co_await std::move(request);
    co_return readAnswer("inspect", answer,
                         [](const core::Json& b) { return LinkRequestInfo::fromJson(b); });
}

QCoro::Task<void> LinkApi::approve(QString code, core::CancelTokenPtr cancel) {
    core::Json body = core::Json::object();
    body["code"] = core::json::fromQString(code);
    auto request = api_.post(QStringLiteral("/v1/auth/link/approve"), body, std::move(cancel));
    // The answer's body is ignored; finishing without an exception is the sign of success.
    co_await std::move(request);
}

}  // namespace orbelin::auth
