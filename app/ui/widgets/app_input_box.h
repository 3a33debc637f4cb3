#pragma once

#include <QtWidgets/QWidget>

class QLineEdit;

namespace orbelin::ui {

// The compact input of the composer and the comment field: filled with the palette's field
// colour, a 14 px rounded outline that turns to the focus colour, the hint in the field hint
// colour and an optional trailing control.
class AppInputBox : public QWidget {
    Q_OBJECT
public:
    AppInputBox(const QString& hint, QWidget* trailing = nullptr, QWidget* parent = nullptr);
    QLineEdit* editor() const { return editor_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* editor_;
};

}  // namespace orbelin::ui
