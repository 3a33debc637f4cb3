#pragma once

#include "core/api/api_error.h"
#include "core/api/device_descriptor.h"
#include "core/api/http_client.h"
#include "core/api/session.h"
#include "core/api/session_end.h"
#include "core/api/token_store.h"
#include "core/base/cancel_token.h"
#include "core/base/json.h"
#include "core/runtime/async/shared_future.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace orbelin::core {

class Clock;

// n × 500 ms: the wait before the n-th network retry of a GET.
std::chrono::milliseconds retryBackoff(int retry);

// True for paths under "/v1/auth/" other than link inspect and approve: they carry no
// bearer token, and a 401 or a banned/deleted answer there does not touch the session.
bool isAuthExemptPath(const QString& path);

// The one client of the backend. Every verb takes a path below the base URL ("/v1/chats"),
// sends JSON, and returns the answer's JSON object (an empty object for any other answer).
// Failures are ApiError; programming errors pass through unchanged.
//
// It also keeps the session: the access token in memory, the refresh token in the token
// store, and the session generation, which every reset raises so that work started in an
// ended session gives up as cancelled.
class ApiClient : public QObject {
    Q_OBJECT
public:
    using DeviceSource = std::function<QCoro::Task<std::optional<core::DeviceDescriptor>>()>;
    using RetryDelay = std::function<std::chrono::milliseconds(int retry)>;

    // Throws StateError("Release builds need an https:// API_BASE_URL, got " + url) unless
    // the options' base URL is https. The clock drives the time-outs and the retry waits.
    ApiClient(HttpClientOptions options, Clock& clock, TokenStore& tokenStore,
              DeviceSource deviceSource = {}, RetryDelay retryDelay = retryBackoff,
              QObject* parent = nullptr);
    ~ApiClient() override;

    QCoro::Task<Json> get(QString path, QueryItems query = {}, CancelTokenPtr cancel = {});
    QCoro::Task<Json> post(QString path, std::optional<Json> body = std::nullopt,
                           CancelTokenPtr cancel = {}, HttpHeaders headers = {});
    QCoro::Task<Json> put(QString path, std::optional<Json> body = std::nullopt,
                          CancelTokenPtr cancel = {});
    QCoro::Task<Json> patch(QString path, std::optional<Json> body = std::nullopt,
                            CancelTokenPtr cancel = {});
    QCoro::Task<Json> del(QString path, std::optional<Json> body = std::nullopt,
                          CancelTokenPtr cancel = {});
    // A GET whose answer is read as bytes.
    QCoro::Task<QByteArray> getBytes(QString path, CancelTokenPtr cancel = {});
    // A GET whose JSON answer is left unparsed for the caller's own reader: its text, empty
    // when the answer is not JSON (where get() gives an empty object). A list answer whose
    // size follows from its item count names its own limit (else the client's).
    QCoro::Task<QByteArray> getJsonText(QString path, QueryItems query = {},
                                        CancelTokenPtr cancel = {},
                                        std::optional<qint64> maxBodyBytes = std::nullopt);

    // perform with a JSON answer; the answer when it is an object, else an empty object.
    QCoro::Task<Json> send(QString method, QString path, CancelTokenPtr cancel,
                           QueryItems query = {}, std::optional<Json> body = std::nullopt,
                           HttpHeaders headers = {});
    // The request core: bearer rule, attempts, 401 refresh, GET retries, session end on a
    // banned or deleted account. The path must begin with a single "/" (never an absolute
    // URL or "//host"): anything else throws std::invalid_argument.
    QCoro::Task<HttpResponse> perform(QString method, QString path, CancelTokenPtr cancel,
                                      QueryItems query, std::optional<Json> body,
                                      ResponseKind responseKind, HttpHeaders headers,
                                      std::optional<qint64> maxBodyBytes = std::nullopt);

    // ---- cancellation ----

    // Runs the callback when the token is cancelled (at once when it already is); the
    // returned function removes it. Registrations do not keep the token alive.
    CancelToken::Unregister chainCancel(const CancelTokenPtr& token,
                                        std::function<void()> callback);
    // A fresh token in the in-flight map, cancelled with "screen closed" when the caller's
    // token is, and with "session ended" by resetSession.
    CancelTokenPtr trackCancelToken(const CancelTokenPtr& caller);
    void untrack(const CancelTokenPtr& token);
    // The future's outcome, unless the caller's token (or, with endOnSessionEnd, the end of
    // the session) comes first: then ApiError cancelled. The future itself runs on.
    template <typename T>
    QCoro::Task<T> awaitCancellable(SharedFuture<T> future, CancelTokenPtr caller,
                                    bool endOnSessionEnd = false);

    // ---- token refresh ----

    // The refresh in flight, or a new one: at most one at a time for the whole app.
    SharedFuture<void> refreshOnce();
    // One refresh; fails with ApiError. Callers go through refreshOnce.
    QCoro::Task<void> refresh();
    // A usable access token; refreshes first when none is held or the held one is `stale`.
    QCoro::Task<QString> validAccessToken(std::optional<QString> stale = std::nullopt);

    // ---- session ----

    // Holds the access token and persists the refresh token; a failed write drops the
    // access token again and throws ApiError unknown.
    QCoro::Task<void> storeSession(core::Session session);
    // Deletes the stored keys; never fails.
    QCoro::Task<void> clearStoredSession();
    // Ends the in-memory session at once (generation + 1, token dropped, in-flight work
    // cancelled with "session ended"), then deletes the stored keys (failures propagate).
    QCoro::Task<void> resetSession();
    // Ends a session the backend refused and tells the onSessionExpired hook; always
    // fails with ApiError(http, 401, "INVALID_REFRESH_TOKEN").
    QCoro::Task<void> expireSession(std::optional<AccountClosed> reason = std::nullopt);
    // Ends the session locally and, when asked and a refresh token was stored, at the
    // backend (5 s, failures ignored).
    QCoro::Task<void> logout(bool callBackend = true);
    // Undoes a session that was stored after the generation had moved on.
    QCoro::Task<void> clearOvertakenSession(QString accessToken);
    QCoro::Task<std::optional<core::DeviceDescriptor>> deviceDescriptor();

    const std::optional<QString>& accessToken() const { return accessToken_; }
    std::uint64_t sessionGeneration() const { return generation_; }
    // Cancelled with "session ended" by the next reset; a fresh one after each reset.
    CancelTokenPtr sessionEndedSignal() const { return sessionEnded_; }
    void setOnSessionExpired(std::function<void()> hook) { onSessionExpired_ = std::move(hook); }
    // Set only while the onSessionExpired hook runs.
    std::optional<AccountClosed> lastEndReason() const { return lastEndReason_; }
    int inFlightCount() const { return static_cast<int>(inFlight_.size()); }
    const QUrl& baseUrl() const { return baseUrl_; }
    HttpClient& httpClient() { return *http_; }

private:
    struct InFlight {
        CancelTokenPtr token;
        CancelToken::Unregister unregister;
    };

    QUrl requestUrl(const QString& path, const QueryItems& query) const;
    HttpRequest buildRefreshRequest(const QString& refreshToken,
                                    const std::optional<core::DeviceDescriptor>& device,
                                    CancelTokenPtr cancel) const;
    QCoro::Task<HttpResponse> postRefresh(HttpRequest request);
    QCoro::Task<void> waitBeforeRetry(std::chrono::milliseconds delay, CancelTokenPtr caller);

    QUrl baseUrl_;
    Clock& clock_;
    TokenStore& tokenStore_;
    DeviceSource deviceSource_;
    RetryDelay retryDelay_;
    std::unique_ptr<HttpClient> http_;

    std::optional<QString> accessToken_;
    std::uint64_t generation_ = 0;
    CancelTokenPtr sessionEnded_ = CancelToken::create();
    SharedFuture<void> pendingRefresh_;
    std::unordered_map<const CancelToken*, InFlight> inFlight_;
    std::function<void()> onSessionExpired_;
    std::optional<AccountClosed> lastEndReason_;
};

template <typename T>
QCoro::Task<T> ApiClient::awaitCancellable(SharedFuture<T> future, CancelTokenPtr caller,
                                           bool endOnSessionEnd) {
    if (!caller && !endOnSessionEnd) {
        co_return co_await future;
    }
    std::vector<CancelTokenPtr> stops{caller};
    if (endOnSessionEnd) {
        stops.push_back(sessionEnded_);
    }
    const bool done = co_await SharedFuture<T>::waitUntilDoneOr(future, std::move(stops));
    if (!done) {
        throw ApiError::cancelled();
    }
    co_return future.result();
}

}  // namespace orbelin::core
