/*
 * Wires the whole backend together and puts it on a TLS port. The constructor builds the state
 * objects, registers the routes on the dispatcher and creates an HttpServer whose requests go to
 * that dispatcher, while WebSocket upgrades for the chat go to ChatHub. The controls act on the
 * same objects the routes use, so a test can steer a running server in-process or through the test
 * routes. Clients cannot connect until listen loads the certificate, binds a port and records the
 * listener, which baseUrl then reads.
 */
#include "devserver/dev_server.h"

#include "devserver/calls/call_backend.h"
#include "devserver/chat/chat_hub.h"
#include "devserver/chat/chat_state.h"
#include "devserver/http/dispatcher.h"
#include "devserver/http/http_server.h"
#include "devserver/http/server_log.h"
#include "devserver/http/tls_listener.h"
#include "devserver/routes/auth_routes.h"
#include "devserver/routes/auth_test_routes.h"
#include "devserver/routes/block_routes.h"
#include "devserver/routes/call_routes.h"
#include "devserver/routes/chat_list_test_routes.h"
#include "devserver/routes/chat_routes.h"
#include "devserver/routes/chat_test_routes.h"
#include "devserver/routes/firebase_routes.h"
#include "devserver/routes/identity_routes.h"
#include "devserver/routes/identity_test_routes.h"
#include "devserver/routes/link_routes.h"
#include "devserver/routes/me_routes.h"
#include "devserver/routes/oauth_routes.h"
#include "devserver/routes/room_test_routes.h"
#include "devserver/routes/server_test_routes.h"
#include "devserver/routes/session_routes.h"
#include "devserver/routes/shared_media_routes.h"
#include "devserver/routes/social_routes.h"
#include "devserver/social/social_state.h"
#include "devserver/state/dev_state.h"

#include <QtCore/QFile>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslKey>
#include <QtNetwork/QTcpSocket>
#include <QtWebSockets/QWebSocket>

#include <string>

namespace orbelin::devserver {

namespace {

QByteArray readFile(const QString& path, const char* what) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw DevServerError(std::string(what) + " not readable: " + path.toStdString());
    }
    return file.readAll();
}

QSslConfiguration tlsConfiguration(const DevServerOptions& options) {
    const QSslCertificate certificate(readFile(options.certificatePath, "certificate"), QSsl::Pem);
    if (certificate.isNull()) {
        throw DevServerError("not a PEM certificate: " + options.certificatePath.toStdString());
    }
    const QByteArray keyPem = readFile(options.privateKeyPath, "private key");
    // QSslKey has to be told the algorithm, so RSA is tried first and EC when that yields a null
    // key.
    QSslKey key(keyPem, QSsl::Rsa, QSsl::Pem);
    if (key.isNull()) {
        key = QSslKey(keyPem, QSsl::Ec, QSsl::Pem);
    }
    if (key.isNull()) {
        throw DevServerError("not a PEM private key: " + options.privateKeyPath.toStdString());
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

}  // namespace

// Members initialise in the order the header declares them, not the order of this list: state_
// must stand before chats_ and auth_, and dispatcher_ before faults_ and requests_, since the
// later ones take references into the earlier. The database path is read from options_ because the
// parameter has been moved from.
DevServer::DevServer(DevServerOptions options, QObject* parent)
    : QObject(parent)
    , options_(std::move(options))
    , state_(std::make_unique<DevState>(options_.databasePath))
    , dispatcher_(std::make_unique<Dispatcher>())
    , chats_(std::make_unique<ChatState>(state_->clock(), state_->users(), state_->db()))
    , auth_(*state_)
    , identity_(*state_)
    , links_(*state_)
    , faults_(dispatcher_->faults())
    , requests_(dispatcher_->log()) {
    silenceQtHttpServerLog();
    addAuthRoutes(dispatcher_->api(), *state_);
    addMeRoutes(dispatcher_->api(), *state_);
    addLinkRoutes(dispatcher_->api(), *state_);
    addSessionRoutes(dispatcher_->api(), *state_);
    // Needs state_ and chats_, and has to exist before the chat controls and chat routes, which
    // take a reference to it.
    chatHub_ = new ChatHub(*state_, *chats_, this);
    chatControls_ = std::make_unique<ChatControls>(*state_, *chats_, *chatHub_);
    addChatRoutes(dispatcher_->api(), *state_, *chats_, *chatHub_);
    addSharedMediaRoutes(dispatcher_->api(), *state_, *chats_);
    addBlockRoutes(dispatcher_->api(), *state_, *chats_);
    calls_ = std::make_unique<CallBackend>(*state_, *chats_);
    addCallRoutes(dispatcher_->api(), *state_, *calls_);
    social_ = std::make_unique<SocialState>(state_->db(), state_->users(), *chats_);
    addSocialRoutes(dispatcher_->api(), *state_, *social_);
    // Call frames from chat sockets reach the call backend by this bare pointer; it stays valid
    // because the destructor deletes the hub before calls_ goes.
    chatHub_->setCallFrameHandler(
        [calls = calls_.get()](qint64 user, qint64 session, const Json& frame) {
            calls->onSocketFrame(user, session, frame);
        });
    // The values go in by position, so their order must match what IdentityConfig expects.
    state_->identity().config() =
        IdentityConfig{options_.identityApiKey, options_.googleClientId,
                       options_.googleClientSecret, options_.appleServiceId};
    addIdentityRoutes(dispatcher_->api(), *state_);
    addOAuthRoutes(dispatcher_->api(), *state_);
    addFirebaseRoutes(dispatcher_->api(), *state_);
    if (options_.testApi) {
        addAuthTestRoutes(dispatcher_->testApi(), auth_, links_);
        addIdentityTestRoutes(dispatcher_->testApi(), identity_);
        addServerTestRoutes(dispatcher_->testApi(), faults_, requests_, state_->clock());
        addChatTestRoutes(dispatcher_->testApi(), *chatControls_);
        addSocialTestRoutes(dispatcher_->testApi(), *social_);
        addChatListTestRoutes(dispatcher_->testApi(), auth_, *chatControls_);
        addRoomTestRoutes(dispatcher_->testApi(), auth_, *chatControls_);
        dispatcher_->setTestApiEnabled(true);
    }
    http_ =
        new HttpServer([dispatcher = dispatcher_.get()](
                           const RecordedRequest& request) { return dispatcher->handle(request); },
                       this);
    http_->setEndObserver(
        [log = &dispatcher_->log()](RequestLog::Ending ending, QTcpSocket* leftWaiting) {
            log->noteEnded(ending);
            if (leftWaiting) {
                log->noteHeldOpen(leftWaiting);
            }
        });
    // WebSocket upgrades bypass the request handler; the only socket is the chat's.
    connect(http_, &QAbstractHttpServer::newWebSocketConnection, this, [this] {
        // One signal may stand for several waiting upgrades, so the queue is emptied.
        while (http_->hasPendingWebSocketConnections()) {
            std::unique_ptr<QWebSocket> socket = http_->nextPendingWebSocketConnection();
            // path() leaves out the query, so /v1/ws?x=1 is accepted as well.
            if (socket->requestUrl().path() != QLatin1String("/v1/ws")) {
                socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
                // Ownership leaves the unique_ptr and deletion waits for the event loop, so the
                // socket is not destroyed right after close.
                socket.release()->deleteLater();
                continue;
            }
            chatHub_->accept(socket.release());
        }
    });
}

// The HTTP server (a child) goes first with QObject's clean-up of children; delete it here
// so no connection can reach the dispatcher while members are being destroyed.
DevServer::~DevServer() {
    delete http_;
    // Also a child, and built with references to state_ and chats_, so it must go before the
    // members do; once deleted it is off the child list and is not deleted twice.
    delete chatHub_;
}

// Port 0 lets the system pick a free port, and the result is the one in use. listener_ is set
// after the listening has succeeded, so a call that threw for a bad certificate or a taken port
// can be repeated.
quint16 DevServer::listen(quint16 port) {
    if (listener_) {
        throw DevServerError("already listening");
    }
    auto* listener = new TlsListener(http_);
    listener->setSslConfiguration(tlsConfiguration(options_));
    if (!listener->listen(QHostAddress::LocalHost, port)) {
        const std::string error = listener->errorString().toStdString();
        delete listener;
        throw DevServerError("cannot listen on 127.0.0.1: " + error);
    }
    faults_.attach(listener);
    http_->bind(listener);
    listener_ = listener;
    // baseUrl reads the port from listener_, so this has to follow the assignment: if port 0 was
    // asked for and 50123 assigned, the URL ends in :50123.
    chats_->setBaseUrl(baseUrl().toString());
    return listener->serverPort();
}

QUrl DevServer::baseUrl() const {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QStringLiteral("127.0.0.1"));
    if (listener_) {
        url.setPort(listener_->serverPort());
    }
    return url;
}

ServerClock& DevServer::clock() {
    return state_->clock();
}

EventHub& DevServer::events() {
    return state_->events();
}

}  // namespace orbelin::devserver
