/*
 * Decides when a message's media links must be fetched again: before use, judged by the earliest
 * expiry, or after a failure, limited per message by time. Both paths await the refresh_ callback.
 * Only the failure path reads and writes lastRefetch_, so a refresh made before use does not delay
 * a later one after a failure.
 */
#include "features/chats/data/media/media_links.h"

#include "core/base/clock.h"

namespace orbelin::chats {

std::optional<core::Timestamp> earliestMediaExpiry(const ChatMessage& message) {
    std::optional<core::Timestamp> earliest;
    for (const MediaItem& item : message.media) {
        if (!earliest || item.expiresAt < *earliest) {
            earliest = item.expiresAt;
        }
    }
    return earliest;
}

QCoro::Task<ChatMessage> MediaLinkFreshness::ensureFreshMediaLinks(ChatMessage message) {
    const std::optional<core::Timestamp> earliest = earliestMediaExpiry(message);
    // A link that expires exactly 60 s from now is already refreshed, as the comparison is strict.
    if (!earliest || *earliest > clock_.now().plus(kMediaLinkEarlyRefresh)) {
        co_return message;
    }
    // Passes a copy, since the original is the result when the refresh gives none.
    auto refreshing = refresh_(message);
    std::optional<ChatMessage> refreshed = co_await std::move(refreshing);
    co_return refreshed ? std::move(*refreshed) : std::move(message);
}

QCoro::Task<std::optional<ChatMessage>> MediaLinkFreshness::refreshMediaLinksIfStale(
    ChatMessage message) {
    if (!message.id) {
        co_return std::nullopt;
    }
    const core::Timestamp now = clock_.now();
    const auto last = lastRefetch_.constFind(*message.id);
    if (last != lastRefetch_.constEnd() && now - *last <= kMediaLinkRefetchInterval) {
        co_return std::nullopt;
    }
    // Set before asking, so a failed refresh also waits its turn.
    lastRefetch_.insert(*message.id, now);
    // The id must be read before this line, which moves the message away.
    auto refreshing = refresh_(std::move(message));
    co_return co_await std::move(refreshing);
}

}  // namespace orbelin::chats
