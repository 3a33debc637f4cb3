/*
 * Computes the display rows of a message window and the steps that carry one row list into the
 * next. buildMessageRows compares each message with the one before it to place day breaks and
 * sender names. diffRows then matches old and new rows by client id and emits removals, inserts
 * and updates, in that order. A row also depends on its neighbour, the room and the selection, so
 * it can need an update though its message is unchanged.
 */
#include "features/chats/room/items/message_rows.h"

#include "features/chats/display/day_texts.h"
#include "features/chats/room/room/message_selection.h"

#include <QtCore/QHash>

#include <algorithm>

namespace orbelin::chats {

// With the floor at 10:00, a message without a seq stamped 09:50 groups at 10:00 and one stamped
// 10:05 keeps its time. A message with a seq is never moved.
core::Timestamp pendingDisplayTime(const ChatMessage& message,
                                   const std::optional<core::Timestamp>& floorTime) {
    if (!message.seq && floorTime && message.createdAt < *floorTime) {
        return *floorTime;
    }
    return message.createdAt;
}

// Picks by the highest seq, not by position or time. Without any seq there is no floor, and
// pending messages keep their own times.
std::optional<core::Timestamp> floorTimeOf(const std::vector<ChatMessage>& window) {
    std::optional<core::Timestamp> floor;
    std::optional<qint64> best;
    for (const ChatMessage& m : window) {
        if (m.seq && (!best || *m.seq > *best)) {
            best = m.seq;
            floor = m.createdAt;
        }
    }
    return floor;
}

namespace {

const RoomMember* memberOf(const ChatRoom& room, qint64 userId) {
    for (const RoomMember& m : room.members) {
        if (m.id == userId) {
            return &m;
        }
    }
    return nullptr;
}

}  // namespace

std::vector<MessageRow> buildMessageRows(const std::vector<ChatMessage>& window,
                                         const MessageRowContext& context) {
    // The context must carry a room, even for an empty window.
    const ChatRoom& room = *context.room;
    const std::optional<core::Timestamp> floor = floorTimeOf(window);
    // Asked once: the system's zone is looked up on disk each time.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    std::vector<MessageRow> rows;
    rows.reserve(window.size());
    for (size_t i = 0; i < window.size(); ++i) {
        const ChatMessage& m = window[i];
        const ChatMessage* older = i > 0 ? &window[i - 1] : nullptr;
        MessageRow row;
        row.message = m;
        // A system message without its system part keeps the default kind, bubble.
        if (m.kind == MessageKind::system && m.system) {
            row.kind = m.system->type == QLatin1String("call") ? MessageRowKind::callCard
                                                               : MessageRowKind::systemLine;
        }
        const core::Timestamp t = pendingDisplayTime(m, floor);
        // Both sides use the display time, so a pending row with an early clock joins the day of
        // the row above. The first row has no older one and so gets a day break.
        const bool sameDay = older && isSameLocalDay(pendingDisplayTime(*older, floor), t, zone);
        if (!sameDay) {
            row.dayBreak = t;
        }
        row.mine = m.senderId == context.myUserId;
        // With peerLastReadSeq at 7, an own message with seq 7 is read and one with seq 8 is not.
        // A pending one has no seq and stays unread.
        row.read = row.mine && m.seq && room.peerLastReadSeq >= *m.seq;
        row.groupOther = room.kind == ChatKind::group && !row.mine;
        // A system line or a new day ends a sender run, so the name shows again even for the same
        // sender.
        row.showSender = row.groupOther && (!older || older->senderId != m.senderId ||
                                            older->kind == MessageKind::system || !sameDay);
        if (row.showSender) {
            // A sender missing from the member list leaves sender empty while showSender stays
            // true.
            if (const RoomMember* member = memberOf(room, m.senderId)) {
                row.sender = *member;
            }
        }
        row.highlighted = context.highlightedClientId == m.clientId;
        row.selecting = context.selection != nullptr;
        row.selected = row.selecting && context.selection->contains(m.clientId);
        rows.push_back(std::move(row));
    }
    return rows;
}

RowDiff diffRows(const std::vector<MessageRow>& before, const std::vector<MessageRow>& after) {
    QHash<QString, int> oldIndex;
    QHash<QString, int> newIndex;
    for (int i = 0; i < static_cast<int>(before.size()); ++i) {
        oldIndex.insert(before[i].message.clientId, i);
    }
    for (int i = 0; i < static_cast<int>(after.size()); ++i) {
        newIndex.insert(after[i].message.clientId, i);
    }
    // The rows both have must keep their order, else a reset.
    std::vector<int> keptOld;
    for (int i = 0; i < static_cast<int>(after.size()); ++i) {
        const auto it = oldIndex.constFind(after[i].message.clientId);
        if (it != oldIndex.cend()) {
            keptOld.push_back(*it);
        }
    }
    // keptOld holds old indexes in the new order: going from A, B, C to C, A gives 2, 0, which is
    // not sorted. A repeated client id overwrites its hash entry, so the hash is smaller than the
    // list and rows cannot be matched one to one.
    if (!std::is_sorted(keptOld.begin(), keptOld.end()) ||
        static_cast<int>(oldIndex.size()) != static_cast<int>(before.size()) ||
        static_cast<int>(newIndex.size()) != static_cast<int>(after.size())) {
        return RowDiff{true, {}};
    }
    RowDiff diff;
    // Removals from the end, so earlier indexes stay valid.
    for (int i = static_cast<int>(before.size()) - 1; i >= 0;) {
        if (newIndex.contains(before[i].message.clientId)) {
            --i;
            continue;
        }
        // Going from A, B, C, D to A, D, the run ends at i = 2 and first walks back to 1, giving
        // one removal of 2 rows at 1.
        int first = i;
        while (first > 0 && !newIndex.contains(before[first - 1].message.clientId)) {
            --first;
        }
        diff.changes.push_back({RowChange::Op::remove, first, i - first + 1});
        i = first - 1;
    }
    // Inserts in ascending order of their final place.
    for (int i = 0; i < static_cast<int>(after.size());) {
        if (oldIndex.contains(after[i].message.clientId)) {
            ++i;
            continue;
        }
        // Indexes are final places. They hold because the rows before i are already in place once
        // the earlier inserts are applied.
        int end = i;
        while (end < static_cast<int>(after.size()) &&
               !oldIndex.contains(after[end].message.clientId)) {
            ++end;
        }
        diff.changes.push_back({RowChange::Op::insert, i, end - i});
        i = end;
    }
    // Updates of kept rows, in runs.
    for (int i = 0; i < static_cast<int>(after.size());) {
        const auto it = oldIndex.constFind(after[i].message.clientId);
        // Inserted rows are skipped, as they arrive with their new value. They also end a run of
        // updates.
        if (it == oldIndex.cend() || before[*it] == after[i]) {
            ++i;
            continue;
        }
        int end = i + 1;
        while (end < static_cast<int>(after.size())) {
            const auto next = oldIndex.constFind(after[end].message.clientId);
            if (next == oldIndex.cend() || before[*next] == after[end]) {
                break;
            }
            ++end;
        }
        diff.changes.push_back({RowChange::Op::update, i, end - i});
        i = end;
    }
    return diff;
}

}  // namespace orbelin::chats
