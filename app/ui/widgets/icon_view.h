#pragma once

#include "ui/widgets/icons.h"
#include "ui/widgets/text_label.h"

#include <QtWidgets/QWidget>

namespace orbelin::ui {

// One Material icon at a size, in a colour role; hidden from accessibility by default.
class IconView : public QWidget {
    Q_OBJECT
public:
    IconView(Icon icon, double size, ColorRole role, QWidget* parent = nullptr);
    void setIcon(Icon icon);
    void setRole(ColorRole role);
    Icon icon() const { return icon_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Icon icon_;
    double size_;
    ColorRole role_;
};

}  // namespace orbelin::ui
