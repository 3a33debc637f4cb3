/*
 * Writes a file by filling a temporary one and renaming it over the target at commit, and reads a
 * whole file back. Failures of both leave through fail, which joins the step, the path and Qt's
 * error text into one exception.
 */
#include "core/files/atomic_file.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>

namespace orbelin::core {

namespace {

[[noreturn]] void fail(const char* what, const QString& path, const QString& detail) {
    throw FileAccessError(std::string(what) + " " + path.toStdString() + ": " +
                          detail.toStdString());
}

}  // namespace

void writeFileAtomically(const QString& path, const QByteArray& data,
                         std::optional<QFileDevice::Permissions> permissions) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        fail("cannot create the folder of", path, QString());
    }
    QSaveFile file(path);
    // Unbuffered: a buffered QSaveFile loses a short write (disk full, size limit) inside
    // commit() and reports success over a truncated file; written directly, the short count
    // shows here.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        fail("cannot open", path, file.errorString());
    }
    if (permissions && !file.setPermissions(*permissions)) {
        // The target is untouched up to here; the temporary file is discarded when `file` is
        // destroyed.
        file.cancelWriting();
        fail("cannot set the permissions of", path, file.errorString());
    }
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        fail("cannot write", path, file.errorString());
    }
    if (!file.commit()) {
        fail("cannot commit", path, file.errorString());
    }
}

std::optional<QByteArray> readWholeFile(const QString& path) {
    QFile file(path);
    // Tested before opening, so that a missing file is a normal result while one that exists but
    // cannot be opened throws.
    if (!file.exists()) {
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        fail("cannot open", path, file.errorString());
    }
    QByteArray data = file.readAll();
    // readAll has no failure result and returns whatever it got, so only error() tells a partial
    // read from a complete one.
    if (file.error() != QFileDevice::NoError) {
        fail("cannot read", path, file.errorString());
    }
    return data;
}

}  // namespace orbelin::core
