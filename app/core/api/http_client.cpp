/*
 * Carries one HTTP request through Qt's network manager and ends in either an HttpResponse or a
 * TransportError. HttpClient::send() refuses what may not go out, builds the Qt request, picks the
 * form of the body and hands the reply to an Exchange kept in the coroutine's frame. The
 * Exchange's signal handlers move a phase forward, restart its time-out and collect the body; they
 * meet in complete(), which settles the awaited one-shot from the event loop. Only then may
 * result() be called, since it judges the outcome from fields filled by those handlers.
 */
#include "core/api/http_client.h"

#include "core/api/streamed_body_device.h"
#include "core/api/tls_host_rule.h"
#include "core/base/async/one_shot.h"
#include "core/base/clock.h"

#include <QtCore/QIODevice>
#include <QtCore/QPointer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkCookie>
#include <QtNetwork/QNetworkCookieJar>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QSslConfiguration>

#include <coroutine>

namespace orbelin::core {

using std::chrono::milliseconds;

namespace {

// What Qt may read ahead of us: a fast server then waits for the sink (or the limit check)
// instead of filling memory.
constexpr qint64 kReadBufferBytes = 256 * 1024;
constexpr qint64 kTransferBytesPerSecond = 32 * 1024;

// Cookies are not part of the backend's protocol: none are kept or sent.
class NoCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
};

// The limits of one exchange after the request's overrides are applied. The first three share one
// timer that restarts with progress; the deadline has a timer of its own. kNoTimeout switches off
// the one it is given for.
struct Timeouts {
    milliseconds connect;
    milliseconds send;
    milliseconds receive;
    milliseconds deadline;
};

struct Limits {
    qint64 maxBodyBytes;
    QString tlsHost;  // empty: not https
};

// Parameters and letter case don't count: "Application/Problem+JSON; charset=utf-8" is cut to
// "application/problem+json" and matches by its suffix. A missing header gives an empty type and
// so false.
bool isJsonContentType(const QByteArray& contentType) {
    const QByteArray mime = contentType.split(';').first().trimmed().toLower();
    return mime == "application/json" || mime.endsWith("+json");
}

// Failures of the link or the proxy, as opposed to errors Qt derives from an HTTP status.
// Cancellation and a failed handshake are left out because result() handles them before it asks
// here.
bool isConnectionError(QNetworkReply::NetworkError error) {
    switch (error) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TimeoutError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::BackgroundRequestNotAllowedError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::ProxyTimeoutError:
        case QNetworkReply::ProxyAuthenticationRequiredError:
        case QNetworkReply::UnknownProxyError:
            return true;
        default:
            return false;
    }
}

}  // namespace

// One request/answer exchange: watches the reply's progress to know the phase, runs the
// phase's time-out, aborts on cancellation, and resumes the waiting coroutine from the
// event loop (never from inside the reply's own signal).
class HttpClient::Exchange final : public QObject {
public:
    // The order of the values matters: enter() compares them and only moves to a later one.
    enum class Phase { connecting, sending, receiving };

    using Sink = std::function<void(const QByteArray&)>;

    // The reply must be freshly started, with no return to the event loop in between, so that its
    // signals find these connections in place.
    Exchange(QNetworkReply* reply, Clock& clock, Timeouts timeouts, Limits limits,
             const CancelTokenPtr& cancel, Sink sink)
        : reply_(reply)
        , timeouts_(timeouts)
        , limits_(std::move(limits))
        , timer_(clock.createTimer())
        , deadline_(clock.createTimer())
        , sink_(std::move(sink)) {
        timer_->setSingleShot(true);
        connect(timer_.get(), &Timer::timeout, this, &Exchange::onTimeout);
        deadline_->setSingleShot(true);
        connect(deadline_.get(), &Timer::timeout, this, &Exchange::onTimeout);
        // The connect limit starts over when the socket really begins to connect, so earlier
        // waiting is not charged to the attempt. The phase check keeps a late signal from putting
        // this limit on a later phase.
        connect(reply, &QNetworkReply::socketStartedConnecting, this, [this] {
            if (phase_ == Phase::connecting) {
                arm(timeouts_.connect);
            }
        });
        connect(reply, &QNetworkReply::encrypted, this, &Exchange::onEncrypted);
        connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
            // A report of zero bytes proves no write, so it neither ends the connecting phase nor
            // extends the send limit.
            if (sent <= 0) {
                return;
            }
            // Plain http has no encrypted signal, so there the first bytes written show that the
            // connection is up.
            if (phase_ == Phase::connecting) {
                enter(Phase::sending);
            } else if (phase_ == Phase::sending) {
                arm(timeouts_.send);
            }
        });
        // The flag lets result() tell a request cut off halfway from one the server has in full. A
        // request without a body may come here straight from connecting.
        connect(reply, &QNetworkReply::requestSent, this, [this] {
            requestSent_ = true;
            enter(Phase::receiving);
        });
        connect(reply, &QNetworkReply::metaDataChanged, this, &Exchange::onMetaData);
        reply->setReadBufferSize(kReadBufferBytes);
        connect(reply, &QNetworkReply::readyRead, this, &Exchange::drain);
        connect(reply, &QNetworkReply::downloadProgress, this, &Exchange::onAnswerProgress);
        // The errors are noted, not ignored, so Qt still fails the handshake. result() uses the
        // flag to tell a refused certificate from a connection lost during the handshake.
        connect(reply, &QNetworkReply::sslErrors, this, [this] { sslErrors_ = true; });
        connect(reply, &QNetworkReply::finished, this, &Exchange::onFinished);
        // A reply deleted early, for instance along with its manager, never emits finished, and
        // the coroutine would wait forever. reply_ is already null at this point.
        connect(reply, &QObject::destroyed, this, [this] {
            if (!finished_) {
                replyGone_ = true;
                complete();
            }
        });
        // The callback captures this, so the registration has to be undone before the exchange
        // goes; complete() or the destructor does it.
        if (cancel) {
            unregisterCancel_ = cancel->onCancel(
                [this](const QString&) { abortWith(TransportFailureKind::cancelled); });
        }
        // Armed at once, as a connection that is already open may never report
        // socketStartedConnecting.
        arm(timeouts_.connect);
        if (timeouts_.deadline != kNoTimeout) {
            deadline_->start(timeouts_.deadline);
        }
    }

    // Disconnecting comes before the abort, or the finished signal it emits would call into an
    // object being destroyed. deleteLater() is used because the reply may still be further up the
    // call stack.
    ~Exchange() override {
        if (unregisterCancel_) {
            unregisterCancel_();
        }
        if (reply_) {
            reply_->disconnect(this);
            if (!finished_) {
                reply_->abort();
            }
            reply_->deleteLater();
        }
    }

    // Resumes the request's coroutine once the reply is done (from the event loop).
    auto operator co_await() const { return done_.settled(); }

    // The order of the checks decides which failure is reported. A sink's exception comes first
    // because it also sets abortReason_, and abortReason_ comes before error_ because Qt shows
    // each of our own aborts as a plain cancellation.
    HttpResponse result(ResponseKind kind) const {
        if (sinkError_) {
            std::rethrow_exception(sinkError_);
        }
        if (abortReason_) {
            // A refused certificate ends the exchange before the request is written.
            throw TransportError(
                failure(*abortReason_, *abortReason_ != TransportFailureKind::badCertificate));
        }
        // onFinished() never ran, so status_ and error_ say nothing; the request may or may not
        // have arrived.
        if (replyGone_) {
            throw TransportError(failure(TransportFailureKind::cancelled, true));
        }
        // Qt also sets an error for 4xx and 5xx answers, so a status from the server outranks
        // error_ unless the transport broke. A 404 becomes badResponse with its body, and so does
        // a 302, since redirects are not followed.
        if (status_ != 0 && !transportBroke()) {
            if (status_ < 200 || status_ > 299) {
                TransportFailure bad = failure(TransportFailureKind::badResponse, true);
                bad.status = status_;
                bad.body = body_;
                bad.headers = headers_;
                throw TransportError(bad);
            }
            if (error_ == QNetworkReply::NoError) {
                return response(kind);
            }
            // A 2xx status with an error beside it, such as a protocol failure, is no complete
            // answer.
            throw TransportError(failure(TransportFailureKind::unknown, true));
        }
        switch (error_) {
            // An abort that did not go through abortWith(), such as the one in
            // HttpClient::close().
            case QNetworkReply::OperationCanceledError:
                throw TransportError(failure(TransportFailureKind::cancelled, true));
            case QNetworkReply::ConnectionRefusedError:
                throw TransportError(failure(TransportFailureKind::connectionError, false));
            case QNetworkReply::SslHandshakeFailedError:
                if (sslErrors_) {
                    throw TransportError(failure(TransportFailureKind::badCertificate, false));
                }
                // The handshake was torn down: nothing of the request was written.
                throw TransportError(failure(TransportFailureKind::connectionError, false));
            default:
                break;
        }
        // Example: RemoteHostClosedError with requestSent_ false and no status gives reached =
        // false; once requestSent_ is set, the same error gives true. The other connection errors
        // left here count as reached.
        if (isConnectionError(error_)) {
            // Closed or reset before the whole request was written: the server cannot have
            // acted on it.
            const bool reached = requestSent_ || status_ != 0 ||
                                 (error_ != QNetworkReply::RemoteHostClosedError &&
                                  error_ != QNetworkReply::UnknownNetworkError);
            throw TransportError(failure(TransportFailureKind::connectionError, reached));
        }
        throw TransportError(failure(TransportFailureKind::unknown, true));
    }

private:
    // The exchange broke off instead of ending with the server's status.
    bool transportBroke() const {
        // ProxyAuthenticationRequiredError is excepted because it comes with an answer, status
        // 407, which result() then reports as badResponse.
        return error_ == QNetworkReply::OperationCanceledError ||
               error_ == QNetworkReply::SslHandshakeFailedError ||
               (isConnectionError(error_) &&
                error_ != QNetworkReply::ProxyAuthenticationRequiredError);
    }

    static TransportFailure failure(TransportFailureKind kind, bool mayHaveReachedServer) {
        TransportFailure f;
        f.kind = kind;
        f.mayHaveReachedServer = mayHaveReachedServer;
        return f;
    }

    HttpResponse response(ResponseKind kind) const {
        HttpResponse response;
        response.status = status_;
        response.headers = headers_;
        // An empty body counts as not JSON, so an empty answer marked as JSON leaves data null
        // instead of failing to parse.
        const bool json = isJsonContentType(contentType_) && !body_.isEmpty();
        // Only jsonText drops a body that isn't JSON. With kind json, an HTML page still arrives
        // in bytes while data stays null.
        if (kind != ResponseKind::jsonText || json) {
            response.bytes = body_;
        }
        if (kind == ResponseKind::json && json) {
            std::optional<Json> parsed = json::tryParse(body_);
            if (!parsed) {
                throw TransportError(failure(TransportFailureKind::unknown, true));
            }
            response.data = std::move(*parsed);
        }
        return response;
    }

    // Moves forward only: an upload report that comes after the answer has begun can't bring the
    // send limit back. Phases may be skipped.
    void enter(Phase phase) {
        if (finished_ || phase <= phase_) {
            return;
        }
        phase_ = phase;
        arm(phase == Phase::sending ? timeouts_.send : timeouts_.receive);
    }

    // An answer may begin before the request is fully written; it ends the sending phase all the
    // same. Later calls just restart the receive limit.
    void onAnswerProgress() {
        if (finished_) {
            return;
        }
        if (phase_ != Phase::receiving) {
            enter(Phase::receiving);
        } else {
            arm(timeouts_.receive);
        }
    }

    // Starting a running timer restarts it, which makes each limit a limit on silence. For
    // kNoTimeout the timer must be stopped, or the previous phase's limit would go on running.
    void arm(milliseconds limit) {
        if (limit == kNoTimeout) {
            timer_->stop();
        } else {
            timer_->start(limit);
        }
    }

    // The phase's time-out or the deadline: either way the phase says what took too long.
    void onTimeout() {
        switch (phase_) {
            case Phase::connecting:
                abortWith(TransportFailureKind::connectTimeout);
                break;
            case Phase::sending:
                abortWith(TransportFailureKind::sendTimeout);
                break;
            case Phase::receiving:
                abortWith(TransportFailureKind::receiveTimeout);
                break;
        }
    }

    void onEncrypted() {
        if (finished_ || !reply_) {
            return;
        }
        // Qt holds its HTTP thread until this returns, so an abort here comes before any
        // byte of the request.
        if (!certificateMatchesHost(reply_->sslConfiguration().peerCertificate(),
                                    limits_.tlsHost)) {
            abortWith(TransportFailureKind::badCertificate);
            return;
        }
        enter(Phase::sending);
    }

    // Whether the body read so far goes to the sink (a 2xx answer of a request with one).
    bool sinking() const { return sink_ && isSuccess(replyStatus()); }

    // Checks the announced length before any body is kept. Answers without a Content-Length pass
    // here and are stopped by the count in drain(). A length equal to the limit is allowed.
    void onMetaData() {
        if (finished_ || !reply_) {
            return;
        }
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        if (!sinking() && length.isValid() && length.toLongLong() > limits_.maxBodyBytes) {
            abortWith(TransportFailureKind::tooLarge);  // announced too long: not read at all
            return;
        }
        onAnswerProgress();
    }

    // The reason is stored before abort(), because the finished signal runs onFinished(), which
    // looks at it. When drain() calls this from onFinished(), the reply has already finished: only
    // the reason is set, and onFinished() goes on to complete().
    void abortWith(TransportFailureKind kind) {
        if (finished_ || !reply_) {
            return;
        }
        abortReason_ = kind;
        if (!reply_->isFinished()) {
            reply_->abort();  // emits finished
        }
    }

    static bool isSuccess(int status) { return status >= 200 && status <= 299; }

    // 0 stands for no status line received yet, which isSuccess() rejects.
    int replyStatus() const {
        const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        return status.isValid() ? status.toInt() : 0;
    }

    // Takes what Qt has read: a 2xx body of a request with a sink goes to the sink, any other
    // body into memory up to the limit.
    void drain() {
        // Nothing more is delivered after a sink's exception or an abort, and an aborted reply is
        // closed and can't be read.
        if (finished_ || !reply_ || sinkError_ || abortReason_ || !reply_->isOpen()) {
            return;
        }
        // Qt reports progress at most every few hundred milliseconds; every piece counts.
        onAnswerProgress();
        if (sinking()) {
            try {
                // Both conditions are tested again before each chunk because the sink is the
                // caller's code and may cancel the request while it runs.
                while (reply_ && !abortReason_ && reply_->bytesAvailable() > 0) {
                    sink_(reply_->read(kReadBufferBytes));
                }
            } catch (...) {
                // An exception must not travel through Qt's signal delivery, so it is kept for
                // result() to rethrow. The kind given to the abort is never reported, as result()
                // looks at sinkError_ first.
                sinkError_ = std::current_exception();
                abortWith(TransportFailureKind::cancelled);
            }
            return;
        }
        const qint64 available = reply_->bytesAvailable();
        // Tested before reading, so body_ never exceeds the limit. With 4194304 allowed, 4000000
        // held and 200000 waiting, the sum of 4200000 ends the exchange; exactly 4194304 would
        // pass.
        if (body_.size() + available > limits_.maxBodyBytes) {
            body_ = QByteArray();  // freed now, not when the exchange goes
            abortWith(TransportFailureKind::tooLarge);
            return;
        }
        body_ += reply_->read(available);
    }

    // Copies all that result() needs out of the reply, so the outcome no longer depends on the
    // reply's lifetime.
    void onFinished() {
        if (finished_ || !reply_) {
            return;
        }
        status_ = replyStatus();
        error_ = reply_->error();
        headers_ = reply_->rawHeaderPairs();
        contentType_ = reply_->rawHeader("Content-Type");
        if (!abortReason_) {
            drain();  // the rest of the body, which may still break its limit
        }
        // Running the sink may have ended the exchange already, and a second complete() would
        // settle the one-shot twice.
        if (!finished_) {
            complete();
        }
    }

    // finished_ is set first so that signals still to come are ignored. The queued call is bound
    // to this and dropped if the exchange dies before it runs; its own copy of done_ remains
    // usable if the resumed coroutine destroys the exchange.
    void complete() {
        finished_ = true;
        timer_->stop();
        deadline_->stop();
        if (unregisterCancel_) {
            // Emptied before the call, so the destructor doesn't unregister a second time.
            std::exchange(unregisterCancel_, {})();
        }
        QMetaObject::invokeMethod(
            this, [done = done_]() mutable { done.setValue(); }, Qt::QueuedConnection);
    }

    // Turns null when Qt deletes the reply, hence the handlers' checks. The destructor schedules
    // the deletion otherwise.
    QPointer<QNetworkReply> reply_;
    Timeouts timeouts_;
    Limits limits_;
    std::unique_ptr<Timer> timer_;
    std::unique_ptr<Timer> deadline_;
    CancelToken::Unregister unregisterCancel_;
    Phase phase_ = Phase::connecting;
    bool requestSent_ = false;
    bool sslErrors_ = false;
    bool finished_ = false;
    bool replyGone_ = false;
    // Set only for aborts decided here: a time-out, a limit, the certificate, a cancellation or a
    // sink's exception.
    std::optional<TransportFailureKind> abortReason_;
    OneShot<> done_;
    Sink sink_;
    std::exception_ptr sinkError_;

    // This and the next three fields are filled by onFinished(); a status of 0 means that no
    // answer came.
    int status_ = 0;
    QNetworkReply::NetworkError error_ = QNetworkReply::NoError;
    HttpHeaders headers_;
    QByteArray contentType_;
    // Stays empty for a 2xx answer that goes to a sink.
    QByteArray body_;
};

HttpClient::HttpClient(HttpClientOptions options, Clock& clock, QObject* parent)
    : QObject(parent)
    , options_(std::move(options))
    , clock_(clock)
    , manager_(std::make_unique<QNetworkAccessManager>()) {
    manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // The manager takes ownership of the jar.
    manager_->setCookieJar(new NoCookieJar(manager_.get()));
    if (options_.caCertificates) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // Replaces the default set of CA certificates rather than adding to it, and only for this
        // client's requests.
        ssl.setCaCertificates(*options_.caCertificates);
        sslConfiguration_ = ssl;
    }
}

HttpClient::~HttpClient() {
    close();
}

// closed_ is set before the aborts, so code they trigger can't start a new request. The manager is
// the parent of its replies, which is how they are found; finished ones awaiting deletion are
// skipped. Calling it again does no harm.
void HttpClient::close() {
    closed_ = true;
    const auto replies = manager_->findChildren<QNetworkReply*>();
    for (QNetworkReply* reply : replies) {
        if (reply->isRunning()) {
            reply->abort();
        }
    }
}

// Slashes ending the base are cut because the path brings its own: a base ending in "/api/" and
// "/v1/chats" give "/api/v1/chats". A query already in the path is kept in front: "?a=1" plus b =
// "x y" gives "a=1&b=x%20y".
QUrl HttpClient::urlFor(const QString& path, const QueryItems& query) const {
    QString text = options_.baseUrl ? options_.baseUrl->toString(QUrl::FullyEncoded) : QString();
    while (text.endsWith(QLatin1Char('/'))) {
        text.chop(1);
    }
    QUrl url(text + path, QUrl::TolerantMode);
    if (!query.isEmpty()) {
        QStringList parts;
        if (url.hasQuery()) {
            parts.append(url.query(QUrl::FullyEncoded));
        }
        for (const auto& [key, value] : query) {
            parts.append(QString::fromLatin1(QUrl::toPercentEncoding(key)) + QLatin1Char('=') +
                         QString::fromLatin1(QUrl::toPercentEncoding(value)));
        }
        // The parts are already encoded, so an "&" inside a value stays "%26" and doesn't split
        // it.
        url.setQuery(parts.join(QLatin1Char('&')), QUrl::StrictMode);
    }
    return url;
}

// The request is taken by value so that the coroutine's frame keeps its device, callbacks and
// cancel token through the wait.
QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
    if (closed_ || (request.cancel && request.cancel->isCancelled())) {
        TransportFailure cancelled;
        cancelled.kind = TransportFailureKind::cancelled;
        throw TransportError(cancelled);
    }
    if (options_.httpsOnly && !isAllowedRemoteUrl(request.url, options_.allowLoopbackHttp)) {
        throw TransportError(TransportFailure{});  // unknown: the link itself is refused
    }
    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::ManualRedirectPolicy);
    if (sslConfiguration_) {
        networkRequest.setSslConfiguration(*sslConfiguration_);
    }
    // setRawHeader() replaces an earlier value, so order is precedence: client defaults, then the
    // JSON Content-Type, then the request's own headers.
    for (const auto& [name, value] : options_.defaultHeaders) {
        networkRequest.setRawHeader(name, value);
    }
    // A JSON body replaces a raw one if both are set, and a bodyDevice goes ahead of either.
    std::optional<QByteArray> body = std::move(request.rawBody);
    if (request.jsonBody) {
        body = json::dumpBytes(*request.jsonBody);
        networkRequest.setRawHeader("Content-Type", "application/json");
    }
    for (const auto& [name, value] : request.headers) {
        networkRequest.setRawHeader(name, value);
    }

    const QByteArray method = request.method.toUpper();
    QNetworkReply* reply = nullptr;
    if (request.bodyDevice && !request.bodyDevice->isSequential()) {
        // Lives as long as the reply that reads it.
        auto* device = new StreamedBodyDevice(request.bodyDevice);
        reply = manager_->sendCustomRequest(networkRequest, method, device);
        // Possible only now, as the reply doesn't exist until the device has been passed to it.
        device->setParent(reply);
    } else if (request.bodyDevice) {
        // A sequential device is read directly; the shared pointer in the request keeps it alive
        // during the exchange.
        reply = manager_->sendCustomRequest(networkRequest, method, request.bodyDevice.get());
    } else if (body) {
        reply = manager_->sendCustomRequest(networkRequest, method, *body);
    } else if (method == "GET" || method == "DELETE" || method == "HEAD") {
        reply = manager_->sendCustomRequest(networkRequest, method);
    } else {
        // A bodiless POST still says Content-Length: 0.
        reply = manager_->sendCustomRequest(networkRequest, method, QByteArray());
    }

    const Timeouts timeouts{request.connectTimeout.value_or(options_.connectTimeout),
                            request.sendTimeout.value_or(options_.sendTimeout),
                            request.receiveTimeout.value_or(options_.receiveTimeout),
                            request.deadline.value_or(options_.deadline)};
    Limits limits{request.maxBodyBytes.value_or(options_.maxBodyBytes),
                  request.url.scheme() == QLatin1String("https") ? request.url.host() : QString()};
    if (request.uploadProgress) {
        // With the reply as context, the connection ends with the reply.
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                         [progress = request.uploadProgress](qint64 sent, qint64) {
                             if (sent > 0) {
                                 progress(sent);
                             }
                         });
    }
    // Created without suspending after the request was started, so no event is handled in between.
    // If the frame is destroyed during the wait, the exchange's destructor aborts the reply.
    auto exchange = std::make_unique<Exchange>(reply, clock_, timeouts, std::move(limits),
                                               request.cancel, std::move(request.bodySink));
    co_await *exchange;
    // Only the exchange is used from here on: the client may be gone.
    co_return exchange->result(request.responseKind);
}

// 1 MiB gives 1048576 * 1000 / 32768 = 32000 ms, so 92 seconds with the base minute. Multiplying
// first keeps fractions of a second. A negative size counts as zero.
milliseconds transferDeadline(qint64 bytes) {
    return kExchangeDeadline +
           milliseconds(std::max<qint64>(bytes, 0) * 1000 / kTransferBytesPerSecond);
}

bool isAllowedRemoteUrl(const QUrl& url, bool allowLoopbackHttp) {
    // A URL with a user name or password in it is refused, even over https.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) {
        return false;
    }
    if (url.scheme() == QLatin1String("https")) {
        return true;
    }
    const QString host = url.host();
    return allowLoopbackHttp && url.scheme() == QLatin1String("http") &&
           (host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") ||
            host == QLatin1String("localhost"));
}

// "a/b c" becomes "a%2Fb%20c", so a slash in an id can't open a new segment. Other characters are
// encoded as their UTF-8 bytes; the result is pure ASCII, so reading it as Latin-1 loses nothing.
QString pathSegment(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The result begins with "/" as urlFor() requires, except for an empty list, which gives an empty
// path. An empty segment still adds its slash.
QString apiPath(std::initializer_list<QString> segments) {
    QString path;
    for (const QString& segment : segments) {
        path += QLatin1Char('/') + pathSegment(segment);
    }
    return path;
}

}  // namespace orbelin::core
