#pragma once

#include <QtWidgets/QWidget>

#include <optional>

class QLabel;
class QLineEdit;

namespace orbelin::ui {
class TextField;
class TextLabel;
}  // namespace orbelin::ui

namespace orbelin::auth {

// A field under its label (with an optional control at the far end of the label row) and,
// after a failed validation, the field's error text under it (key "<fieldKey>Error").
class LabeledField : public QWidget {
    Q_OBJECT
public:
    LabeledField(const QString& fieldKey, QWidget* field, QWidget* trailing = nullptr,
                 QWidget* parent = nullptr);

    void setLabel(const QString& label);
    void setError(const std::optional<QString>& error);
    std::optional<QString> error() const;
    QWidget* field() const { return field_; }

private:
    ui::TextLabel* label_;
    ui::TextLabel* error_;
    QWidget* field_;
};

// The e-mail field: "Email" above a field (key "email") with a mail icon and a sample
// address as the hint.
class EmailField : public LabeledField {
    Q_OBJECT
public:
    explicit EmailField(QWidget* parent = nullptr);
    QLineEdit* editor() const;
    void retranslate();
    // validateEmail on the text; shows the error and says whether it passed.
    bool validate();

Q_SIGNALS:
    void submitted();

private:
    ui::TextField* input_;
};

// A thin line, "or", and a second line.
class OrDivider : public QWidget {
    Q_OBJECT
public:
    explicit OrDivider(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A message in the theme's error colour, announced as it changes.
class FormNotice : public QWidget {
    Q_OBJECT
public:
    explicit FormNotice(QWidget* parent = nullptr);
    void setMessage(const QString& message);
    QString message() const;

private:
    ui::TextLabel* text_;
};

}  // namespace orbelin::auth
