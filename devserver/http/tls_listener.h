#pragma once

#include <QtNetwork/QSslServer>

namespace orbelin::devserver {

// The TLS listening socket. It can refuse the next connections outright (accepted, then
// reset before a byte is read) to stand in for a server that is going away.
class TlsListener : public QSslServer {
    Q_OBJECT

public:
    explicit TlsListener(QObject* parent = nullptr);

    void resetNextConnections(int count) { resetsLeft_ = count > 0 ? count : 0; }

protected:
    void incomingConnection(qintptr handle) override;

private:
    int resetsLeft_ = 0;
};

}  // namespace orbelin::devserver
