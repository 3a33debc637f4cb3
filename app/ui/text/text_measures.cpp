/*
 * Answers text widths and elided forms from two hash tables that share one capacity. A lookup
 * comes first; on a miss, room is made, the text is measured and the result is stored.
 */
#include "ui/text/text_measures.h"

namespace orbelin::ui {

TextMeasures::TextMeasures(const QFont& font, qsizetype capacity)
    : font_(font), metrics_(font), capacity_(capacity) {}

// Runs before an insertion, and clears both tables together once their joint count reaches the
// capacity.
void TextMeasures::makeRoom() {
    if (advances_.size() + elided_.size() >= capacity_) {
        advances_.clear();
        elided_.clear();
    }
}

double TextMeasures::advance(const QString& text) {
    if (const auto it = advances_.constFind(text); it != advances_.constEnd()) {
        return it.value();
    }
    makeRoom();
    const double width = metrics_.horizontalAdvance(text);
    advances_.insert(text, width);
    return width;
}

QString TextMeasures::elided(const QString& text, double width) {
    // The exact width is part of the key, so each new width of a column adds an entry per text.
    const std::pair<QString, double> key(text, width);
    if (const auto it = elided_.constFind(key); it != elided_.constEnd()) {
        return it.value();
    }
    makeRoom();
    const QString fitted = metrics_.elidedText(text, Qt::ElideRight, width);
    elided_.insert(key, fitted);
    return fitted;
}

}  // namespace orbelin::ui
