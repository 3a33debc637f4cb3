#pragma once

#include "frame/routing/app_router.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantMap>
#include <QtWidgets/QWidget>

class QVBoxLayout;

namespace orbelin::ui {
class ScreenHeader;
class UiScope;
}  // namespace orbelin::ui

namespace orbelin::frame {

// The page of a screen whose subsystem is still to come: its title, and a back button while
// the page below exists. Keyed by the screen name; carries the location and the arguments
// the route passes so that the real screen can be checked against them. Entries leading to
// such a page are not shown (Navigator::hasScreen); it stands for links from outside.
class PlaceholderScreen : public QWidget {
    Q_OBJECT
public:
    PlaceholderScreen(const PageEntry& page, ui::Navigator& navigator, QWidget* parent = nullptr);

    const QString& screen() const { return screen_; }
    const QString& location() const { return location_; }
    // roomId, postId, userId, chatRoomId, tab, section: as the route reads them.
    const QVariantMap& arguments() const { return arguments_; }

    QSize sizeHint() const override { return {520, 560}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void retitle();

    QString screen_;
    QString location_;
    QVariantMap arguments_;
    ui::ScreenHeader* header_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QPointer<ui::UiScope> scope_;
};

}  // namespace orbelin::frame
