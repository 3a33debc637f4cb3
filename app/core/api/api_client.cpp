/*
 * Sends the backend requests of one session and settles what happens when they fail. The verbs
 * lead through send, or straight from the byte and text getters, to perform, which checks the URL
 * and then loops over attempts. Each attempt reads the access token afresh and is listed in the
 * in-flight map under a cancel token of its own until it ends. The loop lives across suspensions
 * in which the client may be destroyed or the session reset, so after a wait it looks at its
 * guarded pointer and the session generation before it goes on.
 */
#include "core/api/api_client.h"

#include "core/base/api_base_url.h"
#include "core/base/clock.h"

#include <QtCore/QPointer>

#include <stdexcept>

namespace orbelin::core {

using std::chrono::milliseconds;

namespace {

const QString kScreenClosed = QStringLiteral("screen closed");

// A port left out counts as the scheme's default, so an https URL without a port and the same host
// with :443 are one origin, while :8443 is another.
bool sameOrigin(const QUrl& a, const QUrl& b) {
    const int defaultPort = a.scheme() == QLatin1String("https") ? 443 : 80;
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(defaultPort) == b.port(defaultPort);
}

}  // namespace

// perform makes at most two network retries, so by default it waits 500 ms and then 1000 ms.
milliseconds retryBackoff(int retry) {
    return milliseconds(500) * retry;
}

// The two exceptions are compared as whole strings, so a query belongs in the query items:
// appended to the path it would make link inspect count as exempt.
bool isAuthExemptPath(const QString& path) {
    return path.startsWith(QLatin1String("/v1/auth/")) &&
           path != QLatin1String("/v1/auth/link/inspect") &&
           path != QLatin1String("/v1/auth/link/approve");
}

ApiClient::ApiClient(HttpClientOptions options, Clock& clock, TokenStore& tokenStore,
                     DeviceSource deviceSource, RetryDelay retryDelay, QObject* parent)
    : QObject(parent)
    , clock_(clock)
    , tokenStore_(tokenStore)
    , deviceSource_(std::move(deviceSource))
    , retryDelay_(retryDelay ? std::move(retryDelay) : RetryDelay(retryBackoff)) {
    // Must come before the dereference below: an unset base URL is checked as empty text. The URL
    // is also copied before the options are moved into the HTTP client.
    requireHttpsApiBase(options.baseUrl ? options.baseUrl->toString() : QString());
    baseUrl_ = *options.baseUrl;
    http_ = std::make_unique<HttpClient>(std::move(options), clock_);
}

ApiClient::~ApiClient() {
    // Exchanges still in flight end as cancelled; their coroutines see this client gone.
    http_->close();
}

QUrl ApiClient::requestUrl(const QString& path, const QueryItems& query) const {
    // Only paths below the base URL: the bearer token must never reach another origin.
    if (!path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1String("//")) ||
        path.startsWith(QLatin1String("/\\"))) {
        throw std::invalid_argument("API path must begin with a single '/'");
    }
    const QUrl url = http_->urlFor(path, query);
    // Checks the URL as finally built, so the rule holds on the result and not just on the path's
    // first characters.
    if (!url.isValid() || !sameOrigin(url, baseUrl_)) {
        throw std::invalid_argument("API path leaves the API origin");
    }
    return url;
}

// ---- verbs ----

QCoro::Task<Json> ApiClient::get(QString path, QueryItems query, CancelTokenPtr cancel) {
    co_return co_await send(QStringLiteral("GET"), std::move(path), std::move(cancel),
                            std::move(query));
}

QCoro::Task<Json> ApiClient::post(QString path, std::optional<Json> body, CancelTokenPtr cancel,
                                  HttpHeaders headers) {
    co_return co_await send(QStringLiteral("POST"), std::move(path), std::move(cancel), {},
                            std::move(body), std::move(headers));
}

QCoro::Task<Json> ApiClient::put(QString path, std::optional<Json> body, CancelTokenPtr cancel) {
    co_return co_await send(QStringLiteral("PUT"), std::move(path), std::move(cancel), {},
                            std::move(body));
}

QCoro::Task<Json> ApiClient::patch(QString path, std::optional<Json> body, CancelTokenPtr cancel) {
    co_return co_await send(QStringLiteral("PATCH"), std::move(path), std::move(cancel), {},
                            std::move(body));
}

QCoro::Task<Json> ApiClient::del(QString path, std::optional<Json> body, CancelTokenPtr cancel) {
    co_return co_await send(QStringLiteral("DELETE"), std::move(path), std::move(cancel), {},
                            std::move(body));
}

QCoro::Task<QByteArray> ApiClient::getBytes(QString path, CancelTokenPtr cancel) {
    // Goes to perform directly, since send would keep only a JSON object.
    const HttpResponse response =
        co_await perform(QStringLiteral("GET"), std::move(path), std::move(cancel), {},
                         std::nullopt, ResponseKind::bytes, {});
    co_return response.bytes;
}

QCoro::Task<QByteArray> ApiClient::getJsonText(QString path, QueryItems query,
                                               CancelTokenPtr cancel,
                                               std::optional<qint64> maxBodyBytes) {
    const HttpResponse response =
        co_await perform(QStringLiteral("GET"), std::move(path), std::move(cancel),
                         std::move(query), std::nullopt, ResponseKind::jsonText, {}, maxBodyBytes);
    co_return response.bytes;
}

QCoro::Task<Json> ApiClient::send(QString method, QString path, CancelTokenPtr cancel,
                                  QueryItems query, std::optional<Json> body, HttpHeaders headers) {
    HttpResponse response =
        co_await perform(std::move(method), std::move(path), std::move(cancel), std::move(query),
                         std::move(body), ResponseKind::json, std::move(headers));
    // An array such as [1, 2] also becomes {}, so a list answer has to be fetched with
    // getJsonText.
    if (!response.data.is_object()) {
        co_return Json::object();
    }
    // A member of a local is not moved implicitly; without the move the whole JSON tree would be
    // copied.
    co_return std::move(response.data);
}

// ---- request core ----

QCoro::Task<HttpResponse> ApiClient::perform(QString method, QString path, CancelTokenPtr cancel,
                                             QueryItems query, std::optional<Json> body,
                                             ResponseKind responseKind, HttpHeaders headers,
                                             std::optional<qint64> maxBodyBytes) {
    // Turns null when the client is destroyed during a suspension; members may be touched after a
    // co_await only once this has been checked.
    QPointer<ApiClient> self(this);
    const QUrl url = requestUrl(path, query);
    const QByteArray verb = method.toUpper().toLatin1();
    const bool exempt = isAuthExemptPath(path);
    const std::uint64_t generation = generation_;
    int networkRetries = 0;
    bool retriedAfter401 = false;

    // A GET is sent at most four times: the first attempt, two network retries and one repeat
    // after a 401. Other verbs are sent at most twice. A caller's token cancelled beforehand means
    // nothing is sent.
    while (!(cancel && cancel->isCancelled())) {
        const std::optional<QString> token = exempt ? std::nullopt : accessToken_;
        const CancelTokenPtr attempt = trackCancelToken(cancel);

        HttpRequest request;
        request.method = verb;
        request.url = url;
        request.headers = headers;
        if (token) {
            request.headers.append({QByteArrayLiteral("Authorization"),
                                    QByteArrayLiteral("Bearer ") + token->toUtf8()});
        }
        // Copied, like the headers, because a later attempt sends the same body again.
        request.jsonBody = body;
        request.responseKind = responseKind;
        request.maxBodyBytes = maxBodyBytes;
        request.cancel = attempt;

        std::optional<TransportFailure> failure;
        try {
            HttpResponse response = co_await http_->send(std::move(request));
            if (!self) {
                throw ApiError::cancelled();
            }
            untrack(attempt);
            co_return response;
        } catch (const TransportError& error) {
            // Only noted here: C++ forbids co_await inside a catch handler, and the recovery below
            // has to wait.
            failure = error.failure();
        } catch (...) {
            if (self) {
                untrack(attempt);
            }
            throw;
        }
        if (!self) {
            throw ApiError::cancelled();
        }
        untrack(attempt);

        const ApiError error = ApiError::fromTransportError(*failure);
        // A failure that arrives after a session reset belongs to the ended session, so even a 500
        // is reported as cancelled and starts no refresh or retry.
        if (error.kind() == ApiErrorKind::cancelled || generation_ != generation) {
            throw ApiError::cancelled();
        }
        // Comes before the 401 branch so that a closed account's answer ends the session instead
        // of starting a refresh. expireSession always throws, so nothing below runs in that case.
        if (const auto closed = accountClosedAnswerOf(error); closed && !exempt) {
            co_await expireSession(closed);
        }
        if (!exempt && error.kind() == ApiErrorKind::http && error.status() == 401 &&
            !retriedAfter401) {
            // Set before the repeat, so a second 401 falls through to the final throw instead of
            // refreshing forever.
            retriedAfter401 = true;
            // Two requests go out with token A and both get a 401; the first one's refresh stores
            // B. The second then finds B held where it had sent A, and just sends again.
            if (accessToken_ && accessToken_ != token) {
                continue;  // someone refreshed meanwhile
            }
            // Requests failing together wait on the same refresh; cancelling this caller gives up
            // its wait without stopping the refresh for the others.
            co_await awaitCancellable(refreshOnce(), cancel);
            if (!self || generation_ != generation) {
                throw ApiError::cancelled();
            }
            continue;
        }
        // Only GET is repeated: a write whose answer was lost may already have taken effect, and
        // sending it again could do it twice.
        if (verb == "GET" && error.kind() == ApiErrorKind::network && networkRetries < 2) {
            ++networkRetries;
            co_await waitBeforeRetry(retryDelay_(networkRetries), cancel);
            if (!self || generation_ != generation) {
                throw ApiError::cancelled();
            }
            continue;
        }
        // Left for the caller: other HTTP errors, a repeated 401, a failed write, or a GET whose
        // retries are used up.
        throw error;
    }
    throw ApiError::cancelled();
}

QCoro::Task<void> ApiClient::waitBeforeRetry(milliseconds delay, CancelTokenPtr caller) {
    // The sleep gets its own token so that its timer stops when the wait is abandoned.
    const CancelTokenPtr sleepToken = CancelToken::create();
    auto sleep = SharedFuture<bool>::fromTask(sleepFor(clock_, delay, sleepToken));
    try {
        // The wait also ends with the session, as the retry would only be given up as cancelled
        // afterwards.
        co_await awaitCancellable(sleep, std::move(caller), /*endOnSessionEnd=*/true);
    } catch (...) {
        sleepToken->cancel(QStringLiteral("wait ended"));
        throw;
    }
}

// ---- cancellation ----

CancelToken::Unregister ApiClient::chainCancel(const CancelTokenPtr& token,
                                               std::function<void()> callback) {
    if (!token) {
        // A callable that does nothing, so callers can invoke the result without asking whether
        // there was a token.
        return [] {
        };
    }
    return token->onCancel([callback = std::move(callback)](const QString&) { callback(); });
}

CancelTokenPtr ApiClient::trackCancelToken(const CancelTokenPtr& caller) {
    CancelTokenPtr fresh = CancelToken::create();
    // Held weakly by the callback, so a long-lived caller's token does not keep the tokens of
    // finished attempts alive.
    std::weak_ptr<CancelToken> weak = fresh;
    CancelToken::Unregister unregister = chainCancel(caller, [weak] {
        if (auto token = weak.lock(); token && !token->isCancelled()) {
            token->cancel(kScreenClosed);
        }
    });
    // The key is the token's address; the entry owns the token too, so that address cannot be
    // reused while it is listed.
    inFlight_[fresh.get()] = InFlight{fresh, std::move(unregister)};
    return fresh;
}

void ApiClient::untrack(const CancelTokenPtr& token) {
    // Untracking a token that is no longer listed does nothing.
    const auto it = inFlight_.find(token.get());
    if (it == inFlight_.end()) {
        return;
    }
    // Taken out first because erasing destroys the entry; the function then runs with the map
    // already up to date.
    CancelToken::Unregister unregister = std::move(it->second.unregister);
    inFlight_.erase(it);
    if (unregister) {
        unregister();
    }
}

}  // namespace orbelin::core
