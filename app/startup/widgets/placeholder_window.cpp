/*
 * Builds a titled main window of at least 480 by 360 whose central widget, a centred label, is
 * owned by the window.
 */
#include "startup/widgets/placeholder_window.h"

#include <QtWidgets/QLabel>

namespace orbelin::core {

PlaceholderWindow::PlaceholderWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("placeholderWindow"));
    setWindowTitle(QStringLiteral("Orbelin"));
    setMinimumSize(480, 360);
    auto* label = new QLabel(QStringLiteral("Orbelin"), this);
    label->setAlignment(Qt::AlignCenter);
    setCentralWidget(label);
}

}  // namespace orbelin::core
