#pragma once

#include <QtWidgets/QPushButton>

namespace orbelin::ui {

// The theme's buttons, painted from the colour roles: filled (brand), tonal (accentSoft),
// outlined and text.
class KitButton : public QPushButton {
    Q_OBJECT
public:
    enum class Kind { filled, tonal, outlined, text };
    KitButton(Kind kind, const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind kind_;
};

class TonalButton : public KitButton {
    Q_OBJECT
public:
    explicit TonalButton(const QString& text, QWidget* parent = nullptr)
        : KitButton(Kind::tonal, text, parent) {}
};

}  // namespace orbelin::ui
