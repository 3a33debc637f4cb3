/*
 * Turns loosely typed call payloads into checked structs. Each parser looks at "type" first, then
 * reads the required ids, and gives none if one is missing or malformed; optional texts just stay
 * empty. The parsers accept different "type" values, so a payload matches at most one of them.
 */
#include "features/calls/call_kit/call_push.h"

namespace orbelin::calls {

namespace json = core::json;
using core::Json;

namespace {

std::optional<QString> text(const Json& data, const char* key) {
    return json::looseString(data, key);
}

std::optional<QString> nonEmptyText(const Json& data, const char* key) {
    std::optional<QString> value = text(data, key);
    return value && !value->isEmpty() ? value : std::nullopt;
}

// Returns a reference, so the fallback is static to outlive the call. A missing key therefore
// reads as a null Json, which callers treat like a value of the wrong type.
const Json& valueAt(const Json& data, const char* key) {
    static const Json none;
    const auto it = data.find(key);
    return it == data.end() ? none : *it;
}

}  // namespace

std::optional<qint64> payloadInt(const Json& data, const char* key) {
    const Json& value = valueAt(data, key);
    if (value.is_number_integer()) {
        return value.get<qint64>();
    }
    if (value.is_string()) {
        bool ok = false;
        // The whole trimmed text must be a number: " 42 " gives 42, while "42a", "" and a value
        // beyond 64 bits give none.
        const qint64 n = json::toQString(value).trimmed().toLongLong(&ok);
        return ok ? std::optional(n) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<CallPush> CallPush::fromData(const Json& data) {
    if (!data.is_object() || text(data, "type") != QLatin1String("call")) {
        return std::nullopt;
    }
    const std::optional<QString> id = nonEmptyText(data, "callId");
    const std::optional<qint64> room = payloadInt(data, "roomId");
    const std::optional<qint64> caller = payloadInt(data, "callerId");
    if (!id || !room || !caller) {
        return std::nullopt;
    }
    CallPush push;
    push.callId = *id;
    push.roomId = *room;
    push.kind = callKindFromJson(valueAt(data, "kind"));
    // An empty callerName is kept as an empty text, but an empty avatarUrl becomes none.
    push.caller =
        CallPeer{*caller, text(data, "callerName"), nonEmptyText(data, "avatarUrl"), false};
    return push;
}

std::optional<GroupCallPush> GroupCallPush::fromData(const Json& data) {
    if (!data.is_object() || text(data, "type") != QLatin1String("group_call")) {
        return std::nullopt;
    }
    const std::optional<QString> id = nonEmptyText(data, "callId");
    const std::optional<qint64> room = payloadInt(data, "roomId");
    // callerId stands in only when the starterId key is absent. A starterId that is present but
    // unreadable rejects the payload, even beside a valid callerId.
    const std::optional<qint64> starter =
        data.contains("starterId") ? payloadInt(data, "starterId") : payloadInt(data, "callerId");
    if (!id || !room || !starter) {
        return std::nullopt;
    }
    GroupCallPush push;
    push.callId = *id;
    push.roomId = *room;
    push.kind = callKindFromJson(valueAt(data, "kind"));
    push.starterId = *starter;
    push.starterName = nonEmptyText(data, "starterName");
    // The same rule by key: an empty groupName gives no name and does not fall back to callerName.
    push.groupName = data.contains("groupName") ? nonEmptyText(data, "groupName")
                                                : nonEmptyText(data, "callerName");
    push.avatarUrl = nonEmptyText(data, "avatarUrl");
    return push;
}

std::optional<QString> callCancelId(const Json& data) {
    if (!data.is_object() || text(data, "type") != QLatin1String("call_cancel")) {
        return std::nullopt;
    }
    return nonEmptyText(data, "callId");
}

}  // namespace orbelin::calls
