#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtGui/QFont>
#include <QtGui/QFontMetricsF>

#include <utility>

namespace orbelin::ui {

// The widths and right-elided forms of texts in one font, each measured once: shaping is
// most of what a list row or a chip costs to paint, and the same titles, times and counts
// are painted again at every move. Forgets everything once it holds `capacity` texts.
class TextMeasures {
public:
    explicit TextMeasures(const QFont& font, qsizetype capacity = 512);

    const QFont& font() const { return font_; }
    const QFontMetricsF& metrics() const { return metrics_; }
    double advance(const QString& text);
    QString elided(const QString& text, double width);

private:
    void makeRoom();

    QFont font_;
    QFontMetricsF metrics_;
    qsizetype capacity_;
    QHash<QString, double> advances_;
    QHash<std::pair<QString, double>, QString> elided_;
};

}  // namespace orbelin::ui
