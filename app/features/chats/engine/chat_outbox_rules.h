#pragma once

#include <QtCore/QString>

#include <chrono>

namespace orbelin::chats {

inline constexpr std::chrono::milliseconds kAckTimeout{10'000};
inline constexpr std::chrono::milliseconds kSendSpacing{125};
inline constexpr std::chrono::milliseconds kRateLimitedRetry{1'000};
// Re-sends of one message without an acknowledgement before it is marked failed, so one
// frame the server never answers cannot hold back the rest of the outbox.
inline constexpr int kMaxUnacknowledgedSends = 3;

// The server's refusals of a message that remove it from the outbox.
bool isRefusedSendCode(const QString& code);
// Edit refusals shown with their own text; others become "EDIT_NOT_SAVED".
bool isKnownEditRefusal(const QString& code);
// Codes that only delay the frame in flight.
bool isRetryLaterCode(const QString& code);

// "SEND_FAILED" back-off: 5 s × 2^n with n = attempts clamped to 0..10, at most 30 s.
std::chrono::milliseconds sendFailedDelay(int attempts);
// Upload back-off after a network failure: 5 s × 2^n with n clamped to 0..4, at most 60 s.
std::chrono::milliseconds uploadNetworkDelay(int failures);
// Upload wait after a server refusal without Retry-After: 2 s, 8 s, then 30 s.
std::chrono::milliseconds uploadServerDelay(int failures);

}  // namespace orbelin::chats
