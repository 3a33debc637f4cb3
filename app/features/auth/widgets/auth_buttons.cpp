/*
 * Draws the auth forms' buttons by hand and holds the two sign-in marks as vector paths.
 * AuthButton keeps the state (kind, mark, trailing icon, busy flag, spinner angle); its setters
 * store a value and ask for a repaint, and paintEvent turns that state and the current theme into
 * pixels. SubmitButton folds label, busy flag and cooldown into one call that sets text and
 * enabled state together. The Apple and Google buttons install a mark callback, which paintEvent
 * calls with an 18 px box. The Google mark is parsed from path text on first use and kept for
 * later paints.
 */
#include "features/auth/widgets/auth_buttons.h"

#include "features/auth/screens/auth_texts.h"
#include "ui/guard/submit_guard.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/ui_scope.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>

namespace orbelin::auth {

namespace {

// The path data of the published mark, in its 48-unit grid: upper red arc, blue right arc
// with the crossbar, yellow left arc, green lower arc.
struct LogoPart {
    QRgb color;
    const char* path;
};
// C++ joins adjacent literals with nothing between them, so the space before a break counts:
// without it 2.56 and 13.22 would become 2.5613.22 and be read as 2.5613 and .22.
constexpr LogoPart kLogo[] = {
    {0xFFEA4335,
     "M24 9.5c3.54 0 6.71 1.22 9.21 3.6l6.85-6.85C35.9 2.38 30.47 0 24 0 14.62 0 6.51 5.38 2.56 "
     "13.22l7.98 6.19C12.43 13.72 17.74 9.5 24 9.5z"},
    {0xFF4285F4,
     "M46.98 24.55c0-1.57-.15-3.09-.38-4.55H24v9.02h12.94c-.58 2.96-2.26 5.48-4.78 7.18l7.73 "
     "6c4.51-4.18 7.09-10.36 7.09-17.65z"},
    {0xFFFBBC05,
     "M10.53 28.59c-.48-1.45-.76-2.99-.76-4.59s.27-3.14.76-4.59l-7.98-6.19C.92 16.46 0 20.12 0 "
     "24c0 3.88.92 7.54 2.56 10.78l7.97-6.19z"},
    {0xFF34A853,
     "M24 48c6.48 0 11.93-2.13 15.89-5.81l-7.73-6c-2.15 1.45-4.92 2.3-8.16 2.3-6.26 "
     "0-11.57-4.22-13.47-9.91l-7.98 6.19C6.51 42.62 14.62 48 24 48z"},
};

// Reads the subset of SVG path syntax the mark uses (M, C, S, L, H, V and their relative
// forms, Z).
QPainterPath parsePath(const char* data) {
    // A number ends at a minus, a letter or a second dot, with no space needed: -3.14.76 gives
    // -3.14 and .76, and 6.85-6.85C gives 6.85, -6.85 and C. Exponents are not matched.
    static const QRegularExpression token(
        QStringLiteral("[MmCcSsLlHhVvZz]|-?(?:\\d+\\.?\\d*|\\.\\d+)"));
    QPainterPath path;
    QPointF at;
    QPointF lastControl;
    QChar command;
    std::vector<double> numbers;
    // Draws the pending command with the numbers gathered for it. The command repeats while
    // numbers remain, so twelve numbers after C make two curves.
    auto flush = [&] {
        const bool rel = command.isLower();
        const QPointF base = rel ? at : QPointF();
        auto pt = [&](size_t i) {
            return base + QPointF(numbers[i], numbers[i + 1]);
        };
        QChar c = command.toUpper();
        size_t i = 0;
        do {
            if (c == QLatin1Char('M') && numbers.size() >= i + 2) {
                at = pt(i);
                path.moveTo(at);
                i += 2;
                // Further pairs after a move are lines.
                c = QLatin1Char('L');
                lastControl = at;
            } else if (c == QLatin1Char('C') && numbers.size() >= i + 6) {
                const QPointF c1 = base + QPointF(numbers[i], numbers[i + 1]);
                const QPointF c2 = base + QPointF(numbers[i + 2], numbers[i + 3]);
                const QPointF end = base + QPointF(numbers[i + 4], numbers[i + 5]);
                path.cubicTo(c1, c2, end);
                lastControl = c2;
                at = end;
                i += 6;
            } else if (c == QLatin1Char('S') && numbers.size() >= i + 4) {
                // The first control point of S is the previous one mirrored in the current point.
                // In the yellow arc the curve ends at (9.77, 24) with control (9.77, 25.6), so
                // this gives (9.77, 22.4). Moves and lines set lastControl to the current point,
                // which makes the mirrored point fall on it.
                const QPointF c1 = at * 2 - lastControl;
                const QPointF c2 = base + QPointF(numbers[i], numbers[i + 1]);
                const QPointF end = base + QPointF(numbers[i + 2], numbers[i + 3]);
                path.cubicTo(c1, c2, end);
                lastControl = c2;
                at = end;
                i += 4;
            } else if (c == QLatin1Char('L') && numbers.size() >= i + 2) {
                at = pt(i);
                path.lineTo(at);
                lastControl = at;
                i += 2;
            } else if (c == QLatin1Char('H') && numbers.size() >= i + 1) {
                // H and V change one axis and keep the other. In the blue part H24 goes from
                // (46.6, 20) to (24, 20), and v9.02 then goes down to (24, 29.02).
                at.setX((rel ? at.x() : 0) + numbers[i]);
                path.lineTo(at);
                lastControl = at;
                i += 1;
            } else if (c == QLatin1Char('V') && numbers.size() >= i + 1) {
                at.setY((rel ? at.y() : 0) + numbers[i]);
                path.lineTo(at);
                lastControl = at;
                i += 1;
            } else {
                // Too few numbers are left for the command. Without this exit i would stop growing
                // and the loop would not end; the leftover numbers are dropped below.
                break;
            }
        } while (i < numbers.size());
        numbers.clear();
    };
    auto it = token.globalMatch(QString::fromLatin1(data));
    while (it.hasNext()) {
        const QString t = it.next().captured();
        if (t.front().isLetter()) {
            // A command's numbers are complete only when the next letter arrives, so the previous
            // command is drawn here, before its letter is overwritten.
            if (!command.isNull()) {
                flush();
            }
            command = t.front();
            if (command.toUpper() == QLatin1Char('Z')) {
                path.closeSubpath();
                // Z is done at once and takes no numbers; the null command keeps the next letter
                // from flushing it.
                command = QChar();
            }
        } else {
            numbers.push_back(t.toDouble());
        }
    }
    // Draws the last command of a path that does not end in Z, since no further letter comes to
    // trigger it.
    if (!command.isNull()) {
        flush();
    }
    return path;
}

// A simple apple: two lobes, a bite on the right and a leaf, on a 24-unit grid.
QPainterPath appleMark() {
    QPainterPath body;
    body.moveTo(12, 7.2);
    body.cubicTo(13.6, 6.0, 16.8, 5.9, 18.4, 8.2);
    body.cubicTo(16.6, 9.4, 16.3, 12.6, 18.9, 14.0);
    body.cubicTo(18.2, 16.2, 16.6, 19.4, 14.9, 19.5);
    body.cubicTo(13.8, 19.6, 13.2, 18.9, 12, 18.9);
    body.cubicTo(10.8, 18.9, 10.2, 19.6, 9.1, 19.5);
    body.cubicTo(7.2, 19.4, 4.8, 15.6, 4.8, 12.4);
    body.cubicTo(4.8, 8.0, 8.6, 5.8, 12, 7.2);
    body.closeSubpath();
    QPainterPath leaf;
    leaf.moveTo(12.2, 6.4);
    leaf.cubicTo(12.0, 4.6, 13.4, 3.0, 15.2, 2.8);
    leaf.cubicTo(15.4, 4.6, 14.0, 6.3, 12.2, 6.4);
    leaf.closeSubpath();
    // United into one outline: with the path's default odd-even fill, an overlap of two separate
    // subpaths would show as a hole.
    return body.united(leaf);
}

}  // namespace

void GoogleLogoPainter::paint(QPainter& painter, const QRectF& box) const {
    // Built once, on the first paint, and shared by every Google button; the regular expression
    // does not run on later repaints.
    static const std::vector<std::pair<QColor, QPainterPath>> parts = [] {
        std::vector<std::pair<QColor, QPainterPath>> list;
        for (const LogoPart& part : kLogo) {
            QPainterPath path = parsePath(part.path);
            path.setFillRule(Qt::WindingFill);
            list.emplace_back(QColor::fromRgba(part.color), path);
        }
        return list;
    }();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    // Maps the 48-unit grid to the box: the 18 px box of a button gives a factor of 0.375.
    painter.scale(box.width() / 48.0, box.height() / 48.0);
    painter.setPen(Qt::NoPen);
    for (const auto& [color, path] : parts) {
        painter.setBrush(color);
        painter.drawPath(path);
    }
    painter.restore();
}

AuthButton::AuthButton(Kind kind, const QString& text, QWidget* parent)
    : QPushButton(text, parent), kind_(kind) {
    setFont(ui::appFont(15, 700));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(kind == Kind::text ? QSizePolicy::Preferred : QSizePolicy::Expanding,
                  QSizePolicy::Fixed);
    // A tick every 16 ms turns the arc by 8 degrees, so a full turn takes 45 ticks, about 0.72 s.
    // The timer runs only while the button is busy.
    spin_.setInterval(16);
    connect(&spin_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 8) % 360;
        update();
    });
}

void AuthButton::setLeadingMark(Mark mark) {
    mark_ = std::move(mark);
    update();
}

void AuthButton::setTrailingIcon(std::optional<ui::Icon> icon) {
    trailing_ = icon;
    update();
}

void AuthButton::setBusy(bool busy) {
    // SubmitButton passes its busy flag on every sync, so an unchanged value must return here;
    // otherwise each sync would restart the timer's interval.
    if (busy == busy_) {
        return;
    }
    busy_ = busy;
    setAccessibleName(busy ? AuthTexts(ui::textsOf(this)).loading() : QString());
    if (busy) {
        spin_.start();
    } else {
        spin_.stop();
    }
    update();
}

QSize AuthButton::sizeHint() const {
    const int textWidth = QFontMetrics(font()).horizontalAdvance(text());
    const int extras = (mark_ ? 26 : 0) + (trailing_ ? 26 : 0);
    if (kind_ == Kind::text) {
        return QSize(textWidth + 24, 40);
    }
    // Label, extras and 48 px of padding must cover what paintEvent takes off. With a 100 px label
    // and a mark the hint is 174, and painting leaves 174 - 32 - 28 = 114 px for the label, so it
    // is not elided. Change both sets of numbers together.
    return QSize(std::max(120, textWidth + extras + 48), 52);
}

QSize AuthButton::minimumSizeHint() const {
    return QSize(kind_ == Kind::text ? 48 : 96, kind_ == Kind::text ? 40 : 52);
}

void AuthButton::paintEvent(QPaintEvent*) {
    const ui::Theme& theme = ui::themeOf(this);
    const ui::AppColors& c = theme.colors;
    QColor fill = Qt::transparent;
    QColor ink = c.accent;
    QColor outline = Qt::transparent;
    switch (kind_) {
        case Kind::filled:
            fill = c.brand;
            ink = c.onBrand;
            break;
        case Kind::outlined:
            fill = c.surface;
            ink = c.text;
            outline = c.border;
            break;
        case Kind::text:
            break;
        case Kind::apple:
            fill = theme.dark ? QColor(Qt::white) : QColor(Qt::black);
            ink = theme.dark ? QColor(Qt::black) : QColor(Qt::white);
            break;
    }
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const bool enabled = isEnabled();
    // The half-pixel inset puts the centre of the 1 px outline on pixel centres, which keeps the
    // straight edges sharp and inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = kind_ == Kind::text ? 10 : 16;
    // Background and content fade by different amounts when disabled. The save and restore keep
    // the background's opacity from reaching the content, which gets its own value below.
    painter.save();
    if (!enabled) {
        painter.setOpacity(kind_ == Kind::outlined ? 0.7 : 0.45);
    }
    painter.setPen(outline.alpha() ? QPen(outline, 1) : Qt::NoPen);
    painter.setBrush(isDown() ? fill.darker(108) : fill);
    painter.drawRoundedRect(box, radius, radius);
    if (hasFocus()) {
        painter.setPen(QPen(c.accent, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }
    painter.restore();
    if (!enabled) {
        painter.setOpacity(kind_ == Kind::outlined ? 0.6 : 0.7);
    }
    if (busy_) {
        const QRectF spinner(width() / 2.0 - 10, height() / 2.0 - 10, 20, 20);
        painter.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the negated start
        // angle makes the three-quarter ring turn clockwise.
        painter.drawArc(spinner.adjusted(1, 1, -1, -1), -angle_ * 16, 270 * 16);
        return;
    }
    const QFontMetricsF metrics(font());
    const double markWidth = mark_ ? 18 + 10 : 0;
    const double iconWidth = trailing_ ? 8 + 18 : 0;
    // The 32 px are the side margins. A 300 px button with a mark and no icon leaves 240 px for
    // the label, and a longer label is elided. Mark, label and icon are centred as one group: a
    // 100 px label makes a group of 128 px that starts at x = 86.
    const double room = std::max(0.0, width() - 32 - markWidth - iconWidth);
    const QString label = metrics.elidedText(text(), Qt::ElideRight, room);
    const double group = markWidth + metrics.horizontalAdvance(label) + iconWidth;
    double x = (width() - group) / 2;
    if (mark_) {
        // A mark may move, scale or fade the painter, as both sign-in marks do, so its changes are
        // undone before the label is drawn.
        painter.save();
        mark_(painter, QRectF(x, height() / 2.0 - 9, 18, 18), enabled);
        painter.restore();
        x += markWidth;
    }
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(QRectF(x, 0, metrics.horizontalAdvance(label) + 1, height()),
                     Qt::AlignVCenter | Qt::AlignLeft, label);
    x += metrics.horizontalAdvance(label);
    if (trailing_) {
        painter.setFont(ui::iconFont(18));
        painter.drawText(QRectF(x + 8, 0, 18, height()), Qt::AlignCenter, ui::glyph(*trailing_));
    }
}

SubmitButton::SubmitButton(const QString& key, QWidget* parent)
    : AuthButton(Kind::filled, {}, parent) {
    setObjectName(key);
}

// Sets a snapshot and counts nothing down itself, so the caller must call again as the seconds
// pass. With 5 seconds left the button shows the cooldown text and is disabled even if enabled is
// true; at 0 the label returns.
void SubmitButton::setState(const QString& label, bool busy, int cooldownSeconds, bool enabled) {
    setBusy(busy);
    setText(cooldownSeconds >= 1 ? AuthTexts(ui::textsOf(this)).cooldown(cooldownSeconds) : label);
    setEnabled(enabled && !busy && cooldownSeconds < 1);
}

void SubmitButton::sync(const QString& label, const ui::SubmitGuard& guard, bool enabled) {
    setState(label, guard.busy(), guard.cooldown().secondsLeft(), enabled);
}

AppleSignInButton::AppleSignInButton(QWidget* parent) : AuthButton(Kind::apple, {}, parent) {
    setObjectName(QStringLiteral("apple"));
    // The callback lives in this button's own mark, so the captured pointer cannot outlast the
    // button. The colour is read at each paint and so follows a theme change; it must stay the
    // opposite of the fill chosen in paintEvent.
    setLeadingMark([this](QPainter& painter, const QRectF& box, bool) {
        static const QPainterPath mark = appleMark();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(box.topLeft());
        painter.scale(box.width() / 24.0, box.height() / 24.0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ui::themeOf(this).dark ? QColor(Qt::black) : QColor(Qt::white));
        painter.drawPath(mark);
    });
}

GoogleSignInButton::GoogleSignInButton(QWidget* parent) : AuthButton(Kind::outlined, {}, parent) {
    setObjectName(QStringLiteral("google"));
    setLeadingMark([](QPainter& painter, const QRectF& box, bool enabled) {
        // setOpacity replaces the current value instead of multiplying it, so a disabled logo is
        // drawn at 0.38 and not at 0.38 of the content's 0.6. logoOpacity() in the header repeats
        // this number; keep the two equal.
        painter.setOpacity(enabled ? 1.0 : 0.38);
        GoogleLogoPainter{}.paint(painter, box);
    });
}

}  // namespace orbelin::auth
