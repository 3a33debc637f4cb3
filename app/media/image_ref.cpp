#include "media/image_ref.h"

namespace orbelin::media {

namespace {

// The written time form of the chat records, which carry ImageRefs: three fractional
// digits, six when the time has a sub-millisecond part.
core::Json timeJson(const core::Timestamp& time) {
    return core::Json(time.toIso(time.micros() % 1000 != 0 ? 6 : 3));
}

}  // namespace

ImageRef ImageRef::fromJson(const core::Json& value) {
    core::json::requireObject(value, "ImageRef");
    return {core::json::reqString(value, "id"), core::json::reqString(value, "url"),
            core::json::reqTime(value, "expiresAt")};
}

std::optional<ImageRef> ImageRef::fromJsonOrNull(const core::Json& value) {
    if (value.is_null()) {
        return std::nullopt;
    }
    return fromJson(value);
}

core::Json ImageRef::toJson() const {
    core::Json out = core::Json::object();
    out["id"] = core::json::fromQString(id);
    out["url"] = core::json::fromQString(url);
    out["expiresAt"] = timeJson(expiresAt);
    return out;
}

}  // namespace orbelin::media
