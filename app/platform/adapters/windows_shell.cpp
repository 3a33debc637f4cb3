// The Windows side of DesktopShell; the file compiles to nothing elsewhere.
#ifdef _WIN32

#include "core/files/atomic_file.h"
#include "platform/adapters/desktop_open_file.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <string>

namespace orbelin::platform {

namespace {

// "\\?\" lifts the 260-character limit of the file functions; UNC paths take "\\?\UNC\".
std::wstring extendedPath(const QString& path) {
    const QString native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    if (native.startsWith(QStringLiteral("\\\\?\\"))) {
        return native.toStdWString();
    }
    if (native.startsWith(QStringLiteral("\\\\"))) {
        return (QStringLiteral("\\\\?\\UNC\\") + native.mid(2)).toStdWString();
    }
    return (QStringLiteral("\\\\?\\") + native).toStdWString();
}

class WindowsShell final : public DesktopShell {
public:
    void writeDownloadMark(const QString& path, const QByteArray& mark) override {
        const std::wstring stream = extendedPath(path) + L":Zone.Identifier";
        HANDLE file = CreateFileW(stream.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            throw core::FileAccessError("download mark not written");
        }
        DWORD written = 0;
        const BOOL ok =
            WriteFile(file, mark.constData(), static_cast<DWORD>(mark.size()), &written, nullptr);
        CloseHandle(file);
        if (!ok || written != static_cast<DWORD>(mark.size())) {
            throw core::FileAccessError("download mark not written");
        }
    }

    // The path goes as the file to open, never inside a command line.
    bool openFile(const QString& path) override {
        const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
        const auto result = reinterpret_cast<INT_PTR>(
            ShellExecuteW(nullptr, L"open", native.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        return result > 32;
    }

    // explorer.exe is started directly (no cmd.exe); the path is its own quoted argument,
    // and a Windows path cannot hold a quote character.
    bool showInFolder(const QString& path) override {
        const QString native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
        if (native.contains(QLatin1Char('"'))) {
            return false;
        }
        const std::wstring arguments =
            (QStringLiteral("/select,\"") + native + QLatin1Char('"')).toStdWString();
        const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(
            nullptr, L"open", L"explorer.exe", arguments.c_str(), nullptr, SW_SHOWNORMAL));
        return result > 32;
    }
};

}  // namespace

std::shared_ptr<DesktopShell> makeSystemShell() {
    return std::make_shared<WindowsShell>();
}

}  // namespace orbelin::platform

#endif  // _WIN32
