// The theme switch with the home shell shown: the cost of one animation frame (a colour
// step and a full repaint of the 1280 × 800 window, offscreen). The goal is every frame of
// the 200 ms animation under 16.7 ms.
#include "core/base/clock.h"
#include "core/l10n/app_localizations.h"
#include "core/routing/auth_redirect.h"
#include "core/routing/router_providers.h"
#include "core/routing/widgets/router_view.h"
#include "core/shell/home_badges.h"
#include "ui/theme/fonts.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/ui_scope.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

using namespace orbelin;

namespace {

void themeSwitchFrame(benchmark::State& state) {
    core::VirtualClock clock;
    auth::Account account;
    account.id = 7;
    account.displayName = QStringLiteral("Saraa Bold");
    auto cell = std::make_shared<core::AuthStateCell>(auth::AuthSignedIn{account, false});
    core::ServiceContainer container({core::authStateListenableProvider.overrideWithValue(cell)});
    container.read(core::homeBadgeCountsProvider)->setState({5, 2});
    ui::ThemeController theme(clock, false);
    ui::UiScope scope(theme, std::make_shared<core::EnglishTexts>());
    core::AppRouter router(
        core::RouteTable::app(),
        [&cell](const QString& matched) {
            return core::redirectForAuthState(cell->state(), matched);
        },
        QStringLiteral("/home/chats"));
    core::ScreenRegistry screens;
    QWidget window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.resize(1280, 800);
    scope.attach(&window);
    auto* view = new core::RouterView(router, screens, container, clock, &window);
    view->setGeometry(window.rect());
    window.show();
    QApplication::processEvents();
    QImage target(window.size(), QImage::Format_ARGB32_Premultiplied);
    bool dark = false;
    for (auto _ : state) {
        // One step of the animation: new colours, then the whole window painted.
        if (!theme.isAnimating()) {
            dark = !dark;
            theme.setDark(dark);
        }
        clock.advance(ui::ThemeController::kFrame);
        QPainter painter(&target);
        window.render(&painter);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(themeSwitchFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ui::registerAppFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
