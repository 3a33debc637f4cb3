#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace orbelin::platform {

// Shrinks images before upload. Both operations bake the orientation into the pixels, drop
// the metadata and give JPEG bytes, or nullopt when the input is not an image.
class ImageCompressor {
public:
    virtual ~ImageCompressor() = default;

    // Throws FileAccessError when the file cannot be read.
    virtual QCoro::Task<std::optional<QByteArray>> compressFile(QString path, int maxHeight,
                                                                int maxWidth, int quality) = 0;
    virtual QCoro::Task<std::optional<QByteArray>> compressBytes(QByteArray bytes, int maxHeight,
                                                                 int maxWidth, int quality) = 0;
};

// Re-encodes with Qt's codecs on a pool thread, so the UI thread never decodes.
class DesktopImageCompressor final : public ImageCompressor {
public:
    QCoro::Task<std::optional<QByteArray>> compressFile(QString path, int maxHeight, int maxWidth,
                                                        int quality) override;
    QCoro::Task<std::optional<QByteArray>> compressBytes(QByteArray bytes, int maxHeight,
                                                         int maxWidth, int quality) override;
};

// The bytes of an existing file; throws FileAccessError, also when the file is missing.
QByteArray readExistingFile(const QString& path);

}  // namespace orbelin::platform
