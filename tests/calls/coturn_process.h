#pragma once

// A coturn relay on a free 127.0.0.1 port for the length of a test, with REST-style
// credentials signed by a secret made for this run.
#include <QtCore/QDeadlineTimer>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QUuid>
#include <QtCore/QtEndian>
#include <QtNetwork/QNetworkDatagram>
#include <QtNetwork/QUdpSocket>

#include <cstring>
#include <stdexcept>

namespace orbelin::test {

class CoturnProcess {
public:
    CoturnProcess() : secret(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("turnserver"));
        if (program.isEmpty()) {
            throw std::runtime_error("turnserver not installed");
        }
        process.setProgram(program);
        process.setProcessChannelMode(QProcess::MergedChannels);
        // The free port is only free when probed: parallel tests open UDP ports all the time,
        // so a relay that cannot bind its port starts again on another.
        QByteArray output;
        for (int attempt = 0; attempt < 3; ++attempt) {
            port = freePort();
            process.setArguments(arguments());
            process.start();
            if (process.waitForStarted(5000) && answersStun()) {
                return;
            }
            stop();
            output = process.readAll().right(400);
        }
        throw std::runtime_error("turnserver did not start: " + output.toStdString());
    }
    ~CoturnProcess() { stop(); }
    void stop() {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(3000)) {
                process.kill();
                process.waitForFinished(3000);
            }
        }
    }
    // The relay is up once it answers a STUN binding request. Until then an allocation
    // meets a closed port, and ICE gives up on the relay for good.
    bool answersStun() {
        QUdpSocket socket;
        socket.bind(QHostAddress::LocalHost, 0);
        QByteArray request(20, '\0');
        request[1] = 0x01;  // binding request, no attributes
        const quint32 cookie = qToBigEndian<quint32>(0x2112A442);
        std::memcpy(request.data() + 4, &cookie, sizeof cookie);
        const QByteArray id = QUuid::createUuid().toRfc4122().left(12);
        std::memcpy(request.data() + 8, id.constData(), 12);
        QDeadlineTimer deadline(60000);  // a ceiling: a loaded machine starts it slowly
        while (!deadline.hasExpired() && process.state() == QProcess::Running) {
            socket.writeDatagram(request, QHostAddress::LocalHost, port);
            if (socket.waitForReadyRead(20)) {
                const QByteArray reply = socket.receiveDatagram().data();
                if (reply.size() >= 20 && reply.mid(8, 12) == id) {
                    return true;
                }
            }
        }
        return false;
    }
    QStringList arguments() const {
        return {QStringLiteral("-n"),
                QStringLiteral("--listening-ip=127.0.0.1"),
                QStringLiteral("--relay-ip=127.0.0.1"),
                QStringLiteral("--listening-port=%1").arg(port),
                QStringLiteral("--use-auth-secret"),
                QStringLiteral("--static-auth-secret=") + secret,
                QStringLiteral("--realm=orbelin.test"),
                QStringLiteral("--allow-loopback-peers"),
                QStringLiteral("--no-cli"),
                QStringLiteral("--no-tls"),
                QStringLiteral("--no-dtls"),
                QStringLiteral("--no-tcp-relay"),
                QStringLiteral("--log-file=stdout"),
                QStringLiteral("--simple-log")};
    }
    // A port nothing listens on, for now.
    static quint16 freePort() {
        QUdpSocket probe;
        probe.bind(QHostAddress::LocalHost, 0);
        return probe.localPort();
    }
    static QString url(quint16 port) {
        return QStringLiteral("turn:127.0.0.1:%1?transport=udp").arg(port);
    }
    QString url() const { return url(port); }

    QProcess process;
    quint16 port = 0;
    QString secret;
};

}  // namespace orbelin::test
