#pragma once

#include "core/base/json.h"
#include "core/base/timestamp.h"
#include "media/image_ref.h"

#include <QtCore/QString>

#include <cstdint>
#include <optional>

namespace orbelin::auth {

// The signed-in user's counters. Missing or null counters are 0.
struct AccountStats {
    std::int64_t friends = 0;
    std::int64_t posts = 0;
    std::int64_t saved = 0;

    // Throws core::JsonTypeError when `value` is not an object or a counter is not a number.
    static AccountStats fromJson(const core::Json& value);
    core::Json toJson() const;  // {"friends","posts","saved"}

    friend bool operator==(const AccountStats&, const AccountStats&) = default;
};

// The signed-in user as GET /v1/me describes it.
struct Account {
    std::int64_t id = 0;
    std::optional<QString> email;
    std::optional<QString> contactPhone;
    std::optional<QString> displayName;
    std::optional<QString> bio;
    std::optional<media::ImageRef> avatar;
    bool showPresence = true;
    std::optional<AccountStats> stats;
    std::optional<core::Timestamp> createdAt;

    // Strict: "id" is a required number (integer part kept); every other key is optional,
    // but a key present with the wrong type fails the whole read (core::JsonTypeError).
    // Only "createdAt" forgives: a value that is no valid date-time reads as none.
    static Account fromJson(const core::Json& value);
    // All nine keys in field order, absent values as null; the cached copy's form.
    core::Json toJson() const;

    // Without a name that has something besides white space, the user must pick one.
    bool needsName() const;

    friend bool operator==(const Account&, const Account&) = default;
};

// The body of GET or PATCH /v1/me. A body that does not read as an Account is logged and
// becomes core::ApiError of kind unknown.
Account parseMeResponse(const core::Json& body);

}  // namespace orbelin::auth
