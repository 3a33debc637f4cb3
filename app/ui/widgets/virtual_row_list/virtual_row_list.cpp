#include "ui/widgets/virtual_row_list/virtual_row_list.h"

#include "ui/widgets/virtual_row_list/scroll_animation.h"
#include "ui/widgets/virtual_row_list/virtual_row_model.h"

#include <QtCore/QScopedValueRollback>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>

namespace orbelin::ui {

namespace {

constexpr int kDefaultEstimate = 56;
constexpr int kWheelLine = 30;
// Measuring rows can move the range to build; a few passes settle it.
constexpr int kLayoutPasses = 8;
// A scroll bar appearing narrows the viewport and re-measures once; deeper means a loop.
constexpr int kMaxResizeDepth = 3;

}  // namespace

VirtualRowList::VirtualRowList(core::Clock& clock, QWidget* parent)
    : QAbstractScrollArea(parent)
    , clock_(clock)
    , animation_(
          std::make_unique<ScrollAnimation>(clock_, [this](double v) { onAnimationStep(v); })) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(kLineStep);
    width_ = viewport()->width();
}

VirtualRowList::~VirtualRowList() {
    disconnectModel();
}

void VirtualRowList::setModel(VirtualRowModel* model) {
    if (model == model_) {
        return;
    }
    disconnectModel();
    dropWidgets();
    cache_.clear();
    kindStats_.clear();
    model_ = model;
    if (model) {
        connections_ = {
            connect(model, &VirtualRowModel::modelReset, this, &VirtualRowList::onReset),
            connect(model, &VirtualRowModel::rowsInserted, this, &VirtualRowList::onInserted),
            connect(model, &VirtualRowModel::rowsRemoved, this, &VirtualRowList::onRemoved),
            connect(model, &VirtualRowModel::rowsUpdated, this, &VirtualRowList::onUpdated),
            // The widgets were the model's to bind: without it they mean nothing.
            connect(model, &QObject::destroyed, this,
                    [this] {
                        dropWidgets();
                        index_.reset({});
                        relayout();
                    }),
        };
    }
    onReset();
}

void VirtualRowList::setCacheExtent(int pixels) {
    cacheExtent_ = std::max(0, pixels);
    relayout();
}

bool VirtualRowList::hasPosition() const {
    return model_ && viewport()->height() > 0;
}

double VirtualRowList::maxScrollExtent() const {
    return std::max(0.0, static_cast<double>(index_.total()) - viewportDimension());
}

double VirtualRowList::viewportDimension() const {
    return viewport()->height();
}

bool VirtualRowList::isAtBottom() const {
    return pixels_ < 1.0;
}

void VirtualRowList::jumpTo(double pixels) {
    animation_->stop();
    ensureTarget_.reset();
    setPixels(pixels);
}

void VirtualRowList::animateTo(double pixels, std::chrono::milliseconds duration) {
    if (duration.count() <= 0) {
        jumpTo(pixels);
        return;
    }
    ensureTarget_.reset();
    animation_->start(pixels_, clampPixels(pixels), duration);
}

void VirtualRowList::ensureVisible(int index, std::chrono::milliseconds duration,
                                   double alignment) {
    if (!model_ || index < 0 || index >= index_.count()) {
        return;
    }
    const EnsureTarget target{index, std::clamp(alignment, 0.0, 1.0)};
    if (duration.count() <= 0) {
        animation_->stop();
        ensureTarget_.reset();
        settleOn(target);
        return;
    }
    ensureTarget_ = target;
    animation_->start(pixels_, ensureTargetPixels(target), duration);
}

bool VirtualRowList::isBuilt(int index) const {
    return slots_.count(index) != 0;
}

int VirtualRowList::builtIndexOf(const QString& key) const {
    if (!model_) {
        return -1;
    }
    for (const auto& [row, slot] : slots_) {
        if (model_->key(row) == key) {
            return row;
        }
    }
    return -1;
}

QWidget* VirtualRowList::builtWidget(int index) const {
    const auto it = slots_.find(index);
    return it == slots_.end() ? nullptr : it->second.widget;
}

std::vector<int> VirtualRowList::builtRows() const {
    std::vector<int> rows;
    rows.reserve(slots_.size());
    for (const auto& entry : slots_) {
        rows.push_back(entry.first);
    }
    return rows;
}

int VirtualRowList::pooledCount() const {
    int pooled = 0;
    for (const auto& pool : pools_) {
        pooled += static_cast<int>(pool.size());
    }
    return pooled;
}

QRect VirtualRowList::rowRect(int index) const {
    if (index < 0 || index >= index_.count()) {
        return {};
    }
    return {0, static_cast<int>(index_.offsetOf(index) - scrollTop()), width_,
            index_.height(index)};
}

void VirtualRowList::requestFrame() {
    if (frameRequested_) {
        return;
    }
    frameRequested_ = true;
    viewport()->update();
    // Posted after the update request, so it runs once that repaint is done.
    QTimer::singleShot(0, this, [this] {
        frameRequested_ = false;
        Q_EMIT frameEnded();
    });
}

void VirtualRowList::resizeEvent(QResizeEvent*) {
    if (resizeDepth_ >= kMaxResizeDepth) {
        return;
    }
    QScopedValueRollback<int> depth(resizeDepth_, resizeDepth_ + 1);
    relayout();
}

void VirtualRowList::wheelEvent(QWheelEvent* event) {
    if (!model_) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // The wheel turned away from the user shows older rows: pixels grow.
    const QPoint pixelDelta = event->pixelDelta();
    if (!pixelDelta.isNull()) {
        jumpTo(pixels_ + pixelDelta.y());
    } else if (event->angleDelta().y() != 0) {
        const double lines = event->angleDelta().y() / 120.0 * QApplication::wheelScrollLines();
        animateBy(lines * kWheelLine, kWheelDuration);
    } else {
        event->ignore();
        return;
    }
    event->accept();
}

void VirtualRowList::keyPressEvent(QKeyEvent* event) {
    const double page = viewportDimension() * 0.9;
    switch (event->key()) {
        case Qt::Key_Up:
            animateBy(kLineStep, kKeyDuration);
            break;
        case Qt::Key_Down:
            animateBy(-kLineStep, kKeyDuration);
            break;
        case Qt::Key_PageUp:
            animateBy(page, kKeyDuration);
            break;
        case Qt::Key_PageDown:
            animateBy(-page, kKeyDuration);
            break;
        // The ends as rows: the extent grows while the rows on the way are measured.
        case Qt::Key_Home:
            ensureVisible(0, kKeyDuration, 0.0);
            break;
        case Qt::Key_End:
            ensureVisible(index_.count() - 1, kKeyDuration, 1.0);
            break;
        default:
            QAbstractScrollArea::keyPressEvent(event);
            return;
    }
    event->accept();
}

bool VirtualRowList::viewportEvent(QEvent* event) {
    // A built row's size hint changed (text set, image arrived): measure the built rows.
    if (event->type() == QEvent::LayoutRequest) {
        remeasureBuilt();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void VirtualRowList::scrollContentsBy(int, int) {
    if (syncingBar_) {
        return;
    }
    animation_->stop();
    ensureTarget_.reset();
    setPixels(maxScrollExtent() - verticalScrollBar()->value());
}

void VirtualRowList::disconnectModel() {
    for (const auto& connection : connections_) {
        disconnect(connection);
    }
    connections_.clear();
}

void VirtualRowList::dropWidgets() {
    auto drop = [](QWidget* widget) {
        widget->hide();
        widget->deleteLater();
    };
    for (const auto& entry : slots_) {
        drop(entry.second.widget);
    }
    slots_.clear();
    for (const auto& pool : pools_) {
        std::for_each(pool.begin(), pool.end(), drop);
    }
    pools_.clear();
}

void VirtualRowList::onReset() {
    animation_->stop();
    ensureTarget_.reset();
    for (auto it = slots_.begin(); it != slots_.end();) {
        it = release(it);
    }
    const int n = model_ ? model_->count() : 0;
    std::vector<int> heights(static_cast<std::size_t>(n));
    std::vector<int> known;
    for (int i = 0; i < n; ++i) {
        if (const auto cached = cache_.find(model_->key(i), width_)) {
            heights[static_cast<std::size_t>(i)] = *cached;
            known.push_back(i);
        } else {
            heights[static_cast<std::size_t>(i)] = estimate(model_->kind(i));
        }
    }
    index_.reset(std::move(heights));
    for (const int i : known) {
        index_.setMeasured(i, true);
    }
    pixels_ = 0;
    relayout();
}

void VirtualRowList::onInserted(int first, int count) {
    if (count <= 0 || first < 0 || first > index_.count()) {
        return;
    }
    Anchor anchor = captureAnchor();
    if (!anchor.bottom && anchor.row >= first) {
        anchor.row += count;
    }
    if (ensureTarget_ && ensureTarget_->index >= first) {
        ensureTarget_->index += count;
    }
    shiftSlots(first, count);
    std::vector<int> heights(static_cast<std::size_t>(count));
    std::vector<int> known;
    for (int k = 0; k < count; ++k) {
        if (const auto cached = cache_.find(model_->key(first + k), width_)) {
            heights[static_cast<std::size_t>(k)] = *cached;
            known.push_back(first + k);
        } else {
            heights[static_cast<std::size_t>(k)] = estimate(model_->kind(first + k));
        }
    }
    index_.insert(first, heights);
    for (const int i : known) {
        index_.setMeasured(i, true);
    }
    restoreAnchor(anchor);
    relayout();
}

void VirtualRowList::onRemoved(int first, int count) {
    count = std::min(count, index_.count() - first);
    if (count <= 0 || first < 0) {
        return;
    }
    const int end = first + count;
    Anchor anchor = captureAnchor();
    if (!anchor.bottom && anchor.row >= end) {
        anchor.row -= count;
    } else if (!anchor.bottom && anchor.row >= first) {
        // The anchor went: the row after the removed ones takes its place.
        anchor.row = first;
        anchor.bottom = first >= index_.count() - count;
    }
    if (ensureTarget_ && ensureTarget_->index >= end) {
        ensureTarget_->index -= count;
    } else if (ensureTarget_ && ensureTarget_->index >= first) {
        ensureTarget_.reset();
    }
    for (auto it = slots_.lower_bound(first); it != slots_.end() && it->first < end;) {
        it = release(it);
    }
    shiftSlots(end, -count);
    index_.remove(first, count);
    restoreAnchor(anchor);
    relayout();
}

void VirtualRowList::onUpdated(int first, int count) {
    first = std::max(first, 0);
    const int end = std::min(first + count, index_.count());
    if (first >= end) {
        return;
    }
    const Anchor anchor = captureAnchor();
    for (int i = first; i < end; ++i) {
        cache_.forget(model_->key(i));
        const auto it = slots_.find(i);
        if (it == slots_.end()) {
            // Its old height stays the best guess until it is built again.
            index_.setMeasured(i, false);
            continue;
        }
        const int kind = model_->kind(i);
        if (kind != it->second.kind) {
            release(it);
            index_.setMeasured(i, false);
            continue;
        }
        model_->bind(it->second.widget, i);
        storeMeasure(i, kind, measure(it->second.widget));
    }
    restoreAnchor(anchor);
    relayout();
}

void VirtualRowList::applyWidth(int width) {
    const Anchor anchor = captureAnchor();
    width_ = width;
    kindStats_.clear();
    if (model_) {
        // Rows measured at this width before get their heights back; the others keep
        // their old height as the estimate until they are built.
        for (int i = 0; i < index_.count(); ++i) {
            if (!index_.isMeasured(i)) {
                continue;
            }
            if (const auto cached = cache_.find(model_->key(i), width_)) {
                index_.setHeight(i, *cached, true);
            } else {
                index_.setMeasured(i, false);
            }
        }
        for (const auto& [row, slot] : slots_) {
            storeMeasure(row, slot.kind, measure(slot.widget));
        }
    }
    restoreAnchor(anchor);
}

void VirtualRowList::remeasureBuilt() {
    if (inLayout_ || !model_) {
        return;
    }
    const Anchor anchor = captureAnchor();
    bool changed = false;
    for (const auto& [row, slot] : slots_) {
        const int height = measure(slot.widget);
        if (height != index_.height(row) || !index_.isMeasured(row)) {
            storeMeasure(row, slot.kind, height);
            changed = true;
        }
    }
    if (changed) {
        restoreAnchor(anchor);
        relayout();
    }
}

VirtualRowList::Anchor VirtualRowList::captureAnchor() const {
    Anchor anchor;
    anchor.total = index_.total();
    if (index_.count() == 0 || isAtBottom()) {
        return anchor;
    }
    const std::int64_t top = scrollTop();
    int row = index_.rowAt(top);
    std::int64_t offset = index_.offsetOf(row);
    // The first row that starts in the viewport; a row reaching above it may change its
    // height without moving what is read below it.
    if (offset < top && row + 1 < index_.count()) {
        const std::int64_t next = index_.offsetOf(row + 1);
        if (next < top + static_cast<std::int64_t>(viewportDimension())) {
            ++row;
            offset = next;
        }
    }
    anchor.bottom = false;
    anchor.row = row;
    anchor.rowOffset = offset;
    return anchor;
}

void VirtualRowList::restoreAnchor(const Anchor& anchor) {
    double next = pixels_;
    if (!anchor.bottom && anchor.row < index_.count()) {
        // pixels count from the end: the change below the anchor's top moves them.
        next += static_cast<double>(index_.total() - anchor.total) -
                static_cast<double>(index_.offsetOf(anchor.row) - anchor.rowOffset);
    }
    next = clampPixels(next);
    if (animation_->isRunning()) {
        animation_->shift(next - pixels_);
    }
    pixels_ = next;
}

std::int64_t VirtualRowList::scrollTop() const {
    return std::llround(static_cast<double>(index_.total()) - viewportDimension() - pixels_);
}

int VirtualRowList::estimate(int kind) const {
    const auto stats = kindStats_.constFind(kind);
    if (stats != kindStats_.cend() && stats->count > 0) {
        return static_cast<int>(stats->sum / stats->count);
    }
    const int hint = model_ ? model_->estimatedHeight(kind, width_) : 0;
    return hint > 0 ? hint : kDefaultEstimate;
}

int VirtualRowList::measure(QWidget* widget) const {
    int height = widget->hasHeightForWidth() ? widget->heightForWidth(width_) : -1;
    if (height < 0) {
        height = widget->sizeHint().height();
    }
    // setGeometry keeps a widget inside its minimum and maximum: so does the row's slot.
    return std::max(0, std::clamp(height, widget->minimumHeight(), widget->maximumHeight()));
}

void VirtualRowList::noteMeasured(int kind, int height) {
    auto& stats = kindStats_[kind];
    stats.sum += height;
    ++stats.count;
}

void VirtualRowList::storeMeasure(int index, int kind, int height) {
    cache_.store(model_->key(index), width_, height);
    if (!index_.isMeasured(index)) {
        noteMeasured(kind, height);
    }
    index_.setHeight(index, height, true);
}

bool VirtualRowList::realise(int index) {
    const int kind = model_->kind(index);
    QWidget* widget = nullptr;
    auto& pool = pools_[kind];
    if (!pool.empty()) {
        widget = pool.back();
        pool.pop_back();
    } else {
        widget = model_->create(kind);
        if (!widget) {
            // A model without a widget for this kind still gets a row: an empty one.
            widget = new QWidget();
        }
        widget->setParent(viewport());
    }
    slots_.emplace(index, Slot{widget, kind});
    model_->bind(widget, index);
    const int height = measure(widget);
    const bool changed = height != index_.height(index);
    storeMeasure(index, kind, height);
    return changed;
}

std::map<int, VirtualRowList::Slot>::iterator VirtualRowList::release(
    std::map<int, Slot>::iterator it) {
    QWidget* widget = it->second.widget;
    // A focused row that scrolls away hands the focus to the list rather than hiding it.
    if (widget->isAncestorOf(QApplication::focusWidget())) {
        setFocus(Qt::OtherFocusReason);
    }
    pools_[it->second.kind].push_back(widget);
    return slots_.erase(it);
}

void VirtualRowList::shiftSlots(int from, int delta) {
    std::map<int, Slot> shifted;
    for (const auto& [row, slot] : slots_) {
        shifted.emplace(row >= from ? row + delta : row, slot);
    }
    slots_ = std::move(shifted);
}

void VirtualRowList::setPixels(double pixels) {
    pixels_ = clampPixels(pixels);
    relayout();
}

double VirtualRowList::clampPixels(double pixels) const {
    return std::clamp(pixels, 0.0, maxScrollExtent());
}

double VirtualRowList::ensureTargetPixels(const EnsureTarget& target) const {
    const double top = static_cast<double>(index_.offsetOf(target.index));
    const double room = viewportDimension() - index_.height(target.index);
    return clampPixels(static_cast<double>(index_.total()) - viewportDimension() -
                       (top - target.alignment * room));
}

void VirtualRowList::animateBy(double delta, std::chrono::milliseconds duration) {
    // A second turn of the wheel adds to where the first was going.
    const double base = animation_->isRunning() ? animation_->target() : pixels_;
    const double to = clampPixels(base + delta);
    ensureTarget_.reset();
    if (to == pixels_) {
        animation_->stop();
        return;
    }
    animation_->start(pixels_, to, duration);
}

void VirtualRowList::onAnimationStep(double value) {
    setPixels(value);
    if (!ensureTarget_) {
        return;
    }
    const double to = ensureTargetPixels(*ensureTarget_);
    if (animation_->isRunning()) {
        animation_->retarget(to);
        return;
    }
    const EnsureTarget target = *ensureTarget_;
    ensureTarget_.reset();
    settleOn(target);
}

void VirtualRowList::settleOn(const EnsureTarget& target) {
    // Building the rows there measures them, which may move the target a little.
    for (int pass = 0; pass < kLayoutPasses; ++pass) {
        const double to = ensureTargetPixels(target);
        if (std::abs(to - pixels_) < 0.5) {
            break;
        }
        setPixels(to);
    }
}

void VirtualRowList::relayout() {
    if (inLayout_) {
        return;
    }
    {
        QScopedValueRollback<bool> guard(inLayout_, true);
        if (viewport()->width() != width_) {
            applyWidth(viewport()->width());
        }
        if (!model_ || index_.count() == 0) {
            for (auto it = slots_.begin(); it != slots_.end();) {
                it = release(it);
            }
            pixels_ = 0;
        } else {
            const auto extent = static_cast<std::int64_t>(viewportDimension());
            for (int pass = 0; pass < kLayoutPasses; ++pass) {
                pixels_ = clampPixels(pixels_);
                const std::int64_t top = scrollTop();
                const int first = index_.rowAt(top - cacheExtent_);
                const int last = index_.rowAt(top + extent + cacheExtent_ - 1);
                for (auto it = slots_.begin(); it != slots_.end();) {
                    it = (it->first < first || it->first > last) ? release(it) : std::next(it);
                }
                const Anchor anchor = captureAnchor();
                bool changed = false;
                for (int i = first; i <= last; ++i) {
                    if (slots_.count(i) == 0) {
                        changed = realise(i) || changed;
                    }
                }
                if (!changed) {
                    break;
                }
                restoreAnchor(anchor);
            }
        }
        placeWidgets();
    }
    syncScrollBar();
    emitIfMoved();
}

void VirtualRowList::placeWidgets() {
    const std::int64_t top = scrollTop();
    for (const auto& [row, slot] : slots_) {
        const auto y = static_cast<int>(index_.offsetOf(row) - top);
        slot.widget->setGeometry(0, y, width_, index_.height(row));
        if (slot.widget->isHidden()) {
            slot.widget->show();
        }
    }
    for (const auto& pool : pools_) {
        for (QWidget* widget : pool) {
            if (!widget->isHidden()) {
                widget->hide();
            }
        }
    }
}

void VirtualRowList::syncScrollBar() {
    QScopedValueRollback<bool> guard(syncingBar_, true);
    QScrollBar* bar = verticalScrollBar();
    const auto extent = static_cast<int>(std::lround(maxScrollExtent()));
    bar->setPageStep(static_cast<int>(viewportDimension()));
    bar->setRange(0, extent);
    bar->setValue(extent - static_cast<int>(std::lround(pixels_)));
}

void VirtualRowList::emitIfMoved() {
    const double extent = maxScrollExtent();
    if (pixels_ == reportedPixels_ && extent == reportedExtent_) {
        return;
    }
    reportedPixels_ = pixels_;
    reportedExtent_ = extent;
    Q_EMIT scrolled();
}

}  // namespace orbelin::ui
