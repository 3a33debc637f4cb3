#include "devserver/http/http_server.h"

#include "devserver/http/server_log.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtHttpServer/QHttpServerRequest>
#include <QtNetwork/QTcpSocket>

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
            return "Status";
    }
}

}  // namespace

HttpServer::HttpServer(Handler handler, QObject* parent)
    : QAbstractHttpServer(parent), handler_(std::move(handler)) {}

RecordedRequest HttpServer::record(const QHttpServerRequest& request) {
    RecordedRequest recorded;
    recorded.method = methodName(request.method());
    recorded.path = request.url().path(QUrl::FullyDecoded);
    recorded.query = request.url().query(QUrl::FullyEncoded).toUtf8();
    const auto headers = request.headers();
    for (const auto& [name, value] : headers) {
        recorded.headers.append({name, value});
    }
    recorded.body = request.body();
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
    const Outcome outcome = handler_(recorded);
    qCDebug(lcDevServer).noquote()
        << recorded.method << recorded.path
        << (outcome.kind == Outcome::Kind::reply ? QString::number(outcome.reply.status)
                                                 : QStringLiteral("(no answer)"));
    if (outcome.delayMs > 0) {
        // The socket may be gone by then (the client gave up); its request goes with it.
        QPointer<QTcpSocket> guard(socket);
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
            socket->abort();
            break;
        case Outcome::Kind::neverAnswer:
            noteEnded(outcome, RequestLog::Ending::held, socket);
            return;
    }
    const bool stalls = outcome.kind == Outcome::Kind::reply && outcome.body.stallAfterBytes >= 0;
    noteEnded(outcome, RequestLog::Ending::answered, stalls ? socket : nullptr);
}

void HttpServer::noteEnded(const Outcome& outcome, RequestLog::Ending ending,
                           QTcpSocket* leftWaiting) const {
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
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    for (const auto& [name, value] : reply.headers) {
        head += name + ": " + value + "\r\n";
    }
    if (closeAfter) {
        head += "Connection: close\r\n";
    }
    head += "\r\n";
    socket->write(head);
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
