#pragma once

#include "core/runtime/async/task_scope.h"
#include "core/runtime/ref.h"

#include <QtWidgets/QWidget>

#include <memory>

class QVBoxLayout;

namespace orbelin::core {
class AppLocalizations;
class Clock;
class ServiceContainer;
}  // namespace orbelin::core

namespace orbelin::ui {
class Navigator;
}

namespace orbelin::auth {

class AuthController;
class DevicesSection;

// The settings section "Devices": the sessions of the account with their sign-out buttons
// (a computer signs out only itself), and on a phone "Link a computer" and "Sign out all
// computers". Built from the sessions provider; retried and refreshed by invalidating it.
class DevicesSectionView : public QWidget {
    Q_OBJECT
public:
    // The navigator opens the scanner screen (phones only); none: the row does nothing.
    DevicesSectionView(core::ServiceContainer& container, ui::Navigator* navigator = nullptr,
                       QWidget* parent = nullptr);
    ~DevicesSectionView() override;

    DevicesSection* logic() const { return logic_.get(); }
    void rebuild();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ensureLogic();
    void clear();
    QWidget* sessionsContent();

    core::ScreenRef ref_;
    std::shared_ptr<core::Clock> clock_;
    ui::Navigator* navigator_;
    std::unique_ptr<core::AppLocalizations> logicTexts_;
    std::unique_ptr<DevicesSection> logic_;
    QVBoxLayout* column_;
    QMetaObject::Connection textsConnection_;
    core::TaskScope tasks_;  // last: goes first
};

}  // namespace orbelin::auth
