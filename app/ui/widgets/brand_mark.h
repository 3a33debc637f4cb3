#pragma once

#include <QtWidgets/QWidget>

namespace orbelin::ui {

// The Orbelin mark for the theme's brightness, at a size. Until the brand images are in
// the resources it draws the brand band in a rounded square.
class BrandMark : public QWidget {
    Q_OBJECT
public:
    explicit BrandMark(int size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace orbelin::ui
