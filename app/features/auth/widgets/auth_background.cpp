/*
 * Paints the soft gradient and the decorative bubbles behind the auth screens. AuthBackground
 * draws the gradient and owns a BubbleLayer child, which places the bubbles and draws each through
 * paintDecorBubble. When backgrounds are nested, only the outermost active one paints;
 * paintsItself decides this, and syncBubbles applies the same answer to the bubble layer. Any
 * change to the active flag or the parent therefore has to be followed by a sync.
 */
#include "features/auth/widgets/auth_background.h"

#include "ui/theme/color_lerp.h"
#include "ui/widgets/ui_scope.h"

#include <QtCore/QEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRadialGradient>

#include <algorithm>
#include <cmath>
#include <vector>

namespace orbelin::auth {

namespace {

// Scales the alpha the colour already has, so a half-transparent colour at 0.5 ends at a quarter.
QColor withAlpha(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

// `over` laid over `base` at the given opacity.
QColor blend(const QColor& base, const QColor& over, double opacity) {
    return ui::lerpColor(base, over, opacity);
}

// A separable Gaussian blur of a premultiplied image, in place.
void gaussianBlur(QImage& image, double sigma) {
    // Three sigmas hold nearly all of the curve's weight: sigma 2 gives radius 6 and 13 weights.
    // Sigma must be above zero, since the weights divide by it; paintDecorBubble calls this only
    // for a positive blur.
    const int radius = static_cast<int>(std::ceil(sigma * 3));
    std::vector<double> kernel(static_cast<size_t>(radius * 2 + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        kernel[static_cast<size_t>(i + radius)] = std::exp(-(i * i) / (2 * sigma * sigma));
        sum += kernel[static_cast<size_t>(i + radius)];
    }
    // Weights that add up to 1 keep the overall brightness and opacity unchanged.
    for (double& k : kernel) {
        k /= sum;
    }
    const int w = image.width();
    const int h = image.height();
    std::vector<QRgb> line(static_cast<size_t>(std::max(w, h)));
    auto pass = [&](bool horizontal) {
        const int outer = horizontal ? h : w;
        const int inner = horizontal ? w : h;
        for (int o = 0; o < outer; ++o) {
            auto at = [&](int i) -> QRgb& {
                return reinterpret_cast<QRgb*>(
                    image.scanLine(horizontal ? o : i))[horizontal ? i : o];
            };
            // The line is copied first because the results overwrite the pixels that later
            // positions still have to read.
            for (int i = 0; i < inner; ++i) {
                line[static_cast<size_t>(i)] = at(i);
            }
            for (int i = 0; i < inner; ++i) {
                double a = 0, r = 0, g = 0, b = 0;
                for (int k = -radius; k <= radius; ++k) {
                    // Beyond the edge the nearest edge pixel is repeated.
                    const int j = std::clamp(i + k, 0, inner - 1);
                    const QRgb p = line[static_cast<size_t>(j)];
                    const double f = kernel[static_cast<size_t>(k + radius)];
                    a += qAlpha(p) * f;
                    r += qRed(p) * f;
                    g += qGreen(p) * f;
                    b += qBlue(p) * f;
                }
                at(i) = qRgba(qRound(r), qRound(g), qRound(b), qRound(a));
            }
        }
    };
    // A horizontal pass followed by a vertical one equals the full two-dimensional blur at far
    // less cost per pixel.
    pass(true);
    pass(false);
}

void paintSharpBubble(QPainter& painter, const QRectF& box, const ui::Theme& theme) {
    const ui::AppColors& c = theme.colors;
    QLinearGradient fill(box.topLeft(), box.bottomRight());
    fill.setColorAt(0, withAlpha(Qt::white, theme.dark ? 0.04 : 0.85));
    fill.setColorAt(1, withAlpha(Qt::white, theme.dark ? 0.015 : 0.30));
    const double d = box.width();
    if (theme.dark) {
        // The soft accent shadow: a blurred disc, approximated by a radial fall-off.
        const double sigma = d / 5 * 0.57735 + 0.5;
        const QPointF centre = box.center() + QPointF(0, d / 20);
        const double outer = d / 2 + 1.5 * sigma;
        QRadialGradient shadow(centre, outer);
        const QColor tint = withAlpha(c.accent, 0.06);
        shadow.setColorAt(0, tint);
        // The tint is even up to this stop and then fades to nothing at the rim. For d = 210 sigma
        // is about 24.7 and the outer radius about 142, so the fade starts near 0.48. The lower
        // bound of 0 matters only for tiny bubbles, where the difference turns negative.
        shadow.setColorAt(std::max(0.0, (d / 2 - 1.5 * sigma) / outer), tint);
        shadow.setColorAt(1, withAlpha(c.accent, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(shadow);
        painter.drawEllipse(centre, outer, outer);
    }
    painter.setBrush(fill);
    painter.setPen(QPen(theme.dark ? withAlpha(c.accent, 0.10) : withAlpha(Qt::white, 0.90), 1.5));
    // Inset by half the 1.5 pen width, so the outline stays inside the box.
    painter.drawEllipse(box.adjusted(0.75, 0.75, -0.75, -0.75));
}

}  // namespace

void paintDecorBubble(QPainter& painter, QPointF at, double diameter, double blur,
                      const ui::Theme& theme) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (blur <= 0) {
        paintSharpBubble(painter, QRectF(at, QSizeF(diameter, diameter)), theme);
        painter.restore();
        return;
    }
    // Room for the blur's reach plus a fifth of the diameter for the shadow. A bubble of 64 with
    // blur 2 gets a margin of 19 and an image 102 pixels wide.
    const int margin = static_cast<int>(std::ceil(blur * 3 + diameter / 5));
    const int side = static_cast<int>(std::ceil(diameter)) + margin * 2;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends this painter before gaussianBlur works on the image's pixels
        // directly.
        QPainter inner(&image);
        inner.setRenderHint(QPainter::Antialiasing);
        paintSharpBubble(inner, QRectF(margin, margin, diameter, diameter), theme);
    }
    gaussianBlur(image, blur);
    painter.drawImage(at - QPointF(margin, margin), image);
    painter.restore();
}

BubbleLayer::BubbleLayer(std::vector<BubblePlacement> bubbles, QWidget* parent)
    : QWidget(parent), bubbles_(std::move(bubbles)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void BubbleLayer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), clipRadius_, clipRadius_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(clip);
    const ui::Theme& theme = ui::themeOf(this);
    for (const BubblePlacement& b : bubbles_) {
        // Each bubble needs left or right, and top or bottom, because the missing side is read
        // without a check; left and top win when both are given. Negative offsets push it past the
        // edge: in a layer 400 wide, diameter 64 with right -26 gives x = 362, so 26 pixels are
        // cut off.
        const double x = b.left ? *b.left : width() - *b.right - b.diameter;
        const double y = b.top ? *b.top : height() - *b.bottom - b.diameter;
        paintDecorBubble(painter, QPointF(x, y), b.diameter, b.blur, theme);
    }
}

AuthBackground::AuthBackground(QWidget* parent) : QWidget(parent) {
    bubbles_ = new BubbleLayer({{210, 0, {}, -70, -60, {}},
                                {64, 2, {}, 150, -26, {}},
                                {250, 0, -80, {}, {}, -90},
                                {48, 2, -20, {}, {}, 120}},
                               this);
    bubbles_->setObjectName(QStringLiteral("authBubbles"));
    bubbles_->lower();
}

void AuthBackground::setActive(bool active) {
    if (active_ == active) {
        return;
    }
    active_ = active;
    syncBubbles();
    // Nested backgrounds follow whether this one paints.
    for (auto* inner : findChildren<AuthBackground*>()) {
        inner->syncBubbles();
    }
    update();
}

// An inactive ancestor does not count, so an inner background takes over when the outer one is
// switched off.
bool AuthBackground::paintsItself() const {
    if (!active_) {
        return false;
    }
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (auto* outer = qobject_cast<AuthBackground*>(up); outer && outer->isActive()) {
            return false;
        }
    }
    return true;
}

void AuthBackground::syncBubbles() {
    bubbles_->setVisible(paintsItself());
}

bool AuthBackground::event(QEvent* event) {
    // A new parent can bring or remove an active outer background. Polish arrives before the first
    // show and covers the initial state, which the constructor does not set.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Polish) {
        syncBubbles();
    }
    return QWidget::event(event);
}

void AuthBackground::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No layout manages the bubble layer, so it has to be resized by hand to keep covering the
    // widget.
    bubbles_->setGeometry(rect());
}

void AuthBackground::paintEvent(QPaintEvent*) {
    if (!paintsItself()) {
        return;
    }
    const ui::Theme& theme = ui::themeOf(this);
    const ui::AppColors& c = theme.colors;
    // Runs from corner to corner, so the stops stretch with the widget's size.
    QLinearGradient gradient(QPointF(0, 0), QPointF(width(), height()));
    if (theme.dark) {
        gradient.setColorAt(0, blend(c.background, c.accent, 0.06));
        gradient.setColorAt(0.5, c.background);
        gradient.setColorAt(1, blend(c.background, c.accent, 0.03));
    } else {
        gradient.setColorAt(0, QColor(0xF7, 0xF6, 0xFF));
        gradient.setColorAt(0.5, Qt::white);
        gradient.setColorAt(1, QColor(0xF4, 0xF9, 0xF6));
    }
    QPainter painter(this);
    painter.fillRect(rect(), gradient);
}

}  // namespace orbelin::auth
