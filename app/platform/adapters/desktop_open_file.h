#pragma once

#include <QtCore/QString>

#include <functional>
#include <memory>

namespace orbelin::platform {

// Opens a local file for the user with the MIME type the app gave it; answers whether the
// system took it.
using FileOpener = std::function<bool(const QString& path, const QString& mime)>;

// Marks a file that came from outside as downloaded from the internet; never throws.
using DownloadMarker = std::function<void(const QString& path)>;

// Shows a local file in its folder for the user (nothing is run); answers whether the
// system took it.
using FolderShower = std::function<bool(const QString& path)>;

// What the desktop asks of the operating system. Linux: a no-op mark, QDesktopServices with
// file URLs. Windows: the "Zone.Identifier" stream, ShellExecuteW, explorer.exe. Nothing
// goes through a shell command line. Tests record the calls.
class DesktopShell {
public:
    virtual ~DesktopShell() = default;
    // Writes `mark` as the file's download mark, replacing an older one. Throws
    // core::FileAccessError.
    virtual void writeDownloadMark(const QString& path, const QByteArray& mark) = 0;
    virtual bool openFile(const QString& path) = 0;
    // Shows the folder of `path` (with the file selected where the system can).
    virtual bool showInFolder(const QString& path) = 0;
};

// This platform's shell.
std::shared_ptr<DesktopShell> makeSystemShell();

// The mark of the Internet zone.
inline constexpr char kDownloadMarkText[] = "[ZoneTransfer]\r\nZoneId=3\r\n";

enum class DesktopOpenAction { openFile, revealFolder };

// Known documents, archives, images, audio and video open in their default application;
// anything else (programs, scripts, web pages, unknown types) is only shown in its folder.
DesktopOpenAction desktopOpenAction(const QString& path);

// Writes the download mark; a failure is logged ("chat file not marked (...)") and ignored.
void markDownloadedFromInternet(DesktopShell& shell, const QString& path);

// Marks and opens a file of a known type, or shows any other file in its folder; never
// runs an unknown file type. Answers what the system answered.
bool openWithSystem(DesktopShell& shell, const QString& path);

// The desktop opener and marker over a shell (the MIME type is not used: the extension
// decides).
FileOpener desktopFileOpener(std::shared_ptr<DesktopShell> shell);
DownloadMarker desktopDownloadMarker(std::shared_ptr<DesktopShell> shell);
FolderShower desktopFolderShower(std::shared_ptr<DesktopShell> shell);

}  // namespace orbelin::platform
