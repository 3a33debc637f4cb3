/*
 * Builds a whole home shell inside one object: a signed-in auth state feeds both the service
 * container and the router's redirect, and a RouterView in an off-screen window draws the route.
 * The view and theme run on the object's own virtual clock, which the constructor moves on so that
 * the window can be grabbed once it returns.
 */
#pragma once

// A window showing the home shell of a signed-in user over placeholder screens, on virtual
// time: what the screenshots and the theme-switch benchmark draw.
#include "core/base/clock.h"
#include "core/l10n/app_localizations.h"
#include "frame/routing/auth_redirect.h"
#include "frame/routing/router_providers.h"
#include "frame/routing/widgets/router_view.h"
#include "frame/shell/home_badges.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/app_registry.h"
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

// Members are built in the order declared here, not in that of the initializer list, so the clock
// exists before the theme and the cell before the container. In reverse, the window goes first and
// takes the RouterView with it while the router, screens and clock that view was given still
// exist.
struct SignedInShell {
    core::VirtualClock clock;
    std::shared_ptr<frame::AuthStateCell> cell;
    core::ServiceContainer container;
    ui::ThemeController theme;
    ui::UiScope scope;
    frame::AppRouter router;
    ui::AppRegistry screens;
    QWidget window;

    SignedInShell(QSize size, bool dark, bool mongolian)
        : cell(std::make_shared<frame::AuthStateCell>(user(mongolian)))
        , container({frame::authStateListenableProvider.overrideWithValue(cell)})
        , screens(container)
        , theme(clock, dark)
        , scope(theme, textsFor(mongolian))
        , router(
              frame::RouteTable::app(),
              [this](const QString& matched) {
                  return frame::redirectForAuthState(cell->state(), matched);
              },
              QStringLiteral("/home/chats")) {
        container.read(frame::homeBadgeCountsProvider)->setState({5, 2});
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.resize(size);
        scope.attach(&window);
        auto* view = new frame::RouterView(router, screens, clock, &window);
        view->setGeometry(window.rect());
        window.show();
        // Delivers the show and layout events before the clock moves, so that fades they start are
        // covered by the advance; the second call handles what the advance posted.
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
