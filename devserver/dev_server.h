#pragma once

#include "devserver/http/fault.h"
#include "devserver/http/recorded_request.h"
#include "devserver/state/identity_fakes.h"
#include "devserver/state/sessions.h"
#include "devserver/state/users.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace orbelin::devserver {

class Dispatcher;
class DevState;
class HttpServer;
class TlsListener;

struct DevServerOptions {
    QString certificatePath;
    QString privateKeyPath;
    QString databasePath;  // empty = in-memory
    bool testApi = false;  // serve the controls below over HTTP under /test/
    // The identity provider's web API key and the OAuth clients the fake pages accept.
    QString identityApiKey = QStringLiteral("dev-identity-key");
    QString googleClientId = QStringLiteral("dev-google-client");
    QString googleClientSecret = QStringLiteral("dev-google-secret-0123456789abcdefghij");
    QString appleServiceId = QStringLiteral("qz.orbelin.app.signin");
};

// The server could not start (unreadable certificate or key, port taken, listening twice).
class DevServerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// createIdentityUser: the e-mail has an identity account already.
class IdentityConflict : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A small real backend on 127.0.0.1 over TLS, for tests (in-process) and local runs. The
// control calls throw UnknownRecord for a user or session id the server does not have.
class DevServer : public QObject {
    Q_OBJECT

public:
    explicit DevServer(DevServerOptions options, QObject* parent = nullptr);
    ~DevServer() override;

    quint16 listen(quint16 port = 0);  // binds 127.0.0.1 only; returns the port; throws
    QUrl baseUrl() const;              // https://127.0.0.1:<port>

    qint64 createUser(const UserSeed& seed);
    SessionTokens createSession(qint64 userId);
    // A session recorded as opened from that device (as a sign-in with a device would).
    SessionTokens createSession(qint64 userId, const DeviceInfo& device);
    std::vector<SessionInfo> activeSessions(qint64 userId) const;
    void setSessionLastSeen(qint64 sessionId, const QString& iso);

    // Device links. approveLink acts as a phone of that user approving the code; both throw
    // UnknownRecord for a code the server does not have (approveLink also for one that is no
    // longer pending). linkCodes lists every code issued, oldest first.
    void approveLink(const QString& code, qint64 userId);
    void expireLink(const QString& code);
    QStringList linkCodes() const;
    void expireAccessTokens(qint64 userId);  // existing access tokens now get 401 UNAUTHORIZED
    // Refresh then answers 401 with the reason ("" = no reason); its access tokens stop too.
    void endSession(qint64 sessionId, const QString& reason);
    void setBanned(qint64 userId, bool banned);
    void setDeleted(qint64 userId, bool deleted);
    std::optional<SessionInfo> session(qint64 sessionId) const;

    // Identity provider and OAuth fakes. createIdentityUser throws IdentityConflict for an
    // e-mail that has an account; setIdentityEmailVerified throws UnknownRecord for one that
    // has none.
    QString createIdentityUser(const QString& email, const QString& password, bool emailVerified);
    void setIdentityEmailVerified(const QString& email, bool verified);
    QList<SentOobCode> sentOobCodes() const;
    // Who signs in on the fake Google and Apple pages from now on.
    void setGoogleAccount(const QString& email, bool emailVerified);
    void setAppleAccount(const QString& email, bool emailVerified, const QString& firstName,
                         const QString& lastName);
    // The next authorisation of that provider answers "error=<error>" without a code/token.
    void setNextOAuthError(OAuthProvider provider, const QString& error);
    // The sign-in exchange refuses every device name but the default of its kind/platform.
    void setRefuseDeviceNames(bool refuse);

    void addFault(const Fault& fault);
    void clearFaults();
    // Accept then abort the next N TCP connections before reading anything.
    void resetNextConnections(int count);

    QList<RecordedRequest> requests() const;
    void clearRequests();
    // An empty method counts every method.
    int requestCount(const QString& method, const QString& path) const;

private:
    DevServerOptions options_;
    std::unique_ptr<DevState> state_;
    std::unique_ptr<Dispatcher> dispatcher_;
    HttpServer* http_ = nullptr;
    QPointer<TlsListener> listener_;
    int pendingResets_ = 0;
};

}  // namespace orbelin::devserver
