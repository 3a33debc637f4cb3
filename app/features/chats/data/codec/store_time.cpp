/*
 * Formats timestamps as UTC ISO-8601 text for JSON and for rows, with assignIsoUtc alone choosing
 * the precision and the optional overloads giving null.
 */
#include "features/chats/data/codec/store_time.h"

namespace orbelin::chats {

std::string isoUtc(const core::Timestamp& time) {
    std::string out;
    assignIsoUtc(out, time);
    return out;
}

void assignIsoUtc(std::string& out, const core::Timestamp& time) {
    // 1,500,000 microseconds leave no remainder and get three digits (.500); 1,500,250 leave 250
    // and get six (.500250).
    time.assignIso(out, time.micros() % 1000 != 0 ? 6 : 3);
}

QString isoUtcText(const core::Timestamp& time) {
    return QString::fromStdString(isoUtc(time));
}

core::Json timeJson(const core::Timestamp& time) {
    return core::Json(isoUtc(time));
}

core::Json timeJson(const std::optional<core::Timestamp>& time) {
    return time ? timeJson(*time) : core::Json(nullptr);
}

RowValue timeValue(const core::Timestamp& time, TextForm form) {
    return formText(isoUtc(time), form);
}

RowValue timeValue(const std::optional<core::Timestamp>& time, TextForm form) {
    return time ? timeValue(*time, form) : RowValue{};
}

}  // namespace orbelin::chats
