#pragma once

#include <QtCore/QString>

namespace orbelin::platform {

// The MIME type of folders, for asking whether a file manager is there.
inline constexpr char kFolderMimeType[] = "inode/directory";

// Whether the desktop has an application for the MIME type: its default one or any that
// declares the type. Asked through GIO, which reads the same associations (mimeapps.list and
// the applications' desktop entries) that xdg-open follows. Linux only: on Windows the
// shell's own answer says it.
bool desktopHasApplicationFor(const QString& mimeType);

}  // namespace orbelin::platform
