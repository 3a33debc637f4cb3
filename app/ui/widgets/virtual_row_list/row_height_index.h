#pragma once

#include <cstdint>
#include <vector>

namespace orbelin::ui {

// The heights of a list's rows with their prefix sums in a Fenwick tree: the offset of a
// row and the row at an offset in O(log n), a height change in O(log n). Inserting or
// removing rows rebuilds the tree in one linear pass, done lazily at the next query, so a
// burst of changes costs one rebuild.
class RowHeightIndex {
public:
    int count() const { return static_cast<int>(heights_.size()); }
    int height(int row) const { return heights_[static_cast<std::size_t>(row)]; }
    bool isMeasured(int row) const { return measured_[static_cast<std::size_t>(row)] != 0; }

    // Sum of the heights of the rows before `row` (row == count(): the total).
    std::int64_t offsetOf(int row) const;
    std::int64_t total() const;
    // The row whose span holds `y`: 0 for y < 0 and count() - 1 past the end (-1 when empty).
    // Rows of height 0 are never the answer unless every later row is empty too.
    int rowAt(std::int64_t y) const;

    void setHeight(int row, int height, bool measured);
    void setMeasured(int row, bool measured);
    void insert(int first, const std::vector<int>& heights);
    void remove(int first, int count);
    void reset(std::vector<int> heights);

private:
    void ensureTree() const;

    std::vector<int> heights_;
    std::vector<std::uint8_t> measured_;
    mutable std::vector<std::int64_t> tree_;  // 1-based Fenwick tree over heights_
    mutable bool dirty_ = false;
    mutable int topBit_ = 0;  // highest power of two not above count()
    std::int64_t total_ = 0;
};

}  // namespace orbelin::ui
