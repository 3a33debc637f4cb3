#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

class QIODevice;

namespace orbelin::media {

// An MP4 file that cannot be read or rewritten. what() is "Mp4Unreadable(<message>)".
class Mp4Unreadable : public std::runtime_error {
public:
    explicit Mp4Unreadable(const QString& message);

    const QString& message() const { return message_; }

private:
    QString message_;
};

// One box of an ISO base media file, as found in the file.
struct Mp4Box {
    std::int64_t start = 0;       // offset of the box's first byte
    std::int64_t headerSize = 8;  // 16 with a 64-bit size; a uuid's user type is not counted
    std::int64_t end = 0;         // offset just past the box
    std::array<char, 4> type{};   // four single-byte characters
    bool isXmp = false;           // a "uuid" box whose user type is the XMP identifier

    QString typeName() const;
    bool hasType(const char (&name)[5]) const;
};

// Exactly `count` bytes at `offset`; throws Mp4Unreadable "cut off" when fewer are there and
// "cannot read or write" when the file system fails.
QByteArray readFileBytesAt(QIODevice& file, std::int64_t offset, std::int64_t count);

// An open file read through one window of kWindow bytes: a walk over thousands of small boxes
// costs a read per window, not a seek and a read per box. A write that falls inside the window
// changes it and reaches the file when the window moves or at flush(); any other goes to the
// file at once. Reads always see what was written. Writes not flushed when the reader goes
// are dropped (a walk that failed half way), so a caller that wrote calls flush().
class Mp4Reader {
public:
    static constexpr std::int64_t kWindow = 16'384;

    explicit Mp4Reader(QIODevice& file) : file_(file) {}

    // Exactly `count` (at most kWindow) bytes at `offset`, valid until the next call; throws
    // like readFileBytesAt.
    const char* bytesAt(std::int64_t offset, std::int64_t count);
    void write(std::int64_t offset, const char* data, std::int64_t count);
    void flush();

private:
    QIODevice& file_;
    QByteArray window_;
    std::int64_t windowStart_ = 0;
    std::int64_t windowFilled_ = 0;  // bytes of window_ that hold the file's bytes
    std::int64_t dirtyFrom_ = 0;     // [dirtyFrom_, dirtyTo_) of window_ is not yet written
    std::int64_t dirtyTo_ = 0;
};

// Calls `visit` for each box of [from, to), in file order, as the range is read; throws
// Mp4Unreadable for a range that is not a clean sequence of boxes (possibly after some
// visits). Only headers and uuid user types are read, so memory stays constant.
void forEachMp4Box(Mp4Reader& reader, std::int64_t from, std::int64_t to,
                   const std::function<void(const Mp4Box&)>& visit);
void forEachMp4Box(QIODevice& file, std::int64_t from, std::int64_t to,
                   const std::function<void(const Mp4Box&)>& visit);

// The boxes of [from, to), in file order. Throws Mp4Unreadable.
std::vector<Mp4Box> readMp4Boxes(QIODevice& file, std::int64_t from, std::int64_t to);

// Turns the box into a "free" box of zero bytes; its size fields and offsets stay.
void blankMp4Box(Mp4Reader& reader, const Mp4Box& box);
void blankMp4Box(QIODevice& file, const Mp4Box& box);

}  // namespace orbelin::media
