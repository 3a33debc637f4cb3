#include "ui/widgets/virtual_row_list/row_height_cache.h"

namespace orbelin::ui {

std::optional<int> RowHeightCache::find(const QString& key, int width) const {
    const auto it = entries_.constFind(key);
    if (it == entries_.cend()) {
        return std::nullopt;
    }
    for (const Measure& m : *it) {
        if (m.width == width) {
            return m.height;
        }
    }
    return std::nullopt;
}

void RowHeightCache::store(const QString& key, int width, int height) {
    auto& measures = entries_[key];
    for (qsizetype i = 0; i < measures.size(); ++i) {
        if (measures[i].width == width) {
            measures.remove(i);
            break;
        }
    }
    // Newest last; the oldest width goes when the key has too many.
    if (measures.size() >= kWidthsPerKey) {
        measures.remove(0);
    }
    measures.append(Measure{width, height});
}

}  // namespace orbelin::ui
