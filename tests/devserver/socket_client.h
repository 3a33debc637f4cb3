/*
 * Opens a signed-in WebSocket to the dev server and keeps what it sends back for tests to look at.
 * The constructor connects, sends the auth frame and waits for the answer, leaving the outcome in
 * `ready`, which callers check first. From then on the text handler appends parsed frames to
 * `frames`, and waitFor and count read that list. Frames arrive only while the event loop runs, as
 * it does inside pumpUntil.
 */
#pragma once

#include "support/async_test.h"
#include "support/dev_server_fixture.h"

#include <QtNetwork/QSslConfiguration>
#include <QtWebSockets/QWebSocket>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace orbelin::test {

// One signed-in chat socket to the dev server over TLS, trusting only the dev CA, with the
// frames it has received in order.
class SocketClient {
public:
    SocketClient(const QUrl& baseUrl, const QString& accessToken) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromPath(DevServerFixture::caCertificatePath()));
        socket_->setSslConfiguration(tls);
        // Connected before open, so no early frame is missed. The handler holds `this`, so the
        // object must stay at one address.
        QObject::connect(socket_.get(), &QWebSocket::textMessageReceived,
                         [this](const QString& text) {
                             frames.push_back(nlohmann::json::parse(text.toStdString()));
                         });
        QUrl url = baseUrl;
        url.setScheme(QStringLiteral("wss"));
        url.setPath(QStringLiteral("/v1/ws"));
        socket_->open(url);
        ready = pumpUntil([this] { return socket_->state() == QAbstractSocket::ConnectedState; });
        send({{"type", "auth"}, {"token", accessToken.toStdString()}});
        // A failed connection skips this second wait.
        ready = ready && waitFor("ready").has_value();
    }

    void send(const nlohmann::json& frame) {
        socket_->sendTextMessage(QString::fromStdString(frame.dump()));
    }
    // The first frame of the type (with `key` equal to `value` when given), waiting for it.
    std::optional<nlohmann::json> waitFor(const char* type, const char* key = nullptr,
                                          const nlohmann::json& value = nullptr) {
        std::optional<nlohmann::json> found;
        // Each pass scans from the oldest frame, so one that came earlier matches at once. To wait
        // for a repeat of the same frame, poll count instead.
        pumpUntil([&] {
            for (const nlohmann::json& frame : frames) {
                if (frame.value("type", "") == type &&
                    (!key || frame.value(key, nlohmann::json()) == value)) {
                    found = frame;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    int count(const char* type) const {
        int n = 0;
        for (const nlohmann::json& frame : frames) {
            n += frame.value("type", "") == type ? 1 : 0;
        }
        return n;
    }

    bool ready = false;
    std::vector<nlohmann::json> frames;

private:
    std::unique_ptr<QWebSocket> socket_ = std::make_unique<QWebSocket>();
};

}  // namespace orbelin::test
