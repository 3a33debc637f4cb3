/*
 * Carries a request from the parsed form to bytes on the socket. handleRequest copies it into a
 * RecordedRequest, asks the handler for an Outcome and passes that to deliver, at once or from a
 * timer. deliver writes, aborts or holds the connection and then reports the ending through
 * noteEnded. writeReply sends the head itself and leaves long or paced bodies to BodyStream or
 * writeSlowly, which go on after it has returned. Since a client can leave at any moment, later
 * steps check the connection again before they write.
 */
#include "devserver/http/http_server.h"

#include "devserver/http/server_log.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtHttpServer/QHttpServerRequest>
#include <QtNetwork/QSslSocket>
#include <QtNetwork/QTcpSocket>

#include <algorithm>
#include <utility>

namespace orbelin::devserver {

namespace {

QString methodName(QHttpServerRequest::Method method) {
    using M = QHttpServerRequest::Method;
    switch (method) {
        case M::Get:
            return QStringLiteral("GET");
        case M::Put:
            return QStringLiteral("PUT");
        case M::Delete:
            return QStringLiteral("DELETE");
        case M::Post:
            return QStringLiteral("POST");
        case M::Head:
            return QStringLiteral("HEAD");
        case M::Options:
            return QStringLiteral("OPTIONS");
        case M::Patch:
            return QStringLiteral("PATCH");
        case M::Connect:
            return QStringLiteral("CONNECT");
        case M::Trace:
            return QStringLiteral("TRACE");
        default:
            return QStringLiteral("UNKNOWN");
    }
}

QByteArray reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 413:
            return "Payload Too Large";
        case 422:
            return "Unprocessable Entity";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            // A status not listed still gets a valid status line: 418 goes out as "HTTP/1.1 418
            // Status".
            return "Status";
    }
}

// Writes a generated body as the connection drains, never more than a few pieces ahead: the
// client's reading sets the pace, and the server holds no copy of the whole body.
class BodyStream : public QObject {
public:
    static constexpr qint64 kPiece = 64 * 1024;
    // The mark is compared before a write, not after, so the queue may pass 256 KiB by the piece
    // written last.
    static constexpr qint64 kAhead = 4 * kPiece;

    BodyStream(QTcpSocket* socket, QByteArray head, const BodyDelivery& delivery, bool closeAfter)
        : QObject(socket)
        , socket_(socket)
        , ssl_(qobject_cast<QSslSocket*>(socket))
        , pending_(std::move(head))
        , tail_(delivery.streamTail)
        , endless_(delivery.endless)
        , closeAfter_(closeAfter) {
        if (!endless_) {
            // With streamBytes 1000, a body of 10 bytes and a tail of 5, 985 spaces are left to
            // send.
            spaces_ = std::max<qint64>(0, delivery.streamBytes - pending_.size() - tail_.size());
        }
        // On TLS bytesWritten speaks of plain bytes taken for encryption; only the encrypted
        // signal tells that data went out to the network, which is what sets the pace.
        if (ssl_) {
            connect(ssl_, &QSslSocket::encryptedBytesWritten, this, &BodyStream::pump);
        } else {
            connect(socket, &QTcpSocket::bytesWritten, this, &BodyStream::pump);
        }
        connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        pump();
    }

private:
    qint64 queued() const {
        // Under TLS, data waits first as plain bytes and then as encrypted ones, so both buffers
        // count towards the limit.
        return socket_->bytesToWrite() + (ssl_ ? ssl_->encryptedBytesToWrite() : 0);
    }

    QByteArray nextPiece() {
        // The parts come in the order body, spaces, tail. Each exchange empties its member, so a
        // part is given once, and an empty result means that all has been sent. An endless stream
        // never gets as far as the tail.
        if (!pending_.isEmpty()) {
            return std::exchange(pending_, {});
        }
        if (endless_ || spaces_ > 0) {
            // 150000 spaces go out as pieces of 65536, 65536 and 18928.
            const qint64 n = endless_ ? kPiece : std::min(kPiece, spaces_);
            spaces_ -= endless_ ? 0 : n;
            return QByteArray(n, ' ');
        }
        return std::exchange(tail_, {});
    }

    void pump() {
        while (!done_ && socket_->state() == QAbstractSocket::ConnectedState && queued() < kAhead) {
            const QByteArray piece = nextPiece();
            if (piece.isEmpty()) {
                // On a connection that stays open, later replies raise the same write signals and
                // call pump again; this flag makes those calls do nothing.
                done_ = true;
                if (closeAfter_) {
                    socket_->disconnectFromHost();
                }
                break;
            }
            if (endless_) {
                // Chunked framing puts the size in hexadecimal before the data: a full piece of
                // 65536 bytes starts with "10000".
                socket_->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
            } else {
                socket_->write(piece);
            }
        }
    }

    QTcpSocket* socket_;
    QSslSocket* ssl_;
    QByteArray pending_;
    QByteArray tail_;
    qint64 spaces_ = 0;
    bool endless_;
    bool closeAfter_;
    bool done_ = false;
};

}  // namespace

HttpServer::HttpServer(Handler handler, QObject* parent)
    : QAbstractHttpServer(parent), handler_(std::move(handler)) {}

RecordedRequest HttpServer::record(const QHttpServerRequest& request) {
    RecordedRequest recorded;
    recorded.method = methodName(request.method());
    // Decoded, so that fault patterns compare with plain text: "/v1/a%20b" is recorded as "/v1/a
    // b". The query stays encoded, since decoding it whole would make an escaped "&" look like a
    // separator.
    recorded.path = request.url().path(QUrl::FullyDecoded);
    recorded.query = request.url().query(QUrl::FullyEncoded).toUtf8();
    const auto headers = request.headers();
    for (const auto& [name, value] : headers) {
        recorded.headers.append({name, value});
    }
    recorded.body = request.body();
    // Kept apart from the value, so that an empty Authorization header differs from none.
    recorded.hasAuthorization = recorded.hasHeader("Authorization");
    recorded.authorization = recorded.header("Authorization");
    return recorded;
}

bool HttpServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    const RecordedRequest recorded = record(request);
    // A WebSocket upgrade is taken over by the base class when this returns true and writes
    // nothing; the chat socket is the only one.
    if (recorded.header("Upgrade").compare("websocket", Qt::CaseInsensitive) == 0) {
        return recorded.path == QLatin1String("/v1/ws");
    }
    const bool closeAfter =
        recorded.header("Connection").compare("close", Qt::CaseInsensitive) == 0;
    // The handler runs before any delay, so the effects of a route happen now and only its answer
    // is late.
    const Outcome outcome = handler_(recorded);
    qCDebug(lcDevServer).noquote()
        << recorded.method << recorded.path
        << (outcome.kind == Outcome::Kind::reply ? QString::number(outcome.reply.status)
                                                 : QStringLiteral("(no answer)"));
    if (outcome.delayMs > 0) {
        // The socket may be gone by then (the client gave up); its request goes with it.
        QPointer<QTcpSocket> guard(socket);
        // The server is the timer's context, not the socket, so the ending is still reported when
        // the socket has gone. The outcome is captured by value because the local one ends with
        // this call.
        QTimer::singleShot(outcome.delayMs, this, [this, guard, outcome, closeAfter] {
            if (guard && guard->state() == QAbstractSocket::ConnectedState) {
                deliver(guard, outcome, closeAfter);
            } else {
                noteEnded(outcome, RequestLog::Ending::abandoned);
            }
        });
        return true;
    }
    deliver(socket, outcome, closeAfter);
    return true;
}

void HttpServer::missingHandler(const QHttpServerRequest&, QTcpSocket* socket) {
    // handleRequest takes every request; this is only here because the base asks for it.
    writeReply(socket, errorReply(404, "NOT_FOUND", QStringLiteral("Not found")), false);
}

void HttpServer::deliver(QTcpSocket* socket, const Outcome& outcome, bool closeAfter) {
    switch (outcome.kind) {
        case Outcome::Kind::reply:
            writeReply(socket, outcome.reply, closeAfter, outcome.body);
            break;
        case Outcome::Kind::drop:
            // Unlike disconnectFromHost, abort closes at once and discards what is still unsent.
            socket->abort();
            break;
        case Outcome::Kind::neverAnswer:
            noteEnded(outcome, RequestLog::Ending::held, socket);
            // Returns here because the ending has been reported as held; going on would report the
            // request a second time.
            return;
    }
    // A stalled reply counts as answered, yet its client still waits for the rest, so the socket
    // is passed along. Answered means that delivery has begun: a slow or generated body may still
    // be on its way.
    const bool stalls = outcome.kind == Outcome::Kind::reply && outcome.body.stallAfterBytes >= 0;
    noteEnded(outcome, RequestLog::Ending::answered, stalls ? socket : nullptr);
}

void HttpServer::noteEnded(const Outcome& outcome, RequestLog::Ending ending,
                           QTcpSocket* leftWaiting) const {
    // Requests without the logged mark, such as those to the test API, are not reported, and the
    // observer is optional.
    if (outcome.logged && ended_) {
        ended_(ending, leftWaiting);
    }
}

void HttpServer::writeReply(QTcpSocket* socket, const Reply& reply, bool closeAfter,
                            const BodyDelivery& delivery) {
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    if (!reply.contentType.isEmpty()) {
        head += "Content-Type: " + reply.contentType + "\r\n";
    }
    if (delivery.endless) {
        head += "Transfer-Encoding: chunked\r\n";
    } else {
        // The full length is announced even when the body is cut below: 100 bytes with
        // dropAfterBytes 40 promise 100 and deliver 40.
        const qint64 length =
            delivery.streamBytes >= 0 ? delivery.streamBytes : qint64(reply.body.size());
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    }
    for (const auto& [name, value] : reply.headers) {
        head += name + ": " + value + "\r\n";
    }
    if (closeAfter) {
        head += "Connection: close\r\n";
    }
    head += "\r\n";
    // The head must be queued before a BodyStream is made, because its constructor starts writing
    // the body. The modes below exclude each other, and the first that applies wins.
    socket->write(head);
    if (delivery.endless || delivery.streamBytes >= 0) {
        new BodyStream(socket, reply.body, delivery, closeAfter);  // owned by the socket
        return;
    }
    if (delivery.dropAfterBytes >= 0) {
        socket->write(reply.body.left(delivery.dropAfterBytes));
        socket->disconnectFromHost();  // what was written still goes out first
        return;
    }
    if (delivery.stallAfterBytes >= 0) {
        socket->write(reply.body.left(delivery.stallAfterBytes));
        return;  // the connection stays open and silent
    }
    if (delivery.chunkBytes > 0) {
        writeSlowly(socket, reply.body, delivery.chunkBytes, delivery.chunkDelayMs, closeAfter);
        return;
    }
    socket->write(reply.body);
    if (closeAfter) {
        socket->disconnectFromHost();
    }
}

void HttpServer::writeSlowly(QTcpSocket* socket, QByteArray rest, int chunkBytes, int delayMs,
                             bool closeAfter) {
    QPointer<QTcpSocket> guard(socket);
    // Each piece has its own one-shot timer, so the pause also comes before the first: 10 bytes
    // with chunkBytes 4 go out as 4, 4 and 2 after one, two and three delays. chunkBytes must be
    // above 0, as writeReply checks, or the rest would never shrink. With the socket as context,
    // the timer ends with it.
    QTimer::singleShot(delayMs, socket,
                       [guard, rest = std::move(rest), chunkBytes, delayMs, closeAfter]() mutable {
                           if (!guard || guard->state() != QAbstractSocket::ConnectedState) {
                               return;
                           }
                           guard->write(rest.left(chunkBytes));
                           rest.remove(0, chunkBytes);
                           if (!rest.isEmpty()) {
                               writeSlowly(guard, std::move(rest), chunkBytes, delayMs, closeAfter);
                           } else if (closeAfter) {
                               guard->disconnectFromHost();
                           }
                       });
}

}  // namespace orbelin::devserver
