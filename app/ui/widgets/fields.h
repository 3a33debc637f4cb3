#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>

#include "ui/theme/app_colors.h"
#include "ui/widgets/icons.h"

#include <optional>

class QPainter;

namespace orbelin::ui {

class ObIconButton;

// How a text field's box is drawn: filled with surfaceAlt (the kit's default), or the forms'
// look (surface, a 1 px border outline with 14 px corners, accent 1.5 px when focused).
enum class FieldLook { filled, outlined };

// Paints a field's box in its look, focused or not.
void paintFieldBox(QPainter& painter, const QRectF& box, FieldLook look, bool focused,
                   const AppColors& colors);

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

    void setLook(FieldLook look);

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
    FieldLook look_ = FieldLook::filled;
};

// A one-line text field with an optional leading icon; the editor carries the field key as
// its objectName ("email", "name").
class TextField : public QWidget {
    Q_OBJECT
public:
    TextField(const QString& fieldKey, std::optional<Icon> icon, QWidget* parent = nullptr);

    QLineEdit* editor() const { return editor_; }
    void setLook(FieldLook look);
    void setHint(const QString& hint) { editor_->setPlaceholderText(hint); }

    QSize sizeHint() const override { return QSize(320, 50); }

Q_SIGNALS:
    void submitted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* editor_;
    std::optional<Icon> icon_;
    FieldLook look_ = FieldLook::filled;
};

}  // namespace orbelin::ui
