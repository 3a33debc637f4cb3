#pragma once

#include <QtWidgets/QWidget>

namespace orbelin::ui {
class Navigator;
class TextLabel;
class KitButton;
}  // namespace orbelin::ui

namespace orbelin::frame {

// The router's page for a location that matches no route (or redirects without end): the
// message and a button home ("/", which the guard sends on).
class ErrorPage : public QWidget {
    Q_OBJECT
public:
    ErrorPage(QString message, ui::Navigator& navigator, QWidget* parent = nullptr);
    const QString& message() const { return message_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void retext();

    QString message_;
    ui::TextLabel* title_;
    ui::KitButton* home_;
};

}  // namespace orbelin::frame
