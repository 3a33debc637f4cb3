/*
 * Holds the light and dark colour sets, blends one set into another for a theme change, and picks
 * an avatar's colour pair from a seed. Both sets are built on first use and then handed out by
 * reference. Blending builds a new set role by role, so the shared ones stay untouched. The avatar
 * pairs are chosen by position, which ties the order of the lists to the colours an avatar shows.
 */
#include "ui/theme/app_colors.h"

#include "ui/theme/color_lerp.h"

#include <cmath>

namespace orbelin::ui {

namespace {

AppColors makeLight() {
    AppColors c;
    c.background = argb(0xFFF5F5F8);
    c.surface = argb(0xFFFFFFFF);
    c.surfaceAlt = argb(0xFFF7F7FA);
    c.border = argb(0xFFE8E7EC);
    c.text = argb(0xFF202026);
    c.textMuted = argb(0xFF6F6F7B);
    c.accent = argb(0xFF6869B6);
    c.accentStrong = argb(0xFF5354A0);
    c.accentSoft = argb(0xFFEEEEFF);
    c.onAccent = argb(0xFFFFFFFF);
    c.brand = argb(0xFF6869B6);
    c.onBrand = argb(0xFFFFFFFF);
    c.success = argb(0xFF4DBF6A);
    c.successText = argb(0xFF337F47);
    c.successSoft = argb(0xFFEEF9F1);
    c.successSoftAlt = argb(0xFFEDF8F0);
    c.online = argb(0xFF389C51);
    c.danger = argb(0xFFBB4B59);
    c.onDanger = argb(0xFFFFFFFF);
    c.dangerSoft = argb(0xFFFFF8F9);
    c.dangerBorder = argb(0xFFF1CCD2);
    // Alpha comes first in the value: 0x14 is 20 of 255, a shadow of about 8 % opacity.
    c.shadow = argb(0x142C2B43);
    // Order and count matter: a seed selects by index, so a moved pair recolours avatars, and a
    // changed count shifts the choice for most seeds. The dark list keeps the same positions, so
    // an avatar stays in its hue when the theme changes.
    c.avatarColors = {
        {argb(0xFFDFF4E7), argb(0xFF34774C)}, {argb(0xFFE4E3F8), argb(0xFF595AA0)},
        {argb(0xFFFFF0CD), argb(0xFF8C6818)}, {argb(0xFFF8E0E6), argb(0xFFA24B60)},
        {argb(0xFFDCECF8), argb(0xFF396F8C)},
    };
    return c;
}

AppColors makeDark() {
    AppColors c;
    c.background = argb(0xFF18181E);
    c.surface = argb(0xFF202027);
    c.surfaceAlt = argb(0xFF292930);
    c.border = argb(0xFF363642);
    c.text = argb(0xFFF2F2F6);
    c.textMuted = argb(0xFFAAA9B6);
    c.accent = argb(0xFF9697E5);
    c.accentStrong = argb(0xFFB4B5F5);
    c.accentSoft = argb(0xFF313148);
    // The dark accent is a light tone, so what is drawn on it takes the dark background colour
    // instead of white.
    c.onAccent = argb(0xFF18181E);
    c.brand = argb(0xFF6869B6);
    c.onBrand = argb(0xFFFFFFFF);
    c.success = argb(0xFF65D283);
    c.successText = argb(0xFF65D283);
    c.successSoft = argb(0xFF1C3024);
    c.successSoftAlt = argb(0xFF26352B);
    c.online = argb(0xFF65D283);
    c.danger = argb(0xFFEF7887);
    c.onDanger = argb(0xFF18181E);
    c.dangerSoft = argb(0xFF312529);
    c.dangerBorder = argb(0xFF633A43);
    c.shadow = argb(0x38000000);
    // The dark pairs write with the light set's disc colours.
    c.avatarColors = {
        {argb(0xFF284336), argb(0xFFDFF4E7)}, {argb(0xFF373757), argb(0xFFE4E3F8)},
        {argb(0xFF4B3D21), argb(0xFFFFF0CD)}, {argb(0xFF54313E), argb(0xFFF8E0E6)},
        {argb(0xFF2A404F), argb(0xFFDCECF8)},
    };
    return c;
}

}  // namespace

// The static is initialised once, even with several threads calling, and the reference stays valid
// while the program runs.
const AppColors& AppColors::light() {
    static const AppColors set = makeLight();
    return set;
}

const AppColors& AppColors::dark() {
    static const AppColors set = makeDark();
    return set;
}

AppColors AppColors::lerp(const std::optional<AppColors>& other, double t) const {
    if (!other) {
        return *this;
    }
    const AppColors& o = *other;
    // Starts with invalid colours and an empty pair list, so a role added to the struct needs its
    // own line below or it is lost during the blend.
    AppColors r;
    const auto mix = [t](const QColor& a, const QColor& b) {
        return lerpColor(a, b, t);
    };
    r.background = mix(background, o.background);
    r.surface = mix(surface, o.surface);
    r.surfaceAlt = mix(surfaceAlt, o.surfaceAlt);
    r.border = mix(border, o.border);
    r.text = mix(text, o.text);
    r.textMuted = mix(textMuted, o.textMuted);
    r.accent = mix(accent, o.accent);
    r.accentStrong = mix(accentStrong, o.accentStrong);
    r.accentSoft = mix(accentSoft, o.accentSoft);
    r.onAccent = mix(onAccent, o.onAccent);
    r.brand = mix(brand, o.brand);
    r.onBrand = mix(onBrand, o.onBrand);
    r.success = mix(success, o.success);
    r.successText = mix(successText, o.successText);
    r.successSoft = mix(successSoft, o.successSoft);
    r.successSoftAlt = mix(successSoftAlt, o.successSoftAlt);
    r.online = mix(online, o.online);
    r.danger = mix(danger, o.danger);
    r.onDanger = mix(onDanger, o.onDanger);
    r.dangerSoft = mix(dangerSoft, o.dangerSoft);
    r.dangerBorder = mix(dangerBorder, o.dangerBorder);
    r.shadow = mix(shadow, o.shadow);
    // Blending by index needs a partner for each pair, hence the check for equal lengths.
    if (avatarColors.size() == o.avatarColors.size()) {
        r.avatarColors.reserve(avatarColors.size());
        for (std::size_t i = 0; i < avatarColors.size(); ++i) {
            r.avatarColors.push_back(
                {mix(avatarColors[i].background, o.avatarColors[i].background),
                 mix(avatarColors[i].foreground, o.avatarColors[i].foreground)});
        }
    } else {
        // A NaN fails the comparison with 0.5, so it is tested separately and selects the other
        // list.
        r.avatarColors = (t >= 0.5 || std::isnan(t)) ? o.avatarColors : avatarColors;
    }
    return r;
}

// The result refers into the given set's list: the set must outlive it, and the list must not
// change meanwhile. An empty list falls back to the light set, whose five pairs end the recursion
// after one call.
const AvatarColorPair& avatarPairFor(const AppColors& colors, long long seed) {
    if (colors.avatarColors.empty()) {
        return avatarPairFor(AppColors::light(), seed);
    }
    const auto n = static_cast<long long>(colors.avatarColors.size());
    // The remainder in C++ takes the sign of the seed, so it is shifted and reduced again: seed -7
    // with 5 pairs gives -2, then 3, then index 3.
    const long long index = ((seed % n) + n) % n;
    return colors.avatarColors[static_cast<std::size_t>(index)];
}

}  // namespace orbelin::ui
