#pragma once

#include "core/base/timestamp.h"
#include "features/chats/data/records/chat_message.h"

#include <QtCore/QHash>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace orbelin::core {
class Clock;
}

namespace orbelin::chats {

// Links closer than this to their expiry are refreshed before use.
inline constexpr std::chrono::seconds kMediaLinkEarlyRefresh{60};
// A message's links are fetched again after a failure at most this often.
inline constexpr std::chrono::seconds kMediaLinkRefetchInterval{300};

// The earliest expiry among the message's media links; none without media.
std::optional<core::Timestamp> earliestMediaExpiry(const ChatMessage& message);

// Keeps a message's expiring media links usable, over the engine's refresh of one message
// (asks the server, stores the fresh links, gives the updated message or none). One per
// chat engine; the time map lives as long as it and is used on the UI thread only.
class MediaLinkFreshness {
public:
    using Refresh = std::function<QCoro::Task<std::optional<ChatMessage>>(ChatMessage)>;

    MediaLinkFreshness(Refresh refresh, const core::Clock& clock)
        : refresh_(std::move(refresh)), clock_(clock) {}

    // Before the app uses the media: the message as it is while every link is good for more
    // than 60 s, else the refreshed one (the old one when the refresh gives none).
    QCoro::Task<ChatMessage> ensureFreshMediaLinks(ChatMessage message);

    // After a failure with the links the app had: the refreshed message, or none when the
    // message is unsent or was re-fetched 300 s ago or less (a failed refresh counts).
    QCoro::Task<std::optional<ChatMessage>> refreshMediaLinksIfStale(ChatMessage message);

private:
    Refresh refresh_;
    const core::Clock& clock_;
    QHash<QString, core::Timestamp> lastRefetch_;
};

}  // namespace orbelin::chats
