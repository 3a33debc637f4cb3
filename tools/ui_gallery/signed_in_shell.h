#pragma once

// A window showing the home shell of a signed-in user over placeholder screens, on virtual
// time: what the screenshots and the theme-switch benchmark draw.
#include "core/base/clock.h"
#include "core/l10n/app_localizations.h"
#include "core/routing/auth_redirect.h"
#include "core/routing/router_providers.h"
#include "core/routing/widgets/router_view.h"
#include "core/shell/home_badges.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/ui_scope.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <memory>

namespace orbelin::gallery {

inline std::shared_ptr<const core::AppLocalizations> textsFor(bool mongolian) {
    if (mongolian) {
        return std::make_shared<core::MongolianTexts>();
    }
    return std::make_shared<core::EnglishTexts>();
}

struct SignedInShell {
    core::VirtualClock clock;
    std::shared_ptr<core::AuthStateCell> cell;
    core::ServiceContainer container;
    ui::ThemeController theme;
    ui::UiScope scope;
    core::AppRouter router;
    core::ScreenRegistry screens;
    QWidget window;

    SignedInShell(QSize size, bool dark, bool mongolian)
        : cell(std::make_shared<core::AuthStateCell>(user(mongolian)))
        , container({core::authStateListenableProvider.overrideWithValue(cell)})
        , theme(clock, dark)
        , scope(theme, textsFor(mongolian))
        , router(
              core::RouteTable::app(),
              [this](const QString& matched) {
                  return core::redirectForAuthState(cell->state(), matched);
              },
              QStringLiteral("/home/chats")) {
        container.read(core::homeBadgeCountsProvider)->setState({5, 2});
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.resize(size);
        scope.attach(&window);
        auto* view = new core::RouterView(router, screens, container, clock, &window);
        view->setGeometry(window.rect());
        window.show();
        QApplication::processEvents();
        clock.advance(std::chrono::milliseconds(400));  // past every fade
        QApplication::processEvents();
    }

    static auth::AuthState user(bool mongolian) {
        auth::Account account;
        account.id = 7;
        account.displayName =
            mongolian ? QStringLiteral("Сараа Батболд") : QStringLiteral("Saraa Bold");
        account.email = QStringLiteral("saraa@orbelin.mn");
        return auth::AuthSignedIn{account, false};
    }
};

}  // namespace orbelin::gallery
