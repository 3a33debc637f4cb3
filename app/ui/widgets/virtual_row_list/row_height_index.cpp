#include "ui/widgets/virtual_row_list/row_height_index.h"

#include <algorithm>

namespace orbelin::ui {

std::int64_t RowHeightIndex::offsetOf(int row) const {
    ensureTree();
    std::int64_t sum = 0;
    for (int i = std::clamp(row, 0, count()); i > 0; i -= i & -i) {
        sum += tree_[static_cast<std::size_t>(i)];
    }
    return sum;
}

std::int64_t RowHeightIndex::total() const {
    return total_;
}

int RowHeightIndex::rowAt(std::int64_t y) const {
    if (heights_.empty()) {
        return -1;
    }
    if (y < 0) {
        return 0;
    }
    ensureTree();
    // Descend to the largest prefix whose sum is still <= y: the row after it holds y.
    int position = 0;
    std::int64_t remaining = y;
    for (int step = topBit_; step > 0; step >>= 1) {
        const int next = position + step;
        if (next <= count() && tree_[static_cast<std::size_t>(next)] <= remaining) {
            position = next;
            remaining -= tree_[static_cast<std::size_t>(next)];
        }
    }
    return std::min(position, count() - 1);
}

void RowHeightIndex::setHeight(int row, int height, bool measured) {
    const auto at = static_cast<std::size_t>(row);
    measured_[at] = measured ? 1 : 0;
    const int delta = height - heights_[at];
    if (delta == 0) {
        return;
    }
    heights_[at] = height;
    total_ += delta;
    if (dirty_) {
        return;
    }
    for (int i = row + 1; i <= count(); i += i & -i) {
        tree_[static_cast<std::size_t>(i)] += delta;
    }
}

void RowHeightIndex::setMeasured(int row, bool measured) {
    measured_[static_cast<std::size_t>(row)] = measured ? 1 : 0;
}

void RowHeightIndex::insert(int first, const std::vector<int>& heights) {
    heights_.insert(heights_.begin() + first, heights.begin(), heights.end());
    measured_.insert(measured_.begin() + first, heights.size(), std::uint8_t{0});
    for (const int h : heights) {
        total_ += h;
    }
    dirty_ = true;
}

void RowHeightIndex::remove(int first, int count) {
    const auto begin = heights_.begin() + first;
    for (auto it = begin; it != begin + count; ++it) {
        total_ -= *it;
    }
    heights_.erase(begin, begin + count);
    measured_.erase(measured_.begin() + first, measured_.begin() + first + count);
    dirty_ = true;
}

void RowHeightIndex::reset(std::vector<int> heights) {
    heights_ = std::move(heights);
    measured_.assign(heights_.size(), 0);
    total_ = 0;
    for (const int h : heights_) {
        total_ += h;
    }
    dirty_ = true;
}

void RowHeightIndex::ensureTree() const {
    if (!dirty_ && tree_.size() == heights_.size() + 1) {
        return;
    }
    // Linear build: every node adds itself to its parent once.
    const int n = count();
    tree_.assign(static_cast<std::size_t>(n) + 1, 0);
    for (int i = 1; i <= n; ++i) {
        tree_[static_cast<std::size_t>(i)] += heights_[static_cast<std::size_t>(i - 1)];
        const int parent = i + (i & -i);
        if (parent <= n) {
            tree_[static_cast<std::size_t>(parent)] += tree_[static_cast<std::size_t>(i)];
        }
    }
    topBit_ = 1;
    while (topBit_ * 2 <= n) {
        topBit_ *= 2;
    }
    if (n == 0) {
        topBit_ = 0;
    }
    dirty_ = false;
}

}  // namespace orbelin::ui
