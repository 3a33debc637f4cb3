/*
 * Keeps mentions as a label with a start offset beside the plain text and follows them through
 * edits. insertMention makes one, trackMentions shifts or drops them after an edit, and the
 * functions that report ids or drafts pass over those whose label no longer stands whole. Offsets
 * count UTF-16 units, as QString does, and belong to one exact text, so trackMentions must get
 * that text as oldText.
 */
#include "features/chats/room/room/composer_mentions.h"

#include <QtCore/QRegularExpression>

#include <algorithm>

namespace orbelin::chats {

namespace {

bool isWordUnit(QChar c) {
    // One code unit: a lone surrogate is neither a letter nor a digit.
    return c == u'_' || c.isLetterOrNumber();
}

// A negative or too large caret counts as the end of the text, so callers can slice with the
// result.
int clampCaret(const ComposerValue& value) {
    const int length = static_cast<int>(value.text.size());
    if (value.selectionBase < 0) {
        return length;
    }
    return std::min(value.selectionBase, length);
}

}  // namespace

TextChange textChangeRange(const QString& oldText, const QString& newText,
                           const ComposerValue& selection) {
    const int oldLength = static_cast<int>(oldText.size());
    const int newLength = static_cast<int>(newText.size());
    const int minLength = std::min(oldLength, newLength);
    std::optional<int> suffix;
    // The caret settles edits the texts leave open. Typing "a" at the front of "aa" gives "aaa"
    // with the caret at 1; the tail "aa" fixes the suffix at 2, so the change is prefix 0, old end
    // 0, new end 1. A plain prefix scan would place it at the end.
    if (selection.collapsed() && selection.selectionBase >= 0 &&
        selection.selectionBase <= newLength) {
        const QStringView tail = QStringView(newText).mid(selection.selectionBase);
        if (oldLength >= tail.size() && QStringView(oldText).endsWith(tail)) {
            suffix = static_cast<int>(tail.size());
        }
    }
    // Keeps prefix and suffix from overlapping in the shorter text, so neither end falls below
    // prefix. The limit in the scan below does the same.
    const int prefixLimit = suffix ? std::max(0, minLength - *suffix) : minLength;
    int prefix = 0;
    while (prefix < prefixLimit && oldText[prefix] == newText[prefix]) {
        ++prefix;
    }
    if (!suffix) {
        int common = 0;
        const int limit = minLength - prefix;
        while (common < limit &&
               oldText[oldLength - 1 - common] == newText[newLength - 1 - common]) {
            ++common;
        }
        suffix = common;
    }
    return TextChange{prefix, oldLength - *suffix, newLength - *suffix};
}

// "@ann" is whole in "@ann, hi" but not in "@anna" or "x@ann". The start and end of the text count
// as boundaries.
bool isWholeMention(const QString& text, int start, int length) {
    if (start > 0 && start - 1 < text.size() && isWordUnit(text[start - 1])) {
        return false;
    }
    const int after = start + length;
    return !(after >= 0 && after < text.size() && isWordUnit(text[after]));
}

bool mentionStands(const QString& text, const ComposerMention& mention) {
    const int length = static_cast<int>(mention.label.size());
    if (mention.start < 0 || mention.start + length > text.size()) {
        return false;
    }
    return QStringView(text).mid(mention.start, length) == mention.label &&
           isWholeMention(text, mention.start, length);
}

std::vector<ComposerMention> trackMentions(const std::vector<ComposerMention>& mentions,
                                           const QString& oldText, const ComposerValue& value) {
    const TextChange change = textChangeRange(oldText, value.text, value);
    const int delta = static_cast<int>(value.text.size()) - static_cast<int>(oldText.size());
    std::vector<ComposerMention> kept;
    kept.reserve(mentions.size());
    for (const ComposerMention& m : mentions) {
        const int end = m.start + static_cast<int>(m.label.size());
        // In "hi @bob @amy", typing "yo " at 8 gives prefix 8, old end 8 and delta 3. "@bob" ends
        // at 7 and stays, while "@amy" starts at 8 and moves to 11.
        if (change.prefix >= end) {
            kept.push_back(m);
        } else if (m.start < change.oldEnd) {
            continue;  // the change touched it
        } else {
            ComposerMention moved = m;
            moved.start += delta;
            kept.push_back(moved);
        }
    }
    // An edit right beside a mention passes the tests above but can still spoil it: typing "s"
    // after "@bob" makes "@bobs", which is dropped here.
    std::erase_if(kept, [&](const ComposerMention& m) { return !mentionStands(value.text, m); });
    return kept;
}

std::optional<MentionInsert> insertMention(const ComposerValue& value, qint64 userId,
                                           const QString& label) {
    const int caret = clampCaret(value);
    // lastIndexOf reads -1 as the last character, so a caret at 0 would otherwise find an @ behind
    // it.
    if (caret == 0) {
        return std::nullopt;
    }
    const int at = static_cast<int>(value.text.lastIndexOf(u'@', caret - 1));
    if (at < 0) {
        return std::nullopt;
    }
    const QString inserted = QStringLiteral("@") + label + QStringLiteral(" ");
    MentionInsert result;
    // For "hi @an" with the caret at 6 and the label "anna", at is 3, the text becomes "hi @anna "
    // and the caret 9. The space is not part of the mention's label. Only the new mention is
    // returned; the others still have offsets into the old text.
    result.value.text = value.text.left(at) + inserted + value.text.mid(caret);
    result.value.selectionBase = at + static_cast<int>(inserted.size());
    result.value.selectionExtent = result.value.selectionBase;
    result.mention = ComposerMention{userId, QStringLiteral("@") + label, at};
    return result;
}

std::optional<QString> mentionQueryOf(const ComposerValue& value) {
    // The @ must open the text or follow white space, so "a@b" gives no query. "hi @an" gives
    // "an", and a bare "@" gives an empty query, which is not the same as none.
    static const QRegularExpression pattern(QStringLiteral("(?:^|\\s)@([^\\s@]*)$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    const QString before = value.text.left(clampCaret(value));
    const QRegularExpressionMatch match = pattern.match(before);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(1);
}

std::vector<qint64> standingMentionIds(const QString& text,
                                       const std::vector<ComposerMention>& mentions) {
    std::vector<qint64> ids;
    for (const ComposerMention& m : mentions) {
        // The id for everyone is left out here and reported by mentionAllPresent. A user mentioned
        // twice is listed twice.
        if (m.userId != kMentionAllId && mentionStands(text, m)) {
            ids.push_back(m.userId);
        }
    }
    return ids;
}

bool mentionAllPresent(const QString& text, const std::vector<ComposerMention>& mentions) {
    return std::any_of(mentions.begin(), mentions.end(), [&](const ComposerMention& m) {
        return m.userId == kMentionAllId && mentionStands(text, m);
    });
}

std::vector<ComposerMention> rebuildMentions(const QString& text,
                                             const std::vector<MentionName>& names) {
    std::vector<ComposerMention> rebuilt;
    for (const MentionName& n : names) {
        const QString label = QStringLiteral("@") + n.name;
        const int length = static_cast<int>(label.size());
        qsizetype from = 0;
        while (true) {
            const qsizetype at = text.indexOf(label, from);
            if (at < 0) {
                break;
            }
            const int start = static_cast<int>(at);
            // Each entry claims one place, so two entries named "Ann" take 0 and 5 in "@Ann @Ann".
            // Earlier names win: "Ann" listed before "Ann Lee" claims the start of "@Ann Lee".
            const bool taken =
                std::any_of(rebuilt.begin(), rebuilt.end(),
                            [start](const ComposerMention& m) { return m.start == start; });
            if (!taken && isWholeMention(text, start, length)) {
                rebuilt.push_back(ComposerMention{n.userId, label, start});
                break;
            }
            from = at + 1;
        }
    }
    return rebuilt;
}

std::vector<DraftMention> toDraftMentions(const QString& text,
                                          const std::vector<ComposerMention>& mentions) {
    std::vector<DraftMention> out;
    for (const ComposerMention& m : mentions) {
        if (mentionStands(text, m)) {
            out.push_back(DraftMention{m.userId, m.label, m.start});
        }
    }
    return out;
}

// Offsets are taken as saved, with no text to check them against; mentionStands does that when
// they are used.
std::vector<ComposerMention> fromDraftMentions(const std::vector<DraftMention>& mentions) {
    std::vector<ComposerMention> out;
    out.reserve(mentions.size());
    for (const DraftMention& m : mentions) {
        out.push_back(ComposerMention{m.userId, m.label, static_cast<int>(m.start)});
    }
    return out;
}

}  // namespace orbelin::chats
