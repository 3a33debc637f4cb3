/*
 * Turns the call enums into log text, and the server's JSON values into enums and times. Both
 * directions rest on position: an enumerator's number is the index of its name in a table, so each
 * table must keep the declaration order of its enum. The JSON readers check the type before they
 * touch the text, so a null or a number ends in the fallback (voice, or none) instead of an
 * exception.
 */
#include "features/calls/records/call_enums.h"

#include <array>
#include <string_view>

namespace orbelin::calls {

namespace {

// Uses the enumerator's number as the index: CallPhase::connecting is 3, which gives
// "CallPhase.connecting". The bounds-checked at() throws for a value beyond the table, as when an
// enumerator is added without its name.
template <std::size_t N, typename E>
QString enumText(const char* type, const std::array<const char*, N>& names, E value) {
    return QLatin1String(type) + QLatin1Char('.') +
           QLatin1String(names.at(static_cast<std::size_t>(value)));
}

// Same order as CallEndReason, because the index found here is cast straight to the enum: "MISSED"
// sits at 2, which is CallEndReason::missed.
constexpr std::array<const char*, 6> kEndReasonWire = {"HANGUP", "DECLINED", "MISSED",
                                                       "BUSY",   "FAILED",   "CANCELLED"};

}  // namespace

QString toText(CallPhase value) {
    return enumText("CallPhase",
                    std::array<const char*, 7>{"idle", "outgoing", "incoming", "connecting",
                                               "active", "reconnecting", "ended"},
                    value);
}
QString toText(ScreenShare value) {
    return enumText("ScreenShare", std::array<const char*, 4>{"none", "starting", "mine", "peer"},
                    value);
}
QString toText(ScreenShareStart value) {
    return enumText("ScreenShareStart",
                    std::array<const char*, 4>{"shared", "refused", "failed", "notNow"}, value);
}
QString toText(CallProblem value) {
    return enumText(
        "CallProblem",
        std::array<const char*, 9>{"answeredElsewhere", "busy", "failed", "media", "network",
                                   "permission", "refused", "tooMany", "unavailable"},
        value);
}
QString toText(CallLink value) {
    return enumText("CallLink",
                    std::array<const char*, 4>{"connecting", "connected", "disconnected", "failed"},
                    value);
}
QString toText(CallKind value) {
    return enumText("CallKind", std::array<const char*, 2>{"voice", "video"}, value);
}
QString toText(CallState value) {
    return enumText("CallState", std::array<const char*, 3>{"ringing", "active", "ended"}, value);
}
QString toText(CallEndReason value) {
    return enumText(
        "CallEndReason",
        std::array<const char*, 6>{"hangup", "declined", "missed", "busy", "failed", "cancelled"},
        value);
}
QString toText(CallDirection value) {
    return enumText("CallDirection", std::array<const char*, 2>{"outgoing", "incoming"}, value);
}

const char* callKindWire(CallKind kind) {
    return kind == CallKind::video ? "VIDEO" : "VOICE";
}

CallKind callKindFromJson(const core::Json& value) {
    // The type test has to come first: get_ref throws when the value holds something other than a
    // string.
    return value.is_string() && value.get_ref<const std::string&>() == "VIDEO" ? CallKind::video
                                                                               : CallKind::voice;
}

std::optional<CallEndReason> callEndReasonFromJson(const core::Json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    const std::string& text = value.get_ref<const std::string&>();
    for (std::size_t i = 0; i < kEndReasonWire.size(); ++i) {
        if (text == kEndReasonWire.at(i)) {
            return static_cast<CallEndReason>(i);
        }
    }
    // A reason outside the table reads the same as no reason at all.
    return std::nullopt;
}

std::optional<core::Timestamp> parseServerTime(const core::Json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    return core::Timestamp::parseIso(std::string_view(value.get_ref<const std::string&>()));
}

}  // namespace orbelin::calls
