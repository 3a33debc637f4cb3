#pragma once

#include "media/media_file.h"

#include <QtCore/QString>

namespace orbelin::media {

// The name a downloaded item gets inside its media folder. A file keeps its own name,
// made safe for every desktop file system: the last path component only, without control,
// format (bidi) and line/paragraph separator characters, with < > : " | ? * as "_", without
// trailing dots and spaces, a reserved device name (CON, NUL, COM1, ... with any extension)
// prefixed with "_", at most 200 UTF-8 bytes. Anything else, and a file without a usable
// name, is "<safe media id>" + ".jpg", ".mp4", ".m4a" or ".bin". Never a separator, "."
// or "..".
QString localFileNameFor(const MediaFile& item);

// At most 200 UTF-8 bytes: the stem is cut at a code point, an extension of up to 20 bytes
// (dot included) is kept.
QString shortenFileName(const QString& name);

}  // namespace orbelin::media
