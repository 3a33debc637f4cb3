#pragma once

#include <QtCore/QtGlobal>

#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace orbelin::devserver {

class Database;

// Who blocked whom, in the chat_blocks table (read once, then written through). A direct
// room shows "me" to the blocker and "them" to the other.
class ChatBlocks {
public:
    explicit ChatBlocks(Database& db);

    // False when the block already existed.
    bool block(qint64 userId, qint64 targetId);
    // False when there was no such block.
    bool unblock(qint64 userId, qint64 targetId);
    void clear();
    bool blocks(qint64 userId, qint64 targetId) const {
        return pairs_.count({userId, targetId}) > 0;
    }
    // A block in either direction.
    bool between(qint64 a, qint64 b) const { return blocks(a, b) || blocks(b, a); }
    // "me", "them" or none, as `viewer` sees the pair.
    std::optional<const char*> blockedFor(qint64 viewer, qint64 peer) const;
    std::vector<qint64> blockedBy(qint64 userId) const;

private:
    Database& db_;
    std::set<std::pair<qint64, qint64>> pairs_;
};

}  // namespace orbelin::devserver
