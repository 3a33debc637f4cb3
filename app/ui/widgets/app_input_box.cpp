/*
 * Draws a rounded field around a frameless, transparent line edit. The editor handles the typing,
 * while this widget paints the fill and the outline and hands the theme's text colours to the
 * editor on each paint.
 */
#include "ui/widgets/app_input_box.h"

#include "ui/theme/text_styles.h"
#include "ui/widgets/ui_scope.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>

#include <algorithm>

namespace orbelin::ui {

AppInputBox::AppInputBox(const QString& hint, QWidget* trailing, QWidget* parent)
    : QWidget(parent) {
    editor_ = new QLineEdit(this);
    editor_->setFrame(false);
    editor_->setFont(appFont(14));
    editor_->setPlaceholderText(hint);
    editor_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    editor_->installEventFilter(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(15, 12, 8, 12);
    row->setSpacing(6);
    row->addWidget(editor_, 1);
    if (trailing) {
        row->addWidget(trailing, 0, Qt::AlignVCenter);
        // A trailing control sets the height; the field keeps its padding around the text.
        row->setContentsMargins(15, 0, 4, 0);
    }
    // 43 is the floor for the height here and in minimumSizeHint; the two must agree.
    setMinimumHeight(43);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize AppInputBox::sizeHint() const {
    return QSize(320, minimumSizeHint().height());
}

QSize AppInputBox::minimumSizeHint() const {
    // At least 43, taller when the trailing control needs it.
    return QSize(80, std::max(43, layout()->minimumSize().height()));
}

bool AppInputBox::eventFilter(QObject* watched, QEvent* event) {
    // The outline belongs to this widget, not to the editor, so a focus change there has to
    // trigger a repaint here. The event itself still goes on.
    if (watched == editor_ &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void AppInputBox::paintEvent(QPaintEvent*) {
    const AppPalette& p = themeOf(this).palette;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(p.fieldFill);
    painter.setPen(QPen(editor_->hasFocus() ? p.fieldFocusBorder : p.fieldBorder, 1));
    // Half a pixel inwards keeps the 1 px pen, which is centred on the path, inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    QPalette palette = editor_->palette();
    palette.setColor(QPalette::Text, colorsOf(this).text);
    palette.setColor(QPalette::PlaceholderText, p.fieldHint);
    // Set only on a real difference, since setting a palette makes the editor update and this runs
    // on each paint.
    if (palette != editor_->palette()) {
        editor_->setPalette(palette);
    }
}

}  // namespace orbelin::ui
