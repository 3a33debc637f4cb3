#pragma once

#include <QtCore/QString>

namespace orbelin::platform {

// The lower-cased text after the last dot of the name's last path component, once trailing
// white space and then a run of dots and spaces are gone; empty without a dot. A leading
// dot counts (".bashrc" has "bashrc").
QString fileExtension(const QString& name);

// Programs, scripts, installers and web pages: never sent, never opened.
bool isBlockedFileName(const QString& name);

// The known document, archive, image, audio and video types; anything else (and any
// extension with a code point above 127) is "application/octet-stream".
QString mimeTypeForFileName(const QString& name);

// Whether the extension is one of the known types above: only those reach an application.
bool isKnownFileType(const QString& extension);

}  // namespace orbelin::platform
