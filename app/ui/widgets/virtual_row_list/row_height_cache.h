#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QVarLengthArray>

#include <optional>

namespace orbelin::ui {

// Measured row heights by row key and width. A row keeps the last few widths it was
// measured at, so a window resized back and forth finds its old heights again.
class RowHeightCache {
public:
    static constexpr int kWidthsPerKey = 4;

    std::optional<int> find(const QString& key, int width) const;
    void store(const QString& key, int width, int height);
    // The row's content changed: its heights at every width are void.
    void forget(const QString& key) { entries_.remove(key); }
    void clear() { entries_.clear(); }
    qsizetype keyCount() const { return entries_.size(); }

private:
    struct Measure {
        int width;
        int height;
    };
    QHash<QString, QVarLengthArray<Measure, 2>> entries_;
};

}  // namespace orbelin::ui
