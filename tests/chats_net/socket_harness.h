/*
 * Drives a chat connection through connecting, syncing, dropping and reconnecting, and records
 * what it asks of its hooks. The constructor creates a user and token, fills in the hooks and
 * builds the connection, but nothing connects until resume is called, as connectAndSync does.
 * Tests steer the next attempts by setting divertTo, holdSync or failSync, then read the counters
 * and vectors. The hooks and signal handlers capture this, so the harness must outlive the
 * connection.
 */
#pragma once

#include "core/api/api_client_options.h"
#include "core/api/socket/chat_connection.h"
#include "core/api/socket/chat_socket_connector.h"
#include "core/base/clock.h"
#include "core/runtime/async/serial_queue.h"
#include "support/async_test.h"
#include "support/dev_server_fixture.h"

#include <QtTest/QtTest>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace orbelin::test {

// One ChatConnection against the in-process dev server over TLS, on virtual time, with
// every hook recorded: the tokens asked for, the back-off waits, the frames of each stream.
struct SocketHarness {
    // Without a URL the socket address is derived from the dev server's base URL; a given URL
    // replaces it entirely.
    explicit SocketHarness(std::optional<QUrl> url = std::nullopt) {
        userId = dev.server().auth().createUser(
            {QStringLiteral("ann@example.com"), QStringLiteral("Ann"), {}, {}});
        token = dev.server().auth().createSession(userId).accessToken;
        const QUrl socketUrl = url.value_or(core::chatSocketUrl(dev.baseUrl()));
        const auto ca = core::readCaCertificates(DevServerFixture::caCertificatePath());
        core::ChatConnectionHooks hooks;
        // The certificates are captured by value because the hook runs after the constructor's
        // local is gone.
        hooks.connect = [this, ca](QUrl target) {
            ++opens;
            if (divertTo) {
                target.setPort(*divertTo);
            }
            return core::connectChatSocket(std::move(target), clock, ca);
        };
        hooks.accessToken = [this](std::optional<QString> stale) -> QCoro::Task<QString> {
            staleTokens.push_back(stale);
            // A new session is made only when the reported token is still the current one. If A is
            // current and reported stale, B replaces it; a second report of A then just returns B.
            if (stale && *stale == token) {
                token = dev.server().auth().createSession(userId).accessToken;
            }
            const QString current = token;  // co_return would move the member out
            co_return current;
        };
        hooks.reconnectDelay = [this](int attempt) {
            // Records the production back-off for this attempt and returns it unchanged, so tests
            // see the real schedule.
            delays.push_back(core::chatReconnectDelay(attempt));
            return delays.back();
        };
        hooks.onConnected = [this](core::ChatSocketPtr socket) -> QCoro::Task<void> {
            // Counted before the hold and the failure, so this is the number of syncs started, not
            // finished. With both flags set, the sync waits for the gate first and then throws.
            ++syncs;
            if (holdSync) {
                co_await syncGate.settled();
            }
            if (failSync) {
                throw std::runtime_error("sync failed");
            }
            // Reached only when the sync succeeds; this is what makes synced() true.
            connection->setAuthenticatedSocket(socket);
        };
        hooks.handleFrame = [this](core::ChatSocketPtr, core::Json frame) -> QCoro::Task<void> {
            chatFrames.push_back(std::move(frame));
            co_return;
        };
        hooks.dropConnection = [this] {
            ++drops;
            // The pointer is null while the constructor is still building the connection, and also
            // during the destructor's reset, which clears it before deleting the object.
            if (connection) {
                connection->setAuthenticatedSocket(nullptr);
            }
        };
        hooks.onReleased = [this] {
            ++releases;
        };
        hooks.resync = [this](core::ChatSocketPtr) {
            ++resyncs;
        };
        connection =
            std::make_unique<core::ChatConnection>(socketUrl, std::move(hooks), chain, clock);
        QObject::connect(connection.get(), &core::ChatConnection::callFrame,
                         [this](const core::Json& f) { callFrames.push_back(f); });
        QObject::connect(connection.get(), &core::ChatConnection::linkFrame,
                         [this](const core::Json& f) { linkFrames.push_back(f); });
    }

    ~SocketHarness() {
        // Settled first so that a sync still waiting on the gate is not left suspended. Events are
        // processed last, while the members captured by the hooks still exist.
        syncGate.setValue();
        connection.reset();
        QCoreApplication::processEvents();
    }

    devserver::ChatControls& chats() { return dev.server().chats(); }
    bool online() const { return connection->state() == core::ChatConnectionState::online; }
    bool synced() const { return connection->authenticatedSocket() != nullptr; }
    // Connected, "ready" received and the on-connect synchronisation done.
    bool connectAndSync() {
        connection->resume();
        // Being online is not enough: a held or failed sync leaves the authenticated socket unset.
        return pumpUntil([this] { return online() && synced(); });
    }
    int framesOfType(const char* type) const {
        int n = 0;
        for (const auto& frame : chats().receivedFrames()) {
            // Counts frames the server received, not those sent to the client. A frame without a
            // type reads as an empty string, so it matches no real type name.
            n += frame.value("type", "") == type ? 1 : 0;
        }
        return n;
    }
    devserver::ChatControls& chats() const { return const_cast<SocketHarness*>(this)->chats(); }

    DevServerFixture dev;
    core::VirtualClock clock;
    core::SerialQueue chain;
    qint64 userId = 0;
    QString token;
    int opens = 0;
    int syncs = 0;
    int drops = 0;
    int releases = 0;
    int resyncs = 0;
    // While set, sockets open to this port instead: one nothing listens on takes the network
    // away.
    std::optional<quint16> divertTo;
    bool holdSync = false;
    bool failSync = false;
    core::OneShot<> syncGate;
    // One entry per token request; nullopt means the request reported no stale token.
    std::vector<std::optional<QString>> staleTokens;
    std::vector<std::chrono::milliseconds> delays;
    std::vector<core::Json> chatFrames;
    std::vector<core::Json> callFrames;
    std::vector<core::Json> linkFrames;
    std::unique_ptr<core::ChatConnection> connection;
};

}  // namespace orbelin::test
