/*
 * Gives device-link tests a server, an API client and a LinkApi that work on one session store. A
 * test builds the harness, calls signInPhone if it needs a signed-in phone, makes its link calls
 * and then counts what reached the server. Faults made by limitFault can be added to the server to
 * test how the client behaves when it is told to slow down.
 */
#pragma once

// The device-link client against an in-process dev server: the API client runs on real
// time (its time-outs never fire in these short tests), the controller on virtual time.
#include "api/api_harness.h"
#include "core/api/api_client.h"
#include "core/base/clock.h"
#include "features/auth/link/link_api.h"
#include "features/auth/session_store.h"
#include "platform/memory_secure_storage.h"

#include <memory>

namespace orbelin::test {

inline core::DeviceDescriptor testDevice() {
    return core::DeviceDescriptor{core::SessionKind::desktop,
                                  QStringLiteral("6f1d2c3b-4a5e-4f60-8a7b-9c0d1e2f3a4b"),
                                  QStringLiteral("Windows computer"), QStringLiteral("windows")};
}

struct LinkHarness {
    // The adjust function runs after the dev server defaults are filled in and before the client
    // is built, so it can override any of them. An empty function is skipped.
    explicit LinkHarness(std::function<void(core::HttpClientOptions&)> adjust = {})
        : sessions(storage) {
        core::HttpClientOptions options = devServerOptions(dev.baseUrl());
        if (adjust) {
            adjust(options);
        }
        api = std::make_unique<core::ApiClient>(options, apiClock, sessions);
        link = std::make_unique<auth::LinkApi>(*api);
    }

    devserver::DevServer& server() { return dev.server(); }

    // A user whose phone session the client holds.
    qint64 signInPhone() {
        phoneUser = server().auth().createUser(
            {QStringLiteral("ann@example.com"), QStringLiteral("Ann"), {}, {}});
        // The session is created directly on the server and handed to the client, so no sign-in
        // request shows up in the counts.
        const auto tokens = server().auth().createSession(
            phoneUser,
            devserver::DeviceInfo{QStringLiteral("phone"), QStringLiteral("install-phone"),
                                  QStringLiteral("Pixel 8"), QStringLiteral("android")});
        await(api->storeSession({tokens.accessToken, tokens.refreshToken, tokens.userId}));
        return phoneUser;
    }

    int count(const char* path) {
        return server().requests().count(QStringLiteral("POST"), QLatin1String(path));
    }

    // Poll requests that named this code.
    int pollsOf(const QString& code) {
        int n = 0;
        for (const auto& request : server().requests().all()) {
            // The path is tested first, so the bodies of other requests are not parsed.
            if (request.path == QLatin1String("/v1/auth/link/poll") &&
                core::json::reqString(core::json::parse(request.body), "code") == code) {
                ++n;
            }
        }
        return n;
    }

    // The order matters: sessions refers to storage, the client to apiClock and sessions, and link
    // to the client.
    DevServerFixture dev;
    core::SystemClock apiClock;
    platform::MemorySecureStorage storage;
    auth::SessionStore sessions;
    std::unique_ptr<core::ApiClient> api;
    std::unique_ptr<auth::LinkApi> link;
    qint64 phoneUser = 0;
};

// With times left at 1, a single request is limited. The waiting time is passed as raw bytes, so a
// test can also send one that is not a number.
inline devserver::Fault limitFault(const char* path, QByteArray retryAfter, int times = 1) {
    devserver::Fault fault =
        answerFault("POST", path, 429, "{\"error\":{\"code\":\"RATE_LIMITED\"}}");
    fault.retryAfter = std::move(retryAfter);
    fault.times = times;
    return fault;
}

}  // namespace orbelin::test
