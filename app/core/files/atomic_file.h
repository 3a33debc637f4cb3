#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QFileDevice>
#include <QtCore/QString>

#include <optional>
#include <stdexcept>

namespace orbelin::core {

// A file could not be read or written.
class FileAccessError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Replaces the file at `path` through a temporary file and a rename, so the file holds
// either its old or its new content, never a mix. Missing parent folders are created.
// `permissions`, when given, are set on the temporary file before any byte is written.
// Safe to call from any thread. Throws FileAccessError.
void writeFileAtomically(const QString& path, const QByteArray& data,
                         std::optional<QFileDevice::Permissions> permissions = std::nullopt);

// The whole file, or nullopt when it does not exist. Throws FileAccessError.
std::optional<QByteArray> readWholeFile(const QString& path);

}  // namespace orbelin::core
