#include "shell_shots.h"

#include "core/base/clock.h"
#include "core/l10n/app_localizations.h"
#include "core/routing/auth_redirect.h"
#include "core/routing/router_providers.h"
#include "core/routing/widgets/router_view.h"
#include "core/shell/home_badges.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/ui_scope.h"

#include <QtGui/QImage>
#include <QtWidgets/QApplication>

#include <cstdio>

namespace orbelin::gallery {

namespace {

auth::AuthState signedInUser(bool mongolian) {
    auth::Account account;
    account.id = 7;
    account.displayName =
        mongolian ? QStringLiteral("Сараа Батболд") : QStringLiteral("Saraa Bold");
    account.email = QStringLiteral("saraa@orbelin.mn");
    return auth::AuthSignedIn{account, false};
}

}  // namespace

int writeShellShots(const QString& outDir) {
    int written = 0;
    for (const bool dark : {false, true}) {
        for (const bool mongolian : {false, true}) {
            for (const QSize size : {QSize(1280, 800), QSize(900, 700)}) {
                core::VirtualClock clock;
                auto cell = std::make_shared<core::AuthStateCell>(signedInUser(mongolian));
                core::ServiceContainer container(
                    {core::authStateListenableProvider.overrideWithValue(cell)});
                container.read(core::homeBadgeCountsProvider)->setState({5, 2});
                ui::ThemeController theme(clock, dark);
                std::shared_ptr<const core::AppLocalizations> texts;
                if (mongolian) {
                    texts = std::make_shared<core::MongolianTexts>();
                } else {
                    texts = std::make_shared<core::EnglishTexts>();
                }
                ui::UiScope scope(theme, texts);
                core::AppRouter router(
                    core::RouteTable::app(),
                    [&cell](const QString& matched) {
                        return core::redirectForAuthState(cell->state(), matched);
                    },
                    QStringLiteral("/home/chats"));
                core::ScreenRegistry screens;
                QWidget window;
                window.setAttribute(Qt::WA_DontShowOnScreen);
                window.resize(size);
                scope.attach(&window);
                auto* view = new core::RouterView(router, screens, container, clock, &window);
                view->setGeometry(window.rect());
                window.show();
                QApplication::processEvents();
                clock.advance(std::chrono::milliseconds(400));
                QApplication::processEvents();
                const QString file =
                    QStringLiteral("%1/home-shell-%2x%3-%4-%5.png")
                        .arg(outDir)
                        .arg(size.width())
                        .arg(size.height())
                        .arg(mongolian ? QStringLiteral("mn") : QStringLiteral("en"),
                             dark ? QStringLiteral("dark") : QStringLiteral("light"));
                if (!window.grab().toImage().save(file)) {
                    std::fprintf(stderr, "not written: %s\n", qPrintable(file));
                    return -1;
                }
                std::printf("%s\n", qPrintable(file));
                ++written;
            }
        }
    }
    return written;
}

}  // namespace orbelin::gallery
