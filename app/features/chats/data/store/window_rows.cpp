#include "features/chats/data/store/window_rows.h"

#include <QtCore/QSet>

#include <algorithm>

namespace orbelin::chats {

std::optional<std::vector<ChatMessage>> followWindow(const std::vector<ChatMessage>& window,
                                                     int limit, const QStringList& changed,
                                                     WindowRows rows) {
    const QSet<QString> named(changed.begin(), changed.end());
    std::vector<ChatMessage> sent;
    sent.reserve(window.size() + rows.sent.size());
    qsizetype sentBefore = 0;
    std::optional<qint64> oldest;
    bool left = false;
    QSet<QString> stillSent;
    for (const ChatMessage& row : rows.sent) {
        stillSent.insert(row.clientId);
    }
    for (const ChatMessage& message : window) {
        if (!message.seq) {
            continue;  // the unsent part is read whole
        }
        ++sentBefore;
        oldest = oldest ? std::min(*oldest, *message.seq) : *message.seq;
        if (!named.contains(message.clientId)) {
            sent.push_back(message);
        } else if (!stillSent.contains(message.clientId)) {
            left = true;
        }
    }
    const bool full = sentBefore >= limit;
    if (left && full) {
        return std::nullopt;
    }
    // A full window holds the newest rows only: a changed row older than its oldest stays
    // outside; one that is not full holds every sent row of the room.
    for (ChatMessage& row : rows.sent) {
        if (!full || !oldest || *row.seq >= *oldest) {
            sent.push_back(std::move(row));
        }
    }
    std::stable_sort(sent.begin(), sent.end(),
                     [](const ChatMessage& a, const ChatMessage& b) { return *a.seq < *b.seq; });
    if (static_cast<qsizetype>(sent.size()) > limit) {
        sent.erase(sent.begin(), sent.end() - limit);
    }
    for (ChatMessage& unsent : rows.unsent) {
        sent.push_back(std::move(unsent));
    }
    return sent;
}

}  // namespace orbelin::chats
