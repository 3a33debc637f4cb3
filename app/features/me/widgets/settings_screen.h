#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace orbelin::core {
class ServiceContainer;
}
namespace orbelin::ui {
class Navigator;
class ScreenHeader;
class UiScope;
}  // namespace orbelin::ui

namespace orbelin::me {

// The settings page at /home/me/settings: its header and the sections built so far (the
// Devices section).
class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    SettingsScreen(core::ServiceContainer& container, ui::Navigator& navigator,
                   QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void retitle();

    ui::ScreenHeader* header_;
    QPointer<ui::UiScope> scope_;
};

}  // namespace orbelin::me
