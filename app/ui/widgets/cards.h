#pragma once

#include "ui/widgets/tap_area.h"

#include <QtCore/QMargins>
#include <QtCore/QPointer>
#include <QtGui/QImage>

namespace orbelin::ui {

// A surface box with a hairline border, one soft shadow 18 px down (blur 50) and the child
// inside the padding; tappable when asked. The shadow lies outside the card, so the card
// paints it onto the nearest ancestor with room for it (never past an opaque one), under
// that ancestor's children.
class RoundedCard : public TapArea {
    Q_OBJECT
public:
    RoundedCard(QWidget* child, QMargins padding, double radius, QWidget* parent = nullptr);
    double radius() const { return radius_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchAncestors();
    QWidget* shadowHost() const;
    void paintShadow(QWidget* onto);

    double radius_;
    QList<QPointer<QWidget>> watched_;
    QImage shadow_;
    QSize shadowFor_;
    QColor shadowColor_;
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
