#pragma once

#include <QtCore/QPointF>
#include <QtGui/QColor>

#include <optional>
#include <vector>

namespace orbelin::ui {

struct BoxShadow {
    QColor color;
    QPointF offset;
    double blurRadius = 0;
    double spreadRadius = 0;

    BoxShadow scaled(double factor) const;
    static BoxShadow lerp(const BoxShadow& a, const BoxShadow& b, double t);
    friend bool operator==(const BoxShadow&, const BoxShadow&) = default;
};

// Pairs interpolate in place; the longer list's extra shadows fade in or out by scaling.
std::vector<BoxShadow> lerpShadows(const std::vector<BoxShadow>& a, const std::vector<BoxShadow>& b,
                                   double t);

// The chat bubbles' and compact input fields' colour set.
struct AppPalette {
    QColor chatBackground;
    QColor outgoingBubble;
    QColor outgoingText;
    QColor outgoingMeta;
    QColor incomingBubble;
    QColor incomingText;
    QColor incomingMeta;
    std::vector<BoxShadow> accentShadows;
    std::vector<BoxShadow> softShadows;
    QColor fieldFill;
    QColor fieldBorder;
    QColor fieldFocusBorder;
    QColor fieldHint;

    static const AppPalette& light();
    static const AppPalette& dark();

    AppPalette lerp(const std::optional<AppPalette>& other, double t) const;
    friend bool operator==(const AppPalette&, const AppPalette&) = default;
};

// The call screens' colours; one set shared by both themes.
struct CallPalette {
    QColor background;
    QColor glow;
    QColor text;
    QColor textMuted;
    QColor controlFill;
    QColor controlFillPressed;
    QColor controlBorder;
    QColor controlIcon;
    QColor controlIconActive;
    QColor hangUp;
    QColor onHangUp;
    QColor accept;
    QColor onAccept;

    static const CallPalette& standard();

    CallPalette lerp(const std::optional<CallPalette>& other, double t) const;
    friend bool operator==(const CallPalette&, const CallPalette&) = default;
};

}  // namespace orbelin::ui
