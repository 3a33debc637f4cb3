#pragma once

#include "ui/widgets/icons.h"

#include <QtCore/QTimer>
#include <QtWidgets/QAbstractButton>

namespace orbelin::ui {

enum class ObIconButtonVariant { outlined, primarySoft, primary, quiet };

// "ObIconButtonVariant.<value>".
QString toString(ObIconButtonVariant variant);

// The square icon button: a box of `size` in a touch area of at least 48, a tooltip with
// the label. Disabled (40 % opacity, no clicks) while it has no action.
class ObIconButton : public QAbstractButton {
    Q_OBJECT
public:
    ObIconButton(Icon icon, QString label, ObIconButtonVariant variant, QWidget* parent = nullptr);

    void setGlyph(Icon icon);
    Icon glyphIcon() const { return icon_; }
    void setBoxSize(int size);
    void setCornerRadius(double radius);
    void setIconSize(double size);
    void setVariant(ObIconButtonVariant variant);
    ObIconButtonVariant variant() const { return variant_; }
    void setLongPressEnabled(bool enabled) { longPress_ = enabled; }
    QWidget* box() const { return box_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void longPressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    Icon icon_;
    ObIconButtonVariant variant_;
    int size_ = 40;
    double radius_ = 12;
    double iconSize_ = 20;
    bool longPress_ = false;
    bool longPressFired_ = false;
    QTimer pressTimer_;
    QWidget* box_;
};

}  // namespace orbelin::ui
