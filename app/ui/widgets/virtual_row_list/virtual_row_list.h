#pragma once

#include "ui/widgets/virtual_row_list/row_height_cache.h"
#include "ui/widgets/virtual_row_list/row_height_index.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtWidgets/QAbstractScrollArea>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace orbelin::core {
class Clock;
}

namespace orbelin::ui {

class ScrollAnimation;
class VirtualRowModel;

// The message and thread lists: heterogeneous, interactive rows over a long history. Only
// the rows in the viewport and a margin above and below it have widgets, recycled by kind;
// heights are measured when a row is built and kept by (key, width), the rest are estimates
// in a prefix-sum index, so a scroll step costs O(log n + built rows).
//
// The list is anchored to the bottom. Its position is given in the terms of a reversed
// list: pixels is how far the viewport's bottom edge is above the end of the content (0 =
// the newest row in view), maxScrollExtent is the top end. At the bottom, new rows keep the
// view at the bottom; elsewhere every change (a prepended page, rows added below, a row
// measured or changing height) keeps the first row that starts in the viewport where it is.
class VirtualRowList : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kDefaultCacheExtent = 250;
    static constexpr int kLineStep = 40;
    static constexpr std::chrono::milliseconds kWheelDuration{120};
    static constexpr std::chrono::milliseconds kKeyDuration{150};

    explicit VirtualRowList(core::Clock& clock, QWidget* parent = nullptr);
    ~VirtualRowList() override;

    // Not owned; the list drops its widgets and starts at the bottom of the new model, as it
    // does after a model reset.
    void setModel(VirtualRowModel* model);
    VirtualRowModel* model() const { return model_; }
    void setCacheExtent(int pixels);
    int cacheExtent() const { return cacheExtent_; }

    // Position, in reversed terms.
    bool hasPosition() const;
    double pixels() const { return pixels_; }
    double maxScrollExtent() const;
    double viewportDimension() const;
    bool isAtBottom() const;

    // Without animation; stops a running one.
    void jumpTo(double pixels);
    void animateTo(double pixels, std::chrono::milliseconds duration);
    // Scrolls the row into view: alignment 0 puts its top at the viewport's top, 1 its
    // bottom at the viewport's bottom, 0.5 centres it. The target follows the row while
    // rows on the way are measured.
    void ensureVisible(int index, std::chrono::milliseconds duration, double alignment);

    // Rows built: those with a widget now.
    bool isBuilt(int index) const;
    int builtIndexOf(const QString& key) const;  // -1 when no built row has this key
    QWidget* builtWidget(int index) const;
    int builtCount() const { return static_cast<int>(slots_.size()); }
    std::vector<int> builtRows() const;
    int pooledCount() const;
    // The row's place in viewport coordinates (an estimate while it is not built).
    QRect rowRect(int index) const;
    const RowHeightCache& heightCache() const { return cache_; }

    // Next paint: frameEnded follows the repaint that requestFrame asks for, once however
    // often it is asked for in one turn, also while the list is hidden.
    void requestFrame();

Q_SIGNALS:
    // pixels or maxScrollExtent changed.
    void scrolled();
    void frameEnded();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Slot {
        QWidget* widget;
        int kind;
    };
    // What stays put across a change: the bottom, or a row and where its top was.
    struct Anchor {
        bool bottom = true;
        int row = 0;
        std::int64_t rowOffset = 0;
        std::int64_t total = 0;
    };
    struct EnsureTarget {
        int index;
        double alignment;
    };

    void disconnectModel();
    void dropWidgets();
    void onReset();
    void onInserted(int first, int count);
    void onRemoved(int first, int count);
    void onUpdated(int first, int count);
    void applyWidth(int width);
    void remeasureBuilt();

    Anchor captureAnchor() const;
    void restoreAnchor(const Anchor& anchor);
    std::int64_t scrollTop() const;
    int estimate(int kind) const;
    int measure(QWidget* widget) const;
    void noteMeasured(int kind, int height);
    void storeMeasure(int index, int kind, int height);
    bool realise(int index);
    std::map<int, Slot>::iterator release(std::map<int, Slot>::iterator it);
    void shiftSlots(int from, int delta);

    void setPixels(double pixels);
    double clampPixels(double pixels) const;
    double ensureTargetPixels(const EnsureTarget& target) const;
    void settleOn(const EnsureTarget& target);
    void animateBy(double delta, std::chrono::milliseconds duration);
    void onAnimationStep(double value);
    void relayout();
    void placeWidgets();
    void syncScrollBar();
    void emitIfMoved();

    core::Clock& clock_;
    QPointer<VirtualRowModel> model_;
    std::vector<QMetaObject::Connection> connections_;
    RowHeightIndex index_;
    RowHeightCache cache_;
    struct KindStats {
        std::int64_t sum = 0;
        int count = 0;
    };
    QHash<int, KindStats> kindStats_;
    std::map<int, Slot> slots_;
    QHash<int, std::vector<QWidget*>> pools_;
    int cacheExtent_ = kDefaultCacheExtent;
    int width_ = 0;
    double pixels_ = 0;
    double reportedPixels_ = -1;
    double reportedExtent_ = -1;
    bool inLayout_ = false;
    bool syncingBar_ = false;
    bool frameRequested_ = false;
    int resizeDepth_ = 0;
    std::optional<EnsureTarget> ensureTarget_;
    std::unique_ptr<ScrollAnimation> animation_;
};

}  // namespace orbelin::ui
