/*
 * Keeps directed (blocker, target) pairs in a set and answers the lookups from it, without a
 * query. The set decides whether a change is real: block and unblock alter it first and touch the
 * table only if it changed, so a repeated call runs no statement.
 */
#include "devserver/chat/chat_blocks.h"

#include "devserver/state/database.h"

namespace orbelin::devserver {

ChatBlocks::ChatBlocks(Database& db) : db_(db) {
    auto rows = db_.prepare("SELECT user_id, target_id FROM chat_blocks");
    while (rows.step()) {
        pairs_.insert({rows.int64(0), rows.int64(1)});
    }
}

bool ChatBlocks::block(qint64 userId, qint64 targetId) {
    if (!pairs_.insert({userId, targetId}).second) {
        return false;
    }
    db_.prepare("INSERT INTO chat_blocks (user_id, target_id) VALUES (?1, ?2)")
        .bind(1, userId)
        .bind(2, targetId)
        .run();
    return true;
}

void ChatBlocks::clear() {
    pairs_.clear();
    db_.exec("DELETE FROM chat_blocks");
}

bool ChatBlocks::unblock(qint64 userId, qint64 targetId) {
    if (pairs_.erase({userId, targetId}) == 0) {
        return false;
    }
    db_.prepare("DELETE FROM chat_blocks WHERE user_id = ?1 AND target_id = ?2")
        .bind(1, userId)
        .bind(2, targetId)
        .run();
    return true;
}

// The viewer's own block is tested first, so when two users have blocked each other, both get
// "me".
std::optional<const char*> ChatBlocks::blockedFor(qint64 viewer, qint64 peer) const {
    if (blocks(viewer, peer)) {
        return "me";
    }
    if (blocks(peer, viewer)) {
        return "them";
    }
    return std::nullopt;
}

std::vector<qint64> ChatBlocks::blockedBy(qint64 userId) const {
    std::vector<qint64> out;
    // Pairs sort by blocker and then target, so the ids come out ascending.
    for (const auto& [from, to] : pairs_) {
        if (from == userId) {
            out.push_back(to);
        }
    }
    return out;
}

}  // namespace orbelin::devserver
