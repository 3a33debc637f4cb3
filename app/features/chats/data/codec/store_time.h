#pragma once

#include "core/base/json.h"
#include "core/base/timestamp.h"
#include "features/chats/data/codec/row.h"

#include <QtCore/QString>

#include <optional>
#include <string>

namespace orbelin::chats {

// Written times: UTC ISO-8601 with "Z" and three fractional digits, six when the time has
// a sub-millisecond part. Every row keeps one form, so text order is time order.
std::string isoUtc(const core::Timestamp& time);
void assignIsoUtc(std::string& out, const core::Timestamp& time);  // reuses out's storage
QString isoUtcText(const core::Timestamp& time);
core::Json timeJson(const core::Timestamp& time);
core::Json timeJson(const std::optional<core::Timestamp>& time);  // null when none
RowValue timeValue(const core::Timestamp& time, TextForm form = TextForm::qt);
// NULL when none.
RowValue timeValue(const std::optional<core::Timestamp>& time, TextForm form = TextForm::qt);

// Epoch milliseconds, rounded down (message_expiry.expires_at).
inline std::int64_t epochMillis(const core::Timestamp& time) {
    return time.millis();
}

}  // namespace orbelin::chats
