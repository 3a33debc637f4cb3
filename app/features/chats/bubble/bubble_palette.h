#pragma once

#include <QtGui/QColor>

namespace orbelin::ui {
struct Theme;
}

namespace orbelin::chats {

// The six colours a bubble's content draws with.
struct BubblePalette {
    QColor text;
    QColor meta;    // time, status, "Edited", "Forwarded"
    QColor accent;  // sender name, quote bar, icons
    QColor panel;   // background of the quote
    QColor tint;    // cards inside a bubble, secondary graphics
    QColor error;

    // Others' messages, and my bare (sticker, round video) ones.
    static BubblePalette standard(const ui::Theme& theme);
    static BubblePalette mine(const ui::Theme& theme);
    static BubblePalette highlighted(const ui::Theme& theme);

    friend bool operator==(const BubblePalette&, const BubblePalette&) = default;
};

// `top` at `alpha` (0..1) over an opaque `base`.
QColor blendOver(const QColor& top, double alpha, const QColor& base);

}  // namespace orbelin::chats
