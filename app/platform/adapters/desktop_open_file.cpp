#include "platform/adapters/desktop_open_file.h"

#include "core/base/log.h"
#include "platform/adapters/desktop_handlers.h"
#include "platform/adapters/file_types.h"

#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>

namespace orbelin::platform {

#ifndef _WIN32
namespace {

// Linux file systems have no download mark; opening goes through the desktop's handler of
// a file URL, never a command line. xdg-open runs detached and counts as success whether or
// not anything takes the file, so the desktop is first asked whether it has an application
// for the type.
class QtDesktopShell final : public DesktopShell {
public:
    void writeDownloadMark(const QString&, const QByteArray&) override {}
    bool openFile(const QString& path) override {
        if (!desktopHasApplicationFor(mimeTypeForFileName(QFileInfo(path).fileName()))) {
            return false;
        }
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
    bool showInFolder(const QString& path) override {
        if (!desktopHasApplicationFor(QString::fromLatin1(kFolderMimeType))) {
            return false;
        }
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    }
};

}  // namespace

std::shared_ptr<DesktopShell> makeSystemShell() {
    return std::make_shared<QtDesktopShell>();
}
#endif  // the Windows shell is in windows_shell.cpp

DesktopOpenAction desktopOpenAction(const QString& path) {
    return isKnownFileType(fileExtension(path)) ? DesktopOpenAction::openFile
                                                : DesktopOpenAction::revealFolder;
}

void markDownloadedFromInternet(DesktopShell& shell, const QString& path) {
    try {
        shell.writeDownloadMark(path, QByteArray(kDownloadMarkText));
    } catch (...) {
        core::logFailure(lcMedia, QStringLiteral("chat file not marked"), std::current_exception());
    }
}

bool openWithSystem(DesktopShell& shell, const QString& path) {
    if (desktopOpenAction(path) == DesktopOpenAction::openFile) {
        markDownloadedFromInternet(shell, path);
        return shell.openFile(path);
    }
    return shell.showInFolder(path);
}

FileOpener desktopFileOpener(std::shared_ptr<DesktopShell> shell) {
    return [shell = std::move(shell)](const QString& path, const QString&) {
        return openWithSystem(*shell, path);
    };
}

DownloadMarker desktopDownloadMarker(std::shared_ptr<DesktopShell> shell) {
    return [shell = std::move(shell)](const QString& path) {
        markDownloadedFromInternet(*shell, path);
    };
}

FolderShower desktopFolderShower(std::shared_ptr<DesktopShell> shell) {
    return [shell = std::move(shell)](const QString& path) {
        return shell->showInFolder(path);
    };
}

}  // namespace orbelin::platform
