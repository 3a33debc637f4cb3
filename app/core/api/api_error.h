#pragma once

#include "core/l10n/user_facing_error.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <chrono>
#include <exception>
#include <optional>
#include <utility>

namespace orbelin::core {

enum class ApiErrorKind { network, http, cancelled, unknown };

// How an HTTP exchange failed, as the HTTP client reports it.
enum class TransportFailureKind {
    connectTimeout,
    sendTimeout,
    receiveTimeout,
    connectionError,
    badCertificate,
    badResponse,  // the server answered with an error status
    tooLarge,     // the answer grew past the request's size limit
    cancelled,
    unknown,
};

struct TransportFailure {
    TransportFailureKind kind = TransportFailureKind::unknown;
    int status = 0;                                    // badResponse only
    QByteArray body;                                   // badResponse only
    QList<std::pair<QByteArray, QByteArray>> headers;  // badResponse only
    // False when the request provably never reached the server (refused, or reset before
    // the body was written); only then may a non-idempotent request be sent again.
    bool mayHaveReachedServer = true;
};

// Every failure of a backend call. Immutable.
class ApiError : public std::exception, public UserFacingError {
public:
    explicit ApiError(ApiErrorKind kind) : kind_(kind) {}
    ApiError(ApiErrorKind kind, std::optional<int> status, std::optional<QString> code,
             std::optional<QString> message = std::nullopt,
             std::optional<QString> reason = std::nullopt,
             std::optional<std::chrono::seconds> retryAfter = std::nullopt,
             std::optional<std::chrono::seconds> retryAfterUncapped = std::nullopt);

    static ApiError cancelled() { return ApiError(ApiErrorKind::cancelled); }
    static ApiError network() { return ApiError(ApiErrorKind::network); }
    static ApiError unknown() { return ApiError(ApiErrorKind::unknown); }
    static ApiError invalidRefreshToken();  // (http, 401, "INVALID_REFRESH_TOKEN")
    static ApiError http(int status, std::optional<QString> code = std::nullopt);

    // The mapping of a failed exchange; reads the backend's error body and Retry-After.
    static ApiError fromTransportError(const TransportFailure& failure);

    ApiErrorKind kind() const { return kind_; }
    std::optional<int> status() const { return status_; }
    const std::optional<QString>& code() const { return code_; }
    const std::optional<QString>& message() const { return message_; }
    const std::optional<QString>& reason() const { return reason_; }
    std::optional<std::chrono::seconds> retryAfter() const { return retryAfter_; }
    std::optional<std::chrono::seconds> retryAfterUncapped() const { return retryAfterUncapped_; }

    // "ApiError(ApiErrorKind.http, 401, INVALID_REFRESH_TOKEN)"; absent values "null".
    QString toString() const;
    const char* what() const noexcept override { return "ApiError"; }
    // Server codes with a sentence of their own, the rate limit, the network (error_text.cpp).
    std::optional<QString> userText(const AppLocalizations& texts) const override;
    std::optional<std::chrono::seconds> retryWait() const override { return retryAfter_; }

private:
    ApiErrorKind kind_;
    std::optional<int> status_;
    std::optional<QString> code_;
    std::optional<QString> message_;
    std::optional<QString> reason_;
    std::optional<std::chrono::seconds> retryAfter_;
    std::optional<std::chrono::seconds> retryAfterUncapped_;
};

// Whole decimal seconds after trimming; none for absent, non-numeric, negative or HTTP-date
// values; capped when a cap is given.
std::optional<std::chrono::seconds> parseRetryAfter(
    const std::optional<QString>& value, std::optional<std::chrono::seconds> cap = std::nullopt);

}  // namespace orbelin::core
