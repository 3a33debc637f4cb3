/*
 * Derives a bubble's colours from the theme for the standard, own and highlighted looks. Tints are
 * mixed with the bubble's background in advance, giving opaque colours that suit only that
 * background. Each palette is filled by position, so the order of the values matters.
 */
#include "features/chats/bubble/bubble_palette.h"

#include "ui/theme/theme.h"

#include <cmath>

namespace orbelin::chats {

// Alpha runs from 0 (all base) to 1 (all top): black at 38/255 over a channel of 200 gives 170.
// The colours' own alpha is ignored.
QColor blendOver(const QColor& top, double alpha, const QColor& base) {
    const auto mix = [alpha](int a, int b) {
        return static_cast<int>(std::lround(a * alpha + b * (1 - alpha)));
    };
    return QColor(mix(top.red(), base.red()), mix(top.green(), base.green()),
                  mix(top.blue(), base.blue()));
}

BubblePalette BubblePalette::standard(const ui::Theme& theme) {
    const QColor card = theme.palette.incomingBubble;
    const QColor text = theme.palette.incomingText;
    return {text,
            theme.palette.incomingMeta,
            theme.colors.accent,
            blendOver(text, 0.04, card),
            blendOver(theme.colors.accent, 0.78, card),
            theme.colors.danger};
}

BubblePalette BubblePalette::mine(const ui::Theme& theme) {
    const QColor brand = theme.palette.outgoingBubble;
    const QColor onBrand = theme.colors.onBrand;
    return {onBrand,
            onBrand,
            onBrand,
            blendOver(Qt::black, 0x26 / 255.0, brand),
            blendOver(Qt::black, 0xB8 / 255.0, brand),
            onBrand};
}

BubblePalette BubblePalette::highlighted(const ui::Theme& theme) {
    const QColor background = theme.colors.accentSoft;
    const QColor text = theme.colors.text;
    return {text,
            text,
            theme.colors.accent,
            blendOver(text, 0.06, background),
            blendOver(theme.colors.accent, 0.78, background),
            theme.colors.danger};
}

}  // namespace orbelin::chats
