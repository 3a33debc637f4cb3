#include "devserver/dev_server.h"

#include "devserver/http/dispatcher.h"
#include "devserver/http/http_server.h"
#include "devserver/http/tls_listener.h"
#include "devserver/routes/auth_routes.h"
#include "devserver/routes/firebase_routes.h"
#include "devserver/routes/identity_routes.h"
#include "devserver/routes/identity_test_routes.h"
#include "devserver/routes/link_routes.h"
#include "devserver/routes/me_routes.h"
#include "devserver/routes/oauth_routes.h"
#include "devserver/routes/session_routes.h"
#include "devserver/routes/test_routes.h"
#include "devserver/state/dev_state.h"
#include "devserver/state/state_error.h"

#include <QtCore/QFile>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslKey>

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

DevServer::DevServer(DevServerOptions options, QObject* parent)
    : QObject(parent)
    , options_(std::move(options))
    , state_(std::make_unique<DevState>(options_.databasePath))
    , dispatcher_(std::make_unique<Dispatcher>()) {
    addAuthRoutes(dispatcher_->api(), *state_);
    addMeRoutes(dispatcher_->api(), *state_);
    addLinkRoutes(dispatcher_->api(), *state_);
    addSessionRoutes(dispatcher_->api(), *state_);
    state_->identity().config() =
        IdentityConfig{options_.identityApiKey, options_.googleClientId,
                       options_.googleClientSecret, options_.appleServiceId};
    addIdentityRoutes(dispatcher_->api(), *state_);
    addOAuthRoutes(dispatcher_->api(), *state_);
    addFirebaseRoutes(dispatcher_->api(), *state_);
    if (options_.testApi) {
        addTestRoutes(dispatcher_->testApi(), *this);
        addIdentityTestRoutes(dispatcher_->testApi(), *this);
        dispatcher_->setTestApiEnabled(true);
    }
    http_ =
        new HttpServer([dispatcher = dispatcher_.get()](
                           const RecordedRequest& request) { return dispatcher->handle(request); },
                       this);
}

// The HTTP server (a child) goes first with QObject's clean-up of children; delete it here
// so no connection can reach the dispatcher while members are being destroyed.
DevServer::~DevServer() {
    delete http_;
}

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
    listener->resetNextConnections(pendingResets_);
    pendingResets_ = 0;
    http_->bind(listener);
    listener_ = listener;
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

qint64 DevServer::createUser(const UserSeed& seed) {
    return state_->users().create(seed);
}

SessionTokens DevServer::createSession(qint64 userId) {
    return state_->sessions().create(userId);
}

void DevServer::expireAccessTokens(qint64 userId) {
    if (!state_->users().find(userId)) {
        throw UnknownRecord("no user " + std::to_string(userId));
    }
    state_->sessions().expireAccessTokens(userId);
}

void DevServer::endSession(qint64 sessionId, const QString& reason) {
    state_->sessions().end(sessionId, reason);
}

void DevServer::setBanned(qint64 userId, bool banned) {
    state_->users().setBanned(userId, banned);
}

void DevServer::setDeleted(qint64 userId, bool deleted) {
    state_->users().setDeleted(userId, deleted);
}

std::optional<SessionInfo> DevServer::session(qint64 sessionId) const {
    return state_->sessions().find(sessionId);
}

void DevServer::addFault(const Fault& fault) {
    dispatcher_->faults().add(fault);
}

void DevServer::clearFaults() {
    dispatcher_->faults().clear();
}

void DevServer::resetNextConnections(int count) {
    if (listener_) {
        listener_->resetNextConnections(count);
    } else {
        pendingResets_ = count;
    }
}

QList<RecordedRequest> DevServer::requests() const {
    return dispatcher_->log().all();
}

void DevServer::clearRequests() {
    dispatcher_->log().clear();
}

int DevServer::requestCount(const QString& method, const QString& path) const {
    return dispatcher_->log().count(method, path);
}

QString DevServer::createIdentityUser(const QString& email, const QString& password,
                                      bool emailVerified) {
    const auto user = state_->identity().users().createWithPassword(email, password, emailVerified);
    if (!user) {
        throw IdentityConflict("identity e-mail taken");
    }
    return user->localId;
}

void DevServer::setIdentityEmailVerified(const QString& email, bool verified) {
    if (!state_->identity().users().setEmailVerified(email, verified)) {
        throw UnknownRecord("no identity user with that e-mail");
    }
}

QList<SentOobCode> DevServer::sentOobCodes() const {
    return state_->identity().sentOobCodes();
}

void DevServer::setGoogleAccount(const QString& email, bool emailVerified) {
    state_->identity().oauth().setAccount(OAuthProvider::google,
                                          OAuthAccount{email, emailVerified, {}, {}});
}

void DevServer::setAppleAccount(const QString& email, bool emailVerified, const QString& firstName,
                                const QString& lastName) {
    state_->identity().oauth().setAccount(OAuthProvider::apple,
                                          OAuthAccount{email, emailVerified, firstName, lastName});
}

void DevServer::setNextOAuthError(OAuthProvider provider, const QString& error) {
    state_->identity().oauth().setNextError(provider, error);
}

void DevServer::setRefuseDeviceNames(bool refuse) {
    state_->identity().refuseDeviceNames = refuse;
}

void DevServer::approveLink(const QString& code, qint64 userId) {
    approveLinkCode(*state_, code, userId);
}

void DevServer::expireLink(const QString& code) {
    LinkRecord* link = state_->links().find(code);
    if (!link) {
        throw UnknownRecord("no link code");
    }
    if (link->status == LinkStatus::pending) {
        link->status = LinkStatus::expired;
    }
}

QStringList DevServer::linkCodes() const {
    return state_->links().codes();
}

std::vector<SessionInfo> DevServer::activeSessions(qint64 userId) const {
    return state_->sessions().activeForUser(userId);
}

void DevServer::setSessionLastSeen(qint64 sessionId, const QString& iso) {
    state_->sessions().setLastSeen(sessionId, iso);
}

SessionTokens DevServer::createSession(qint64 userId, const DeviceInfo& device) {
    return state_->sessions().create(userId, device);
}

}  // namespace orbelin::devserver
