#pragma once

#include "core/base/timestamp.h"
#include "features/chats/data/records/chat_room.h"

#include <QtCore/QDate>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QTimeZone>

#include <optional>

namespace orbelin::core {
class AppLocalizations;
}

namespace orbelin::chats {

// The texts of one list row that cost something to make: built once per room revision and
// language, so filtering and painting run no text rules and no SQL. The titles are what the
// filter matches, and are made for every listed room; the rest only for rows that paint.
struct RoomRowTexts {
    QString title;
    QString lowerTitle;
    QString preview;               // first line only
    std::optional<QString> draft;  // roomDraftPreview
    bool previewDeleted = false;   // the last message is deleted: drawn in italic
    QString time;                  // formatListTimestamp, for `day`
    QDate day;                     // the local day the time text was made for
};

class RoomRowCache {
public:
    // The row's title and lower-cased title (the other texts may be older); rebuilt when the
    // revision or the language moved and the room's name or peer changed.
    const RoomRowTexts& titlesFor(const ChatRoom& room, qint64 revision,
                                  const core::AppLocalizations& texts);
    // All the row's texts; rebuilt when the revision or the language moved, the time text
    // also when the local day changed. The zone is the caller's, asked for once: looking up
    // the system zone reads the disk.
    const RoomRowTexts& textsFor(const ChatRoom& room, qint64 revision,
                                 const core::AppLocalizations& texts, qint64 myUserId,
                                 core::Timestamp now, const QTimeZone& zone);
    // Drops rooms no longer listed.
    void retain(const QSet<qint64>& roomIds);
    // The room's record was replaced: its next texts compare their inputs again, whatever
    // the revision (texts made for the record before may carry the new revision already).
    void recheck(qint64 roomId);
    void recheckAll();
    void clear() { entries_.clear(); }
    // How often the preview, draft and time texts and the titles were made.
    int builds() const { return builds_; }
    int titleBuilds() const { return titleBuilds_; }

private:
    // What the texts are made of: a new revision with the same inputs keeps the texts
    // (a list reload moves every room's revision).
    struct Inputs {
        ChatKind kind = ChatKind::direct;
        std::optional<PeerUser> peer;
        std::optional<QString> name;
        RoomMembers members;
        std::optional<LastMessagePreview> lastMessage;
        std::optional<QString> draft;
        friend bool operator==(const Inputs&, const Inputs&) = default;
    };
    // What roomTitle reads.
    struct TitleInputs {
        ChatKind kind = ChatKind::direct;
        std::optional<PeerUser> peer;
        std::optional<QString> name;
        friend bool operator==(const TitleInputs&, const TitleInputs&) = default;
    };
    static constexpr qint64 kNever = -1;    // no texts made yet
    static constexpr qint64 kRecheck = -2;  // texts made, inputs to compare
    struct Entry {
        qint64 titleRevision = kNever;
        QString titleLanguage;
        TitleInputs titleInputs;
        qint64 revision = kNever;
        QString language;
        Inputs inputs;
        RoomRowTexts texts;
    };
    void rebuild(RoomRowTexts& row, const ChatRoom& room, const core::AppLocalizations& texts,
                 qint64 myUserId);
    Entry& titledEntry(const ChatRoom& room, qint64 revision, const core::AppLocalizations& texts);

    QHash<qint64, Entry> entries_;
    int builds_ = 0;
    int titleBuilds_ = 0;
    // The local day of the last `now` seen: one conversion for a whole list.
    core::Timestamp lastNow_;
    QTimeZone lastZone_;
    QDate today_;
};

}  // namespace orbelin::chats
