#pragma once

#include "core/api/api_error.h"
#include "core/base/cancel_token.h"
#include "core/base/json.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QIODevice;
class QNetworkAccessManager;

namespace orbelin::core {

class Clock;

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;
using QueryItems = QList<std::pair<QString, QString>>;

// A time-out value that means "no limit" for that phase.
inline constexpr std::chrono::milliseconds kNoTimeout = std::chrono::milliseconds::max();

// What an answer held in memory may grow to unless its request says otherwise: JSON answers
// and error bodies. A server (or a proxy in front of it) that sends more is cut off.
inline constexpr qint64 kMaxAnswerBytes = 4 * 1024 * 1024;

// The longest a JSON exchange may take in all, however steadily its bytes come.
inline constexpr std::chrono::milliseconds kExchangeDeadline{60'000};

// The deadline of a transfer of `bytes` (uploads, downloads): the exchange's own minute plus
// the time the bytes take at 32 KiB/s, a slow link that still moves.
std::chrono::milliseconds transferDeadline(qint64 bytes);

// Fixed configuration of one HTTP client.
struct HttpClientOptions {
    // Paths are resolved below it; without one every request names an absolute URL.
    std::optional<QUrl> baseUrl;
    HttpHeaders defaultHeaders;
    std::chrono::milliseconds connectTimeout{10'000};
    std::chrono::milliseconds sendTimeout{20'000};
    std::chrono::milliseconds receiveTimeout{20'000};
    // From the start of an exchange to its end, never re-armed.
    std::chrono::milliseconds deadline = kExchangeDeadline;
    // The most a body kept in memory may hold: every answer without a bodySink, and the
    // error answers of those with one.
    qint64 maxBodyBytes = kMaxAnswerBytes;
    // The whole set of trusted CA certificates; none (release) trusts the system store.
    std::optional<QList<QSslCertificate>> caCertificates;
    // Refuses every URL that is not https (presigned storage links come from outside);
    // development builds may still reach http on the loopback address.
    bool httpsOnly = false;
    bool allowLoopbackHttp = false;
};

// https with a host, or, when `allowLoopbackHttp`, http to 127.0.0.1, ::1 or localhost.
bool isAllowedRemoteUrl(const QUrl& url, bool allowLoopbackHttp);

// json: parsed into `data`; bytes: kept as they came; jsonText: the text of a JSON answer
// kept unparsed in `bytes` for a reader of its own (empty when the answer is not JSON).
enum class ResponseKind { json, bytes, jsonText };

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;  // absolute
    HttpHeaders headers;
    std::optional<Json> jsonBody;
    std::optional<QByteArray> rawBody;  // sent as it is, with the caller's Content-Type
    // Streamed instead of held whole (uploads of files); the device must be open. A
    // random-access device is sent from its position at send() to its end, as long as it was
    // then.
    std::shared_ptr<QIODevice> bodyDevice;
    // Bytes of the body written so far.
    std::function<void(qint64 sent)> uploadProgress;
    ResponseKind responseKind = ResponseKind::json;
    // Takes the body of a 2xx answer chunk by chunk instead of keeping it (downloads into a
    // file); the sink bounds what it takes. An exception it throws aborts the exchange and
    // comes out of send() as it is.
    std::function<void(const QByteArray& chunk)> bodySink;
    CancelTokenPtr cancel;
    // Per-request overrides of the client's time-outs.
    std::optional<std::chrono::milliseconds> connectTimeout;
    std::optional<std::chrono::milliseconds> sendTimeout;
    std::optional<std::chrono::milliseconds> receiveTimeout;
    std::optional<std::chrono::milliseconds> deadline;
    // Per-request override of the client's body limit (pages sized by their item count).
    std::optional<qint64> maxBodyBytes;
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    QByteArray bytes;  // the raw body
    // The decoded body of a JSON answer (the server marked it JSON); null otherwise and
    // for an empty body.
    Json data;
};

// A failed exchange as the HTTP client reports it; ApiError::fromTransportError maps it.
class TransportError : public std::exception {
public:
    explicit TransportError(TransportFailure failure) : failure_(std::move(failure)) {}
    const TransportFailure& failure() const { return failure_; }
    const char* what() const noexcept override { return "TransportError"; }

private:
    TransportFailure failure_;
};

// HTTP/1.1 over QNetworkAccessManager with our own per-phase time-outs: connect (until the
// connection is up), send (between upload steps, until the request is written) and receive
// (between download steps, until the answer is complete), and a deadline for the whole
// exchange, all on the injected clock. A body held in memory stops at its limit (tooLarge);
// Qt reads at most a bounded buffer ahead of us. The server's certificate must name the
// URL's host by certificateMatchesHost (badCertificate, before the request is written).
// Redirects are never followed. Answers outside 200..299 fail as badResponse.
class HttpClient : public QObject {
    Q_OBJECT
public:
    HttpClient(HttpClientOptions options, Clock& clock, QObject* parent = nullptr);
    ~HttpClient() override;

    const HttpClientOptions& options() const { return options_; }

    // The base URL joined with `path` (which must begin with "/"), plus the query, every
    // key and value percent-encoded.
    QUrl urlFor(const QString& path, const QueryItems& query = {}) const;

    // Throws TransportError for every failure of the exchange.
    QCoro::Task<HttpResponse> send(HttpRequest request);

    // Aborts every exchange in flight (they fail as cancelled) and refuses new ones.
    void close();

private:
    class Exchange;

    HttpClientOptions options_;
    Clock& clock_;
    std::unique_ptr<QNetworkAccessManager> manager_;
    std::optional<QSslConfiguration> sslConfiguration_;
    bool closed_ = false;
};

// Percent-encodes every character outside the unreserved set (also "/", "?", "#", "%").
QString pathSegment(const QString& text);

// "/" + the segments, each percent-encoded: apiPath({"v1", "chats", id}).
QString apiPath(std::initializer_list<QString> segments);

}  // namespace orbelin::core
