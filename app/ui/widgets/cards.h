#pragma once

#include "ui/widgets/tap_area.h"

#include <QtCore/QMargins>

namespace orbelin::ui {

// A surface box with a hairline border and the child inside the padding; tappable when
// asked. The soft shadow below it is left out: a widget cannot draw past its own edges
// without an effect, and effects clip badly inside scrolling pages.
class RoundedCard : public TapArea {
    Q_OBJECT
public:
    RoundedCard(QWidget* child, QMargins padding, double radius, QWidget* parent = nullptr);
    double radius() const { return radius_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double radius_;
};

// A dialog's surface: centred in its parent 24 px from every edge, at most 560 × 720.
class DialogCard : public QWidget {
    Q_OBJECT
public:
    explicit DialogCard(QWidget* child, QWidget* parent = nullptr);
    QWidget* surface() const { return surface_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* surface_;
    QWidget* child_;
};

}  // namespace orbelin::ui
