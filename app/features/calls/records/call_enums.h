#pragma once

#include "core/base/json.h"
#include "core/base/timestamp.h"

#include <QtCore/QString>

#include <optional>

namespace orbelin::calls {

// The order of the phases and of CallLink is relied on by the call screen.
enum class CallPhase { idle, outgoing, incoming, connecting, active, reconnecting, ended };
enum class ScreenShare { none, starting, mine, peer };
enum class ScreenShareStart { shared, refused, failed, notNow };
enum class CallProblem {
    answeredElsewhere,
    busy,
    failed,
    media,
    network,
    permission,
    refused,
    tooMany,
    unavailable,
};
enum class CallLink { connecting, connected, disconnected, failed };
enum class CallKind { voice, video };
enum class CallState { ringing, active, ended };
enum class CallEndReason { hangup, declined, missed, busy, failed, cancelled };
enum class CallDirection { outgoing, incoming };

// "<Type>.<value>" ("CallPhase.reconnecting"): log text only, never sent.
QString toText(CallPhase value);
QString toText(ScreenShare value);
QString toText(ScreenShareStart value);
QString toText(CallProblem value);
QString toText(CallLink value);
QString toText(CallKind value);
QString toText(CallState value);
QString toText(CallEndReason value);
QString toText(CallDirection value);

// "VOICE" or "VIDEO".
const char* callKindWire(CallKind kind);

// Shared with the group calls. Case-sensitive: "VIDEO" is video, anything else voice.
CallKind callKindFromJson(const core::Json& value);
// One of the six upper-case names, else none.
std::optional<CallEndReason> callEndReasonFromJson(const core::Json& value);
// An ISO-8601 text; anything else (or a text that does not parse) gives none.
std::optional<core::Timestamp> parseServerTime(const core::Json& value);

}  // namespace orbelin::calls
