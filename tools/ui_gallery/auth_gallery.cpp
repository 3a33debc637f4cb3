/*
 * Builds five gallery pages out of the auth widgets, all over one shared World. Constructing the
 * World does the slow part: it points a service container at an in-process server, signs an
 * account in, then adds sessions and notices for it. After that, pages() only hands out builders
 * that create widgets on demand. Three of the pages also carry a check on the built widget that
 * tells whether its loaded content has appeared. The builders hold a reference to the World, so
 * none of them may be called once the AuthGallery is gone.
 */
#include "auth_gallery.h"
#include "gallery_pages.h"

#include "core/api/api_client_options.h"
#include "core/api/api_providers.h"
#include "core/base/clock.h"
#include "core/files/preferences.h"
#include "core/l10n/app_localizations.h"
#include "core/runtime/clock_provider.h"
#include "core/runtime/service_container.h"
#include "features/auth/auth_providers.h"
#include "features/auth/controller/auth_controller.h"
#include "features/auth/notices/notice_providers.h"
#include "features/auth/widgets/auth_form_screens.h"
#include "features/auth/widgets/device_notice_overlay.h"
#include "features/auth/widgets/devices_section_view.h"
#include "features/auth/widgets/link_sign_in_panel.h"
#include "features/auth/widgets/sign_in_screen.h"
#include "platform/memory_secure_storage.h"
#include "platform/platform_providers.h"
#include "support/async_test.h"
#include "support/dev_server_fixture.h"
#include "support/navigation/recording_navigator.h"
#include "ui/widgets/cards.h"
#include "ui/widgets/headers.h"
#include "ui/widgets/ui_scope.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

namespace orbelin::gallery {

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// False when the QR view is missing, hidden or still without a payload. isVisible() needs every
// ancestor to be shown too, so this stays false until the page itself is shown.
bool qrShown(QWidget* page) {
    auto* qr = page->findChild<auth::LinkQrView*>(s("linkQr"));
    return qr && qr->isVisible() && !qr->payload().isEmpty();
}

}  // namespace

// The constructor body runs after the default member initializers, so the server and the clock are
// ready when it uses them. Its steps depend on each other: overrides, container, sign-in, then the
// sessions and notices.
struct AuthGallery::World {
    World() {
        const devserver::DevServerOptions defaults;
        const QString origin = dev.baseUrl().toString();
        // Read once and given to both configurations below, because the API and the identity
        // endpoints are the same server and present the same certificate.
        const auto devCa = core::readCaCertificates(test::DevServerFixture::caCertificatePath());
        auto endpoint = std::make_shared<core::ApiEndpointConfig>();
        endpoint->baseUrl = origin;
        endpoint->extraCaCertificates = devCa;
        auto identity = std::make_shared<auth::IdentityToolkitConfig>();
        identity->accountsHost = origin;
        identity->secureTokenHost = origin;
        identity->webApiKey = defaults.identityApiKey;
        identity->caCertificates = devCa;
        // The container takes the whole list when it is constructed, so every replacement has to
        // be gathered first.
        std::vector<core::Override> overrides;
        overrides.push_back(core::clockProvider.overrideWithValue(clock));
        overrides.push_back(platform::secureStorageProvider.overrideWithValue(
            std::make_shared<platform::MemorySecureStorage>()));
        overrides.push_back(core::sharedPreferencesProvider.overrideWithValue(
            std::shared_ptr<core::Preferences>(core::Preferences::inMemory())));
        overrides.push_back(core::apiEndpointConfigProvider.overrideWithValue(endpoint));
        overrides.push_back(platform::pushPlatformProvider.overrideWithValue(
            std::make_shared<platform::DesktopPushPlatform>()));
        overrides.push_back(auth::identityToolkitConfigProvider.overrideWithValue(identity));
        for (core::Override& entry : auth::apiAccountOverrides()) {
            overrides.push_back(std::move(entry));
        }
        overrides.push_back(
            auth::authRepositoryProvider.overrideWith(auth::makeDesktopAuthRepository));
        container = std::make_unique<core::ServiceContainer>(std::move(overrides));

        // Bea, signed in here, with a phone and a second computer of her own.
        const QString email = s("bea@example.com");
        const QString password = s("correct horse 1");
        dev.server().identity().createUser(email, password, true);
        auto controller = container->read(auth::authControllerProvider);
        // Waits for the sign-in to finish. The display name and the account id below both need the
        // signed-in state.
        test::await(controller->signInWithPassword(email, password));
        test::await(controller->saveDisplayName(s("Bea Bold"), core::CancelToken::create()));
        // std::get throws if the state holds any other alternative, so a sign-in that did not
        // succeed ends the construction here and no page is built.
        const qint64 user = std::get<auth::AuthSignedIn>(controller->state()).account.id;
        // Both sessions are created directly on the server under the same account id, so the
        // Devices page has more to list than the sign-in made above.
        dev.server().auth().createSession(
            user,
            devserver::DeviceInfo{s("phone"), s("install-phone"), s("Pixel 8"), s("android")});
        dev.server().auth().createSession(
            user, devserver::DeviceInfo{s("desktop"), s("install-office"), s("Office computer"),
                                        s("windows")});
        // The notices are handed to their hosts as JSON messages, with no push involved. They are
        // in place before any page is built, and their names repeat those of the two sessions.
        container->read(auth::newDeviceNoticeHostProvider)
            ->onMessage(core::Json{{"type", "new_device"}, {"name", "Pixel 8"}});
        container->read(auth::linkRejectedNoticeHostProvider)
            ->onMessage(core::Json{{"type", "link_rejected"}, {"name", "Office computer"}});
    }

    // Members are destroyed in reverse order: the container goes before the clock and the server
    // it was configured with. Keep the container below them.
    test::DevServerFixture dev;
    std::shared_ptr<core::SystemClock> clock = std::make_shared<core::SystemClock>();
    std::unique_ptr<core::ServiceContainer> container;
    test::RecordingNavigator navigator;
};

// All the work of World happens here, including the sign-in, so constructing a gallery takes time
// and can throw.
AuthGallery::AuthGallery() : world_(std::make_unique<World>()) {}
// Defined here because unique_ptr needs the complete World type to delete it, and the header only
// declares it.
AuthGallery::~AuthGallery() = default;

// Each call returns a fresh list, but all lists share the one World, so what one page changes in
// the container is seen by the others.
std::vector<Page> AuthGallery::pages() {
    World& w = *world_;
    std::vector<Page> list;
    list.push_back({s("sign-in"),
                    [&w](QWidget* parent) -> QWidget* {
                        return new auth::SignInScreen(*w.container, w.navigator, parent);
                    },
                    qrShown});
    list.push_back({s("sign-up"), [&w](QWidget* parent) -> QWidget* {
                        return new auth::SignUpScreen(*w.container, w.navigator, parent);
                    }});
    list.push_back({s("qr-panel"),
                    [&w](QWidget* parent) -> QWidget* {
                        auto* page = new QWidget(parent);
                        page->setAutoFillBackground(true);
                        auto* row = new QHBoxLayout(page);
                        // The callback finishes at once and ignores the session, so a completed
                        // link leaves the gallery's account as it was.
                        auto* panel = new auth::LinkSignInPanel(
                            *w.container, [](core::Session) -> QCoro::Task<void> { co_return; });
                        panel->setFixedWidth(420);
                        row->addWidget(
                            new ui::RoundedCard(panel, QMargins(28, 28, 28, 28), 24, page), 0,
                            Qt::AlignCenter);
                        return page;
                    },
                    qrShown});
    list.push_back({s("devices"),
                    [&w](QWidget* parent) -> QWidget* {
                        auto* page = new QWidget(parent);
                        page->setAutoFillBackground(true);
                        auto* column = new QVBoxLayout(page);
                        column->setContentsMargins(0, 0, 0, 0);
                        column->addWidget(new ui::ScreenHeader(
                            tr2(parent, "Devices", "Төхөөрөмжүүд"),
                            tr2(parent, "Settings", "Тохиргоо"), {}, nullptr, 0, page));
                        auto* body = new QWidget(page);
                        auto* bodyRow = new QHBoxLayout(body);
                        bodyRow->setContentsMargins(20, 8, 20, 20);
                        auto* section = new auth::DevicesSectionView(*w.container, &w.navigator);
                        section->setMaximumWidth(640);
                        // The section takes the stretch up to its maximum of 640 and the spacer
                        // after it absorbs the rest, which keeps the section on the left. In a
                        // body 1280 wide, the margins leave 1240: 640 for the section and 600 for
                        // the spacer.
                        bodyRow->addWidget(section, 1, Qt::AlignTop);
                        bodyRow->addStretch(0);
                        column->addWidget(body, 1);
                        return page;
                    },
                    [](QWidget* page) {
                        // Looks only for the list's existence, not its visibility, unlike the QR
                        // check.
                        return page->findChild<QWidget*>(s("devicesList")) != nullptr;
                    }});
    list.push_back({s("notice-card"), [&w](QWidget* parent) -> QWidget* {
                        // Created without a parent because the overlay receives it below. The
                        // overlay, not this widget, is what the builder returns.
                        auto* content = new QWidget();
                        content->setAutoFillBackground(true);
                        auto* column = new QVBoxLayout(content);
                        column->setContentsMargins(0, 0, 0, 0);
                        column->addWidget(new ui::ScreenHeader(tr2(parent, "Chats", "Чат"),
                                                               tr2(parent, "Messages", "Мессеж"),
                                                               {}, nullptr, 0, content));
                        column->addStretch(1);
                        return new auth::DeviceNoticeOverlay(*w.container, w.navigator, content,
                                                             parent);
                    }});
    return list;
}

}  // namespace orbelin::gallery
