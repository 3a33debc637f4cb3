/*
 * Shows a set of options as joined buttons, in a row or stacked, and keeps one value as the
 * selection. A click goes through setSelected, which checks the matching segment, and then changed
 * is emitted. Each resize decides the direction again from the label widths, and with it the fixed
 * height. The options and the segments are parallel lists: index i means the same choice in both.
 * The segments paint their fill and text, while the selector paints the background, dividers and
 * outline around them.
 */
#include "ui/widgets/segmented_selector.h"

#include "ui/layout/adaptive_layout.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/ui_scope.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QBoxLayout>

namespace orbelin::ui {

// One choice, drawn without a frame. Unchecked it paints no background, so the selector's surface
// colour shows through.
class KitSegment final : public QAbstractButton {
public:
    KitSegment(const QString& text, QWidget* parent) : QAbstractButton(parent) {
        setText(text);
        setCheckable(true);
        setFont(labelLarge());
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        return QSize(fontMetrics().horizontalAdvance(text()) + 26, 40);
    }
    // Far narrower than the label, so the layout may squeeze a segment; the text is then cut with
    // an ellipsis when painted.
    QSize minimumSizeHint() const override { return QSize(26, 40); }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppColors& c = colorsOf(this);
        QPainter painter(this);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        if (isChecked()) {
            painter.fillRect(rect(), c.accentSoft);
        }
        painter.setPen(isChecked() ? c.accentStrong : c.textMuted);
        painter.setFont(font());
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, width() - 12);
        painter.drawText(rect(), Qt::AlignCenter, shown);
        if (hasFocus()) {
            painter.setPen(QPen(c.accent, 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(QRectF(rect()).adjusted(2, 2, -2, -2));
        }
    }
};

SegmentedSelector::SegmentedSelector(const QString& key, const QString& label,
                                     std::vector<Option> options, const QVariant& selected,
                                     QWidget* parent)
    : QWidget(parent), options_(std::move(options)), selected_(selected) {
    setObjectName(key);
    setAccessibleName(label);
    layout_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    layout_->setContentsMargins(1, 1, 1, 1);
    layout_->setSpacing(1);
    for (std::size_t i = 0; i < options_.size(); ++i) {
        auto* segment = new KitSegment(options_[i].label, this);
        segment->setObjectName(key + QLatin1Char('-') + QString::number(i));
        segment->setChecked(options_[i].value == selected_);
        // Captures the index and not the option, so the handler reads both lists at the time of
        // the click. A checkable button has already toggled itself by then, which is why the check
        // is set again first.
        connect(segment, &QAbstractButton::clicked, this, [this, i] {
            // One segment always stays selected: a click on it changes nothing.
            segments_[i]->setChecked(true);
            if (options_[i].value != selected_) {
                setSelected(options_[i].value);
                Q_EMIT changed(selected_);
            }
        });
        segments_.push_back(segment);
        layout_->addWidget(segment);
    }
    // The height follows the orientation chosen at each resize (a height-for-width would be
    // overruled by the inner layout's).
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Asked at Qt's largest widget width, where the labels have ample room, as the selector starts
    // out horizontal.
    setFixedHeight(heightForWidth(QWIDGETSIZE_MAX));
}

// Does not emit changed, so setting a value from code stays silent; the signal comes from clicks
// alone. A value that matches no option leaves all segments unchecked.
void SegmentedSelector::setSelected(const QVariant& value) {
    selected_ = value;
    for (std::size_t i = 0; i < options_.size(); ++i) {
        segments_[i]->setChecked(options_[i].value == value);
    }
    update();
}

QWidget* SegmentedSelector::segment(int index) const {
    // at() throws std::out_of_range for a bad index; a negative one turns into a huge number and
    // is caught as well.
    return segments_.at(static_cast<std::size_t>(index));
}

bool SegmentedSelector::fitsHorizontally(int width) const {
    // Must be the font the segments use, or the decision would not match the text drawn.
    const QFontMetricsF metrics(labelLarge());
    std::vector<double> widths;
    for (const Option& option : options_) {
        widths.push_back(metrics.horizontalAdvance(option.label));
    }
    return segmentsFitHorizontally(widths, width);
}

int SegmentedSelector::heightForWidth(int width) const {
    const int n = static_cast<int>(options_.size());
    // A row is 40 plus a 1 px margin above and below. Stacked, each segment takes 40 with 1 px
    // between: three options give 120 + 2 + 2 = 124.
    return fitsHorizontally(width) ? 42 : n * 40 + (n - 1) + 2;
}

QSize SegmentedSelector::sizeHint() const {
    int w = 0;
    for (const auto* segment : segments_) {
        w += segment->sizeHint().width();
    }
    return QSize(w + 2, horizontal_ ? 42 : heightForWidth(0));
}

QSize SegmentedSelector::minimumSizeHint() const {
    return QSize(80, 42);
}

void SegmentedSelector::arrange(bool horizontal) {
    // Setting the fixed height below can cause another resize, which calls this again; horizontal_
    // is updated before that, so the nested call ends here.
    if (horizontal == horizontal_) {
        return;
    }
    horizontal_ = horizontal;
    layout_->setDirection(horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    const int n = static_cast<int>(options_.size());
    setFixedHeight(horizontal ? 42 : n * 40 + (n - 1) + 2);
}

void SegmentedSelector::resizeEvent(QResizeEvent* event) {
    arrange(fitsHorizontally(width()));
    // Keep the selected fill inside the rounded outline.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    // The segments are child widgets and paint over this one, so a mask on the parent is what cuts
    // their square corners.
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
    QWidget::resizeEvent(event);
}

void SegmentedSelector::paintEvent(QPaintEvent*) {
    const AppColors& c = colorsOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards, so the 1 px pen covers whole pixels and is not cut at the edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(box, 12, 12);
    painter.fillPath(outline, c.surface);
    // Dividers between segments, then the outline over everything.
    painter.setPen(QPen(c.border, 1));
    // Starts at 1, as the first segment has no divider before it. The line runs in the 1 px gap
    // the layout leaves: a segment starting at x 50 has it at 49.5, the middle of pixel 49.
    for (std::size_t i = 1; i < segments_.size(); ++i) {
        const QRect g = segments_[i]->geometry();
        if (horizontal_) {
            painter.drawLine(QPointF(g.left() - 0.5, box.top()),
                             QPointF(g.left() - 0.5, box.bottom()));
        } else {
            painter.drawLine(QPointF(box.left(), g.top() - 0.5),
                             QPointF(box.right(), g.top() - 0.5));
        }
    }
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
}

}  // namespace orbelin::ui
