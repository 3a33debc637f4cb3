#include "media/image_ref.h"

#include <string>
#include <string_view>

namespace orbelin::media {

namespace {

// The strict reading and the written time form of the chat records, which carry ImageRefs;
// the wording of the errors is theirs.
[[noreturn]] void fail(std::string_view key, const char* what) {
    throw core::JsonTypeError("JSON key \"" + std::string(key) + "\" " + what);
}

const core::Json& present(const core::Json& obj, std::string_view key) {
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) {
        fail(key, "is missing");
    }
    if (!it->is_string()) {
        fail(key, "is not a text");
    }
    return *it;
}

QString reqText(const core::Json& obj, std::string_view key) {
    return QString::fromStdString(present(obj, key).get_ref<const std::string&>());
}

core::Timestamp reqTime(const core::Json& obj, std::string_view key) {
    const auto time = core::Timestamp::parseIso(
        std::string_view(present(obj, key).get_ref<const std::string&>()));
    if (!time) {
        fail(key, "is not an ISO-8601 time");
    }
    return *time;
}

// Three fractional digits, six when the time has a sub-millisecond part.
core::Json timeJson(const core::Timestamp& time) {
    return core::Json(time.toIso(time.micros() % 1000 != 0 ? 6 : 3));
}

}  // namespace

ImageRef ImageRef::fromJson(const core::Json& value) {
    if (!value.is_object()) {
        throw core::JsonTypeError("ImageRef JSON is not an object");
    }
    return {reqText(value, "id"), reqText(value, "url"), reqTime(value, "expiresAt")};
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
