// The desktop wiring of the sign-in: the container's repository runs the browser sign-ins,
// and their Cancel actions reach the flow the controller is waiting for.
#include "core/api/api_client_options.h"
#include "core/api/api_providers.h"
#include "core/base/clock.h"
#include "core/files/preferences.h"
#include "core/runtime/clock_provider.h"
#include "core/runtime/service_container.h"
#include "features/auth/auth_providers.h"
#include "features/auth/controller/auth_controller.h"
#include "features/auth/notices/notice_providers.h"
#include "features/auth/oauth/oauth_providers.h"
#include "platform/memory_secure_storage.h"
#include "platform/platform_providers.h"
#include "support/async_test.h"
#include "support/dev_server_fixture.h"
#include "support/fake_browser.h"

#include <QtTest/QtTest>

using namespace orbelin;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// Assembles the app's container with the Google, Apple, identity and API hosts all set to one dev
// server origin, so a test can follow a whole sign-in by counting requests in one place. The
// constructor body runs after the member initializers below, so the server, clock, browser and
// push platform already exist when the overrides refer to them.
struct WiredApp {
    WiredApp() {
        const devserver::DevServerOptions defaults;
        const QString origin = dev.baseUrl().toString();
        const auto devCa = core::readCaCertificates(test::DevServerFixture::caCertificatePath());

        auto endpoint = std::make_shared<core::ApiEndpointConfig>();
        endpoint->baseUrl = origin;
        endpoint->extraCaCertificates = devCa;
        auto identity = std::make_shared<auth::IdentityToolkitConfig>();
        identity->accountsHost = origin;
        identity->secureTokenHost = origin;
        identity->webApiKey = defaults.identityApiKey;
        identity->caCertificates = devCa;  // the system store is slow to load under ASan
        auto google = std::make_shared<auth::GoogleDesktopSignInConfig>();
        google->authHost = origin;
        google->tokenHost = origin;
        google->clientId = defaults.googleClientId;
        google->clientSecret = defaults.googleClientSecret;
        google->caCertificates = identity->caCertificates;
        auto apple = std::make_shared<auth::AppleDesktopSignInConfig>();
        apple->authHost = origin;
        apple->serviceId = defaults.appleServiceId;
        // This path sits on the same origin, so the callback request reaches the dev server, where
        // the Apple test counts it as a POST.
        apple->redirectUri = origin + s("/auth/apple/callback");

        // The list has to be complete before the container is built, because it is moved into the
        // container's constructor and is not used afterwards.
        std::vector<core::Override> overrides;
        overrides.push_back(core::clockProvider.overrideWithValue(clock));
        overrides.push_back(platform::secureStorageProvider.overrideWithValue(
            std::make_shared<platform::MemorySecureStorage>()));
        overrides.push_back(core::sharedPreferencesProvider.overrideWithValue(
            std::shared_ptr<core::Preferences>(core::Preferences::inMemory())));
        overrides.push_back(core::apiEndpointConfigProvider.overrideWithValue(endpoint));
        // The push object is shared with the member, which lets a test emit messages on the very
        // platform the container hands out.
        overrides.push_back(platform::pushPlatformProvider.overrideWithValue(push));
        overrides.push_back(auth::identityToolkitConfigProvider.overrideWithValue(identity));
        overrides.push_back(auth::googleDesktopSignInConfigProvider.overrideWithValue(google));
        overrides.push_back(auth::appleDesktopSignInConfigProvider.overrideWithValue(apple));
        // The launcher comes from the browser member, so a test can still pick the browser's mode
        // through app.browser after the app is wired, as the cancel test does.
        overrides.push_back(auth::externalBrowserProvider.overrideWithValue(
            std::make_shared<auth::ExternalBrowserLauncher>(browser.launcher())));
        for (core::Override& entry : auth::apiAccountOverrides()) {
            overrides.push_back(std::move(entry));
        }
        // The repository and the cancel action are given as functions, not as ready objects like
        // the clock or the configs, so the real desktop wiring is what gets tested.
        overrides.push_back(
            auth::authRepositoryProvider.overrideWith(auth::makeDesktopAuthRepository));
        overrides.push_back(
            auth::googleSignInCancelProvider.overrideWith(auth::makeGoogleSignInCancel));
        container = std::make_unique<core::ServiceContainer>(std::move(overrides));
        controller = container->read(auth::authControllerProvider);
    }

    test::DevServerFixture dev;
    std::shared_ptr<core::VirtualClock> clock = std::make_shared<core::VirtualClock>();
    test::FakeBrowser browser;
    std::shared_ptr<platform::DesktopPushPlatform> push =
        std::make_shared<platform::DesktopPushPlatform>();
    // Members are destroyed in reverse order: the controller reference goes first, then the
    // container, and only then the push platform, browser, clock and server they were wired to.
    std::unique_ptr<core::ServiceContainer> container;
    std::shared_ptr<auth::AuthController> controller;
};

}  // namespace

class TestDesktopSignInWiring : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void googleSignInThroughTheBrowserSignsIn() {
        WiredApp app;
        // The account is set before the sign-in starts, because the provider's answer is produced
        // during the flow.
        app.dev.server().identity().setGoogleAccount(s("tuya@example.mn"), true);
        test::await(app.controller->signInWithGoogle());
        const auto& state = app.controller->state();
        // Either state counts as success, since an account without a usable name stops at the name
        // step after the sign-in itself has worked.
        QVERIFY(auth::isState<auth::AuthSignedIn>(state) ||
                auth::isState<auth::AuthNeedsName>(state));
        // One POST to each path shows that the code was exchanged once and the backend sign-in ran
        // once, with no repeated request.
        QCOMPARE(app.dev.server().requests().count(s("POST"), s("/v1/auth/firebase")), 1);
        QCOMPARE(app.dev.server().requests().count(s("POST"), s("/token")), 1);
    }

    void appleSignInThroughTheCallbackPageSignsIn() {
        WiredApp app;
        app.dev.server().identity().setAppleAccount(s("saraa@example.mn"), true, s("Saraa"), s(""));
        test::await(app.controller->signInWithApple());
        const auto& state = app.controller->state();
        QVERIFY(auth::isState<auth::AuthSignedIn>(state) ||
                auth::isState<auth::AuthNeedsName>(state));
        // Unlike the Google flow, this one goes through the callback path, so the count there
        // replaces the check on the token exchange.
        QCOMPARE(app.dev.server().requests().count(s("POST"), s("/auth/apple/callback")), 1);
        QCOMPARE(app.dev.server().requests().count(s("POST"), s("/v1/auth/firebase")), 1);
    }

    // A computer never subscribes to pushes for device notices, even while signed in.
    void theComputerShowsNoDeviceNotices() {
        WiredApp app;
        test::await(app.controller->signInWithGoogle());
        // The name step is completed when it comes up, so the check below can insist on the
        // signed-in state and the missing notices cannot be explained by an unfinished sign-in.
        if (auth::isState<auth::AuthNeedsName>(app.controller->state())) {
            test::await(app.controller->saveDisplayName(s("Tuya"), core::CancelToken::create()));
        }
        QVERIFY(auth::isState<auth::AuthSignedIn>(app.controller->state()));
        // Both hosts are read before the messages are emitted; a host created later would be empty
        // simply because it missed them.
        auto newDevice = app.container->read(auth::newDeviceNoticeHostProvider);
        auto rejected = app.container->read(auth::linkRejectedNoticeHostProvider);
        Q_EMIT app.push->foregroundMessage(core::Json{{"type", "new_device"}, {"name", "Pixel"}});
        Q_EMIT app.push->foregroundMessage(core::Json{{"type", "link_rejected"}, {"name", "PC"}});
        // Queued deliveries run here. Without this step the checks could pass only because no
        // message had arrived yet.
        QCoreApplication::processEvents();
        QVERIFY(!newDevice->state().has_value());
        QVERIFY(!rejected->state().has_value());
    }

    void cancelWhileTheBrowserIsOpenEndsSignedOut() {
        WiredApp app;
        // The mode is set before the flow starts, so the sign-in stays waiting until it is
        // cancelled.
        app.browser.setMode(test::FakeBrowser::Mode::neverReturn);
        auto flow = app.controller->signInWithGoogle();
        // No event loop runs between the call and this check, so the URL has to be opened before
        // signInWithGoogle first hands back control.
        QCOMPARE(app.browser.openedUrls().size(), 1);
        (*app.container->read(auth::googleSignInCancelProvider))();
        // The cancel has to end the waiting flow, as nothing else here would. Zero token requests
        // then show that no code was exchanged.
        test::await(std::move(flow));
        QCOMPARE(app.controller->state(), auth::AuthState(auth::AuthSignedOut{}));
        QCOMPARE(app.dev.server().requests().count(s("POST"), s("/token")), 0);
    }
};

QTEST_GUILESS_MAIN(TestDesktopSignInWiring)
#include "tst_desktop_sign_in_wiring.moc"
