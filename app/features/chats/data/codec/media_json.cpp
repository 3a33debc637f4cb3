/*
 * Converts media items and their short summaries to and from JSON, and makes changed copies of
 * pending uploads. Both MediaItem::fromJson forms share one reader and differ only in whether a
 * missing kind has a fallback. Writing leaves out optional fields without a value, so an unset
 * width is a missing key and not a null.
 */
#include "core/base/json.h"
#include "features/chats/data/codec/store_time.h"
#include "features/chats/data/records/media.h"

#include <QtCore/QByteArray>

namespace orbelin::chats {

using core::Json;

namespace {

// The decoder runs only when member finds a value; none from the decoder leaves the item without a
// waveform.
std::optional<Waveform> waveformOf(const Json& obj) {
    const Json* v = core::json::member(obj, "waveform");
    return v ? decodeWaveform(*v) : std::nullopt;
}

MediaItem readMediaItem(const Json& obj, std::optional<ChatMediaKind> defaultKind) {
    core::json::requireObject(obj, "MediaItem");
    MediaItem item;
    item.id = core::json::reqString(obj, "id");
    // The default applies only when member finds no kind. A kind that is present goes through the
    // strict reader even if a default was given, so the default does not hide a bad value.
    if (defaultKind && !core::json::member(obj, "kind")) {
        item.kind = *defaultKind;
    } else {
        item.kind = mediaKindFromWire(core::json::strictEnumText(obj, "kind"));
    }
    item.url = core::json::reqString(obj, "url");
    item.thumbUrl = core::json::optString(obj, "thumbUrl");
    item.width = core::json::optInt(obj, "width");
    item.height = core::json::optInt(obj, "height");
    item.durationMs = core::json::optInt(obj, "durationMs");
    item.name = core::json::optString(obj, "name");
    item.size = core::json::reqInt(obj, "size");
    item.mime = core::json::reqString(obj, "mime");
    item.expiresAt = core::json::reqTime(obj, "expiresAt");
    item.waveform = waveformOf(obj);
    item.variant = variantFromText(core::json::enumText(obj, "variant"));
    return item;
}

}  // namespace

MediaItem MediaItem::fromJson(const Json& object) {
    return readMediaItem(object, std::nullopt);
}

MediaItem MediaItem::fromJson(const Json& object, ChatMediaKind defaultKind) {
    return readMediaItem(object, defaultKind);
}

Json MediaItem::toJson() const {
    // Keys are set in the same order as in the MediaItem overload of writeValue, which produces
    // the text directly. A field added here needs the same place there, or the two texts differ.
    Json out = Json::object();
    out["id"] = core::json::fromQString(id);
    out["kind"] = wireText(kind);
    out["url"] = core::json::fromQString(url);
    if (thumbUrl) {
        out["thumbUrl"] = core::json::fromQString(*thumbUrl);
    }
    if (width) {
        out["width"] = static_cast<std::int64_t>(*width);
    }
    if (height) {
        out["height"] = static_cast<std::int64_t>(*height);
    }
    if (durationMs) {
        out["durationMs"] = static_cast<std::int64_t>(*durationMs);
    }
    if (name) {
        out["name"] = core::json::fromQString(*name);
    }
    out["size"] = static_cast<std::int64_t>(size);
    out["mime"] = core::json::fromQString(mime);
    out["expiresAt"] = timeJson(expiresAt);
    if (waveform) {
        out["waveform"] = encodeWaveform(*waveform);
    }
    if (variant) {
        out["variant"] = variantText(*variant);
    }
    return out;
}

MediaSummary MediaSummary::fromJson(const Json& object) {
    core::json::requireObject(object, "MediaSummary");
    return {mediaKindFromWire(core::json::strictEnumText(object, "kind")),
            core::json::optString(object, "name")};
}

// Gives the same keys as the media entries inside a reply preview: kind, then name when it is set.
Json MediaSummary::toJson() const {
    Json out = Json::object();
    out["kind"] = wireText(kind);
    if (name) {
        out["name"] = core::json::fromQString(*name);
    }
    return out;
}

// Returns a copy in which only the given arguments replace old values. None means keep, so this
// cannot clear mediaId or thumbId, while failures can be reset by passing 0.
PendingUpload PendingUpload::copyWith(std::optional<QString> newMediaId,
                                      std::optional<QString> newThumbId,
                                      std::optional<qint64> newFailures) const {
    PendingUpload out = *this;
    if (newMediaId) {
        out.mediaId = std::move(newMediaId);
    }
    if (newThumbId) {
        out.thumbId = std::move(newThumbId);
    }
    if (newFailures) {
        out.failures = *newFailures;
    }
    return out;
}

}  // namespace orbelin::chats
