#pragma once

#include "devserver/http/recorded_request.h"
#include "devserver/http/reply.h"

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

    explicit HttpServer(Handler handler, QObject* parent = nullptr);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    static RecordedRequest record(const QHttpServerRequest& request);
    static void deliver(QTcpSocket* socket, const Outcome& outcome, bool closeAfter);
    static void writeReply(QTcpSocket* socket, const Reply& reply, bool closeAfter,
                           const BodyDelivery& delivery = {});
    static void writeSlowly(QTcpSocket* socket, QByteArray rest, int chunkBytes, int delayMs,
                            bool closeAfter);

    Handler handler_;
};

}  // namespace orbelin::devserver
