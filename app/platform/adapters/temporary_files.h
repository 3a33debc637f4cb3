#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

namespace orbelin::platform {

// Disposes of one file; failures are thrown.
using FileDeleter = std::function<QCoro::Task<void>(QString path)>;

// Deletes the file at the path (not a folder); throws FileAccessError, also when the file
// does not exist.
QCoro::Task<void> deleteFileQuietly(QString path);

// Hands each path to the deleter in order; a failure is logged and the next path is tried.
// Never throws.
QCoro::Task<void> deleteTemporaryFiles(QStringList paths, FileDeleter deleter = deleteFileQuietly);

// The desktop pickers hand out the user's own files, which must never be deleted.
FileDeleter keepFileDeleter();

}  // namespace orbelin::platform
