#include "features/chats/data/image_ref.h"

#include "features/chats/data/codec/json_read.h"
#include "features/chats/data/codec/store_time.h"

namespace orbelin::chats {

ImageRef ImageRef::fromJson(const core::Json& value) {
    detail::requireObject(value, "ImageRef");
    return {detail::reqText(value, "id"), detail::reqText(value, "url"),
            detail::reqTime(value, "expiresAt")};
}

std::optional<ImageRef> ImageRef::fromJsonOrNull(const core::Json& value) {
    if (value.is_null()) {
        return std::nullopt;
    }
    return fromJson(value);
}

core::Json ImageRef::toJson() const {
    core::Json out = core::Json::object();
    out["id"] = detail::textJson(id);
    out["url"] = detail::textJson(url);
    out["expiresAt"] = timeJson(expiresAt);
    return out;
}

}  // namespace orbelin::chats
