// The event hub over real WebSockets on 127.0.0.1: frames reach every socket of a user and
// no one else's, and sockets leave the hub as they go.
#include "devserver/events/event_hub.h"

#include <QtTest/QtTest>
#include <QtWebSockets/QWebSocket>
#include <QtWebSockets/QWebSocketServer>

#include <memory>

using orbelin::devserver::EventHub;
using orbelin::devserver::Json;

namespace {

// A client socket and what it has received.
struct Client {
    std::unique_ptr<QWebSocket> socket = std::make_unique<QWebSocket>();
    QStringList frames;
    // Stays 0 until the socket's disconnected signal fires, so a test can wait for a particular
    // code and know that the close has reached the client.
    int closeCode = 0;
};

}  // namespace

class TestEventHub : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QWebSocketServer> server_;
    std::unique_ptr<EventHub> hub_;
    // Boxed one by one: connectAs hands out references and its lambdas keep raw pointers, and both
    // must survive the vector growing when the next client connects.
    std::vector<std::unique_ptr<Client>> clients_;
    // Not owning: server_ is made the parent of each socket. An entry dangles once its socket is
    // deleted, so a test that deletes one must not use that index again.
    QList<QWebSocket*> accepted_;  // server sides, in the order the clients connected

    // A connected client whose server side the hub knows under that user and session.
    Client& connectAs(qint64 userId, qint64 sessionId) {
        auto client = std::make_unique<Client>();
        Client* raw = client.get();
        connect(raw->socket.get(), &QWebSocket::textMessageReceived, this,
                [raw](const QString& frame) { raw->frames.append(frame); });
        connect(raw->socket.get(), &QWebSocket::disconnected, this,
                [raw] { raw->closeCode = raw->socket->closeCode(); });
        // Taken before open(), so the wait below ends on this client's own connection. Clients
        // connect one at a time, which is why last() is then the right server side.
        const qsizetype before = accepted_.size();
        raw->socket->open(
            QUrl(QStringLiteral("ws://127.0.0.1:%1/v1/ws").arg(server_->serverPort())));
        if (!QTest::qWaitFor([&] { return accepted_.size() > before; }, 30000)) {
            // QVERIFY returns from the function without a value, which a function returning a
            // reference cannot do, so a failed wait ends the whole run.
            qFatal("no connection");
        }
        hub_->add(accepted_.last(), userId, sessionId);
        // The server may accept before the client has handled the handshake reply, so the client's
        // own state is waited for as well.
        if (!QTest::qWaitFor(
                [&] { return raw->socket->state() == QAbstractSocket::ConnectedState; }, 30000)) {
            qFatal("not connected");
        }
        clients_.push_back(std::move(client));
        return *raw;
    }

private Q_SLOTS:
    void init() {
        server_ = std::make_unique<QWebSocketServer>(QStringLiteral("hub test"),
                                                     QWebSocketServer::NonSecureMode);
        // No port is given, so the system picks a free one and connectAs reads it back from
        // serverPort().
        QVERIFY(server_->listen(QHostAddress::LocalHost));
        connect(server_.get(), &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket* socket = server_->nextPendingConnection()) {
                // QWebSocketServer does not take ownership of the sockets it hands out. Parented
                // here, they are deleted together with the server.
                socket->setParent(server_.get());
                accepted_.append(socket);
            }
        });
        hub_ = std::make_unique<EventHub>();
    }

    void cleanup() {
        clients_.clear();
        // Goes before the server, whose destruction deletes the sockets that the hub was given.
        hub_.reset();
        server_.reset();
        accepted_.clear();
    }

    void pushReachesEverySocketOfTheUserOnly() {
        Client& phone = connectAs(1, 10);
        Client& laptop = connectAs(1, 11);
        Client& other = connectAs(2, 20);
        hub_->add(accepted_.first(), 1, 10);  // twice is once
        QCOMPARE(hub_->socketCount(1), 2);

        const Json frame{{"type", "message.new"}, {"roomId", 7}, {"text", "h\xc3\xa9"}};
        QCOMPARE(hub_->push(1, frame), 2);
        QTRY_COMPARE_WITH_TIMEOUT(phone.frames.size(), 1, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(laptop.frames.size(), 1, 30000);
        // Compared as text, so key order counts too: type comes before roomId as written above,
        // where alphabetical order would swap them.
        QCOMPARE(phone.frames.at(0),
                 QString::fromUtf8(R"({"type":"message.new","roomId":7,"text":"hé"})"));
        QCOMPARE(hub_->push(3, frame), 0);
        // A ping on the other user's socket comes back after whatever was sent to it before.
        QSignalSpy pongs(accepted_.at(2), &QWebSocket::pong);
        // Index 2 is the third connection made, the one for user 2.
        accepted_.at(2)->ping();
        QTRY_VERIFY_WITH_TIMEOUT(pongs.count() == 1, 30000);
        QVERIFY(other.frames.isEmpty());
    }

    void socketsLeaveWhenTheyGo() {
        Client& phone = connectAs(1, 10);
        connectAs(1, 11);
        connectAs(2, 20);

        phone.socket->close();  // the client hangs up
        QTRY_COMPARE_WITH_TIMEOUT(hub_->socketCount(1), 1, 30000);
        // The count is compared right after this with no event loop in between, so the hub has to
        // forget the socket during its destruction.
        delete accepted_.at(2);  // the server drops its side without a close
        QCOMPARE(hub_->socketCount(2), 0);
        // Three were added; the phone and user 2's socket are gone, which leaves the laptop.
        QCOMPARE(hub_->socketCount(), 1);
        QCOMPARE(hub_->push(1, Json{{"type", "ping"}}), 1);
    }

    void closingASessionOrUser_data() {
        QTest::addColumn<bool>("wholeUser");
        QTest::newRow("one session") << false;
        QTest::newRow("whole user") << true;
    }

    void closingASessionOrUser() {
        QFETCH(bool, wholeUser);
        Client& phone = connectAs(1, 10);
        Client& laptop = connectAs(1, 11);
        Client& other = connectAs(2, 20);

        if (wholeUser) {
            hub_->closeUser(1, 4403, QStringLiteral("banned"));
        } else {
            hub_->closeSession(11, 4401, QStringLiteral("ended"));
        }
        // The laptop is closed in both rows, so the code is what tells them apart. Both codes lie
        // in the 4000-4999 range that WebSocket leaves to applications.
        QTRY_COMPARE_WITH_TIMEOUT(laptop.closeCode, wholeUser ? 4403 : 4401, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(hub_->socketCount(1), wholeUser ? 0 : 1, 30000);
        if (wholeUser) {
            QTRY_COMPARE_WITH_TIMEOUT(phone.closeCode, 4403, 30000);
        } else {
            // Read once the laptop's close has arrived and the count has settled at 1, so a close
            // sent to the whole user would have had time to show.
            QCOMPARE(phone.socket->state(), QAbstractSocket::ConnectedState);
        }
        QCOMPARE(other.socket->state(), QAbstractSocket::ConnectedState);
        QCOMPARE(hub_->socketCount(2), 1);
    }
};

QTEST_GUILESS_MAIN(TestEventHub)
#include "tst_event_hub.moc"
