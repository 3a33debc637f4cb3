#pragma once

#include "frame/shell/home_texts.h"
#include "ui/widgets/icons.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <vector>

namespace orbelin::ui {
class UnreadBadge;
}

namespace orbelin::core {
class Clock;
}  // namespace orbelin::core

namespace orbelin::ui {
class SelectionFade;
}  // namespace orbelin::ui

namespace orbelin::frame {

// One bottom tab: the icon with its badge on the corner, the label below, and while
// selected a rounded highlight behind both whose colour fades over 160 ms.
class HomeNavItem : public QWidget {
    Q_OBJECT
public:
    HomeNavItem(int index, ui::Icon icon, core::Clock& clock, QWidget* parent = nullptr);

    // `position` of `count`: where the tab stands among the tabs shown.
    void setDestination(const NavDestination& destination, int position, int count);
    void setSelected(bool selected);
    bool isSelected() const;
    ui::UnreadBadge* badge() const { return badge_; }
    const QString& label() const { return destination_.label; }

Q_SIGNALS:
    void tapped(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void restyle();

    int index_;
    ui::SelectionFade* fade_;
    QWidget* highlight_;
    QWidget* content_;
    ui::UnreadBadge* badge_;
    NavDestination destination_;
};

// The bottom bar below 1100 logical pixels: the tabs in equal shares on the surface colour
// with a hairline on top, 70 high. A tab whose screen does not exist yet is not shown.
class HomeNavBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 70;

    HomeNavBar(core::Clock& clock, std::function<void(int)> onSelect, QWidget* parent = nullptr);

    // `shown[i]`: tab i has a screen.
    void setState(int currentIndex, const std::vector<NavDestination>& destinations,
                  const std::vector<bool>& shown);
    HomeNavItem* item(int index) const { return items_.at(index); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<HomeNavItem*> items_;
};

}  // namespace orbelin::frame
