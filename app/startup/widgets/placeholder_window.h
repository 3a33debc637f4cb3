#pragma once

#include <QtWidgets/QMainWindow>

namespace orbelin::core {

// Stands in for the root view until the app's screens exist: the start-up hands it the
// container like the real root will.
class PlaceholderWindow final : public QMainWindow {
    Q_OBJECT
public:
    explicit PlaceholderWindow(QWidget* parent = nullptr);
};

}  // namespace orbelin::core
