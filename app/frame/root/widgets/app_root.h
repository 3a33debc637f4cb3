#pragma once

#include "core/base/log.h"
#include "core/runtime/async/task_scope.h"
#include "core/runtime/provider.h"
#include "ui/widgets/app_registry.h"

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
class AppSettingsNotifier;
class Clock;
}  // namespace orbelin::core

namespace orbelin::frame {

class AppRouter;
class RouterView;

// The app's window, built from what the features registered: keeps their long-lived
// services alive while the app runs, hosts the router's pages inside their app-wide overlays
// (the first registered outermost), follows the language and theme settings, and asks the
// authentication controller to restore the session once the first frame is drawn (so
// "/splash" always shows once).
class AppRoot : public QWidget {
    Q_OBJECT
public:
    AppRoot(std::shared_ptr<core::ServiceContainer> container, ui::AppRegistry registry,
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

    std::shared_ptr<core::ServiceContainer> container_;
    ui::AppRegistry registry_;
    std::unique_ptr<core::ScreenRef> ref_;
    std::shared_ptr<core::Clock> clock_;
    std::shared_ptr<ui::ThemeController> theme_;
    std::shared_ptr<core::AppSettingsNotifier> settings_;
    std::shared_ptr<AppRouter> router_;
    std::unique_ptr<ui::UiScope> scope_;
    QWidget* statusBarStyle_ = nullptr;
    RouterView* routerView_ = nullptr;
    ui::SnackBarHost* snacks_ = nullptr;
    QString language_;
    bool firstFrame_ = false;
    bool watchingPaints_ = false;
    bool restoreStarted_ = false;
    core::TaskScope tasks_{QStringLiteral("appRoot"), lcStartup};  // last: goes first
};

}  // namespace orbelin::frame
