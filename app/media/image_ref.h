#pragma once

#include "core/base/json.h"
#include "core/base/timestamp.h"

#include <QtCore/QString>

#include <optional>

namespace orbelin::media {

// A server image with an expiring link (avatars of users and rooms, post images). The image
// cache keys it by `id`, never by `url`.
struct ImageRef {
    QString id;
    QString url;
    core::Timestamp expiresAt;

    // Strict: "id" and "url" required texts, "expiresAt" a required ISO-8601 time; throws
    // core::JsonTypeError otherwise (also when `value` is not an object).
    static ImageRef fromJson(const core::Json& value);
    // Null gives none, an object is read with fromJson, any other value throws.
    static std::optional<ImageRef> fromJsonOrNull(const core::Json& value);
    // {"id","url","expiresAt"}, in that order.
    core::Json toJson() const;

    friend bool operator==(const ImageRef&, const ImageRef&) = default;
};

}  // namespace orbelin::media
