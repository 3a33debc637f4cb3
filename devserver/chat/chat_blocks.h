#pragma once

#include <QtCore/QtGlobal>

#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace orbelin::devserver {

// Who blocked whom. A direct room shows "me" to the blocker and "them" to the other.
class ChatBlocks {
public:
    // False when the block already existed.
    bool block(qint64 userId, qint64 targetId) { return pairs_.insert({userId, targetId}).second; }
    bool unblock(qint64 userId, qint64 targetId) { return pairs_.erase({userId, targetId}) > 0; }
    bool blocks(qint64 userId, qint64 targetId) const {
        return pairs_.count({userId, targetId}) > 0;
    }
    // "me", "them" or none, as `viewer` sees the pair.
    std::optional<const char*> blockedFor(qint64 viewer, qint64 peer) const {
        if (blocks(viewer, peer)) {
            return "me";
        }
        if (blocks(peer, viewer)) {
            return "them";
        }
        return std::nullopt;
    }
    std::vector<qint64> blockedBy(qint64 userId) const {
        std::vector<qint64> out;
        for (const auto& [from, to] : pairs_) {
            if (from == userId) {
                out.push_back(to);
            }
        }
        return out;
    }

private:
    std::set<std::pair<qint64, qint64>> pairs_;
};

}  // namespace orbelin::devserver
