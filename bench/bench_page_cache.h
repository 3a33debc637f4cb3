#pragma once

#include <QtCore/QFile>
#include <QtCore/QString>

#include <fcntl.h>
#include <unistd.h>

namespace orbelin::bench {

// Writes the file's dirty pages out and drops its pages from the kernel's page cache, so
// the next read comes from the disk. Pages a process still maps stay. False when the file
// cannot be opened.
inline bool dropFileFromPageCache(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY);
    if (fd < 0) {
        return false;
    }
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
    return true;
}

}  // namespace orbelin::bench
