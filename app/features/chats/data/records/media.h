#pragma once

#include "core/base/json.h"
#include "core/base/timestamp.h"
#include "features/chats/data/records/enums.h"

#include <QtCore/QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orbelin::chats {

// Voice-message amplitudes: exactly 64 values 0..255.
using Waveform = std::array<std::uint8_t, 64>;

// A text that Base64-decodes to exactly 64 bytes gives those bytes; any other value
// (another length, malformed Base64, not a text) gives none.
std::optional<Waveform> decodeWaveform(const core::Json& value);
std::optional<Waveform> decodeWaveform(QStringView base64);
// Standard Base64 with padding.
std::string encodeWaveform(const Waveform& waveform);

// One server attachment with an expiring download link.
struct MediaItem {
    QString id;
    ChatMediaKind kind = ChatMediaKind::file;
    QString url;
    std::optional<QString> thumbUrl;
    std::optional<qint64> width;
    std::optional<qint64> height;
    std::optional<qint64> durationMs;
    std::optional<QString> name;  // file name
    qint64 size = 0;              // bytes
    QString mime;
    core::Timestamp expiresAt;  // expiry of `url`
    std::optional<Waveform> waveform;
    std::optional<MediaVariant> variant;

    // Throws core::JsonTypeError on a missing or mistyped required key.
    static MediaItem fromJson(const core::Json& object);
    // As fromJson, with "kind" defaulting to `defaultKind` when the object has no kind text.
    static MediaItem fromJson(const core::Json& object, ChatMediaKind defaultKind);
    core::Json toJson() const;

    friend bool operator==(const MediaItem&, const MediaItem&) = default;
};

// One attachment in short form (quotes and list previews).
struct MediaSummary {
    ChatMediaKind kind = ChatMediaKind::file;
    std::optional<QString> name;

    static MediaSummary fromJson(const core::Json& object);
    core::Json toJson() const;  // {"kind","name" if set}
    static MediaSummary of(const MediaItem& item) { return {item.kind, item.name}; }

    friend bool operator==(const MediaSummary&, const MediaSummary&) = default;
};

// A prepared local file waiting for upload.
struct LocalAttachment {
    ChatMediaKind kind = ChatMediaKind::file;
    QString path;
    QString mime;
    qint64 size = 0;
    std::optional<qint64> width;
    std::optional<qint64> height;
    std::optional<qint64> durationMs;
    std::optional<QString> name;
    std::optional<QString> thumbPath;
    std::optional<qint64> thumbSize;
    std::optional<qint64> thumbWidth;
    std::optional<qint64> thumbHeight;
    std::optional<Waveform> waveform;
    std::optional<MediaVariant> variant;

    friend bool operator==(const LocalAttachment&, const LocalAttachment&) = default;
};

// Upload progress of one attachment of an unsent message. Its stored form (with paths
// relative to the outbox folder) is written by the message row codec.
struct PendingUpload {
    LocalAttachment attachment;
    std::optional<QString> mediaId;  // server media id once uploaded
    std::optional<QString> thumbId;  // media id of the uploaded thumbnail
    qint64 failures = 0;             // failed upload attempts

    PendingUpload copyWith(std::optional<QString> newMediaId = std::nullopt,
                           std::optional<QString> newThumbId = std::nullopt,
                           std::optional<qint64> newFailures = std::nullopt) const;

    friend bool operator==(const PendingUpload&, const PendingUpload&) = default;
};

}  // namespace orbelin::chats
