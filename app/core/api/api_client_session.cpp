// The session side of ApiClient: token refresh, storing, resetting and ending sessions.
#include "core/api/api_client.h"

#include "core/base/error_type.h"
#include "core/base/log.h"

#include <QtCore/QPointer>

namespace orbelin::core {

using std::chrono::milliseconds;

namespace {

const QString kSessionEnded = QStringLiteral("session ended");
// Only the refresh's receive time-out is set per request; its connect and send time-outs are left
// unset in buildRefreshRequest.
constexpr milliseconds kRefreshReceiveTimeout{10'000};
// Given to connect, send and receive separately in logout, so it bounds each phase and not the
// call as a whole.
constexpr milliseconds kLogoutTimeout{5'000};

// Must be called inside a catch block, where current_exception() is set. The text it returns can
// be kept after the block, which matters because co_await is not allowed in a handler.
QString currentTypeName() {
    return typeNameOf(std::current_exception());
}

// Removes the refresh request's token from the in-flight map however the refresh ends.
class UntrackOnExit {
public:
    UntrackOnExit(ApiClient* client, CancelTokenPtr token)
        : client_(client), token_(std::move(token)) {}
    ~UntrackOnExit() {
        if (client_) {
            client_->untrack(token_);
        }
    }
    UntrackOnExit(const UntrackOnExit&) = delete;
    UntrackOnExit& operator=(const UntrackOnExit&) = delete;

private:
    // Guarded, because the coroutine frame holding this object may be destroyed after the client
    // is gone.
    QPointer<ApiClient> client_;
    CancelTokenPtr token_;
};

}  // namespace

// ---- refresh ----

SharedFuture<void> ApiClient::refreshOnce() {
    // All callers that arrive while a refresh is running share its future, so one refresh token is
    // not spent by several requests at once.
    if (pendingRefresh_.isValid()) {
        return pendingRefresh_;
    }
    SharedFuture<void> future = SharedFuture<void>::fromTask(refresh());
    pendingRefresh_ = future;
    QPointer<ApiClient> self(this);
    // The id tells this refresh from a later one: when resetSession has cleared pendingRefresh_
    // and a new refresh has filled it, the old callback finds another id and leaves it alone.
    const void* id = future.id();
    // Cleared when it ends, unless a reset (or a newer refresh) replaced it meanwhile.
    (void)future.onDone([self, id] {
        if (self && self->pendingRefresh_.id() == id) {
            self->pendingRefresh_ = {};
        }
    });
    return future;
}

// Called anew for each attempt, since the request is moved into send and cannot be used twice.
// Without a device the "device" key is left out of the body.
HttpRequest ApiClient::buildRefreshRequest(const QString& refreshToken,
                                           const std::optional<core::DeviceDescriptor>& device,
                                           CancelTokenPtr cancel) const {
    Json body = Json::object();
    body["refreshToken"] = json::fromQString(refreshToken);
    if (device) {
        body["device"] = device->toJson();
    }
    HttpRequest request;
    request.method = "POST";
    request.url = http_->urlFor(QStringLiteral("/v1/auth/refresh"));
    request.jsonBody = std::move(body);
    request.cancel = std::move(cancel);
    request.receiveTimeout = kRefreshReceiveTimeout;
    return request;
}

QCoro::Task<HttpResponse> ApiClient::postRefresh(HttpRequest request) {
    co_return co_await http_->send(std::move(request));
}

// Exchanges the stored refresh token for a new session in steps: read the token, fetch the device,
// post, parse, store. Every wait may let a reset or the client's destruction in, so members are
// used again only after self and the generation have been checked.
QCoro::Task<void> ApiClient::refresh() {
    QPointer<ApiClient> self(this);
    // resetSession increments generation_, so a different value after a wait means that the
    // session this refresh began with has ended.
    const std::uint64_t generation = generation_;
    // Taken before the first wait. It decides whether a missing stored token ends a live session,
    // with the expiry hook, or merely reports that nobody is signed in.
    const bool hadSession = accessToken_.has_value();

    // A secure-storage read can fail for a moment (a locked keychain): one more try, and
    // then a network-class failure, so the user is not signed out by a hiccup.
    std::optional<QString> stored;
    // Kept apart from `stored`, because a successful read may also find no token; that case must
    // not be retried or reported as a network failure.
    bool readOk = false;
    QString readFailure;
    for (int attempt = 0; attempt < 2 && !readOk; ++attempt) {
        try {
            stored = co_await tokenStore_.readRefreshToken();
            readOk = true;
        } catch (...) {
            readFailure = currentTypeName();
        }
        // self is tested first, since generation_ is a member and cannot be read once the client
        // is gone.
        if (!self || generation_ != generation) {
            throw ApiError::cancelled();
        }
    }
    if (!readOk) {
        logFailure(lcApi, QStringLiteral("refresh: stored token unreadable"), readFailure);
        throw ApiError::network();
    }
    if (!stored) {
        if (hadSession) {
            // expireSession ends by throwing, so the throw below is reached only when there was no
            // session.
            co_await expireSession();
        }
        throw ApiError::invalidRefreshToken();
    }

    const std::optional<core::DeviceDescriptor> device = co_await deviceDescriptor();
    if (!self || generation_ != generation) {
        throw ApiError::cancelled();
    }

    // Being tracked makes this request one of those that resetSession cancels.
    const CancelTokenPtr tracked = trackCancelToken({});
    const UntrackOnExit untrackOnExit(this, tracked);

    std::optional<HttpResponse> response;
    std::optional<TransportFailure> failure;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Drops the first attempt's failure, which would otherwise still be reported after a
        // successful second one.
        failure.reset();
        try {
            response = co_await postRefresh(buildRefreshRequest(*stored, device, tracked));
        } catch (const TransportError& error) {
            failure = error.failure();
        }
        if (!self) {
            throw ApiError::cancelled();
        }
        if (!failure) {
            break;
        }
        // The answer rotates the refresh token: resend only a request that provably never
        // reached the server, or the server's new token could be lost with the answer.
        const bool resend =
            attempt == 0 && generation_ == generation &&
            ApiError::fromTransportError(*failure).kind() == ApiErrorKind::network &&
            failure->kind != TransportFailureKind::connectTimeout && !failure->mayHaveReachedServer;
        // For example, a connectionError with mayHaveReachedServer false is sent once more; the
        // same failure on attempt 1, or a connectTimeout on attempt 0, leaves the loop.
        if (!resend) {
            break;
        }
    }
    // Checked before the answer is looked at, so that a refusal of the old token cannot expire a
    // session that has begun since.
    if (generation_ != generation) {
        throw ApiError::cancelled();
    }
    if (failure) {
        const ApiError error = ApiError::fromTransportError(*failure);
        // Both expiry branches leave by the exception from expireSession, so callers get
        // invalidRefreshToken instead of this error.
        if (error.code() == QLatin1String("INVALID_REFRESH_TOKEN") || isSessionEndError(error)) {
            co_await expireSession(sessionEndReasonOf(error));
        }
        if (const auto closed = accountClosedAnswerOf(error)) {
            co_await expireSession(closed);
        }
        // Other failures, such as a time-out, leave the access token and the stored refresh token
        // as they were, and a later call can refresh again.
        throw error;
    }

    core::Session session;
    try {
        session = core::Session::fromJson(response->data);
    } catch (...) {
        logFailure(lcApi, QStringLiteral("refresh: unexpected response"), std::current_exception());
        throw ApiError::unknown();
    }

    bool storedOk = false;
    QString storeFailure;
    try {
        co_await storeSession(std::move(session));
        storedOk = true;
    } catch (...) {
        storeFailure = currentTypeName();
    }
    if (!self) {
        throw ApiError::cancelled();
    }
    if (!storedOk) {
        // If a reset came first, the session has already ended, and expiring it here would hit
        // whatever followed.
        if (generation_ != generation) {
            throw ApiError::cancelled();
        }
        logFailure(lcApi, QStringLiteral("refresh: new token not stored"), storeFailure);
        co_await expireSession();
    }
    if (generation_ != generation) {
        // Reset while storing: the token just written must not outlive that reset.
        if (!accessToken_) {
            co_await clearStoredSession();
        }
        throw ApiError::cancelled();
    }
}

// `stale` is the token the caller no longer wants. Say two calls hold token A: the first refreshes
// it to B, the second also passes A, finds B in accessToken_ and gets B without another refresh.
QCoro::Task<QString> ApiClient::validAccessToken(std::optional<QString> stale) {
    QPointer<ApiClient> self(this);
    if (!accessToken_ || (stale && accessToken_ == stale)) {
        const std::uint64_t generation = generation_;
        co_await refreshOnce();
        if (!self || generation_ != generation) {
            throw ApiError::cancelled();
        }
    }
    if (!accessToken_) {
        throw ApiError::invalidRefreshToken();
    }
    // A copy: QCoro 0.8 moves from a non-const lvalue given to co_return.
    const QString token = *accessToken_;
    co_return token;
}

// ---- session ----

QCoro::Task<void> ApiClient::storeSession(core::Session session) {
    QPointer<ApiClient> self(this);
    // Set before the write is awaited, so calls made meanwhile already see the new token; a failed
    // write takes it back below.
    accessToken_ = session.accessToken;
    QString failure;
    bool written = false;
    try {
        co_await tokenStore_.writeRefreshToken(session.refreshToken);
        written = true;
    } catch (...) {
        failure = currentTypeName();
    }
    if (!written) {
        // A session that cannot be kept would be lost at the next start: drop it now.
        if (self && accessToken_ == session.accessToken) {
            accessToken_.reset();
        }
        logFailure(lcApi, QStringLiteral("session not stored"), failure);
        throw ApiError::unknown();
    }
}

// Logs a failure instead of throwing it, so refresh can go on to report the cancellation.
QCoro::Task<void> ApiClient::clearStoredSession() {
    try {
        co_await tokenStore_.deleteSessionKeys();
    } catch (...) {
        logFailure(lcApi, QStringLiteral("storage not cleared"), std::current_exception());
    }
}

// Ends the session in memory before its only wait. Storage comes last, so when the deletion fails
// and throws, the tokens in memory are gone and the requests cancelled all the same.
QCoro::Task<void> ApiClient::resetSession() {
    // Raised before any token is cancelled, so that woken coroutines already see the new
    // generation.
    ++generation_;
    accessToken_.reset();
    // The next refreshOnce must start its own refresh instead of joining the one that is ending.
    pendingRefresh_ = {};
    // Taken before anyone is woken, so work started by a woken waiter is not cancelled.
    auto inFlight = std::exchange(inFlight_, {});
    const CancelTokenPtr ended = std::exchange(sessionEnded_, CancelToken::create());
    ended->cancel(kSessionEnded);
    for (auto& [key, entry] : inFlight) {
        if (entry.unregister) {
            entry.unregister();
        }
        if (!entry.token->isCancelled()) {
            entry.token->cancel(kSessionEnded);
        }
    }
    co_await tokenStore_.deleteSessionKeys();
}

// Never returns normally: it ends with invalidRefreshToken even if clearing the storage or the
// hook fails.
QCoro::Task<void> ApiClient::expireSession(std::optional<AccountClosed> reason) {
    QPointer<ApiClient> self(this);
    try {
        co_await resetSession();
    } catch (...) {
        logFailure(lcApi, QStringLiteral("session expired: storage not cleared"),
                   std::current_exception());
    }
    if (self) {
        // Readable only while the hook runs; it is cleared right after.
        lastEndReason_ = reason;
        // A copy, so the function being run survives if the hook replaces onSessionExpired_ or
        // destroys the client.
        if (const std::function<void()> hook = onSessionExpired_) {
            try {
                hook();
            } catch (...) {
                logFailure(lcApi, QStringLiteral("onSessionExpired failed"),
                           std::current_exception());
            }
        }
        // Tested again, since the hook may have destroyed the client.
        if (self) {
            lastEndReason_.reset();
        }
    }
    throw ApiError::invalidRefreshToken();
}

// Reads the refresh token before resetSession deletes it, clears the local session, and only then
// tells the backend, so a slow or absent network does not hold up the local sign-out.
QCoro::Task<void> ApiClient::logout(bool callBackend) {
    QPointer<ApiClient> self(this);
    std::optional<QString> token;
    try {
        token = co_await tokenStore_.readRefreshToken();
    } catch (...) {
        logFailure(lcApi, QStringLiteral("logout: stored token unreadable"),
                   std::current_exception());
    }
    if (!self) {
        co_return;
    }
    try {
        co_await resetSession();
    } catch (...) {
        logFailure(lcApi, QStringLiteral("logout: storage not cleared"), std::current_exception());
    }
    // Without a token there is nothing the backend could be told to end.
    if (!self || !token || !callBackend) {
        co_return;
    }
    Json body = Json::object();
    body["refreshToken"] = json::fromQString(*token);
    HttpRequest request;
    request.method = "POST";
    request.url = http_->urlFor(QStringLiteral("/v1/auth/logout"));
    request.jsonBody = std::move(body);
    request.connectTimeout = kLogoutTimeout;
    request.sendTimeout = kLogoutTimeout;
    request.receiveTimeout = kLogoutTimeout;
    try {
        co_await http_->send(std::move(request));
    } catch (const TransportError&) {
        // The local session is gone either way; the backend's answer changes nothing.
    }
}

// Acts by what accessToken_ holds now: the given token leads to a full reset, no token to deleting
// the stored keys, and a different token to nothing, because a newer session owns the storage.
QCoro::Task<void> ApiClient::clearOvertakenSession(QString accessToken) {
    if (accessToken_ == accessToken) {
        co_await resetSession();
    } else if (!accessToken_) {
        co_await tokenStore_.deleteSessionKeys();
    }
}

// No source gives no descriptor, and the refresh is then sent without one.
QCoro::Task<std::optional<core::DeviceDescriptor>> ApiClient::deviceDescriptor() {
    if (!deviceSource_) {
        co_return std::nullopt;
    }
    co_return co_await deviceSource_();
}

}  // namespace orbelin::core
