#pragma once

#include "devserver/http/fault.h"
#include "devserver/http/recorded_request.h"
#include "devserver/state/sessions.h"
#include "devserver/state/users.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <memory>
#include <optional>
#include <stdexcept>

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
};

// The server could not start (unreadable certificate or key, port taken, listening twice).
class DevServerError : public std::runtime_error {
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
    void expireAccessTokens(qint64 userId);  // existing access tokens now get 401 UNAUTHORIZED
    // Refresh then answers 401 with the reason ("" = no reason); its access tokens stop too.
    void endSession(qint64 sessionId, const QString& reason);
    void setBanned(qint64 userId, bool banned);
    void setDeleted(qint64 userId, bool deleted);
    std::optional<SessionInfo> session(qint64 sessionId) const;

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
