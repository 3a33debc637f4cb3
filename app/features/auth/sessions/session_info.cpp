/*
 * Turns the backend's JSON into SessionInfo records. readSessionList checks the envelope and
 * passes each element to SessionInfo::fromJson, which reads the required fields. Reading is all or
 * nothing: an exception from one malformed session leaves the function, and the sessions read
 * before it are dropped.
 */
#include "features/auth/sessions/session_info.h"

#include "features/auth/link/link_records.h"

namespace orbelin::auth {

namespace {

// A text that is present but does not parse as ISO time is reported with its key, as in
// "lastSeenAt is not a time".
core::Timestamp requiredTime(const core::Json& value, std::string_view key) {
    const auto time = core::Timestamp::parseIso(core::json::reqString(value, key));
    if (!time) {
        throw core::JsonTypeError(std::string(key) + " is not a time");
    }
    return *time;
}

}  // namespace

SessionInfo SessionInfo::fromJson(const core::Json& value) {
    if (!value.is_object()) {
        throw core::JsonTypeError("session is not an object");
    }
    SessionInfo info;
    info.id = core::json::reqString(value, "id");
    info.kind = sessionKindOfText(core::json::reqString(value, "kind"));
    info.name = core::json::reqString(value, "name");
    info.platform = core::json::reqString(value, "platform");
    requiredTime(value, "createdAt");
    info.lastSeenAt = requiredTime(value, "lastSeenAt");
    // A missing flag means some other session, not this installation.
    info.current = core::json::optBool(value, "current").value_or(false);
    return info;
}

std::vector<SessionInfo> readSessionList(const core::Json& body) {
    if (!body.is_object()) {
        throw core::JsonTypeError("not an object");
    }
    const core::Json& sessions = core::json::reqArray(body, "sessions");
    std::vector<SessionInfo> list;
    list.reserve(sessions.size());
    for (const core::Json& element : sessions) {
        list.push_back(SessionInfo::fromJson(element));
    }
    return list;
}

}  // namespace orbelin::auth
