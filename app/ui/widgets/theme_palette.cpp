#include "ui/widgets/theme_palette.h"

namespace orbelin::ui {

QPalette paletteFor(const Theme& theme) {
    const AppColors& c = theme.colors;
    QPalette p;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, c.background);
        p.setColor(group, QPalette::WindowText, c.text);
        p.setColor(group, QPalette::Base, c.surfaceAlt);
        p.setColor(group, QPalette::AlternateBase, c.surface);
        p.setColor(group, QPalette::Text, c.text);
        p.setColor(group, QPalette::PlaceholderText, c.textMuted);
        p.setColor(group, QPalette::Button, c.surface);
        p.setColor(group, QPalette::ButtonText, c.accent);
        p.setColor(group, QPalette::Highlight, c.accentSoft);
        p.setColor(group, QPalette::HighlightedText, c.accentStrong);
        p.setColor(group, QPalette::ToolTipBase, c.text);
        p.setColor(group, QPalette::ToolTipText, c.surface);
        p.setColor(group, QPalette::Link, c.accent);
        p.setColor(group, QPalette::Mid, c.border);
        p.setColor(group, QPalette::Shadow, c.shadow);
    }
    p.setColor(QPalette::Disabled, QPalette::Text, c.textMuted);
    p.setColor(QPalette::Disabled, QPalette::WindowText, c.textMuted);
    return p;
}

}  // namespace orbelin::ui
