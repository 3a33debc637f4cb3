/*
 * Turns a display name into avatar initials and derives two sizes from the avatar's diameter. The
 * name is split into parts, each part into grapheme clusters, and symbol clusters are dropped
 * before the initials are picked from the parts that still hold something.
 */
#include "ui/text/avatar_initials.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>
#include <QtCore/QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace orbelin::ui {

namespace {

// Each slice runs from the previous boundary to the next one; the finder returns -1 once the text
// is used up.
QStringList graphemes(const QString& text) {
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start) {
            out.append(text.mid(start, end - start));
        }
        start = end;
    }
    return out;
}

// Punctuation and mathematical, currency or modifier symbols, judged by the cluster's first
// code point.
bool isDropped(const QString& cluster) {
    const char32_t first = cluster.toUcs4().value(0);
    switch (QChar::category(first)) {
        case QChar::Punctuation_Connector:
        case QChar::Punctuation_Dash:
        case QChar::Punctuation_Open:
        case QChar::Punctuation_Close:
        case QChar::Punctuation_InitialQuote:
        case QChar::Punctuation_FinalQuote:
        case QChar::Punctuation_Other:
        case QChar::Symbol_Math:
        case QChar::Symbol_Currency:
        case QChar::Symbol_Modifier:
            return true;
        default:
            return false;
    }
}

}  // namespace

QString avatarInitials(const QString& name) {
    // The hyphen stands last in the class so that it is literal, and the Unicode option lets \s
    // match spaces beyond ASCII.
    static const QRegularExpression separators(QStringLiteral("[\\s._-]+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    std::vector<QStringList> parts;
    for (const QString& part : name.split(separators, Qt::SkipEmptyParts)) {
        QStringList kept;
        for (const QString& cluster : graphemes(part)) {
            if (!isDropped(cluster)) {
                kept.append(cluster);
            }
        }
        // A part made only of symbols does not count: "Ann & Bob Lee" gives "AB", not "A" alone.
        if (!kept.isEmpty()) {
            parts.push_back(kept);
        }
    }
    QString initials;
    if (parts.empty()) {
        return QStringLiteral("?");
    }
    if (parts.size() == 1) {
        // mid() stops at the list's end, so a part with one cluster gives a single initial.
        initials = parts[0].mid(0, 2).join(QString());
    } else {
        initials = parts[0].first() + parts[1].first();
    }
    // Upper-casing can lengthen the text, as "ß" becomes "SS".
    return initials.toUpper();
}

// The two exact cases differ from the formula, which would give 22 for 78 and 8 for 30.
double avatarInitialsSize(double diameter) {
    if (diameter == 78) {
        return 21;
    }
    if (diameter == 30) {
        return 9;
    }
    return std::round(diameter * 0.28);
}

// A diameter of 40 gives 10.24 and so 10; 24 gives 6.144, raised to 8; 78 gives 19.968, cut to 15.
int onlineDotSize(double diameter) {
    return static_cast<int>(std::round(std::clamp(diameter * 0.256, 8.0, 15.0)));
}

}  // namespace orbelin::ui
