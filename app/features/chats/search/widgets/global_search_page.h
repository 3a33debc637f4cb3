#pragma once

#include <QtWidgets/QWidget>

class QLineEdit;

namespace orbelin::core {
class ServiceContainer;
}

namespace orbelin::ui {
class Navigator;
}

namespace orbelin::chats {

class GlobalSearchScreen;

// The route "/home/search": holds the search text and its focus for as long as it is open
// (leaving discards the text) and gives the screen the trimmed query on every change.
// Closing goes back to where the search was opened.
class GlobalSearchPage : public QWidget {
    Q_OBJECT
public:
    GlobalSearchPage(core::ServiceContainer& container, ui::Navigator& navigator,
                     QWidget* parent = nullptr);

    QLineEdit* editor() const { return editor_; }
    GlobalSearchScreen* screen() const { return screen_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* editor_;
    GlobalSearchScreen* screen_;
    bool focused_ = false;
};

}  // namespace orbelin::chats
