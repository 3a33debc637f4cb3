#include "features/chats/data/codec/json_read.h"
#include "features/chats/data/codec/store_time.h"
#include "features/chats/data/records/media.h"

#include <QtCore/QByteArray>

namespace orbelin::chats {

using detail::Json;

namespace {

std::optional<Waveform> waveformFromBase64(const QByteArray& ascii) {
    const auto decoded =
        QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != static_cast<qsizetype>(Waveform().size())) {
        return std::nullopt;
    }
    Waveform out;
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<std::uint8_t>(decoded.decoded[static_cast<qsizetype>(i)]);
    }
    return out;
}

}  // namespace

std::optional<Waveform> decodeWaveform(QStringView base64) {
    return waveformFromBase64(base64.toLatin1());
}

std::optional<Waveform> decodeWaveform(const Json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    const auto& text = value.get_ref<const std::string&>();
    return waveformFromBase64(
        QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())));
}

std::string encodeWaveform(const Waveform& waveform) {
    const QByteArray raw(reinterpret_cast<const char*>(waveform.data()),
                         static_cast<qsizetype>(waveform.size()));
    const QByteArray text = raw.toBase64();
    return std::string(text.constData(), static_cast<std::size_t>(text.size()));
}

namespace {

std::optional<Waveform> waveformOf(const Json& obj) {
    const Json* v = detail::member(obj, "waveform");
    return v ? decodeWaveform(*v) : std::nullopt;
}

MediaItem readMediaItem(const Json& obj, std::optional<ChatMediaKind> defaultKind) {
    detail::requireObject(obj, "MediaItem");
    MediaItem item;
    item.id = detail::reqText(obj, "id");
    if (defaultKind && !detail::member(obj, "kind")) {
        item.kind = *defaultKind;
    } else {
        item.kind = mediaKindFromWire(detail::enumText(obj, "kind"));
    }
    item.url = detail::reqText(obj, "url");
    item.thumbUrl = detail::optText(obj, "thumbUrl");
    item.width = detail::optNumber(obj, "width");
    item.height = detail::optNumber(obj, "height");
    item.durationMs = detail::optNumber(obj, "durationMs");
    item.name = detail::optText(obj, "name");
    item.size = detail::reqNumber(obj, "size");
    item.mime = detail::reqText(obj, "mime");
    item.expiresAt = detail::reqTime(obj, "expiresAt");
    item.waveform = waveformOf(obj);
    item.variant = variantFromText(detail::enumText(obj, "variant"));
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
    Json out = Json::object();
    out["id"] = detail::textJson(id);
    out["kind"] = wireText(kind);
    out["url"] = detail::textJson(url);
    if (thumbUrl) {
        out["thumbUrl"] = detail::textJson(*thumbUrl);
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
        out["name"] = detail::textJson(*name);
    }
    out["size"] = static_cast<std::int64_t>(size);
    out["mime"] = detail::textJson(mime);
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
    detail::requireObject(object, "MediaSummary");
    return {mediaKindFromWire(detail::enumText(object, "kind")), detail::optText(object, "name")};
}

Json MediaSummary::toJson() const {
    Json out = Json::object();
    out["kind"] = wireText(kind);
    if (name) {
        out["name"] = detail::textJson(*name);
    }
    return out;
}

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
