#pragma once

#include <QtGui/QColor>

#include <optional>
#include <vector>

namespace orbelin::ui {

// The initials avatar's disc and letter colours.
struct AvatarColorPair {
    QColor background;
    QColor foreground;

    friend bool operator==(const AvatarColorPair& a, const AvatarColorPair& b) {
        return a.background == b.background && a.foreground == b.foreground;
    }
};

// The app's own colour roles, one fixed set per brightness. Screens read these rather than
// the style's palette so that every component uses the same role names.
struct AppColors {
    QColor background;
    QColor surface;
    QColor surfaceAlt;
    QColor border;
    QColor text;
    QColor textMuted;
    QColor accent;
    QColor accentStrong;
    QColor accentSoft;
    QColor onAccent;
    QColor brand;
    QColor onBrand;
    QColor success;
    QColor successText;
    QColor successSoft;
    QColor successSoftAlt;
    QColor online;
    QColor danger;
    QColor onDanger;
    QColor dangerSoft;
    QColor dangerBorder;
    QColor shadow;
    std::vector<AvatarColorPair> avatarColors;

    static const AppColors& light();
    static const AppColors& dark();

    // The theme animation's step: none gives this set; colours move linearly; avatar pairs
    // pairwise when both lists have the same length, else the list switches at t >= 0.5.
    AppColors lerp(const std::optional<AppColors>& other, double t) const;

    friend bool operator==(const AppColors&, const AppColors&) = default;
};

// The pair at seed modulo the number of pairs, the remainder taken non-negative.
const AvatarColorPair& avatarPairFor(const AppColors& colors, long long seed);

}  // namespace orbelin::ui
