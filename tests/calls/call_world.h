/*
 * CallWorld sets up two users and a direct room on a test server, and a CallDevice signs one user
 * in there, opens the socket and records the call frames its transport emits. The device's
 * constructor pumps events until the transport is online and throws if that fails, so a finished
 * device can receive. Its hooks refer to the clock passed in, which must therefore outlive the
 * device.
 */
#pragma once

// Users with devices against the in-process dev server over TLS: each device has its own
// session, API client and chat socket, seen through the calls' transport.
#include "../chats_net/api_world.h"
#include "core/api/socket/chat_connection.h"
#include "core/api/socket/chat_socket_connector.h"
#include "core/runtime/async/serial_queue.h"
#include "devserver/calls/call_backend.h"
#include "features/calls/net/calls_api.h"
#include "features/calls/signal/chat_connection_transport.h"

namespace orbelin::test {

using core::Json;

struct CallDevice {
    CallDevice(DevServerFixture& dev, core::VirtualClock& clock, qint64 userId) : userId(userId) {
        const devserver::SessionTokens session = dev.server().auth().createSession(userId);
        sessionId = session.sessionId;
        core::ApiEndpointConfig config;
        config.baseUrl = dev.baseUrl().toString();
        core::HttpClientOptions options = core::apiClientOptions(config);
        const auto ca = core::readCaCertificates(DevServerFixture::caCertificatePath());
        options.caCertificates = ca;
        api = std::make_unique<core::ApiClient>(options, clock, tokens);
        // Must come before the connection starts, since its accessToken hook asks this client for
        // a token.
        await(api->storeSession({session.accessToken, session.refreshToken, session.userId}));
        calls = std::make_unique<calls::CallsApi>(*api);
        core::ChatConnectionHooks hooks;
        // The certificates are copied because this hook can run after the constructor's locals are
        // gone.
        hooks.connect = [&clock, ca](QUrl target) {
            return core::connectChatSocket(std::move(target), clock, ca);
        };
        hooks.accessToken = [this](std::optional<QString> stale) {
            return api->validAccessToken(std::move(stale));
        };
        // Reads connection through this, which works because resume() is called after that member
        // has been assigned.
        hooks.onConnected = [this](core::ChatSocketPtr socket) -> QCoro::Task<void> {
            connection->setAuthenticatedSocket(socket);
            co_return;
        };
        hooks.handleFrame = [](core::ChatSocketPtr, Json) -> QCoro::Task<void> {
            co_return;
        };
        hooks.dropConnection = [this] {
            // unique_ptr clears itself before it deletes, so a drop reported from the connection's
            // own destructor finds null here.
            if (connection) {
                connection->setAuthenticatedSocket(nullptr);
            }
        };
        hooks.onReleased = [] {
        };
        hooks.resync = [](core::ChatSocketPtr) {
        };
        connection = std::make_unique<core::ChatConnection>(core::chatSocketUrl(dev.baseUrl()),
                                                            std::move(hooks), chain, clock);
        transport = std::make_unique<calls::ChatConnectionTransport>(*connection);
        // Connected before resume(), so that the first frame is recorded too.
        QObject::connect(transport.get(), &calls::CallSignalTransport::callFrame,
                         [this](const Json& f) { frames.push_back(f); });
        connection->resume();
        if (!pumpUntil([this] { return transport->isOnline(); })) {
            throw std::runtime_error("chat socket did not come online");
        }
    }
    ~CallDevice() {
        // The transport refers to the connection and so goes first. Events queued by the teardown
        // then run while api, tokens and chain still exist.
        transport.reset();
        connection.reset();
        QCoreApplication::processEvents();
    }

    QStringList frameTypes() const {
        QStringList types;
        for (const Json& f : frames) {
            types.append(QString::fromStdString(f.value("type", "")));
        }
        return types;
    }
    // Counts from the device's start, not from this call: after one call.ringing, a wait for the
    // next one needs count 2.
    bool waitFor(const char* type, int count = 1) const {
        return pumpUntil([&] { return frameTypes().count(QString::fromLatin1(type)) >= count; });
    }

    qint64 userId;
    qint64 sessionId = 0;
    MemoryTokenStore tokens;
    std::unique_ptr<core::ApiClient> api;
    std::unique_ptr<calls::CallsApi> calls;
    // Declared before connection, which is built on it, so it is destroyed later.
    core::SerialQueue chain;
    std::unique_ptr<core::ChatConnection> connection;
    std::unique_ptr<calls::ChatConnectionTransport> transport;
    std::vector<Json> frames;
};

// Ann calls Bat in their direct room; Bat may have a second device.
struct CallWorld {
    CallWorld() {
        ann = server().auth().createUser(
            {QStringLiteral("ann@example.com"), QStringLiteral("Ann"), {}, {}});
        bat = server().auth().createUser(
            {QStringLiteral("bat@example.com"), QStringLiteral("Bat"), {}, {}});
        roomId = server().chats().openDirect(ann, bat);
    }
    devserver::DevServer& server() { return dev.server(); }
    devserver::CallBackend& backend() { return server().calls(); }

    DevServerFixture dev;
    core::VirtualClock clock;
    qint64 ann = 0;
    qint64 bat = 0;
    qint64 roomId = 0;
};

}  // namespace orbelin::test
