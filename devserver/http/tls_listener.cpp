/*
 * Accepts TLS connections, except that while resetsLeft_ is above zero each new one is closed
 * unread and counted off.
 */
#include "devserver/http/tls_listener.h"

#include "devserver/http/server_log.h"

#include <QtNetwork/QTcpSocket>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

namespace orbelin::devserver {

TlsListener::TlsListener(QObject* parent) : QSslServer(parent) {
    connect(this, &QSslServer::errorOccurred, this,
            [](QSslSocket*, QAbstractSocket::SocketError error) {
                qCDebug(lcDevServer) << "connection error" << error;
            });
}

void TlsListener::incomingConnection(qintptr handle) {
    if (resetsLeft_ == 0) {
        QSslServer::incomingConnection(handle);
        return;
    }
    // After resetNextConnections(2) two connections are reset and the third gets TLS again.
    --resetsLeft_;
#ifdef Q_OS_UNIX
    // A zero linger time makes the close a reset rather than an orderly end.
    struct linger immediate {
        1, 0
    };
    ::setsockopt(static_cast<int>(handle), SOL_SOCKET, SO_LINGER, &immediate, sizeof immediate);
#endif
    // A plain socket takes over the descriptor, so no handshake starts, and abort() closes it at
    // once.
    QTcpSocket socket;
    socket.setSocketDescriptor(handle);
    socket.abort();
}

}  // namespace orbelin::devserver
