#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

namespace orbelin::platform {

// Gives a folder's path, creating the folder first where its owner says so; a folder that
// cannot be created throws FileAccessError to the caller.
using DirectoryFunction = std::function<QString()>;

// Gives several folders (the picked-file folders wiped at sign-out).
using DirectoriesFunction = std::function<QStringList()>;

}  // namespace orbelin::platform
