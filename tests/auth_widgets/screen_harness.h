/*
 * Sets up a signed-out app around one window and gives tests the means to drive it. The
 * ScreenHarness constructor points the API, identity and Google settings at one dev server,
 * overrides the container's providers with them, runs a first restore, and then builds theme,
 * scope and window. A test shows a screen, finds its controls by object name, and types or clicks.
 * After that it uses waitFor for anything that crosses the network and advance for anything that
 * counts on the clock. Opened links and navigation are recorded, so a test can compare them
 * afterwards.
 */
#pragma once

// Screens before sign-in hosted the way the root view will host them: a window with the
// theme and language scope and a snack bar, the app's container wired to an in-process dev
// server over TLS (as the desktop start-up wires it), and a recording navigator. Time is
// virtual; the network is real.
#include "core/api/api_client_options.h"
#include "core/api/api_providers.h"
#include "core/base/clock.h"
#include "core/files/preferences.h"
#include "core/l10n/app_localizations.h"
#include "core/runtime/clock_provider.h"
#include "core/runtime/service_container.h"
#include "features/auth/auth_providers.h"
#include "features/auth/controller/auth_controller.h"
#include "features/auth/oauth/oauth_providers.h"
#include "platform/memory_secure_storage.h"
#include "platform/platform_providers.h"
#include "support/async_test.h"
#include "support/dev_server_fixture.h"
#include "support/fake_browser.h"
#include "support/navigation/recording_navigator.h"
#include "ui/links/link_opener.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/overlays.h"
#include "ui/widgets/ui_scope.h"

#include <QtTest/QtTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include <memory>

namespace orbelin::test {

// Decodes UTF-8, so Cyrillic literals in the tests come through whole.
inline QString s(const char* text) {
    return QString::fromUtf8(text);
}

// Has 15 characters with letters and a digit, so it also meets the sign-up rule of at least 8. It
// is plain ASCII, so type() enters it key by key.
inline const QString kGoodPassword = QStringLiteral("correct horse 1");

// Reports success for any address, so the code under test carries on as if the link had opened.
struct RecordingOpener final : ui::LinkOpener {
    QList<QUrl> opened;
    bool openExternal(const QUrl& url) override {
        opened.append(url);
        return true;
    }
};

struct ScreenHarness {
    // `phone`: the installation is a phone (no QR panel). `apple`: Apple sign-in is offered
    // besides Google, as on the desktop.
    explicit ScreenHarness(bool mongolian = false, bool phone = false, bool apple = false) {
        const devserver::DevServerOptions defaults;
        // One origin serves as API, accounts, token and Google host. That is why requests() can
        // count calls to any of them in one place.
        const QString origin = dev.baseUrl().toString();
        // The three configs each carry their own certificate list, so the dev server's CA goes
        // into each; a TLS client that does not know the CA refuses the connection.
        const auto devCa = core::readCaCertificates(DevServerFixture::caCertificatePath());
        auto endpoint = std::make_shared<core::ApiEndpointConfig>();
        endpoint->baseUrl = origin;
        endpoint->extraCaCertificates = devCa;
        auto identity = std::make_shared<auth::IdentityToolkitConfig>();
        identity->accountsHost = origin;
        identity->secureTokenHost = origin;
        identity->webApiKey = defaults.identityApiKey;
        identity->caCertificates = devCa;
        auto google = std::make_shared<auth::GoogleDesktopSignInConfig>();
        google->authHost = origin;
        google->tokenHost = origin;
        google->clientId = defaults.googleClientId;
        google->clientSecret = defaults.googleClientSecret;
        google->caCertificates = devCa;
        std::vector<core::Override> overrides;
        // The same clock object goes to the container, the theme and the snack bar host, so
        // advance() moves time for them together.
        overrides.push_back(core::clockProvider.overrideWithValue(clock));
        overrides.push_back(platform::secureStorageProvider.overrideWithValue(storage));
        overrides.push_back(core::sharedPreferencesProvider.overrideWithValue(
            std::shared_ptr<core::Preferences>(core::Preferences::inMemory())));
        overrides.push_back(core::apiEndpointConfigProvider.overrideWithValue(endpoint));
        overrides.push_back(platform::pushPlatformProvider.overrideWithValue(
            std::make_shared<platform::DesktopPushPlatform>()));
        overrides.push_back(auth::identityToolkitConfigProvider.overrideWithValue(identity));
        overrides.push_back(auth::googleDesktopSignInConfigProvider.overrideWithValue(google));
        overrides.push_back(auth::externalBrowserProvider.overrideWithValue(
            std::make_shared<auth::ExternalBrowserLauncher>(browser.launcher())));
        overrides.push_back(ui::linkOpenerProvider.overrideWithValue(opener));
        // The returned collection lives until the loop ends, so its entries can be moved out
        // instead of copied.
        for (core::Override& entry : auth::apiAccountOverrides()) {
            overrides.push_back(std::move(entry));
        }
        // Given as a function, not a finished object, so the repository is made through the
        // container, with the overrides above in place.
        overrides.push_back(
            auth::authRepositoryProvider.overrideWith(auth::makeDesktopAuthRepository));
        overrides.push_back(
            auth::googleSignInCancelProvider.overrideWith(auth::makeGoogleSignInCancel));
        // Without the flag nothing is overridden and the provider keeps its own default. The phone
        // flag below works the same way.
        if (apple) {
            overrides.push_back(
                auth::appleSignInAvailableProvider.overrideWithValue(std::make_shared<bool>(true)));
        }
        if (phone) {
            overrides.push_back(auth::deviceKindProvider.overrideWithValue(
                std::make_shared<core::SessionKind>(core::SessionKind::phone)));
        }
        container = std::make_unique<core::ServiceContainer>(std::move(overrides));
        controller = container->read(auth::authControllerProvider);
        // As at launch: nobody is stored, so the restore ends signed out.
        await(controller->restore());

        theme = std::make_unique<ui::ThemeController>(*clock, false);
        std::shared_ptr<const core::AppLocalizations> texts;
        if (mongolian) {
            texts = std::make_shared<core::MongolianTexts>();
        } else {
            texts = std::make_shared<core::EnglishTexts>();
        }
        scope = std::make_unique<ui::UiScope>(*theme, texts);
        window = std::make_unique<QWidget>();
        window->resize(900, 1000);
        scope->attach(window.get());
        // A layout built with a widget as its parent installs itself there, which is why
        // window->layout() is valid on the next line. The margins are zeroed so that a screen gets
        // the window's full width; the welcome panel test compares exact widths.
        new QVBoxLayout(window.get());
        window->layout()->setContentsMargins(0, 0, 0, 0);
        snacks = new ui::SnackBarHost(*clock, window.get());
    }

    ~ScreenHarness() {
        // Screens go before the container they watch.
        window.reset();
        // Deletes now whatever was handed to deleteLater. The container is still alive here, as
        // members are destroyed after this body.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Works for any screen whose constructor takes the container, the navigator and a parent. The
    // window owns the screen, so the returned pointer is borrowed; a test may delete the screen
    // early, which also takes it out of the layout.
    template <typename Screen>
    Screen* show() {
        auto* screen = new Screen(*container, navigator, window.get());
        window->layout()->addWidget(screen);
        window->show();
        settle();
        return screen;
    }

    // Closes the screen shown first (the router would replace it).
    void closeScreen() {
        // Needs a screen on show, since itemAt(0) is null in an empty layout. Deleting the widget
        // removes its layout item too, so the next screen shown becomes item 0.
        delete window->layout()->itemAt(0)->widget();
        settle();
    }

    // Lets posted rebuilds and finished network replies run.
    static void settle() {
        // Work done in one pass can post more events, so a single pass may not be enough. The
        // count is fixed and nothing here waits for a reply; use waitFor for that.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
    }

    // Searches the whole tree under the window and returns null if no widget has both this name
    // and this type. Hidden widgets are found as well, so callers check visibility themselves.
    template <typename W = QWidget>
    W* find(const QString& key) const {
        return window->findChild<W*>(key);
    }
    QLineEdit* editor(const char* key) const { return find<QLineEdit>(s(key)); }
    QAbstractButton* button(const char* key) const { return find<QAbstractButton>(s(key)); }

    // Adds to what the field already holds. To replace the text, clear the field first.
    void type(const char* key, const QString& text) const {
        QLineEdit* field = editor(key);
        // A failed QVERIFY2 leaves this helper, not the test that called it. The failure is
        // recorded with the key as its message, and the test goes on.
        QVERIFY2(field, key);
        field->setFocus();
        bool ascii = true;
        for (const QChar c : text) {
            ascii = ascii && c.unicode() < 128;
        }
        if (ascii) {
            QTest::keyClicks(field, text);
        } else {
            field->insert(text);  // the test's key map knows ASCII only
        }
    }
    void click(const char* key) const {
        QAbstractButton* target = button(key);
        QVERIFY2(target, key);
        // A click on a hidden or disabled button would have no effect and the test would fail
        // somewhere later, so it is caught here under the button's key.
        QVERIFY2(target->isVisible() && target->isEnabled(), key);
        QTest::mouseClick(target, Qt::LeftButton);
    }
    // Waits (real time, for the network) until the condition holds.
    bool waitFor(const std::function<bool()>& condition, int ms = 10000) const {
        return pumpUntil(condition, ms);
    }
    // Settles after moving the clock, so labels that count down are redrawn before the next check.
    void advance(std::chrono::milliseconds by) const {
        clock->advance(by);
        settle();
    }
    // Counts what reached the server, so 0 shows that a form held its request back, not merely
    // that it displayed an error.
    int requests(const char* method, const char* path) {
        return dev.server().requests().count(s(method), s(path));
    }
    const auth::AuthState& state() const { return controller->state(); }

    // Members are destroyed in reverse order: declared first, the server goes last, after the
    // container and controller that talk to it.
    DevServerFixture dev;
    std::shared_ptr<core::VirtualClock> clock = std::make_shared<core::VirtualClock>();
    std::shared_ptr<platform::MemorySecureStorage> storage =
        std::make_shared<platform::MemorySecureStorage>();
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    FakeBrowser browser;
    std::unique_ptr<core::ServiceContainer> container;
    std::shared_ptr<auth::AuthController> controller;
    RecordingNavigator navigator{s("/sign-in")};
    std::unique_ptr<ui::ThemeController> theme;
    std::unique_ptr<ui::UiScope> scope;
    std::unique_ptr<QWidget> window;
    ui::SnackBarHost* snacks = nullptr;
};

}  // namespace orbelin::test
