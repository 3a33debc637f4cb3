#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace orbelin::auth {

// The name prefix the platform image picker gives the copies it leaves behind.
inline constexpr const char* kImagePickerCopyPrefix = "image_picker_";

// Whether a direct entry of a picked-files folder is a leftover copy: its name begins with
// the image picker's prefix, with "scaled_", or with a lower-case UUID (case-sensitive).
bool isPickedFileCopy(const QString& baseName);

// Deletes (recursively) every leftover copy directly inside each existing folder; a copy
// that cannot be deleted is logged and the walk goes on.
void deletePickedFileCopies(const QStringList& folders);

}  // namespace orbelin::auth
