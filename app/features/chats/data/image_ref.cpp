/*
 * Reads and writes an image reference as JSON with an id, a url and an expiry time.
 */
#include "features/chats/data/image_ref.h"

#include "core/base/json.h"
#include "features/chats/data/codec/store_time.h"

namespace orbelin::chats {

ImageRef ImageRef::fromJson(const core::Json& value) {
    core::json::requireObject(value, "ImageRef");
    return {core::json::reqString(value, "id"), core::json::reqString(value, "url"),
            core::json::reqTime(value, "expiresAt")};
}

// Only JSON null means no image; another value that is not an object still fails in fromJson.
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
    // Uses the same time format as stored rows.
    out["expiresAt"] = timeJson(expiresAt);
    return out;
}

}  // namespace orbelin::chats
