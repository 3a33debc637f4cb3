#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>

namespace orbelin::platform {

// A compressed MP4 and what the compressor reported about it.
struct CompressedVideo {
    QString path;
    int width = 0;
    int height = 0;
    std::int64_t durationMs = 0;
};

// The video tools that make a picked video sendable.
class VideoCompressor {
public:
    virtual ~VideoCompressor() = default;

    // Stops a running compression.
    virtual QCoro::Task<void> cancel() = 0;
    // nullopt when the video cannot be compressed.
    virtual QCoro::Task<std::optional<CompressedVideo>> compress(QString path) = 0;
};

// The desktop has no video compressor: every video is refused as not sendable.
class DesktopVideoTools final : public VideoCompressor {
public:
    QCoro::Task<void> cancel() override;
    QCoro::Task<std::optional<CompressedVideo>> compress(QString path) override;
};

}  // namespace orbelin::platform
