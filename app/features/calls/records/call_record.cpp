/*
 * Builds call records out of the server's JSON. The ids are strict and throw when missing or of
 * the wrong type, while kind, state, end reason and times fall back to a default or to none. Both
 * envelope readers unwrap "call" and hand it to CallRecord::fromJson, so these rules hold for
 * every answer.
 */
#include "features/calls/records/call_record.h"

namespace orbelin::calls {

namespace json = core::json;
using core::Json;

namespace {

// A missing key yields a shared null, so callers treat absent and null alike. Otherwise the
// reference points into the object and lasts only as long as it does.
const Json& valueOf(const Json& object, const char* key) {
    static const Json none;
    const auto it = object.find(key);
    return it == object.end() ? none : *it;
}

qint64 requiredNumber(const Json& object, const char* key) {
    const Json& value = valueOf(object, key);
    if (!json::isNumber(value)) {
        json::keyError(key, value.is_null() ? "is missing" : "is not a number");
    }
    return json::toInt(value);
}

}  // namespace

CallRecord CallRecord::fromJson(const Json& object) {
    json::requireObject(object, "call");
    const Json& id = valueOf(object, "id");
    if (!id.is_string()) {
        json::keyError("id", id.is_null() ? "is missing" : "is not a string");
    }
    CallRecord call;
    call.id = json::toQString(id);
    call.roomId = requiredNumber(object, "roomId");
    call.callerId = requiredNumber(object, "callerId");
    call.calleeId = requiredNumber(object, "calleeId");
    call.kind = callKindFromJson(valueOf(object, "kind"));
    const std::string_view state = json::enumText(object, "state");
    // Whatever is neither "RINGING" nor "ACTIVE" counts as ended, so an unknown state does not
    // leave a call looking alive.
    call.state = state == "RINGING"  ? CallState::ringing
                 : state == "ACTIVE" ? CallState::active
                                     : CallState::ended;
    call.endReason = callEndReasonFromJson(valueOf(object, "endReason"));
    call.createdAt = parseServerTime(valueOf(object, "createdAt"));
    call.answeredAt = parseServerTime(valueOf(object, "answeredAt"));
    (void)parseServerTime(valueOf(object, "endedAt"));
    // Absent or null keeps the default of 0; any other value has to be a number.
    const Json& duration = valueOf(object, "durationS");
    if (!duration.is_null()) {
        if (!json::isNumber(duration)) {
            json::keyError("durationS", "is not a number");
        }
        call.durationS = json::toInt(duration);
    }
    return call;
}

CallRecord CallRecord::fromEnvelope(const Json& object) {
    return fromJson(json::reqObject(json::requireObject(object, "call envelope"), "call"));
}

CallResponse CallResponse::fromJson(const Json& object) {
    const Json& envelope = json::requireObject(object, "call response");
    CallResponse response;
    response.call = CallRecord::fromJson(json::reqObject(envelope, "call"));
    // Without an "ice" key this passes null, which gives no config rather than an error.
    response.ice = IceConfig::fromJson(valueOf(envelope, "ice"));
    return response;
}

}  // namespace orbelin::calls
