/*
 * Builds the pieces of a settings page: containers that stack given widgets in a vertical layout,
 * a row that positions its own children, and a painted switch. The containers do all their work in
 * their constructors. SettingsRow has no layout; construction only creates its children, and
 * resizes, value changes and text scale changes all lead to relayout, which places them.
 * heightForWidth answers the surrounding layout with the same placementFor and textColumnHeight
 * that relayout uses, so the height asked for matches what is then drawn.
 */
#include "ui/widgets/settings_blocks.h"

#include "ui/theme/text_styles.h"
#include "ui/widgets/cards.h"
#include "ui/widgets/icon_view.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/ui_scope.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orbelin::ui {

namespace {

// A one-pixel divider that looks up its colour while painting, so it shows whatever palette
// colorsOf gives at that moment.
class Hairline final : public QWidget {
public:
    explicit Hairline(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), colorsOf(this).border);
    }
};

// Puts a hairline before each row except the first: three rows get two lines, and an empty list
// adds nothing. Adding a row to a layout installed on a widget reparents it there, so the
// container ends up owning the rows it was given.
void addRows(QVBoxLayout* column, const std::vector<QWidget*>& rows, QWidget* owner) {
    bool first = true;
    for (QWidget* row : rows) {
        if (!first) {
            column->addWidget(new Hairline(owner));
        }
        first = false;
        column->addWidget(row);
    }
}

// The heading role is exposed to accessibility only as a description text. The Ignored horizontal
// policy keeps a long heading from widening its column; the label takes the width it gets and
// elides the rest.
TextLabel* heading(const QString& text, QFont font, ColorRole role, QWidget* parent) {
    auto* label = new TextLabel(text, std::move(font), role, parent);
    label->setAccessibleDescription(QStringLiteral("heading"));
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return label;
}

constexpr int kIconBox = 36;
constexpr int kGap = 12;
constexpr int kValueGap = 10;
// The order is left, top, right, bottom. With the 36 px icon box, 13 above and 13 below make a row
// with short text 62 px high.
constexpr QMargins kRowPadding{4, 13, 4, 13};

}  // namespace

SettingsGroup::SettingsGroup(const QString& title, std::vector<QWidget*> rows, QWidget* parent)
    : QWidget(parent) {
    auto* inner = new QWidget();
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Without a title the heading box is left out altogether, so no empty band stays above the
    // first row.
    if (!title.isEmpty()) {
        auto* label = heading(title, appFont(14, 800), &AppColors::text, inner);
        label->setContentsMargins(4, 12, 4, 6);
        auto* box = new QWidget(inner);
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(4, 12, 4, 6);
        boxLayout->addWidget(label);
        column->addWidget(box);
    }
    addRows(column, rows, inner);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new RoundedCard(inner, QMargins(20, 8, 20, 8), 20, this));
}

RowSection::RowSection(const QString& headingText, std::vector<QWidget*> rows, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* label = heading(headingText, appFont(11, 800, 1.1), &AppColors::textMuted, this);
    label->setUpperCase(true);
    // The column itself has no margins, so the heading gets its own box: its insets then leave the
    // rows at full width.
    auto* box = new QWidget(this);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(3, 22, 3, 4);
    boxLayout->addWidget(label);
    column->addWidget(box);
    addRows(column, rows, this);
}

InfoPanel::InfoPanel(const QString& title, const QString& description,
                     std::vector<QWidget*> children, QWidget* parent)
    : QWidget(parent) {
    auto* inner = new QWidget();
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* titleLabel = heading(title, appFont(20, 800, -0.4), &AppColors::text, inner);
    titleLabel->setContentsMargins(3, 0, 3, 0);
    auto* text = new TextLabel(description, appFont(13), &AppColors::textMuted, inner);
    text->setWrap(true);
    text->setLineHeight(1.4);
    auto* head = new QWidget(inner);
    auto* headLayout = new QVBoxLayout(head);
    headLayout->setContentsMargins(3, 0, 3, 0);
    headLayout->setSpacing(5);
    headLayout->addWidget(titleLabel);
    headLayout->addWidget(text);
    column->addWidget(head);
    column->addSpacing(18);
    column->addWidget(new Hairline(inner));
    // Children follow one another without lines between them, unlike rows that go through addRows.
    for (QWidget* child : children) {
        column->addWidget(child);
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new RoundedCard(inner, QMargins(17, 20, 17, 20), 22, this));
}

// Creates labels only for texts that are not empty, so a null subtitle_, value_ or chevron_ means
// "absent" to the measuring and placing code. The parts are moved into parts_ first, and
// everything after reads them from there.
SettingsRow::SettingsRow(Parts parts, QWidget* parent) : TapArea(parent), parts_(std::move(parts)) {
    setTappable(parts_.tappable);
    setInkRadius(12);
    setDisabledOpacity(0.5);
    const ColorRole ink = parts_.destructive ? &AppColors::danger : &AppColors::text;
    iconBox_ = new QWidget(this);
    iconBox_->setFixedSize(kIconBox, kIconBox);
    // Clicks on the icon must reach the row itself, or that square would not react to taps.
    iconBox_->setAttribute(Qt::WA_TransparentForMouseEvents);
    icon_ = new IconView(parts_.icon, 19,
                         parts_.destructive ? &AppColors::danger : &AppColors::accent, iconBox_);
    icon_->move((kIconBox - icon_->width()) / 2, (kIconBox - icon_->height()) / 2);
    title_ = new TextLabel(parts_.title, appFont(13, 700), ink, this);
    if (!parts_.subtitle.isEmpty()) {
        subtitle_ = new TextLabel(parts_.subtitle, appFont(11), &AppColors::textMuted, this);
    }
    if (!parts_.value.isEmpty()) {
        value_ = new TextLabel(parts_.value, appFont(13, 600), &AppColors::textMuted, this);
    }
    // Reparenting makes the row own the trailing widget and puts it in the row's coordinates,
    // which the setGeometry call in relayout depends on.
    if (parts_.trailing) {
        parts_.trailing->setParent(this);
    }
    if (showsChevron()) {
        chevron_ = new IconView(Icon::chevronRight, 20, &AppColors::textMuted, this);
    }
    setAccessibleName(parts_.title);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// A trailing widget rules out the chevron, so relayout has at most one of the two at the right
// edge. The constructor uses this to create the icon, and placementFor uses it to reserve room for
// it.
bool SettingsRow::showsChevron() const {
    return parts_.tappable && !parts_.trailing && !parts_.destructive;
}

void SettingsRow::setValue(const QString& value) {
    parts_.value = value;
    if (!value_) {
        value_ = new TextLabel(value, appFont(13, 600), &AppColors::textMuted, this);
        // A child created after its parent is already visible stays hidden until it is shown
        // explicitly.
        value_->show();
    }
    value_->setText(value);
    relayout();
}

void SettingsRow::setTextScale(double scale) {
    textScale_ = scale;
    relayout();
}

// Decides for any width, not just the current one, because heightForWidth is asked about widths
// the row does not have yet. Without a value label the answer is right, which adds no line to the
// text column.
ValuePlacement SettingsRow::placementFor(int width) const {
    if (!value_) {
        return ValuePlacement::right;
    }
    // Measures the full text rather than the label's width, which relayout may have capped.
    const double valueWidth = QFontMetricsF(value_->font()).horizontalAdvance(value_->text());
    return settingsValuePlacement({static_cast<double>(width), valueWidth,
                                   parts_.trailing != nullptr, showsChevron(), textScale_});
}

// The gaps of 3 and 4 must stay equal to the steps in relayout, or the column would be off centre
// and the row height wrong. Title 18, subtitle 15 and a value of 18 below give 18 + 3 + 15 + 4 +
// 18 = 58.
int SettingsRow::textColumnHeight(bool valueBelow) const {
    int h = title_->sizeHint().height();
    if (subtitle_) {
        h += 3 + subtitle_->sizeHint().height();
    }
    if (valueBelow && value_) {
        h += 4 + value_->sizeHint().height();
    }
    return h;
}

QSize SettingsRow::sizeHint() const {
    return QSize(360, heightForWidth(360));
}

QSize SettingsRow::minimumSizeHint() const {
    return QSize(120, 48);
}

// Works from the width passed in and not from placement_, which describes the last relayout. The
// tallest of icon box, text column and trailing widget sets the content height.
int SettingsRow::heightForWidth(int width) const {
    const bool below = placementFor(width) == ValuePlacement::below;
    int content = std::max(kIconBox, textColumnHeight(below));
    if (parts_.trailing) {
        content = std::max(content, parts_.trailing->sizeHint().height());
    }
    return std::max(48, content + kRowPadding.top() + kRowPadding.bottom());
}

void SettingsRow::resizeEvent(QResizeEvent* event) {
    relayout();
    TapArea::resizeEvent(event);
}

// Places the right-hand items first, moving the edge "right" inwards past each one, so that the
// text column can take what is left. The value is either part of that run or the last line of the
// text column, as placement_ says.
void SettingsRow::relayout() {
    const int w = width();
    placement_ = placementFor(w);
    const bool below = placement_ == ValuePlacement::below;
    // QRect::right() is the last pixel inside the rectangle, hence the + 1 further down: in a 360
    // px row the content spans 4 up to, but not including, 356.
    const QRect inner = rect().marginsRemoved(kRowPadding);
    // A trailing widget and a value at the right may each take 40% of the row at most, 144 px of
    // 360, so that neither can push out the title.
    const int limit = static_cast<int>(0.4 * w);
    // Right end, from the edge inwards: chevron, trailing, value.
    int right = inner.right() + 1;
    if (chevron_) {
        right -= chevron_->width();
        chevron_->move(right, inner.center().y() - chevron_->height() / 2 + 1);
        // A value directly beside the chevron sits closer to it, at 4 px, than the text column
        // does, at 10 px.
        right -= (value_ && !below) ? 4 : kValueGap;
    }
    if (parts_.trailing) {
        const QSize hint = parts_.trailing->sizeHint();
        const int tw = std::min(hint.width(), limit);
        right -= tw;
        parts_.trailing->setGeometry(right, inner.center().y() - hint.height() / 2 + 1, tw,
                                     hint.height());
        right -= kValueGap;
    }
    if (value_ && !below) {
        const int vw = std::min(value_->sizeHint().width(), limit);
        right -= vw;
        value_->setGeometry(right, inner.center().y() - value_->sizeHint().height() / 2 + 1, vw,
                            value_->sizeHint().height());
        right -= kValueGap;
    }
    // QRect::center() rounds down for even heights, and the + 1 makes up for it. In a 62 px row
    // the content covers 13 to 48, its centre is 30, and 30 - 18 + 1 puts the box exactly at 13.
    iconBox_->move(inner.left(), inner.center().y() - kIconBox / 2 + 1);
    const int textLeft = inner.left() + kIconBox + kGap;
    const int textWidth = std::max(
        0, right - textLeft + (chevron_ || parts_.trailing || (value_ && !below) ? 0 : kValueGap));
    int y = inner.center().y() - textColumnHeight(below) / 2 + 1;
    title_->setGeometry(textLeft, y, textWidth, title_->sizeHint().height());
    y += title_->height();
    if (subtitle_) {
        y += 3;
        subtitle_->setGeometry(textLeft, y, textWidth, subtitle_->sizeHint().height());
        y += subtitle_->height();
    }
    if (value_ && below) {
        y += 4;
        value_->setGeometry(textLeft, y, textWidth, value_->sizeHint().height());
    }
    // A value that moved below or back changes the height this row needs, so the parent layout has
    // to ask again.
    updateGeometry();
}

// The rounded square behind the icon is drawn here from iconBox_'s geometry, since that box is a
// plain QWidget. Child widgets paint after their parent, so the ink lies under icon and text.
void SettingsRow::paintEvent(QPaintEvent*) {
    const AppColors& c = colorsOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(c.surfaceAlt);
    painter.drawRoundedRect(QRectF(iconBox_->geometry()), 11, 11);
    paintInk(painter, QRectF(rect()));
}

SettingsSwitch::SettingsSwitch(bool value, QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setChecked(value);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SettingsSwitch::paintEvent(QPaintEvent*) {
    const AppColors& c = colorsOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(0.45);
    }
    // The track keeps its 52 by 32 size and is centred in the widget. At the hinted height of 48
    // that leaves 8 px above and below, which still count as hits because hitButton accepts the
    // whole rectangle.
    const QRectF track((width() - 52) / 2.0, (height() - 32) / 2.0, 52, 32);
    const bool on = isChecked();
    painter.setPen(on ? Qt::NoPen : QPen(c.textMuted, 2));
    painter.setBrush(on ? c.brand : c.surfaceAlt);
    // A pen is centred on its path, so the 2 px outline of the off state needs a 1 px inset to
    // stay within the track.
    painter.drawRoundedRect(on ? track : track.adjusted(1, 1, -1, -1), 16, 16);
    const double knob = on ? 24 : 16;
    // Both knob centres lie 16 px from their end, the radius of the track, so knobs of either size
    // are concentric with the rounded end: x is 36 when on and 16 when off in a 52 px box.
    const double cx = on ? track.right() - 16 : track.left() + 16;
    painter.setPen(Qt::NoPen);
    painter.setBrush(on ? c.onBrand : c.textMuted);
    painter.drawEllipse(QPointF(cx, track.center().y()), knob / 2, knob / 2);
    if (hasFocus()) {
        painter.setPen(QPen(c.accent, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-3, -3, 3, 3), 19, 19);
    }
}

}  // namespace orbelin::ui
