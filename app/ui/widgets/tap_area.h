#pragma once

#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

namespace orbelin::ui {

// A container that reacts to clicks and long presses with ink feedback over a rounded
// shape; rows and cards build on it. Not tappable until a tap or long-press is wanted.
class TapArea : public QWidget {
    Q_OBJECT
public:
    explicit TapArea(QWidget* parent = nullptr);

    void setTappable(bool tappable);
    void setLongPressable(bool longPressable);
    bool isTappable() const { return tappable_ || longPressable_; }
    void setInkRadius(double radius) { inkRadius_ = radius; }
    // Drawn at this opacity and ignoring taps while disabled.
    void setDisabledOpacity(double opacity) { disabledOpacity_ = opacity; }

Q_SIGNALS:
    void tapped();
    void longPressed();

protected:
    void paintInk(QPainter& painter, const QRectF& shape);
    double paintOpacity() const;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool tappable_ = false;
    bool longPressable_ = false;
    bool pressed_ = false;
    bool hovered_ = false;
    bool longFired_ = false;
    double inkRadius_ = 12;
    double disabledOpacity_ = 1.0;
    QTimer pressTimer_;
};

}  // namespace orbelin::ui
