#pragma once

#include "core/base/log.h"
#include "core/routing/widgets/screen_registry.h"
#include "core/runtime/async/task_scope.h"
#include "core/runtime/provider.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace orbelin::ui {
class SnackBarHost;
class ThemeController;
class UiScope;
}  // namespace orbelin::ui

namespace orbelin::core {

class AppRouter;
class AppSettingsNotifier;
class Clock;
class RouterView;

// Wraps the routed page in one app-wide overlay host and returns the wrapper.
using OverlayHost = std::function<QWidget*(QWidget* child, ui::Navigator& router, Ref& ref)>;

// What the start-up hands the root view: the routed screens, and the overlay hosts around
// every page, outermost first (update banner, device notices, calls).
struct RootWiring {
    ScreenRegistry screens;
    std::vector<OverlayHost> overlays;
};

// The app's window. Keeps the long-lived background services alive while the app runs,
// hosts the router's pages inside the app-wide overlays, follows the language and theme
// settings, and asks the authentication controller to restore the session once the first
// frame is drawn (so "/splash" always shows once).
class AppRoot : public QWidget {
    Q_OBJECT
public:
    AppRoot(std::shared_ptr<ServiceContainer> container, RootWiring wiring,
            QWidget* parent = nullptr);
    ~AppRoot() override;

    RouterView* routerView() const { return routerView_; }
    AppRouter& router() const { return *router_; }
    bool restoreStarted() const { return restoreStarted_; }

Q_SIGNALS:
    // The first frame is drawn; the session restore starts next.
    void firstFrameDrawn();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void keepServicesAlive();
    void followSettings();
    void startRestore();
    void noteFirstFrame();

    std::shared_ptr<ServiceContainer> container_;
    RootWiring wiring_;
    std::unique_ptr<ScreenRef> ref_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<ui::ThemeController> theme_;
    std::shared_ptr<AppSettingsNotifier> settings_;
    std::shared_ptr<AppRouter> router_;
    std::unique_ptr<ui::UiScope> scope_;
    QWidget* statusBarStyle_ = nullptr;
    RouterView* routerView_ = nullptr;
    ui::SnackBarHost* snacks_ = nullptr;
    QString language_;
    bool firstFrame_ = false;
    bool watchingPaints_ = false;
    bool restoreStarted_ = false;
    TaskScope tasks_{QStringLiteral("appRoot"), lcStartup};  // last: goes first
};

}  // namespace orbelin::core
