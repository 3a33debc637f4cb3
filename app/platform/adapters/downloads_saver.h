#pragma once

#include "platform/adapters/desktop_open_file.h"
#include "platform/adapters/directory_function.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <stdexcept>

namespace orbelin::platform {

// The user refused the app access to the gallery (phones only; the desktop copies into
// Downloads and never asks).
class GalleryAccessDenied : public std::runtime_error {
public:
    GalleryAccessDenied() : std::runtime_error("GalleryAccessDenied") {}
};

// Where saved photos and videos go.
class DownloadsSaver {
public:
    virtual ~DownloadsSaver() = default;

    virtual QCoro::Task<void> save(QString path, bool isVideo) = 0;
};

// Copies into the user's Downloads folder, never over an existing file.
class DesktopGallerySaver final : public DownloadsSaver {
public:
    // `downloadsFolder` gives the Downloads folder (or the documents folder where the
    // platform has none).
    explicit DesktopGallerySaver(DirectoryFunction downloadsFolder, DownloadMarker marker = {})
        : downloadsFolder_(std::move(downloadsFolder)), marker_(std::move(marker)) {}

    QCoro::Task<void> save(QString path, bool isVideo) override;

private:
    DirectoryFunction downloadsFolder_;
    DownloadMarker marker_;
};

// Copies the file into the folder as "<base><ext>", or "<base> (n)<ext>" with the first n
// that names no file yet; the target is created exclusively, so two saves at once never
// share a name and nothing is overwritten. The copy gets the download mark. Returns the new
// path. Throws FileAccessError.
QCoro::Task<QString> saveFileToDownloads(QString path, QString folder, DownloadMarker marker = {});

// The name of the n-th try: n = 0 is the file's own name.
QString downloadsCandidateName(const QString& fileName, int n);

}  // namespace orbelin::platform
