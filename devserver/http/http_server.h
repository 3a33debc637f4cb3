#pragma once

#include "devserver/http/recorded_request.h"
#include "devserver/http/reply.h"
#include "devserver/http/request_log.h"

#include <QtHttpServer/QAbstractHttpServer>

#include <functional>

class QTcpSocket;

namespace orbelin::devserver {

// The HTTP layer: Qt HttpServer parses requests on the TLS connections; this class turns
// each into a RecordedRequest, asks the handler what to do, and carries that out on the
// socket (answer now or later, drop the connection, or never answer).
class HttpServer : public QAbstractHttpServer {
    Q_OBJECT

public:
    using Handler = std::function<Outcome(const RecordedRequest&)>;
    // Hears how each logged request ended, with the connection whose client is left
    // waiting on purpose, if any.
    using EndObserver = std::function<void(RequestLog::Ending, QTcpSocket* leftWaiting)>;

    explicit HttpServer(Handler handler, QObject* parent = nullptr);
    void setEndObserver(EndObserver observer) { ended_ = std::move(observer); }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    static RecordedRequest record(const QHttpServerRequest& request);
    void deliver(QTcpSocket* socket, const Outcome& outcome, bool closeAfter);
    void noteEnded(const Outcome& outcome, RequestLog::Ending ending,
                   QTcpSocket* leftWaiting = nullptr) const;
    static void writeReply(QTcpSocket* socket, const Reply& reply, bool closeAfter,
                           const BodyDelivery& delivery = {});
    static void writeSlowly(QTcpSocket* socket, QByteArray rest, int chunkBytes, int delayMs,
                            bool closeAfter);

    Handler handler_;
    EndObserver ended_;
};

}  // namespace orbelin::devserver
