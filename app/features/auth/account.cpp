/*
 * Converts the signed-in account and its counters to and from JSON, and turns a server reply into
 * an Account. Reading fills a local object field by field and lets a type error escape, so a
 * caller gets a whole account or an exception. parseMeResponse() wraps that read for server
 * replies and swaps the exception for an API error.
 */
#include "features/auth/account.h"

#include "core/api/api_error.h"
#include "core/base/error_type.h"
#include "core/base/log.h"

namespace orbelin::auth {

namespace json = core::json;
using core::Json;

namespace {

// The form the app writes every time in: UTC, milliseconds, microseconds when present.
Json timeJson(const std::optional<core::Timestamp>& time) {
    if (!time) {
        return nullptr;
    }
    // Six decimals are used only when something is left below the millisecond: 1234567
    // microseconds leave 567 and get six, 1234000 leave 0 and get three.
    return time->toIso(time->micros() % 1000 != 0 ? 6 : 3);
}

}  // namespace

AccountStats AccountStats::fromJson(const Json& value) {
    return AccountStats{
        .friends = json::optInt(value, "friends").value_or(0),
        .posts = json::optInt(value, "posts").value_or(0),
        .saved = json::optInt(value, "saved").value_or(0),
    };
}

Json AccountStats::toJson() const {
    Json out = Json::object();
    out["friends"] = friends;
    out["posts"] = posts;
    out["saved"] = saved;
    return out;
}

Account Account::fromJson(const Json& value) {
    Account account;
    account.id = json::reqInt(value, "id");
    account.email = json::optString(value, "email");
    account.contactPhone = json::optString(value, "contactPhone");
    account.displayName = json::optString(value, "displayName");
    account.bio = json::optString(value, "bio");
    const auto avatar = value.find("avatar");
    // A missing key leaves the avatar empty; a present value, null included, is left to
    // fromJsonOrNull() to judge.
    if (avatar != value.end()) {
        account.avatar = media::ImageRef::fromJsonOrNull(*avatar);
    }
    account.showPresence = json::optBool(value, "showPresence").value_or(true);
    // No stats object leaves stats empty, which differs from an empty object, read as three zero
    // counters.
    if (const Json* stats = json::optObject(value, "stats")) {
        account.stats = AccountStats::fromJson(*stats);
    }
    account.createdAt = json::textTime(value, "createdAt");
    return account;
}

Json Account::toJson() const {
    Json out = Json::object();
    out["id"] = id;
    out["email"] = json::optionalValue(email);
    out["contactPhone"] = json::optionalValue(contactPhone);
    out["displayName"] = json::optionalValue(displayName);
    out["bio"] = json::optionalValue(bio);
    out["avatar"] = avatar ? avatar->toJson() : Json(nullptr);
    out["showPresence"] = showPresence;
    out["stats"] = stats ? stats->toJson() : Json(nullptr);
    out["createdAt"] = timeJson(createdAt);
    return out;
}

bool Account::needsName() const {
    return !displayName || displayName->trimmed().isEmpty();
}

Account parseMeResponse(const Json& body) {
    try {
        return Account::fromJson(body);
    } catch (const std::exception& e) {
        // Logged here because the error thrown next carries none of the cause.
        core::logFailure(lcAuth, QStringLiteral("me: unexpected response"), e);
        throw core::ApiError::unknown();
    }
}

}  // namespace orbelin::auth
