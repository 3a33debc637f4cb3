#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>

namespace orbelin::ui {

class ObIconButton;

// The search box: a filled one-line field with a search icon and, while there is text, a
// clear button. Uses the screen's line edit when one is given, else one of its own.
class SearchField : public QWidget {
    Q_OBJECT
public:
    explicit SearchField(const QString& hint, QLineEdit* editor = nullptr,
                         QWidget* parent = nullptr);

    QLineEdit* editor() const { return editor_; }
    // Moves the field onto another editor; the clear button follows the new editor's text.
    void setEditor(QLineEdit* editor);
    QWidget* clearButton() const;
    void setHint(const QString& hint);

    QSize sizeHint() const override { return QSize(320, 48); }
    QSize minimumSizeHint() const override { return QSize(120, 48); }

Q_SIGNALS:
    void textChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void syncClear();

    QWidget* box_;
    QPointer<QLineEdit> editor_;
    QLineEdit* ownEditor_ = nullptr;
    QWidget* clear_;
    QMetaObject::Connection editorConnection_;
    QMetaObject::Connection editConnection_;
};

// The password field: obscured until the eye button shows it; the editor carries the
// field key as its objectName ("password", "confirmPassword").
class PasswordField : public QWidget {
    Q_OBJECT
public:
    PasswordField(const QString& fieldKey, QWidget* parent = nullptr);

    QLineEdit* editor() const { return editor_; }
    bool isVisibleText() const { return visible_; }
    QAbstractButton* toggle() const;

    QSize sizeHint() const override { return QSize(320, 50); }

Q_SIGNALS:
    void submitted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void flip();
    void syncToggle();

    QLineEdit* editor_;
    ObIconButton* toggle_;
    bool visible_ = false;
};

}  // namespace orbelin::ui
