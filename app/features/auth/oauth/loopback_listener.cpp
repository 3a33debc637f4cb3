/*
 * Accepts loopback connections and turns their HTTP request heads into awaitable requests. Each
 * connection enters open_ under a numeric id with a timer; onReadyRead() gathers its head, queues
 * the parsed request in ready_ and wakes nextRequest(). answer() uses the id in the request to
 * find the connection again and takes it out of open_. Since everything refers to connections by
 * id, a late timer, signal or answer for one that has gone finds no entry and does nothing.
 */
#include "features/auth/oauth/loopback_listener.h"

#include "core/base/clock.h"

#include <QtCore/QUrl>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

namespace orbelin::auth {

namespace {

QByteArray reasonPhrase(int status) {
    switch (status) {
        case 200:
            return QByteArrayLiteral("OK");
        case 400:
            return QByteArrayLiteral("Bad Request");
        case 431:
            return QByteArrayLiteral("Request Header Fields Too Large");
        default:
            return QByteArrayLiteral("Error");
    }
}

QByteArray responseBytes(int status, const QByteArray& contentType, const QByteArray& body) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    if (!contentType.isEmpty()) {
        out += "Content-Type: " + contentType + "\r\n";
    }
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += body;
    return out;
}

// Query components as browsers and form encoders write them: "+" is a blank.
QString decodeComponent(QByteArray part) {
    // Blanks come first: after decoding, a real plus sent as %2B would be lost too. "a+b%2Bc"
    // gives "a b+c".
    part.replace('+', ' ');
    return QUrl::fromPercentEncoding(part);
}

// Fields split at their first "=": "a=1&&b&c=x=y" gives a with "1", b with a null string and c
// with "x=y".
QList<std::pair<QString, QString>> parseQuery(const QByteArray& query) {
    QList<std::pair<QString, QString>> items;
    for (const QByteArray& field : query.split('&')) {
        if (field.isEmpty()) {
            continue;
        }
        const qsizetype eq = field.indexOf('=');
        if (eq < 0) {
            items.append({decodeComponent(field), QString()});
        } else {
            items.append({decodeComponent(field.left(eq)), decodeComponent(field.mid(eq + 1))});
        }
    }
    return items;
}

bool isToken(const QByteArray& text) {
    if (text.isEmpty() || text.size() > 32) {
        return false;
    }
    for (const char c : text) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_')) {
            return false;
        }
    }
    return true;
}

// The request line "METHOD target HTTP/1.x"; none when it is not one we accept.
std::optional<LoopbackRequest> parseRequestLine(const QByteArray& line) {
    // Each single blank splits, so a doubled one yields four parts and the line is refused.
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || !isToken(parts[0]) || !parts[2].startsWith("HTTP/1.")) {
        return std::nullopt;
    }
    QByteArray target = parts[1];
    if (target.startsWith("http://")) {
        // Absolute form: keep the path and query only.
        const QUrl url = QUrl::fromEncoded(target, QUrl::StrictMode);
        if (!url.isValid()) {
            return std::nullopt;
        }
        target = url.path(QUrl::FullyEncoded).toLatin1();
        if (target.isEmpty()) {
            target = "/";
        }
        if (url.hasQuery()) {
            target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
        }
    } else if (!target.startsWith('/')) {
        return std::nullopt;
    }
    // Cut before the query is read, or the fragment would end up in the last value: "/?state=x#y"
    // must give "x".
    const qsizetype hash = target.indexOf('#');
    if (hash >= 0) {
        target.truncate(hash);
    }
    LoopbackRequest request;
    request.method = parts[0];
    // Split before decoding, so a %3F in the path does not start a query.
    const qsizetype question = target.indexOf('?');
    request.path = QUrl::fromPercentEncoding(question < 0 ? target : target.left(question));
    if (question >= 0) {
        request.query = parseQuery(target.mid(question + 1));
    }
    return request;
}

}  // namespace

std::optional<QString> LoopbackRequest::queryValue(const QString& key) const {
    for (const auto& [name, value] : query) {
        if (name == key) {
            return value;
        }
    }
    return std::nullopt;
}

LoopbackListener::LoopbackListener(core::Clock& clock)
    : clock_(clock), server_(new QTcpServer(this)) {
    if (!server_->listen(QHostAddress(QHostAddress::LocalHost), 0)) {
        throw LoopbackListenerError("loopback listener not bound");
    }
    port_ = server_->serverPort();
    connect(server_, &QTcpServer::newConnection, this, &LoopbackListener::onNewConnection);
}

LoopbackListener::~LoopbackListener() {
    close();
}

std::shared_ptr<LoopbackListener> LoopbackListener::bind(core::Clock& clock) {
    return std::shared_ptr<LoopbackListener>(new LoopbackListener(clock),
                                             [](LoopbackListener* listener) {
                                                 // The close queues its wake-up ahead of the
                                                 // deletion, so a waiting nextRequest() is woken
                                                 // while the object still exists.
                                                 listener->close();
                                                 listener->deleteLater();
                                             });
}

QCoro::Task<std::optional<LoopbackRequest>> LoopbackListener::nextRequest() {
    // Being woken does not tell a new request from a close, so both conditions are tested again.
    while (!closed_ && ready_.empty()) {
        // There is one slot for a waiter, so calls must not overlap. The wait uses a copy because
        // wake() empties the slot before it settles it.
        const core::OneShot<> woken = wake_.emplace();
        co_await woken.settled();
    }
    if (closed_) {
        co_return std::nullopt;
    }
    LoopbackRequest request = std::move(ready_.front());
    ready_.pop_front();
    co_return request;
}

void LoopbackListener::answer(const LoopbackRequest& request, int status,
                              const QByteArray& contentType, const QByteArray& body) {
    const auto it = open_.find(request.connection);
    if (it == open_.end()) {
        return;
    }
    QTcpSocket* socket = it->second.socket;
    open_.erase(it);
    // Cuts only the links to this listener. The socket's link to its own deleteLater() stays and
    // frees it once the disconnect completes.
    socket->disconnect(this);
    // Unread input at close would reset the connection and lose the answer.
    socket->readAll();
    socket->write(responseBytes(status, contentType, body));
    socket->flush();
    // Qt sends what is still waiting to be written before it closes the connection.
    socket->disconnectFromHost();
}

void LoopbackListener::close() {
    if (closed_) {
        return;
    }
    closed_ = true;
    server_->close();
    // The map is emptied first, so nothing set off by the aborts can change the one being walked.
    auto open = std::exchange(open_, {});
    for (auto& [id, connection] : open) {
        // Must precede abort(), which emits disconnected and would otherwise call back into
        // onDisconnected().
        connection.socket->disconnect(this);
        connection.socket->abort();
        connection.socket->deleteLater();
    }
    ready_.clear();
    wake();
}

void LoopbackListener::onNewConnection() {
    // One signal may stand for several waiting connections, so the queue is drained.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        const bool full = open_.size() >= static_cast<std::size_t>(kMaxOpenConnections);
        // With 32 connections open, a newcomer takes the place of one without a request; if all 32
        // await answers, the newcomer is refused.
        if (closed_ || (full && !dropOldestWithoutRequest())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Ids count up and are not reused, so a stale one cannot hit a later connection.
        const std::uint64_t id = nextId_++;
        Connection& connection = open_[id];
        connection.socket = socket;
        connection.headLimit = clock_.createTimer();
        connection.headLimit->setSingleShot(true);
        connect(connection.headLimit.get(), &core::Timer::timeout, this, [this, id] { drop(id); });
        connection.headLimit->start(kHeadLimit);
        connect(socket, &QTcpSocket::readyRead, this, [this, id] { onReadyRead(id); });
        connect(socket, &QTcpSocket::disconnected, this, [this, id] { onDisconnected(id); });
    }
}

void LoopbackListener::drop(std::uint64_t id) {
    const auto it = open_.find(id);
    if (it == open_.end()) {
        return;
    }
    QTcpSocket* socket = it->second.socket;
    // Dropped from the timer's own signal: the timer goes from the event loop.
    it->second.headLimit.release()->deleteLater();
    open_.erase(it);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

// Connections with a request read wait for the app's answer and are kept.
bool LoopbackListener::dropOldestWithoutRequest() {
    // The map is sorted by id, so the first match is the oldest. drop() erases the entry being
    // visited, so the loop has to end there.
    for (const auto& [id, connection] : open_) {
        if (!connection.requestRead) {
            drop(id);
            return true;
        }
    }
    return false;
}

void LoopbackListener::onReadyRead(std::uint64_t id) {
    const auto it = open_.find(id);
    if (it == open_.end()) {
        return;
    }
    Connection& connection = it->second;
    if (connection.requestRead) {
        connection.socket->readAll();  // a body: never used
        return;
    }
    // Holds at most 8196 bytes per connection: 8192 of head plus four for the blank line that ends
    // it.
    connection.head += connection.socket->read(kMaxHeadBytes + 4 - connection.head.size());
    qsizetype end = connection.head.indexOf("\r\n\r\n");
    if (end < 0) {
        end = connection.head.indexOf("\n\n");
    }
    // Without an end, up to 8192 bytes means waiting for more input; from 8193 on the answer is
    // 431.
    if (end < 0 || end > kMaxHeadBytes) {
        if (connection.head.size() > kMaxHeadBytes) {
            reject(id, 431);
        }
        return;
    }
    // The end of the head was found, so a newline exists and the index is not negative.
    qsizetype lineEnd = connection.head.indexOf('\n');
    QByteArray line = connection.head.left(lineEnd);
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    std::optional<LoopbackRequest> request = parseRequestLine(line);
    if (!request) {
        // This erases the map entry, so `connection` is dangling from here on and the method must
        // return.
        reject(id, 400);
        return;
    }
    // From now on the connection is exempt from the head limit and from being displaced; it stays
    // until it is answered, disconnects or the listener closes.
    connection.requestRead = true;
    connection.headLimit->stop();
    connection.head.clear();
    connection.socket->readAll();
    request->connection = id;
    ready_.push_back(std::move(*request));
    wake();
}

void LoopbackListener::onDisconnected(std::uint64_t id) {
    // Its request may still be in ready_: nextRequest() hands it out as usual, and answering it
    // then has no effect.
    open_.erase(id);
}

void LoopbackListener::reject(std::uint64_t id, int status) {
    // answer() looks only at the id, so an otherwise empty request is enough.
    LoopbackRequest request;
    request.connection = id;
    answer(request, status);
}

void LoopbackListener::wake() {
    // With nobody waiting nothing is lost: the next nextRequest() sees ready_ or closed_ before it
    // would suspend.
    if (!wake_) {
        return;
    }
    // Resumed from the event loop, never from inside a socket signal or a caller's close().
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Several wake-ups can be queued before the first runs, so later ones may find the
            // slot empty. It is cleared before settling, so a resumed waiter can fill it anew.
            if (wake_) {
                core::OneShot<> woken = *std::exchange(wake_, std::nullopt);
                woken.setValue();
            }
        },
        Qt::QueuedConnection);
}

}  // namespace orbelin::auth
