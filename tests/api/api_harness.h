#pragma once

#include "core/api/api_client.h"
#include "core/api/api_client_options.h"
#include "core/base/clock.h"
#include "features/auth/device_identity.h"
#include "features/auth/session_store.h"
#include "platform/memory_secure_storage.h"
#include "support/async_test.h"
#include "support/dev_server_fixture.h"
#include "support/test_paths.h"

#include <QtNetwork/QTcpServer>
#include <QtTest/QtTest>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orbelin::test {

// The ApiError a finished task failed with; fails the test for any other outcome.
template <typename T>
core::ApiError apiErrorOf(const Running<T>& running) {
    if (!running.error) {
        throw std::logic_error("task succeeded");
    }
    try {
        std::rethrow_exception(running.error);
    } catch (const core::ApiError& error) {
        return error;
    }
}

inline core::ApiError apiErrorOf(std::function<void()> call) {
    try {
        call();
    } catch (const core::ApiError& error) {
        return error;
    }
    throw std::logic_error("call did not fail with ApiError");
}

// The backend client's options for a dev server: trusting its CA only, which spares each
// test loading the system store.
inline core::HttpClientOptions devServerOptions(const QUrl& baseUrl) {
    core::ApiEndpointConfig config;
    config.baseUrl = baseUrl.toString();
    core::HttpClientOptions options = core::apiClientOptions(config);
    options.caCertificates = core::readCaCertificates(DevServerFixture::caCertificatePath());
    return options;
}

// The API client against an in-process dev server over real TLS, with a session store on
// in-memory secure storage, a device identity and virtual time.
class ApiHarness {
public:
    explicit ApiHarness(std::function<void(core::HttpClientOptions&)> adjust = {})
        : sessions(storage)
        , identity(core::SessionKind::desktop, QStringLiteral("windows"), storage) {
        core::HttpClientOptions options = devServerOptions(dev.baseUrl());
        if (adjust) {
            adjust(options);
        }
        api = std::make_unique<core::ApiClient>(
            options, clock, sessions, auth::deviceSourceOf(identity), [this](int retry) {
                retryDelays.push_back(core::retryBackoff(retry));
                return core::retryBackoff(retry);
            });
        api->setOnSessionExpired([this] {
            ++expiredCount;
            expiredReason = api->lastEndReason();
        });
    }

    devserver::DevServer& server() { return dev.server(); }

    // A user with a session that the client holds (access token in memory, refresh token
    // stored).
    devserver::SessionTokens signIn() {
        userId = server().auth().createUser(
            {QStringLiteral("ann@example.com"), QStringLiteral("Ann"), {}, {}});
        devserver::SessionTokens tokens = server().auth().createSession(userId);
        await(api->storeSession({tokens.accessToken, tokens.refreshToken, tokens.userId}));
        return tokens;
    }

    std::optional<QString> storedRefreshToken() const {
        return storage.value(QStringLiteral("refresh_token"));
    }

    int count(const char* method, const char* path) {
        return dev.server().requests().count(QLatin1String(method), QLatin1String(path));
    }

    QList<devserver::RecordedRequest> requestsTo(const char* path) {
        QList<devserver::RecordedRequest> result;
        for (const auto& request : dev.server().requests().all()) {
            if (request.path == QLatin1String(path)) {
                result.append(request);
            }
        }
        return result;
    }

    DevServerFixture dev;
    core::VirtualClock clock;
    platform::MemorySecureStorage storage;
    auth::SessionStore sessions;
    auth::DeviceIdentity identity;
    std::vector<std::chrono::milliseconds> retryDelays;
    int expiredCount = 0;
    std::optional<core::AccountClosed> expiredReason;
    qint64 userId = 0;
    std::unique_ptr<core::ApiClient> api;
};

inline std::function<void(core::HttpClientOptions&)> atPort(quint16 port) {
    return [port](core::HttpClientOptions& options) {
        options.baseUrl = QUrl(QStringLiteral("https://127.0.0.1:%1").arg(port));
    };
}

// A dev server that is not listening yet.
inline std::unique_ptr<devserver::DevServer> idleDevServer() {
    devserver::DevServerOptions options;
    options.certificatePath = orbelin::test::devCertFile(QStringLiteral("server.pem"));
    options.privateKeyPath = orbelin::test::devCertFile(QStringLiteral("server.key"));
    return std::make_unique<devserver::DevServer>(options);
}

inline devserver::Fault answerFault(const char* method, const char* path, int status,
                                    QByteArray body, QByteArray contentType = "application/json") {
    devserver::Fault fault;
    fault.method = QLatin1String(method);
    fault.path = QLatin1String(path);
    fault.status = status;
    fault.body = std::move(body);
    fault.contentType = std::move(contentType);
    return fault;
}

// Every request to that method and path is read, then its connection is closed unanswered:
// the server is unreachable for that call alone. (Refusing new connections is not enough:
// the HTTP stack may still hold a kept-alive one.)
inline devserver::Fault droppedFault(const char* method, const char* path) {
    devserver::Fault fault;
    fault.method = QLatin1String(method);
    fault.path = QLatin1String(path);
    fault.drop = true;
    fault.times = -1;
    return fault;
}

}  // namespace orbelin::test
