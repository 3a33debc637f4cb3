/*
 * Picks chat media on the desktop through the file dialogs. Gallery picks pass through
 * galleryImagePaths(), which drops videos by file extension alone, without opening a file, and are
 * then wrapped as images. The camera methods return nullopt at once, the same result as having no
 * photo or video.
 */
#include "platform/adapters/chat_media_picker.h"

#include "platform/adapters/file_dialogs.h"

#include <QtCore/QFileInfo>

#include <array>

namespace orbelin::platform {

namespace {

// The extension with its dot; a name that starts with its only dot has none.
QString extensionOf(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Above zero rules out both -1, no dot at all, and 0, a leading dot: "a.b.MP4" gives ".MP4",
    // ".mp4" gives nothing.
    return dot > 0 ? name.mid(dot) : QString();
}

}  // namespace

bool hasVideoExtension(const QString& path) {
    static constexpr std::array<QLatin1String, 7> kVideoExtensions = {
        QLatin1String(".mp4"), QLatin1String(".mov"),  QLatin1String(".m4v"), QLatin1String(".3gp"),
        QLatin1String(".mkv"), QLatin1String(".webm"), QLatin1String(".avi")};
    // The table is lower case, so ".MOV" matches only after this folding.
    const QString extension = extensionOf(path).toLower();
    for (const QLatin1String video : kVideoExtensions) {
        if (extension == video) {
            return true;
        }
    }
    return false;
}

QStringList galleryImagePaths(const QStringList& paths, int limit) {
    QStringList kept;
    for (const QString& path : paths) {
        // Only kept images count towards the limit: with 2, a.jpg, b.mp4, c.png, d.png gives a.jpg
        // and c.png. A limit of zero or less keeps nothing.
        if (kept.size() >= limit) {
            break;
        }
        if (!hasVideoExtension(path)) {
            kept.append(path);
        }
    }
    return kept;
}

QCoro::Task<std::vector<PickedMedia>> DesktopMediaPicker::pickGallery(int limit) {
    const QStringList paths = galleryImagePaths(co_await dialogs_.pickImageFilePaths(), limit);
    std::vector<PickedMedia> picked;
    picked.reserve(static_cast<size_t>(paths.size()));
    for (const QString& path : paths) {
        picked.emplace_back(PickedImage{path});
    }
    co_return picked;
}

QCoro::Task<std::optional<PickedImage>> DesktopMediaPicker::takePhoto() {
    co_return std::nullopt;
}

QCoro::Task<std::optional<PickedVideo>> DesktopMediaPicker::recordVideo() {
    co_return std::nullopt;
}

QCoro::Task<std::optional<PickedFile>> DesktopMediaPicker::pickFile() {
    co_return co_await dialogs_.pickFile();
}

}  // namespace orbelin::platform
