#pragma once

#include "devserver/controls/auth_controls.h"
#include "devserver/controls/chat_controls.h"
#include "devserver/controls/fault_controls.h"
#include "devserver/controls/identity_controls.h"
#include "devserver/controls/link_controls.h"
#include "devserver/controls/request_controls.h"
#include "devserver/events/event_hub.h"
#include "devserver/http/fault.h"
#include "devserver/http/recorded_request.h"
#include "devserver/state/identity_fakes.h"
#include "devserver/state/server_clock.h"
#include "devserver/state/sessions.h"
#include "devserver/state/users.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <memory>
#include <stdexcept>

namespace orbelin::devserver {

class CallBackend;
class ChatHub;
class ChatState;
class Dispatcher;
class DevState;
class HttpServer;
class SocialState;
class TlsListener;

struct DevServerOptions {
    QString certificatePath;
    QString privateKeyPath;
    QString databasePath;  // empty = in-memory
    bool testApi = false;  // serve the controls over HTTP under /test/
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

// A small real backend on 127.0.0.1 over TLS, for tests (in-process) and local runs. Tests
// and scripts steer it through the controls of each area; the same controls are served over
// HTTP under /test/ with the test API.
class DevServer : public QObject {
    Q_OBJECT

public:
    explicit DevServer(DevServerOptions options, QObject* parent = nullptr);
    ~DevServer() override;

    quint16 listen(quint16 port = 0);  // binds 127.0.0.1 only; returns the port; throws
    QUrl baseUrl() const;              // https://127.0.0.1:<port>

    AuthControls& auth() { return auth_; }
    IdentityControls& identity() { return identity_; }
    LinkControls& links() { return links_; }
    // The chat backend: rooms, messages, the /v1/ws socket and its faults.
    ChatControls& chats() { return *chatControls_; }
    // One-to-one calls: their states, relay settings and the signal relay's faults.
    CallBackend& calls() { return *calls_; }
    // Friendships, friend requests and feed posts.
    SocialState& social() { return *social_; }
    FaultControls& faults() { return faults_; }
    RequestControls& requests() { return requests_; }
    const RequestControls& requests() const { return requests_; }
    // The server's time: system time until a test sets or advances it.
    ServerClock& clock();
    // The users' open sockets, for pushing events.
    EventHub& events();

private:
    DevServerOptions options_;
    std::unique_ptr<DevState> state_;
    std::unique_ptr<Dispatcher> dispatcher_;
    std::unique_ptr<ChatState> chats_;
    ChatHub* chatHub_ = nullptr;  // child
    std::unique_ptr<ChatControls> chatControls_;
    std::unique_ptr<CallBackend> calls_;
    std::unique_ptr<SocialState> social_;
    AuthControls auth_;
    IdentityControls identity_;
    LinkControls links_;
    FaultControls faults_;
    RequestControls requests_;
    HttpServer* http_ = nullptr;
    QPointer<TlsListener> listener_;
};

}  // namespace orbelin::devserver
