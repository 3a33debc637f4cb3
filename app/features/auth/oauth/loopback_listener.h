#pragma once

#include "core/base/async/one_shot.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

class QTcpServer;
class QTcpSocket;

namespace orbelin::core {
class Clock;
class Timer;
}  // namespace orbelin::core

namespace orbelin::auth {

// The loopback port could not be bound.
class LoopbackListenerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One request that reached the listener; only its query is of interest.
struct LoopbackRequest {
    std::uint64_t connection = 0;
    QByteArray method;
    QString path;
    QList<std::pair<QString, QString>> query;  // decoded, in request order

    // The first value of the parameter, none when it is missing.
    std::optional<QString> queryValue(const QString& key) const;
};

// A one-shot HTTP/1.1 listener on 127.0.0.1 for the browser's sign-in redirect.
//
// A plain QTcpServer with a small request-head reader rather than QtHttpServer: 6.4's
// server cannot drop its open connections when closed and gives no bound on request
// sizes, and both matter for a port any local process can reach.
//
// Each connection carries one request (answers say "Connection: close"); request bodies
// are never read. Any local process can connect, so a connection gets kHeadLimit for its
// request head, and when every slot is taken the oldest one still without a request is
// dropped for the newcomer: idle or trickling clients cannot lock the browser out.
class LoopbackListener : public QObject {
    Q_OBJECT
public:
    // Binds 127.0.0.1 on a port the system picks; throws LoopbackListenerError. Head limits
    // run on `clock`, which must outlive the listener.
    explicit LoopbackListener(core::Clock& clock);
    ~LoopbackListener() override;

    // A bound listener whose last owner closes it and deletes it from the event loop, so a
    // coroutine resumed by it may drop it safely.
    static std::shared_ptr<LoopbackListener> bind(core::Clock& clock);

    quint16 port() const { return port_; }
    bool isClosed() const { return closed_; }

    // The next well-formed request, in arrival order; none once the listener is closed.
    QCoro::Task<std::optional<LoopbackRequest>> nextRequest();

    // Answers the request and closes its connection. Ignored when the connection is gone.
    void answer(const LoopbackRequest& request, int status, const QByteArray& contentType = {},
                const QByteArray& body = {});

    // Stops listening and drops every connection not yet answered; a waiting nextRequest()
    // ends with none. Later calls do nothing.
    void close();

    static constexpr int kMaxHeadBytes = 8 * 1024;
    static constexpr int kMaxOpenConnections = 32;
    static constexpr std::chrono::seconds kHeadLimit{10};

private:
    struct Connection {
        QTcpSocket* socket = nullptr;
        QByteArray head;
        bool requestRead = false;
        std::unique_ptr<core::Timer> headLimit;
    };
    void onNewConnection();
    void onReadyRead(std::uint64_t id);
    void onDisconnected(std::uint64_t id);
    void reject(std::uint64_t id, int status);
    void drop(std::uint64_t id);
    bool dropOldestWithoutRequest();
    void wake();

    core::Clock& clock_;
    QTcpServer* server_ = nullptr;
    quint16 port_ = 0;
    bool closed_ = false;
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, Connection> open_;  // connections not yet answered
    std::deque<LoopbackRequest> ready_;
    std::optional<core::OneShot<>> wake_;  // engaged while nextRequest() waits
};

}  // namespace orbelin::auth
