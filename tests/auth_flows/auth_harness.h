/*
 * Connects a real AuthRepository to the dev server and gives sign-in tests the few parts they need
 * to steer it. The constructor points the identity client at the server, builds the repository
 * from the API client and a set of services, and routes the end of a session back into the
 * repository. The Google, Apple and app-check services look up the test's function when they are
 * called, so a test can set one after construction, and an unset one yields no value.
 * authFailureOf() turns an expected failure into a value that can be compared.
 */
#pragma once

#include "api/api_harness.h"
#include "features/auth/auth_repository.h"
#include "features/auth/identity/identity_toolkit_client.h"
#include "features/auth/oauth/apple_sign_in_result.h"

#include <memory>

namespace orbelin::test {

// createVerified() registers its user with this password, so a test that wants the sign-in to
// succeed must send the same one.
inline const QString kPassword = QStringLiteral("correct horse 1");

// The sign-in repository over the real identity client and API client against the dev
// server; the browser flows are functions the test sets.
class AuthHarness : public ApiHarness {
public:
    // A device name other than the default one makes the backend's name check matter.
    explicit AuthHarness(std::optional<QString> deviceName = std::nullopt) {
        if (deviceName) {
            // Changes only the name and keeps the rest of the current device descriptor. The new
            // client replaces the inherited one here, before the repository is built from *api and
            // the expiry callback is set, so that both use the replacement.
            auto source =
                [this, name = *deviceName]() -> QCoro::Task<std::optional<core::DeviceDescriptor>> {
                core::DeviceDescriptor descriptor = co_await identity.current();
                descriptor.name = name;
                co_return descriptor;
            };
            api = std::make_unique<core::ApiClient>(devServerOptions(dev.baseUrl()), clock,
                                                    sessions, source);
        }
        auth::IdentityToolkitConfig config;
        // Both identity hosts lead to the dev server, so sign-in and token requests show up in the
        // same request log as the backend's.
        config.accountsHost = dev.baseUrl().toString();
        config.secureTokenHost = dev.baseUrl().toString();
        config.webApiKey = QStringLiteral("dev-identity-key");
        config.caCertificates = core::readCaCertificates(DevServerFixture::caCertificatePath());
        identityClient = std::make_shared<auth::IdentityToolkitClient>(config, clock);
        auth::SignInServices services;
        services.identity = identityClient;
        services.clock = &clock;
        // The wrapper tests the member at each call, which is why assigning h.google later takes
        // effect. It returns the inner task and is not a coroutine itself.
        services.google = [this]() -> QCoro::Task<std::optional<QString>> {
            return google ? google() : noGoogle();
        };
        services.apple = [this]() -> QCoro::Task<std::optional<auth::AppleSignInResult>> {
            return apple ? apple() : noApple();
        };
        services.appCheck = [this]() -> QCoro::Task<std::optional<QString>> {
            return appCheck ? appCheck() : noAppCheck();
        };
        repository = std::make_unique<auth::AuthRepository>(*api, services);
        // The count and reason are recorded before the repository is told, so they are already up
        // to date for whatever its handling sets off.
        api->setOnSessionExpired([this] {
            ++expiredCount;
            expiredReason = api->lastEndReason();
            repository->handleSessionExpired();
        });
    }

    // Stand for a user who backs out of the browser: the repository reports an empty result as
    // SignInCancelled. An empty app-check result instead lets the sign-in go on without the
    // header.
    static QCoro::Task<std::optional<QString>> noGoogle() { co_return std::nullopt; }
    static QCoro::Task<std::optional<auth::AppleSignInResult>> noApple() { co_return std::nullopt; }
    static QCoro::Task<std::optional<QString>> noAppCheck() { co_return std::nullopt; }

    QString createVerified(const QString& email = QStringLiteral("bea@example.com")) {
        return server().identity().createUser(email, kPassword, true);
    }

    std::shared_ptr<auth::IdentityToolkitClient> identityClient;
    auth::GoogleSignInFlow google;
    auth::AppleSignInFlow apple;
    auth::AppCheckTokenSource appCheck;
    // Declared last, so it is destroyed before the services' functions and the inherited API
    // client it was built from. Being a pointer, it can also be reset by a test in the middle of a
    // flow.
    std::unique_ptr<auth::AuthRepository> repository;
};

// The AuthFailure code a call failed with; fails the test for any other outcome.
inline auth::AuthFailure authFailureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const auth::AuthFailure& failure) {
        return failure;
    }
    throw std::logic_error("call did not fail with AuthFailure");
}

}  // namespace orbelin::test
