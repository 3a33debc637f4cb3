/*
 * Turns a failed HTTP exchange into an ApiError that the rest of the app can judge by kind, status
 * and code. fromTransportError chooses the kind; for an error answer it hands over to
 * fromBadResponse, which reads the JSON body and the Retry-After header. Fields that are missing
 * or of the wrong type are left absent, so an unreadable body still gives an http error with its
 * status.
 */
#include "core/api/api_error.h"

#include "core/base/json.h"

namespace orbelin::core {

namespace {

// Limits retryAfter only; the full value is kept beside it. A header of 900 gives retryAfter 300 s
// and retryAfterUncapped 900 s.
constexpr std::chrono::seconds kRetryAfterCap{300};

QString kindName(ApiErrorKind kind) {
    switch (kind) {
        case ApiErrorKind::network:
            return QStringLiteral("network");
        case ApiErrorKind::http:
            return QStringLiteral("http");
        case ApiErrorKind::cancelled:
            return QStringLiteral("cancelled");
        case ApiErrorKind::unknown:
            return QStringLiteral("unknown");
    }
    // Reached only by a value outside the enum. The switch has no default, so compilers can warn
    // when a new kind is not handled.
    return QStringLiteral("unknown");
}

// A text value under `key`; any other type counts as absent.
std::optional<QString> textAt(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(it->get<std::string>());
}

// Header names are compared without regard to case, as HTTP requires; the first match wins.
std::optional<QString> headerValue(const TransportFailure& failure, const char* name) {
    for (const auto& [key, value] : failure.headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return QString::fromLatin1(value);
        }
    }
    return std::nullopt;
}

ApiError fromBadResponse(const TransportFailure& failure) {
    std::optional<QString> code;
    std::optional<QString> message;
    std::optional<QString> reason;
    // The body may be anything (HTML from a proxy, plain text); only an object is read.
    const Json body = json::tryParse(failure.body).value_or(Json());
    if (body.is_object()) {
        const auto error = body.find("error");
        if (error != body.end() && error->is_object()) {
            code = textAt(*error, "code");
            message = textAt(*error, "message");
            reason = textAt(*error, "reason");
        }
        // The reason inside "error" takes precedence over one at the top level.
        // {"error":{"code":"X"},"reason":"Y"} gives code X and reason Y.
        if (!reason) {
            reason = textAt(body, "reason");
        }
    }
    const std::optional<QString> retryAfter = headerValue(failure, "retry-after");
    return ApiError(ApiErrorKind::http, failure.status, code, message, reason,
                    parseRetryAfter(retryAfter, kRetryAfterCap), parseRetryAfter(retryAfter));
}

}  // namespace

ApiError::ApiError(ApiErrorKind kind, std::optional<int> status, std::optional<QString> code,
                   std::optional<QString> message, std::optional<QString> reason,
                   std::optional<std::chrono::seconds> retryAfter,
                   std::optional<std::chrono::seconds> retryAfterUncapped)
    : kind_(kind)
    , status_(status)
    , code_(std::move(code))
    , message_(std::move(message))
    , reason_(std::move(reason))
    , retryAfter_(retryAfter)
    , retryAfterUncapped_(retryAfterUncapped) {}

ApiError ApiError::invalidRefreshToken() {
    return ApiError(ApiErrorKind::http, 401, QStringLiteral("INVALID_REFRESH_TOKEN"));
}

ApiError ApiError::http(int status, std::optional<QString> code) {
    return ApiError(ApiErrorKind::http, status, std::move(code));
}

ApiError ApiError::fromTransportError(const TransportFailure& failure) {
    switch (failure.kind) {
        case TransportFailureKind::connectTimeout:
        case TransportFailureKind::sendTimeout:
        case TransportFailureKind::receiveTimeout:
        case TransportFailureKind::connectionError:
            // The four kinds become one here, so code that must tell them apart, like the resend
            // check in ApiClient::refresh, has to look at the TransportFailure itself.
            return network();
        case TransportFailureKind::badCertificate:
        case TransportFailureKind::tooLarge:
            // Not counted as network errors, so userText gives the generic sentence and not the
            // one about the connection.
            return unknown();
        case TransportFailureKind::cancelled:
            return cancelled();
        case TransportFailureKind::badResponse:
            return fromBadResponse(failure);
        case TransportFailureKind::unknown:
            return unknown();
    }
    return unknown();
}

// The server's message and reason are left out of this text.
QString ApiError::toString() const {
    const QString status = status_ ? QString::number(*status_) : QStringLiteral("null");
    const QString code = code_ ? *code_ : QStringLiteral("null");
    return QStringLiteral("ApiError(ApiErrorKind.") + kindName(kind_) + QStringLiteral(", ") +
           status + QStringLiteral(", ") + code + QStringLiteral(")");
}

std::optional<std::chrono::seconds> parseRetryAfter(const std::optional<QString>& value,
                                                    std::optional<std::chrono::seconds> cap) {
    if (!value) {
        return std::nullopt;
    }
    const QString text = value->trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // Whole decimal seconds: an optional sign, then digits; no fraction, no HTTP date.
    const qsizetype digitsFrom =
        (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-')) ? 1 : 0;
    // A sign alone has no digits to read.
    if (digitsFrom == text.size()) {
        return std::nullopt;
    }
    // Only ASCII digits pass, which also turns away an HTTP date or "1.5" before the conversion.
    for (qsizetype i = digitsFrom; i < text.size(); ++i) {
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    bool ok = false;
    const qlonglong seconds = text.toLongLong(&ok);
    // A number too large for 64 bits fails the conversion and counts as absent, even when a cap is
    // given. "+30" gives 30 s, "-5" gives none, and "-0" passes as 0.
    if (!ok || seconds < 0) {
        return std::nullopt;
    }
    std::chrono::seconds result(seconds);
    if (cap && result > *cap) {
        return cap;
    }
    return result;
}

}  // namespace orbelin::core
