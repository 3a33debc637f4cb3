#include "features/chats/data/codec/store_time.h"

namespace orbelin::chats {

std::string isoUtc(const core::Timestamp& time) {
    return time.toIso(time.micros() % 1000 != 0 ? 6 : 3);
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

RowValue timeValue(const core::Timestamp& time) {
    return isoUtcText(time);
}

RowValue timeValue(const std::optional<core::Timestamp>& time) {
    return time ? timeValue(*time) : RowValue{};
}

}  // namespace orbelin::chats
