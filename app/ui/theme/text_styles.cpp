/*
 * Builds the app's fonts and converts between pixel and point sizes. A weight selects the leading
 * family, with the shared family list as fallback behind it. withPixelSize and pixelSizeOf use the
 * same screen DPI, so a fractional size survives the way there and back.
 */
#include "ui/theme/text_styles.h"

#include <QtCore/QStringList>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include <cmath>

namespace orbelin::ui {

const QStringList& appFontFamilies() {
    static const QStringList families{QStringLiteral("Manrope"), QStringLiteral("Roboto"),
                                      QStringLiteral("Noto Color Emoji")};
    return families;
}

namespace {

// The packaged Manrope and Roboto files name each weight as a family of its own
// ("Manrope ExtraBold"), so the weight picks the family and the fallbacks follow it.
QStringList familiesFor(int weight) {
    // Weight 600 gives Manrope SemiBold, Manrope, Roboto, Noto Color Emoji. At 700 plain Manrope
    // already leads, and the loop skips the duplicate.
    QStringList families;
    if (weight >= 800) {
        families << QStringLiteral("Manrope ExtraBold");
    } else if (weight >= 700) {
        families << QStringLiteral("Manrope");
    } else if (weight >= 600) {
        families << QStringLiteral("Manrope SemiBold");
    } else if (weight >= 500) {
        families << QStringLiteral("Manrope Medium");
    }
    for (const QString& family : appFontFamilies()) {
        if (!families.contains(family)) {
            families << family;
        }
    }
    return families;
}

}  // namespace

QFont appFont(double pixelSize, int weight, double letterSpacing) {
    QFont font;
    font.setFamilies(familiesFor(weight));
    // QFont refuses pixel sizes of 0 or less, hence the minimum of 1.
    font.setPixelSize(std::max(1, qRound(pixelSize)));
    font.setWeight(static_cast<QFont::Weight>(weight));
    if (letterSpacing != 0) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    }
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

namespace {

// Falls back to 96 when there is no primary screen.
double logicalDpi() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchY() : 96.0;
}

}  // namespace

// setPixelSize takes whole numbers only, so a fractional size is set in points: 9.8 px at 96 DPI
// becomes 7.35 pt.
QFont withPixelSize(QFont font, double pixelSize) {
    const double rounded = std::round(pixelSize);
    if (std::abs(rounded - pixelSize) < 1e-9 && rounded >= 1) {
        font.setPixelSize(static_cast<int>(rounded));
    } else {
        font.setPointSizeF(std::max(0.5, pixelSize) * 72.0 / logicalDpi());
    }
    return font;
}

// pixelSize() is -1 for a font set in points, which is then converted back: 7.35 pt at 96 DPI is
// 9.8 px.
double pixelSizeOf(const QFont& font) {
    if (font.pixelSize() > 0) {
        return font.pixelSize();
    }
    return font.pointSizeF() * logicalDpi() / 72.0;
}

QFont iconFont(double pixelSize) {
    QFont font(QStringLiteral("Material Icons"));
    font.setPixelSize(std::max(1, qRound(pixelSize)));
    // Keeps Qt from taking a glyph the icon font lacks from some other font.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QFont bodyMedium() {
    return appFont(14);
}

QFont labelLarge() {
    return appFont(14, 700);
}

}  // namespace orbelin::ui
