/*
 * Reads the JSON answers of the device-link calls into typed records. Each reader first insists on
 * an object, then takes the required fields and throws when one is missing or wrong. Status and
 * kind are read loosely instead, so unknown values fall back to pending and desktop.
 */
#include "features/auth/link/link_records.h"

namespace orbelin::auth {

namespace {

// Text that does not parse throws with the key in the message, such as "expiresAt is not a time".
core::Timestamp requiredTime(const core::Json& body, std::string_view key) {
    const QString text = core::json::reqString(body, key);
    const auto time = core::Timestamp::parseIso(text);
    if (!time) {
        throw core::JsonTypeError(std::string(key) + " is not a time");
    }
    return *time;
}

void requireObject(const core::Json& body) {
    if (!body.is_object()) {
        throw core::JsonTypeError("not an object");
    }
}

}  // namespace

QString LinkStart::toString() const {
    return QStringLiteral("LinkStart(expiresAt: ") + expiresAt.toIsoString() + u')';
}

LinkStart LinkStart::fromJson(const core::Json& body) {
    requireObject(body);
    LinkStart start;
    start.code = core::json::reqString(body, "code");
    start.pollSecret = core::json::reqString(body, "pollSecret");
    start.expiresAt = requiredTime(body, "expiresAt");
    return start;
}

LinkPollResult readLinkPollResult(const core::Json& body) {
    requireObject(body);
    // The result is optional, and an empty one equals neither text below, so a missing status ends
    // as pending.
    const auto status = core::json::looseString(body, "status");
    if (status == QLatin1String("expired")) {
        return LinkExpired{};
    }
    if (status == QLatin1String("approved")) {
        // The session is required here: an approval without one throws rather than passing as
        // pending.
        return LinkApproved{core::Session::fromJson(core::json::reqObject(body, "session"))};
    }
    return LinkPending{};
}

core::SessionKind sessionKindOfText(const QString& text) {
    if (text == QLatin1String("phone")) {
        return core::SessionKind::phone;
    }
    if (text == QLatin1String("web")) {
        return core::SessionKind::web;
    }
    return core::SessionKind::desktop;
}

LinkRequestInfo LinkRequestInfo::fromJson(const core::Json& body) {
    requireObject(body);
    LinkRequestInfo info;
    // A missing kind becomes an empty text, which sessionKindOfText maps to desktop.
    info.kind = sessionKindOfText(core::json::looseString(body, "kind").value_or(QString()));
    info.name = core::json::reqString(body, "name");
    info.platform = core::json::reqString(body, "platform");
    info.createdAt = requiredTime(body, "createdAt");
    return info;
}

}  // namespace orbelin::auth
