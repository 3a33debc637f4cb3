/*
 * Checks polls, stickers and shared places, and builds the plain texts that stand for a poll, a
 * contact or a place. Questions, options and labels are measured with codePointCount, so an emoji
 * stored as a surrogate pair counts once. The coordinate text and the map link both use
 * formatCoordinate, so they show the same digits.
 */
#include "features/chats/data/records/message_parts.h"
#include "features/chats/data/records/validation.h"

#include <QtCore/QSet>

#include <cmath>

namespace orbelin::chats {

namespace {

constexpr qsizetype kMaxQuestion = 300;
constexpr qsizetype kMaxOption = 100;
constexpr qsizetype kMaxLabel = 100;
constexpr qsizetype kMinOptions = 2;
constexpr qsizetype kMaxOptions = 10;
constexpr qsizetype kMaxStickerPart = 32;

// The size is in UTF-16 units, which equals the number of characters for any part that passes the
// ASCII check below.
bool isStickerPart(const QString& part) {
    if (part.isEmpty() || part.size() > kMaxStickerPart) {
        return false;
    }
    for (const QChar c : part) {
        const char16_t u = c.unicode();
        const bool ok =
            (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_' || u == u'-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

}  // namespace

qsizetype codePointCount(QStringView text) {
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair counts once and a lone surrogate counts as one, so "a😀" has size 3 but
        // gives 2.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        }
        ++count;
    }
    return count;
}

// Fixed notation with five decimals, then without trailing zeros: 47.918 goes through "47.91800"
// back to "47.918".
QString formatCoordinate(double value) {
    QString text = QString::number(value, 'f', 5);
    if (std::signbit(value) && !text.startsWith(u'-')) {
        text.prepend(u'-');  // a tiny negative value shows as -0
    }
    if (text.contains(u'.')) {
        qsizetype end = text.size();
        // The point stops this loop, so "100.00000" becomes "100." and then "100", never "1".
        while (end > 0 && text[end - 1] == u'0') {
            --end;
        }
        if (end < text.size() && end > 0 && text[end - 1] == u'.') {
            --end;
        }
        text.truncate(end);
    }
    return text;
}

QString SharedLocation::coordinatesText() const {
    return formatCoordinate(lat) + QStringLiteral(", ") + formatCoordinate(lng);
}

// The host must be bare, as the scheme and the query are added around it.
QString SharedLocation::mapsUrl(const QString& mapsHost) const {
    return QStringLiteral("https://") + mapsHost + QStringLiteral("/?q=") + formatCoordinate(lat) +
           u',' + formatCoordinate(lng);
}

QString SharedLocation::fallbackText(const QString& mapsHost) const {
    return QStringLiteral("📍 ") + (label ? *label : QStringLiteral("Байршил")) + u'\n' +
           mapsUrl(mapsHost);
}

bool SharedLocation::isValid() const {
    const bool latOk = lat >= -90.0 && lat <= 90.0;  // false for NaN
    const bool lngOk = lng >= -180.0 && lng <= 180.0;
    return latOk && lngOk && (!label || codePointCount(*label) <= kMaxLabel);
}

// A missing or blank name leaves only the emoji, because the space after it is trimmed too.
QString SharedContact::previewText() const {
    QString out = QStringLiteral("👤 ") + name.value_or(QString());
    qsizetype end = out.size();
    while (end > 0 && out[end - 1].isSpace()) {
        --end;
    }
    out.truncate(end);
    return out;
}

QString Poll::fallbackText() const {
    QString out = QStringLiteral("📊 ") + question;
    for (qsizetype i = 0; i < options.size(); ++i) {
        out += u'\n' + QString::number(i + 1) + QStringLiteral(". ") + options[i];
    }
    return out;
}

bool StickerRef::isValid() const {
    return isStickerPart(pack) && isStickerPart(id);
}

// Reports the first problem in a fixed order: question, option length, number of options,
// duplicates. Eleven options with one too long therefore give optionTooLong.
std::optional<PollProblem> validatePoll(const QString& question, const QStringList& options) {
    const QString q = question.trimmed();
    if (q.isEmpty()) {
        return PollProblem::noQuestion;
    }
    if (codePointCount(q) > kMaxQuestion) {
        return PollProblem::questionTooLong;
    }
    QStringList kept;
    for (const QString& option : options) {
        const QString trimmed = option.trimmed();
        if (codePointCount(trimmed) > kMaxOption) {
            return PollProblem::optionTooLong;
        }
        // Blank options are dropped before counting, so "Yes", " ", "No" passes as two options.
        // The caller's list keeps its blanks and outer spaces.
        if (!trimmed.isEmpty()) {
            kept.push_back(trimmed);
        }
    }
    if (kept.size() < kMinOptions) {
        return PollProblem::tooFewOptions;
    }
    if (kept.size() > kMaxOptions) {
        return PollProblem::tooManyOptions;
    }
    // Options that differ only in letter case read as the same answer.
    QSet<QString> seen;
    for (const QString& option : kept) {
        // The kept texts are already trimmed, so "Yes" and " YES" share the key "yes".
        const QString key = option.toCaseFolded();
        if (seen.contains(key)) {
            return PollProblem::duplicateOption;
        }
        seen.insert(key);
    }
    return std::nullopt;
}

}  // namespace orbelin::chats
