#pragma once

#include "features/chats/data/records/room_parts.h"

#include <QtCore/QString>

#include <optional>
#include <vector>

namespace orbelin::chats {

// A mention typed into the composer: userId -1 is "@all"; label is "@" + the name; start is
// the label's offset in the text, in UTF-16 code units.
struct ComposerMention {
    qint64 userId = 0;
    QString label;
    int start = 0;

    friend bool operator==(const ComposerMention&, const ComposerMention&) = default;
};

inline constexpr qint64 kMentionAllId = -1;

// The composer's text with its selection; a negative base means no valid selection.
struct ComposerValue {
    QString text;
    int selectionBase = -1;
    int selectionExtent = -1;

    bool collapsed() const { return selectionBase == selectionExtent; }
    friend bool operator==(const ComposerValue&, const ComposerValue&) = default;
};

// What an edit replaced: old[prefix, oldEnd) became new[prefix, newEnd).
struct TextChange {
    int prefix = 0;
    int oldEnd = 0;
    int newEnd = 0;

    friend bool operator==(const TextChange&, const TextChange&) = default;
};

// The changed stretch between two texts. A collapsed caret anchors the unchanged tail at the
// caret, so typing inside a run of equal characters resolves to where the caret is.
TextChange textChangeRange(const QString& oldText, const QString& newText,
                           const ComposerValue& selection);

// Neither side of text[start, start + length) touches a letter, digit or underscore.
bool isWholeMention(const QString& text, int start, int length);
// The mention's label stands at its start as a whole word.
bool mentionStands(const QString& text, const ComposerMention& mention);

// Moves, drops and validates mentions after the text went from oldText to the value's text.
std::vector<ComposerMention> trackMentions(const std::vector<ComposerMention>& mentions,
                                           const QString& oldText, const ComposerValue& value);

struct MentionInsert {
    ComposerValue value;
    ComposerMention mention;
};
// Replaces "@<query>" before the caret by "@<label> "; none when no "@" precedes the caret.
std::optional<MentionInsert> insertMention(const ComposerValue& value, qint64 userId,
                                           const QString& label);

// The text after an "@" (at the start or after white space) up to the caret; none without one.
std::optional<QString> mentionQueryOf(const ComposerValue& value);

// The ids of the standing mentions (not "@all"), in order, and whether "@all" stands.
std::vector<qint64> standingMentionIds(const QString& text,
                                       const std::vector<ComposerMention>& mentions);
bool mentionAllPresent(const QString& text, const std::vector<ComposerMention>& mentions);

// Mentions of an edited message: for each id, "@" + its name at the first whole-word place
// no other rebuilt mention starts at; ids whose name is not found get none.
struct MentionName {
    qint64 userId = 0;
    QString name;
};
std::vector<ComposerMention> rebuildMentions(const QString& text,
                                             const std::vector<MentionName>& names);

std::vector<DraftMention> toDraftMentions(const QString& text,
                                          const std::vector<ComposerMention>& mentions);
std::vector<ComposerMention> fromDraftMentions(const std::vector<DraftMention>& mentions);

}  // namespace orbelin::chats
