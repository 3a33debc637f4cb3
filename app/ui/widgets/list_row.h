#pragma once

#include "ui/widgets/tap_area.h"

#include <QtCore/QMargins>

class QHBoxLayout;

namespace orbelin::ui {

class TextLabel;

// The list row: leading, a title line (title, title trailing, meta at the end), an optional
// subtitle line, and a trailing component. Taps and long presses when asked for.
class ListRow : public TapArea {
    Q_OBJECT
public:
    struct Parts {
        QWidget* leading = nullptr;
        QString title;
        QWidget* titleTrailing = nullptr;
        QString meta;  // empty: none
        QWidget* subtitle = nullptr;
        QWidget* subtitleTrailing = nullptr;
        QWidget* trailing = nullptr;
        QMargins padding{12, 13, 12, 13};
        double titleSize = 13;
    };

    explicit ListRow(Parts parts, QWidget* parent = nullptr);

    TextLabel* titleLabel() const { return title_; }
    TextLabel* metaLabel() const { return meta_; }
    void setTitle(const QString& title);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TextLabel* title_ = nullptr;
    TextLabel* meta_ = nullptr;
};

// Caption text: body small in textMuted, weight 500, size 12, one line.
TextLabel* makeCaption(const QString& text, QWidget* parent = nullptr);

}  // namespace orbelin::ui
