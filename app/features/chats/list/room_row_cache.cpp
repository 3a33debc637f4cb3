/*
 * Keeps the texts of each list row so that filtering and painting can reuse them. Titles and the
 * remaining texts carry separate revision stamps, because filtering asks for titles of rooms whose
 * previews may not be needed. A moved stamp leads to a comparison of the stored inputs, and the
 * texts are remade only if those differ. The time text follows the local day instead.
 */
#include "features/chats/list/room_row_cache.h"

#include "core/l10n/app_localizations.h"
#include "features/chats/display/room_names.h"
#include "features/chats/list/room_preview.h"
#include "ui/formats/time_formats.h"

#include <QtCore/QSet>

namespace orbelin::chats {

void RoomRowCache::rebuild(RoomRowTexts& row, const ChatRoom& room,
                           const core::AppLocalizations& texts, qint64 myUserId) {
    ++builds_;
    const QString preview = roomPreviewText(texts, room, myUserId);
    const qsizetype lineEnd = preview.indexOf(u'\n');
    row.preview = lineEnd < 0 ? preview : preview.left(lineEnd);
    row.draft = roomDraftPreview(room);
    row.previewDeleted = room.lastMessage && room.lastMessage->deleted;
    // A null day differs from today's date, so textsFor makes the time text again for the new last
    // message.
    row.day = QDate();
}

RoomRowCache::Entry& RoomRowCache::titledEntry(const ChatRoom& room, qint64 revision,
                                               const core::AppLocalizations& texts) {
    // Inserts an entry stamped kNever for a room not seen before. The returned reference points
    // into the hash, so it must not be kept across calls that may insert or erase.
    Entry& entry = entries_[room.id];
    const QString& language = texts.localeName();
    if (entry.titleRevision != revision || entry.titleLanguage != language) {
        const TitleInputs& old = entry.titleInputs;
        const bool same = entry.titleRevision != kNever && entry.titleLanguage == language &&
                          old.kind == room.kind && old.name == room.name && old.peer == room.peer;
        // Stamped even when the inputs match, so the next call with this revision skips the
        // comparison. Going from revision 5 to 6 with the same name and peer keeps the title and
        // leaves titleBuilds_ alone.
        entry.titleRevision = revision;
        entry.titleLanguage = language;
        if (!same) {
            ++titleBuilds_;
            entry.titleInputs = TitleInputs{room.kind, room.peer, room.name};
            entry.texts.title = roomTitle(texts, room);
            entry.texts.lowerTitle = entry.texts.title.toLower();
        }
    }
    return entry;
}

const RoomRowTexts& RoomRowCache::titlesFor(const ChatRoom& room, qint64 revision,
                                            const core::AppLocalizations& texts) {
    return titledEntry(room, revision, texts).texts;
}

const RoomRowTexts& RoomRowCache::textsFor(const ChatRoom& room, qint64 revision,
                                           const core::AppLocalizations& texts, qint64 myUserId,
                                           core::Timestamp now, const QTimeZone& zone) {
    Entry& entry = titledEntry(room, revision, texts);
    const QString& language = texts.localeName();
    // A separate stamp from the title's: after titlesFor has moved the title to revision 6, this
    // one may still be at 5 and the preview is then checked here.
    if (entry.revision != revision || entry.language != language) {
        const Inputs& old = entry.inputs;
        // Compared in place: copying every room's inputs would cost more than the check.
        const bool same = entry.revision != kNever && entry.language == language &&
                          old.kind == room.kind && old.lastMessage == room.lastMessage &&
                          old.draft == room.draft && old.name == room.name &&
                          old.peer == room.peer && old.members == room.members;
        entry.revision = revision;
        entry.language = language;
        if (!same) {
            entry.inputs =
                Inputs{room.kind, room.peer, room.name, room.members, room.lastMessage, room.draft};
            rebuild(entry.texts, room, texts, myUserId);
        }
    }
    RoomRowTexts& row = entry.texts;
    // Rows asked for with the same time and zone share one conversion to the local day.
    if (lastNow_ != now || lastZone_ != zone) {
        lastNow_ = now;
        lastZone_ = zone;
        today_ = ui::toLocalTime(now, zone).date();
    }
    const QDate today = today_;
    // List timestamps are remade when the day turns, even if the room itself has not changed.
    if (row.day != today) {
        row.day = today;
        row.time = room.lastMessage
                       ? ui::formatListTimestamp(room.lastMessage->createdAt, now, zone)
                       : QString();
    }
    return row;
}

void RoomRowCache::recheck(qint64 roomId) {
    const auto it = entries_.find(roomId);
    if (it != entries_.end()) {
        // An entry without texts must stay at kNever. As kRecheck, its default inputs could match
        // the room's and leave the texts empty.
        it->titleRevision = it->titleRevision == kNever ? kNever : kRecheck;
        it->revision = it->revision == kNever ? kNever : kRecheck;
    }
}

void RoomRowCache::recheckAll() {
    for (Entry& entry : entries_) {
        entry.titleRevision = entry.titleRevision == kNever ? kNever : kRecheck;
        entry.revision = entry.revision == kNever ? kNever : kRecheck;
    }
}

void RoomRowCache::retain(const QSet<qint64>& roomIds) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (roomIds.contains(it.key())) {
            ++it;
        } else {
            // Erasing returns the next position, so the iterator is advanced here and not in the
            // loop header.
            it = entries_.erase(it);
        }
    }
}

}  // namespace orbelin::chats
