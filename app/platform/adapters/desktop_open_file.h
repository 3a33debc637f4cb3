#pragma once

#include <QtCore/QString>

#include <functional>

namespace orbelin::platform {

// Opens a local file for the user; answers whether the system took it.
using FileOpener = std::function<bool(const QString& path)>;

enum class DesktopOpenAction { openFile, revealFolder };

// Known documents, archives, images, audio and video open in their default application;
// anything else (programs, scripts, web pages, unknown types) is only shown in its folder.
DesktopOpenAction desktopOpenAction(const QString& path);

// The lower-cased text after the last dot of the name's last component, once trailing
// blanks, dots and spaces are gone; empty when there is no dot.
QString fileExtensionOf(const QString& name);

// Opens the file, or its folder, through the system; never runs an unknown file type.
bool desktopOpenFile(const QString& path);

}  // namespace orbelin::platform
