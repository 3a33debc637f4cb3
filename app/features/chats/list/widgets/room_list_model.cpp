/*
 * Serves the room list to a view as a flat model: an optional head row, then one row for each
 * entry of rooms_. New lists come in through setRooms, which rewrites changed rows in place where
 * it can and otherwise resets the model. Row texts are not stored with the rooms but asked from
 * cache_, keyed by the engine's revision and the language, so code that changes a room or the
 * language also has to recheck or clear the cache. Row numbers are offset by firstRoomRow wherever
 * rooms_ is indexed.
 */
#include "features/chats/list/widgets/room_list_model.h"

#include "core/base/clock.h"
#include "core/l10n/app_localizations.h"
#include "features/chats/engine/chat_engine.h"
#include "ui/kit_texts.h"

#include <algorithm>
#include <optional>

#include <QtCore/QSet>
#include <QtCore/QSize>

namespace orbelin::chats {

namespace {

constexpr int kRoomRowHeight = 72;

// Order counts: the same rooms in another order are not the same ids.
bool sameIds(const std::vector<ChatRoom>& a, const std::vector<ChatRoom>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Qt::SizeHintRole is left out on purpose of layout: RoomListView::dataChanged lays the rows out
// again only when the role list is empty or contains it.
const QList<int> RoomListModel::kContentRoles{Qt::DisplayRole, Qt::AccessibleTextRole, KeyRole,
                                              PartKeysRole, RoomIdRole};

RoomListModel::RoomListModel(core::Clock& clock,
                             std::function<const core::AppLocalizations&()> texts, QObject* parent)
    : QAbstractListModel(parent), clock_(clock), texts_(std::move(texts)) {
    refreshTexts();
}

// Any language but Mongolian gets the English texts. The choice rests on the flag that
// refreshTexts last stored, so a language change shows only after that call.
const core::AppLocalizations& RoomListModel::texts() const {
    static const core::EnglishTexts kEnglish;
    static const core::MongolianTexts kMongolian;
    if (mongolian_) {
        return kMongolian;
    }
    return kEnglish;
}

void RoomListModel::refreshTexts() {
    mongolian_ = core::isMongolian(texts_());
}

// Held through a QPointer, so it reads as null once the engine is destroyed. Nothing is signalled
// here; the rows keep their look until they are next asked for data.
void RoomListModel::setEngine(ChatEngine* engine) {
    engine_ = engine;
}

void RoomListModel::setLiveCalls(LiveGroupCalls calls) {
    if (calls == liveCalls_) {
        return;
    }
    liveCalls_ = std::move(calls);
    // Without rooms there is no last room row, and the range would be invalid.
    if (!rooms_.empty()) {
        Q_EMIT dataChanged(index(firstRoomRow()), index(rowCount() - 1), kContentRoles);
    }
}

// Crossing zero adds or removes row 0, which shifts every room row by one; any other change only
// resizes that row.
void RoomListModel::setHeadHeight(int height) {
    if (height == headHeight_) {
        return;
    }
    const bool had = hasHead();
    const bool has = height > 0;
    if (had && !has) {
        beginRemoveRows({}, 0, 0);
        // rowCount follows from this height, so it has to change between the begin and end calls.
        headHeight_ = 0;
        endRemoveRows();
    } else if (!had && has) {
        beginInsertRows({}, 0, 0);
        headHeight_ = height;
        endInsertRows();
    } else {
        headHeight_ = height;
        Q_EMIT dataChanged(index(0), index(0), {Qt::SizeHintRole});
    }
}

void RoomListModel::setRooms(std::vector<ChatRoom> rooms) {
    replaceRooms(std::move(rooms), nullptr);
}

// Same ids in the same order are handled row by row, anything else resets the model. `known` names
// the rooms whose cached texts survive the reset; null means just the rooms now shown.
void RoomListModel::replaceRooms(std::vector<ChatRoom> rooms, const std::vector<ChatRoom>* known) {
    if (sameIds(rooms, rooms_)) {
        takeChangedRooms([&rooms](size_t i) -> ChatRoom& { return rooms[i]; });
        return;
    }
    beginResetModel();
    rooms_ = std::move(rooms);
    // Taken after the move above, since without `known` it refers to the new contents of rooms_.
    const std::vector<ChatRoom>& kept = known ? *known : rooms_;
    QSet<qint64> ids;
    ids.reserve(static_cast<qsizetype>(kept.size()));
    for (const ChatRoom& room : kept) {
        ids.insert(room.id);
    }
    cache_.retain(ids);
    cache_.recheckAll();
    endResetModel();
}

// Overwrites each changed row and reports neighbours in one signal. With a head row and rooms 1, 2
// and 4 of five changed (counted from 0), it emits rows 2 to 3 and then 5 to 5.
template <typename Changed, typename Next>
void RoomListModel::rewriteRows(Changed&& changed, Next&& next) {
    // Only the rows whose room changed repaint, a run of neighbours at a time.
    std::optional<size_t> runStart;
    // Goes one step past the last room so that a run reaching the end is reported too; the size
    // check keeps changed and next from being called there.
    for (size_t i = 0; i <= rooms_.size(); ++i) {
        if (i < rooms_.size() && changed(i)) {
            rooms_[i] = next(i);
            cache_.recheck(rooms_[i].id);
            // Keeps the start of a run already open.
            runStart = runStart.value_or(i);
        } else if (runStart) {
            const int row = firstRoomRow();
            Q_EMIT dataChanged(index(row + static_cast<int>(*runStart)),
                               index(row + static_cast<int>(i) - 1), kContentRoles);
            runStart.reset();
        }
    }
}

template <typename RoomAt>
void RoomListModel::takeChangedRooms(RoomAt&& roomAt) {
    // The new list must be as long as rooms_, since roomAt is asked for each index of it.
    rewriteRows([&](size_t i) { return !(roomAt(i) == rooms_[i]); }, roomAt);
}

void RoomListModel::rewriteChangedRows(const std::vector<const ChatRoom*>& rooms,
                                       const ChatChangeSet& changes) {
    // A row changes when another room moved into it or its own room is among the changed;
    // the ids are compared in every row, the records only in those.
    rewriteRows(
        [&](size_t i) {
            const ChatRoom& next = *rooms[i];
            // If ids 1, 2, 3, 4 become 3, 1, 2, 4, rows 0 to 2 are rewritten for their ids alone,
            // while row 3 is compared in full only if room 4 is among the changes.
            return next.id != rooms_[i].id || (changes.hasRoom(next.id) && !(next == rooms_[i]));
        },
        [&](size_t i) -> const ChatRoom& { return *rooms[i]; });
}

void RoomListModel::setRooms(const std::vector<const ChatRoom*>& rooms,
                             const std::vector<ChatRoom>* known, const ChatChangeSet* changes) {
    // Equal length is enough here, even if a room was replaced by another: rows are rewritten
    // without a reset. `known` plays no part on this path, and cached texts of rooms that left are
    // not dropped by it.
    if (changes && rooms.size() == rooms_.size() && !rooms_.empty()) {
        rewriteChangedRows(rooms, *changes);
        return;
    }
    const bool sameOrder =
        rooms.size() == rooms_.size() &&
        std::equal(rooms.begin(), rooms.end(), rooms_.begin(),
                   [](const ChatRoom* next, const ChatRoom& held) { return next->id == held.id; });
    if (sameOrder) {
        takeChangedRooms([&rooms](size_t i) -> const ChatRoom& { return *rooms[i]; });
        return;
    }
    // Only a reset needs the whole list copied. The pointers are not kept beyond the call.
    std::vector<ChatRoom> next;
    next.reserve(rooms.size());
    for (const ChatRoom* room : rooms) {
        next.push_back(*room);
    }
    replaceRooms(std::move(next), known);
}

void RoomListModel::repaintRoom(qint64 roomId) {
    const QModelIndex row = indexOfRoom(roomId);
    if (row.isValid()) {
        Q_EMIT dataChanged(row, row, kContentRoles);
    }
}

const ChatRoom* RoomListModel::roomAt(const QModelIndex& index) const {
    // With a head, row 0 gives -1 and so no room. The pointer returned leads into rooms_ and must
    // not be kept across setRooms.
    const int i = index.row() - firstRoomRow();
    if (!index.isValid() || i < 0 || i >= static_cast<int>(rooms_.size())) {
        return nullptr;
    }
    return &rooms_[static_cast<size_t>(i)];
}

QModelIndex RoomListModel::indexOfRoom(qint64 roomId) const {
    for (size_t i = 0; i < rooms_.size(); ++i) {
        if (rooms_[i].id == roomId) {
            return index(static_cast<int>(i) + firstRoomRow());
        }
    }
    return {};
}

const RoomRowTexts& RoomListModel::textsOf(const ChatRoom& room) const {
    // Without an engine both the revision and the user id are 0.
    const qint64 revision = engine_ ? engine_->revisionOf(room.id) : 0;
    const qint64 me = engine_ ? engine_->userId() : 0;
    return cache_.textsFor(room, revision, texts(), me, clock_.now(), zone_);
}

const RoomRowTexts& RoomListModel::titlesOf(const ChatRoom& room) const {
    const qint64 revision = engine_ ? engine_->revisionOf(room.id) : 0;
    return cache_.titlesFor(room, revision, texts());
}

void RoomListModel::invalidateTexts() {
    // Language first, then the cache, then the signal, so that a view asking again at once gets
    // texts in the new language.
    refreshTexts();
    cache_.clear();
    if (!rooms_.empty()) {
        Q_EMIT dataChanged(index(firstRoomRow()), index(rowCount() - 1), kContentRoles);
    }
}

int RoomListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a row has no children.
    return parent.isValid() ? 0 : firstRoomRow() + static_cast<int>(rooms_.size());
}

bool RoomListModel::typingIn(qint64 roomId) const {
    return engine_ && engine_->someoneTyping(roomId);
}

// Some parts exclude each other: a channel gets no live call key, an unread count hides the manual
// mark, and typing hides the draft.
QStringList RoomListModel::partKeysOf(const ChatRoom& room) const {
    const QString id = QString::number(room.id);
    QStringList keys;
    if (room.peer && room.peer->bot) {
        keys.append(QStringLiteral("botBadge"));
    }
    if (room.isMuted(clock_.now())) {
        keys.append(QStringLiteral("muted-") + id);
    }
    if (room.kind == ChatKind::channel) {
        keys.append(QStringLiteral("channel-") + id);
    } else if (liveCallOf(room)) {
        keys.append(QStringLiteral("liveCall-") + id);
    }
    if (room.pinnedAt) {
        keys.append(QStringLiteral("pinned-") + id);
    }
    if (!typingIn(room.id) && textsOf(room).draft) {
        keys.append(QStringLiteral("draft-") + id);
    }
    if (room.unreadCount() > 0) {
        keys.append(QStringLiteral("unread-") + id);
    } else if (room.markedUnread) {
        keys.append(QStringLiteral("markedUnread-") + id);
    }
    return keys;
}

QString RoomListModel::accessibleTextOf(const ChatRoom& room) const {
    const RoomRowTexts& row = textsOf(room);
    QStringList parts{row.title};
    if (liveCallOf(room)) {
        parts.append(liveCallLabel(texts()));
    }
    if (!row.time.isEmpty()) {
        parts.append(row.time);
    }
    // While someone types, the draft gives way to the preview. For a title "Anna", time "12:30"
    // and draft "ok" in English, the parts join to "Anna, 12:30, Draft: ok".
    if (row.draft && !typingIn(room.id)) {
        parts.append(core::pickText(texts(), QStringLiteral("Draft:"), QStringLiteral("Ноорог:")) +
                     QLatin1Char(' ') + *row.draft);
    } else if (!row.preview.isEmpty()) {
        parts.append(row.preview);
    }
    if (room.unreadCount() > 0) {
        parts.append(ui::unreadText(texts(), static_cast<int>(room.unreadCount())));
    } else if (room.markedUnread) {
        parts.append(core::pickText(texts(), QStringLiteral("Marked as unread"),
                                    QStringLiteral("Уншаагүй гэж тэмдэглэсэн")));
    }
    return parts.join(QStringLiteral(", "));
}

QVariant RoomListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    // The head is answered first, as roomAt has no room for it. It gives no room id, which
    // RoomListView reads as 0, meaning no room.
    if (hasHead() && index.row() == 0) {
        switch (role) {
            case KeyRole:
                return QStringLiteral("chatsHead");
            case Qt::SizeHintRole:
                return QSize(0, headHeight_);
            default:
                return {};
        }
    }
    const ChatRoom* room = roomAt(index);
    if (!room) {
        return {};
    }
    switch (role) {
        case KeyRole:
            return QStringLiteral("room-") + QString::number(room->id);
        case PartKeysRole:
            return partKeysOf(*room);
        case RoomIdRole:
            return room->id;
        case Qt::DisplayRole:
            return textsOf(*room).title;
        case Qt::AccessibleTextRole:
            return accessibleTextOf(*room);
        case Qt::SizeHintRole:
            return QSize(0, kRoomRowHeight);
        default:
            return {};
    }
}

}  // namespace orbelin::chats
