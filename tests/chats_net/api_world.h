/*
 * Gives chat tests a signed-in API client talking to an in-process server, plus helpers that
 * describe a server fault and unpack the failure it leads to. Building the world creates a user
 * and session directly on the server, then passes that session's tokens to the client, so a test
 * can call the API at once. The apiErrorOf overloads turn a failed call or task into an ApiError
 * value to check.
 */
#pragma once

#include "core/api/api_client.h"
#include "core/api/api_client_options.h"
#include "core/api/token_store.h"
#include "core/base/clock.h"
#include "support/async_test.h"
#include "support/dev_server_fixture.h"

#include <QtTest/QtTest>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace orbelin::test {

// The refresh token in memory: what the chat clients need of a session.
class MemoryTokenStore final : public core::TokenStore {
public:
    QCoro::Task<std::optional<QString>> readRefreshToken() override {
        const std::optional<QString> current = token;  // co_return would move the member out
        co_return current;
    }
    QCoro::Task<void> writeRefreshToken(QString value) override {
        token = std::move(value);
        co_return;
    }
    QCoro::Task<void> deleteSessionKeys() override {
        token.reset();
        co_return;
    }
    std::optional<QString> token;
};

// The ApiError a call failed with; fails the test for any other outcome.
inline core::ApiError apiErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const core::ApiError& error) {
        return error;
    }
    throw std::logic_error("call did not fail with ApiError");
}

template <typename T>
core::ApiError apiErrorOf(const Running<T>& running) {
    // A task without a stored exception counts as a failure of the test. An exception of another
    // type is not caught below, so it leaves this function unchanged.
    if (!running.error) {
        throw std::logic_error("task succeeded");
    }
    try {
        std::rethrow_exception(running.error);
    } catch (const core::ApiError& error) {
        return error;
    }
}

// Only fills in the value; nothing is installed on a server here. Method and path are read as
// Latin-1, so they should stay plain ASCII.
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

// The API client against an in-process dev server over real TLS, on virtual time, signed in
// as a fresh user.
struct ApiWorld {
    ApiWorld() {
        core::ApiEndpointConfig config;
        config.baseUrl = dev.baseUrl().toString();
        core::HttpClientOptions options = core::apiClientOptions(config);
        // The client checks the server's certificate against the fixture's own CA, which a system
        // trust store would not contain.
        options.caCertificates = core::readCaCertificates(DevServerFixture::caCertificatePath());
        api = std::make_unique<core::ApiClient>(options, clock, tokens);
        userId = server().auth().createUser(
            {QStringLiteral("ann@example.com"), QStringLiteral("Ann"), {}, {}});
        const devserver::SessionTokens session = server().auth().createSession(userId);
        // A constructor cannot be a coroutine, so the task is run to its end here, before the test
        // body starts.
        await(api->storeSession({session.accessToken, session.refreshToken, session.userId}));
    }

    devserver::DevServer& server() { return dev.server(); }
    int count(const char* method, const char* path) {
        return server().requests().count(QLatin1String(method), QLatin1String(path));
    }

    DevServerFixture dev;
    core::VirtualClock clock;
    MemoryTokenStore tokens;
    // Declared after dev, clock and tokens, so it is destroyed before them.
    std::unique_ptr<core::ApiClient> api;
    qint64 userId = 0;
};

}  // namespace orbelin::test
