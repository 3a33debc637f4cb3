/*
 * Holds the chat and call colour sets together with the box shadows, and blends each of them for
 * theme changes. Fixed sets are built on first use and returned by reference, while a blend
 * returns a new value. Colours go through lerpColor channel by channel; shadows also blend their
 * geometry, and shadow lists of different lengths are matched from the front.
 */
#include "ui/theme/app_palette.h"

#include "ui/theme/color_lerp.h"

#include <algorithm>

namespace orbelin::ui {

namespace {

// The fraction is not clamped, so a value of t outside 0 … 1 goes past the ends.
double lerpReal(double a, double b, double t) {
    return a + (b - a) * t;
}

AppPalette makeLight() {
    AppPalette p;
    p.chatBackground = argb(0xFFFAFAFD);
    p.outgoingBubble = argb(0xFF6869B6);
    p.outgoingText = argb(0xFFFFFFFF);
    p.outgoingMeta = argb(0xFFFFFFFF);
    p.incomingBubble = argb(0xFFFFFFFF);
    p.incomingText = argb(0xFF202026);
    p.incomingMeta = argb(0xFF6F6F7B);
    // The values are colour, offset, blur and spread: a shadow 7 down, blurred by 20, with alpha
    // 0x2E, about 18 %.
    p.accentShadows = {{argb(0x2E5354A0), QPointF(0, 7), 20, 0}};
    p.softShadows = {{argb(0x0F2C2B43), QPointF(0, 4), 18, 0}};
    p.fieldFill = argb(0xFFFAFAFD);
    p.fieldBorder = argb(0xFFE8E7EC);
    p.fieldFocusBorder = argb(0xFFC9C8E8);
    p.fieldHint = argb(0xFF6F6F7B);
    return p;
}

AppPalette makeDark() {
    AppPalette p;
    p.chatBackground = argb(0xFF1B1B21);
    p.outgoingBubble = argb(0xFF6869B6);
    p.outgoingText = argb(0xFFFFFFFF);
    p.outgoingMeta = argb(0xFFFFFFFF);
    p.incomingBubble = argb(0xFF202027);
    p.incomingText = argb(0xFFF2F2F6);
    p.incomingMeta = argb(0xFFAAA9B6);
    // The dark shadows keep the light ones' geometry and differ only in colour: black with a
    // higher alpha, 0x40 against 0x2E here and 0x33 against 0x0F below.
    p.accentShadows = {{argb(0x40000000), QPointF(0, 7), 20, 0}};
    p.softShadows = {{argb(0x33000000), QPointF(0, 4), 18, 0}};
    p.fieldFill = argb(0xFF1B1B21);
    p.fieldBorder = argb(0xFF363642);
    p.fieldFocusBorder = argb(0xFF545475);
    p.fieldHint = argb(0xFFAAA9B6);
    return p;
}

// The values are matched to the fields by position. All of them are QColor, so the compiler does
// not notice a swapped pair; keep the order of the struct's declaration.
CallPalette makeCall() {
    return CallPalette{argb(0xFF292A59), argb(0xA68082D5), argb(0xFFFFFFFF), argb(0xA6FFFFFF),
                       argb(0x14FFFFFF), argb(0x1AFFFFFF), argb(0x26FFFFFF), argb(0xFFFFFFFF),
                       argb(0xFF292A59), argb(0xFFE25262), argb(0xFFFFFFFF), argb(0xFF65D283),
                       argb(0xFF292A59)};
}

}  // namespace

// Only the geometry shrinks or grows; the colour keeps its full alpha, so at factor 0 the shadow
// has no offset, blur or spread of its own.
BoxShadow BoxShadow::scaled(double factor) const {
    return {color, offset * factor, blurRadius * factor, spreadRadius * factor};
}

// The blur is held at 0 or more because t may overshoot: from 2 to 20 at t = -0.5 it would be -7.
// The spread may be negative and is left alone.
BoxShadow BoxShadow::lerp(const BoxShadow& a, const BoxShadow& b, double t) {
    return {lerpColor(a.color, b.color, t), a.offset + (b.offset - a.offset) * t,
            std::max(0.0, lerpReal(a.blurRadius, b.blurRadius, t)),
            lerpReal(a.spreadRadius, b.spreadRadius, t)};
}

// The result is as long as the longer list, and at most one of the two later loops does anything,
// since the common part uses up the shorter list.
std::vector<BoxShadow> lerpShadows(const std::vector<BoxShadow>& a, const std::vector<BoxShadow>& b,
                                   double t) {
    std::vector<BoxShadow> out;
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        out.push_back(BoxShadow::lerp(a[i], b[i], t));
    }
    // Extras of the first list shrink towards t = 1: at t = 0.25 a blur of 20 becomes 15.
    for (std::size_t i = common; i < a.size(); ++i) {
        out.push_back(a[i].scaled(1.0 - t));
    }
    // Extras of the second list grow from nothing: at t = 0.25 a blur of 20 becomes 5.
    for (std::size_t i = common; i < b.size(); ++i) {
        out.push_back(b[i].scaled(t));
    }
    return out;
}

const AppPalette& AppPalette::light() {
    static const AppPalette set = makeLight();
    return set;
}

const AppPalette& AppPalette::dark() {
    static const AppPalette set = makeDark();
    return set;
}

AppPalette AppPalette::lerp(const std::optional<AppPalette>& other, double t) const {
    if (!other) {
        return *this;
    }
    const AppPalette& o = *other;
    const auto mix = [t](const QColor& a, const QColor& b) {
        return lerpColor(a, b, t);
    };
    // Starts with invalid colours and no shadows, so a field added to the struct must be blended
    // here as well.
    AppPalette r;
    r.chatBackground = mix(chatBackground, o.chatBackground);
    r.outgoingBubble = mix(outgoingBubble, o.outgoingBubble);
    r.outgoingText = mix(outgoingText, o.outgoingText);
    r.outgoingMeta = mix(outgoingMeta, o.outgoingMeta);
    r.incomingBubble = mix(incomingBubble, o.incomingBubble);
    r.incomingText = mix(incomingText, o.incomingText);
    r.incomingMeta = mix(incomingMeta, o.incomingMeta);
    r.accentShadows = lerpShadows(accentShadows, o.accentShadows, t);
    r.softShadows = lerpShadows(softShadows, o.softShadows, t);
    r.fieldFill = mix(fieldFill, o.fieldFill);
    r.fieldBorder = mix(fieldBorder, o.fieldBorder);
    r.fieldFocusBorder = mix(fieldFocusBorder, o.fieldFocusBorder);
    r.fieldHint = mix(fieldHint, o.fieldHint);
    return r;
}

const CallPalette& CallPalette::standard() {
    static const CallPalette set = makeCall();
    return set;
}

// Without another set the result is a plain copy of this one, whatever t is.
CallPalette CallPalette::lerp(const std::optional<CallPalette>& other, double t) const {
    if (!other) {
        return *this;
    }
    const CallPalette& o = *other;
    const auto mix = [t](const QColor& a, const QColor& b) {
        return lerpColor(a, b, t);
    };
    // Filled by position like makeCall, so a new field has to go into the same place in the
    // struct, here and there.
    return CallPalette{mix(background, o.background),
                       mix(glow, o.glow),
                       mix(text, o.text),
                       mix(textMuted, o.textMuted),
                       mix(controlFill, o.controlFill),
                       mix(controlFillPressed, o.controlFillPressed),
                       mix(controlBorder, o.controlBorder),
                       mix(controlIcon, o.controlIcon),
                       mix(controlIconActive, o.controlIconActive),
                       mix(hangUp, o.hangUp),
                       mix(onHangUp, o.onHangUp),
                       mix(accept, o.accept),
                       mix(onAccept, o.onAccept)};
}

}  // namespace orbelin::ui
