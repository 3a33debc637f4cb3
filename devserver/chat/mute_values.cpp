/*
 * Turns a mute choice into the string to store, matching it exactly, case included, and measuring
 * timed mutes from the given clock.
 */
#include "devserver/chat/mute_values.h"

#include "devserver/chat/chat_state.h"
#include "devserver/state/server_clock.h"

namespace orbelin::devserver {

namespace {

constexpr qint64 kHourMs = 3600LL * 1000;

}  // namespace

QString muteUntilValue(const QString& requested, const ServerClock& clock) {
    if (requested == QLatin1String("forever")) {
        return requested;
    }
    if (requested == QLatin1String("8h")) {
        return ServerClock::isoOf(clock.nowMs() + 8 * kHourMs);
    }
    if (requested == QLatin1String("1w")) {
        // Seven days are 7 * 24 * 3,600,000 = 604,800,000 ms.
        return ServerClock::isoOf(clock.nowMs() + 7 * 24 * kHourMs);
    }
    throw ChatRefusal(400, "INVALID_REQUEST");
}

}  // namespace orbelin::devserver
