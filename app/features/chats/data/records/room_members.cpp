/*
 * Keeps a room's member list either as stored JSON text or as a plain vector, and goes from the
 * first form to the second when someone edits it. Reading goes through list(), which parses the
 * shared text once; edit() copies the result out and drops the text, so storedText() then gives
 * none.
 */
#include "features/chats/data/records/room_members.h"

#include "core/base/json_scan.h"
#include "core/base/log.h"
#include "features/chats/data/codec/room_columns.h"

#include <mutex>
#include <string>

namespace orbelin::chats {

struct RoomMembers::Stored {
    std::string text;
    qint64 roomId = 0;
    std::once_flag read;
    List list;
};

RoomMembers RoomMembers::fromStoredText(std::string_view text, qint64 roomId) {
    RoomMembers members;
    members.stored_ = std::make_shared<Stored>();
    members.stored_->text.assign(text.data(), text.size());
    members.stored_->roomId = roomId;
    return members;
}

// Walks the top level only: wantElement says that an object must come next, and first lets an
// empty list close at once. So "[]" and "[{}, {}]" pass, while "[{},]" fails because ']' arrives
// with wantElement true and first false.
bool RoomMembers::hasListShape(std::string_view text) {
    const auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    };
    size_t i = 0;
    while (i < text.size() && space(text[i])) {
        ++i;
    }
    if (i == text.size() || text[i] != '[') {
        return false;
    }
    ++i;
    bool wantElement = true;  // after '[' or ','
    bool first = true;
    while (i < text.size()) {
        const char c = text[i++];
        if (space(c)) {
            continue;
        }
        if (wantElement && c == '{') {
            // Inside an element only its brackets and strings count, to find its end.
            i = core::json::nestedEnd(text, i);
            wantElement = false;
            first = false;
        } else if (!wantElement && c == ',') {
            wantElement = true;
        } else if (c == ']' && (!wantElement || first)) {
            while (i < text.size() && space(text[i])) {
                ++i;
            }
            return i == text.size();
        } else {
            return false;
        }
    }
    return false;
}

const RoomMembers::List& RoomMembers::list() const {
    if (!stored_) {
        return list_;
    }
    Stored& stored = *stored_;
    std::call_once(stored.read, [&stored] {
        ColumnRef column;
        column.type = ColumnRef::Type::text;
        column.bytes = stored.text;
        // The exception must not leave the lambda: call_once would keep the flag unset and the
        // next caller would parse the same bad text again.
        try {
            stored.list = membersFromColumn(column);
        } catch (const std::exception& error) {
            core::logFailure(lcStore,
                             QStringLiteral("members of chat room %1 not read").arg(stored.roomId),
                             error);
        }
    });
    return stored.list;
}

RoomMembers::List& RoomMembers::edit() {
    if (stored_) {
        // The copy comes before the reset, since list() returns a reference into Stored, which may
        // be freed with it.
        list_ = list();
        stored_.reset();
    }
    return list_;
}

void RoomMembers::clear() {
    stored_.reset();
    list_.clear();
}

std::optional<std::string_view> RoomMembers::storedText() const {
    if (!stored_) {
        return std::nullopt;
    }
    return std::string_view(stored_->text);
}

bool RoomMembers::sameStoredText(const RoomMembers& other) const {
    return stored_ && other.stored_ &&
           (stored_ == other.stored_ || stored_->text == other.stored_->text);
}

bool operator==(const RoomMembers& a, const RoomMembers& b) {
    // Equal text settles it without parsing; different text may still hold equal members, so then
    // the lists decide.
    return a.sameStoredText(b) || a.list() == b.list();
}

}  // namespace orbelin::chats
