#pragma once

#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

namespace orbelin::ui {

// A modal question over the context's window: barrier, a dialog card with the title, the
// text, a cancel action (false) and a confirm action (true, keyed `confirmKey`). A click on
// the barrier, Escape or the window closing answers false.
class ConfirmDialog : public QWidget {
    Q_OBJECT
public:
    struct Texts {
        QString title;
        QString text;
        QString cancel;
        QString confirm;
        QString confirmKey;
        bool destructive = false;
    };

    ConfirmDialog(QWidget* window, const Texts& texts);
    void answer(bool confirmed);

Q_SIGNALS:
    void answered(bool confirmed);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* card_;
    bool answered_ = false;
};

// Shows the dialog and waits for its answer; false when there is no window.
QCoro::Task<bool> confirmDialog(const QWidget* context, ConfirmDialog::Texts texts);

}  // namespace orbelin::ui
