#include "features/chats/data/records/room_members.h"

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
    int depth = 1;
    bool wantElement = true;  // at depth 1, after '[' or ','
    bool first = true;
    bool inString = false;
    for (; i < text.size() && depth > 0; ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (depth == 1 && space(c)) {
            continue;
        }
        if (depth == 1) {
            if (wantElement) {
                if (c == ']' && first) {
                    depth = 0;
                    continue;
                }
                if (c != '{') {
                    return false;
                }
                wantElement = false;
                first = false;
                depth = 2;
                continue;
            }
            if (c == ',') {
                wantElement = true;
            } else if (c == ']') {
                depth = 0;
            } else {
                return false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    if (depth != 0 || inString) {
        return false;
    }
    while (i < text.size() && space(text[i])) {
        ++i;
    }
    return i == text.size();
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
    return a.sameStoredText(b) || a.list() == b.list();
}

}  // namespace orbelin::chats
