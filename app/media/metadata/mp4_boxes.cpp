/*
 * Walks the boxes of an MP4 file and blanks chosen ones in place, without changing the file's
 * length. Mp4Reader keeps one window of the file in memory, which serves small reads and gathers
 * small writes. forEachMp4Box checks each box against its range before handing it to a visitor,
 * and blankMp4Box overwrites a box through the same reader. Writes that fall inside the window
 * reach the file only on a flush, so whoever owns the reader must flush after the last change.
 * Failures surface as Mp4Unreadable.
 */
#include "media/metadata/mp4_boxes.h"

#include "media/metadata/big_endian.h"

#include <QtCore/QIODevice>

#include <algorithm>
#include <cstring>

namespace orbelin::media {

namespace {

constexpr std::int64_t kZeroChunk = 65'536;

// BE7ACFCB-97A9-42E8-9C71-999491E3AFAC
constexpr unsigned char kXmpUserType[16] = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                                            0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};

[[noreturn]] void failIo() {
    throw Mp4Unreadable(QStringLiteral("cannot read or write"));
}

void writeAt(QIODevice& file, std::int64_t offset, const char* data, std::int64_t count) {
    if (!file.seek(offset) || file.write(data, count) != count) {
        failIo();
    }
}

}  // namespace

Mp4Unreadable::Mp4Unreadable(const QString& message)
    : std::runtime_error("Mp4Unreadable(" + message.toStdString() + ")"), message_(message) {}

// Latin-1 maps every byte to one character, so a type with non-ASCII bytes still gives a
// four-character name.
QString Mp4Box::typeName() const {
    return QString::fromLatin1(type.data(), static_cast<qsizetype>(type.size()));
}

bool Mp4Box::hasType(const char (&name)[5]) const {
    return std::memcmp(type.data(), name, 4) == 0;
}

// Reads exactly `count` bytes or throws. The whole buffer is allocated first, so the caller must
// have bounded `count`. A read may return less than asked, hence the loop; getting 0 bytes early
// means the file is cut off.
QByteArray readFileBytesAt(QIODevice& file, std::int64_t offset, std::int64_t count) {
    QByteArray out(static_cast<qsizetype>(count), Qt::Uninitialized);
    if (!file.seek(offset)) {
        failIo();
    }
    std::int64_t done = 0;
    while (done < count) {
        const qint64 got = file.read(out.data() + done, count - done);
        if (got < 0) {
            failIo();
        }
        if (got == 0) {
            throw Mp4Unreadable(QStringLiteral("cut off"));
        }
        done += got;
    }
    return out;
}

// The returned pointer goes into the window and holds only until a later call moves it, so callers
// copy what they need first. `count` may not exceed kWindow.
const char* Mp4Reader::bytesAt(std::int64_t offset, std::int64_t count) {
    Q_ASSERT(count <= kWindow);
    if (offset >= windowStart_ && offset + count <= windowStart_ + windowFilled_) {
        return window_.constData() + (offset - windowStart_);
    }
    // The dirty range is counted from the window's start, so it must be written out before
    // windowStart_ changes.
    flush();
    if (window_.isEmpty()) {
        window_.resize(kWindow, '\0');
    }
    windowStart_ = offset;
    windowFilled_ = 0;
    if (!file_.seek(offset)) {
        failIo();
    }
    while (windowFilled_ < kWindow) {
        const qint64 got = file_.read(window_.data() + windowFilled_, kWindow - windowFilled_);
        if (got < 0) {
            windowFilled_ = 0;
            failIo();
        }
        if (got == 0) {
            break;
        }
        windowFilled_ += got;
    }
    // A window cut short by the end of the file is fine as long as it covers the bytes asked for.
    if (windowFilled_ < count) {
        throw Mp4Unreadable(QStringLiteral("cut off"));
    }
    return window_.constData();
}

void Mp4Reader::write(std::int64_t offset, const char* data, std::int64_t count) {
    const std::int64_t windowEnd = windowStart_ + windowFilled_;
    if (offset >= windowStart_ && offset + count <= windowEnd) {
        const std::int64_t at = offset - windowStart_;
        std::memcpy(window_.data() + at, data, static_cast<size_t>(count));
        // One range covers all pending writes: changes at 10 to 14 and 100 to 104 make it 10 to
        // 104. The bytes between are written back as they were read.
        dirtyFrom_ = dirtyFrom_ == dirtyTo_ ? at : std::min(dirtyFrom_, at);
        dirtyTo_ = std::max(dirtyTo_, at + count);
        return;
    }
    flush();
    writeAt(file_, offset, data, count);
    // The part of a direct write that overlaps the window is copied in as well, or later reads
    // would see the old bytes.
    const std::int64_t from = std::max(offset, windowStart_);
    const std::int64_t to = std::min(offset + count, windowEnd);
    if (from < to) {
        std::memcpy(window_.data() + (from - windowStart_), data + (from - offset),
                    static_cast<size_t>(to - from));
    }
}

void Mp4Reader::flush() {
    if (dirtyFrom_ == dirtyTo_) {
        return;
    }
    const std::int64_t from = dirtyFrom_;
    const std::int64_t to = dirtyTo_;
    // Both go back to 0, not just to equal values, because write() takes the maximum with the old
    // dirtyTo_. This comes before the write, so a failed write is not left pending.
    dirtyFrom_ = dirtyTo_ = 0;
    writeAt(file_, windowStart_ + from, window_.constData() + from, to - from);
}

// Visits the boxes directly between `from` and `to`; to go deeper, a visitor walks a box's own
// range. Boxes are visited as they are read, so some may have been handled before a later one
// throws.
void forEachMp4Box(Mp4Reader& reader, std::int64_t from, std::int64_t to,
                   const std::function<void(const Mp4Box&)>& visit) {
    std::int64_t pos = from;
    while (pos < to) {
        const std::int64_t remaining = to - pos;
        if (remaining < 8) {
            break;
        }
        const char* head = reader.bytesAt(pos, 8);
        Mp4Box box;
        box.start = pos;
        std::memcpy(box.type.data(), head + 4, 4);
        std::int64_t size = static_cast<std::int64_t>(readBigEndian(head, 4));
        if (size == 1) {
            if (remaining < 16) {
                throw Mp4Unreadable(box.typeName() + QStringLiteral(": 64-bit size cut off"));
            }
            // Read as signed: a size with the top bit set is negative and does not fit.
            size = static_cast<std::int64_t>(readBigEndian(reader.bytesAt(pos + 8, 8), 8));
            box.headerSize = 16;
        } else if (size == 0) {
            // Size 0 means the box runs to the end of the range.
            size = remaining;
        }
        // Refusing sizes below the header also guarantees progress: a 64-bit size of 0 would
        // otherwise loop forever at the same position.
        if (size < box.headerSize || size > remaining) {
            throw Mp4Unreadable(box.typeName() + QStringLiteral(" does not fit"));
        }
        if (box.hasType("uuid")) {
            // The 16-byte user type follows the header, so with an 8-byte header a uuid box needs
            // at least 24 bytes.
            if (size < box.headerSize + 16) {
                throw Mp4Unreadable(QStringLiteral("uuid too small"));
            }
            const char* userType = reader.bytesAt(pos + box.headerSize, 16);
            box.isXmp = std::memcmp(userType, kXmpUserType, 16) == 0;
        }
        box.end = pos + size;
        visit(box);
        pos = box.end;
    }
    // At most 7 bytes are left here, too few for a header. They are accepted only as zero padding.
    if (pos < to) {
        const char* rest = reader.bytesAt(pos, to - pos);
        if (std::any_of(rest, rest + (to - pos), [](char c) { return c != 0; })) {
            throw Mp4Unreadable(QStringLiteral("bytes after the last box"));
        }
    }
}

// The reader buffers ahead, so changes a visitor makes directly to the file may not be seen by the
// rest of the walk.
void forEachMp4Box(QIODevice& file, std::int64_t from, std::int64_t to,
                   const std::function<void(const Mp4Box&)>& visit) {
    Mp4Reader reader(file);
    forEachMp4Box(reader, from, to, visit);
}

std::vector<Mp4Box> readMp4Boxes(QIODevice& file, std::int64_t from, std::int64_t to) {
    std::vector<Mp4Box> boxes;
    forEachMp4Box(file, from, to, [&boxes](const Mp4Box& box) { boxes.push_back(box); });
    return boxes;
}

// Turns the box into a "free" box of the same size, so nothing after it moves and file offsets
// stored elsewhere stay right. For a box from 1000 to 1100 with an 8-byte header, the type at 1004
// is replaced and 1008 to 1099 are zeroed. A uuid's user type lies past the header and is zeroed
// too.
void blankMp4Box(Mp4Reader& reader, const Mp4Box& box) {
    static const char zeros[kZeroChunk] = {};
    reader.write(box.start + 4, "free", 4);
    for (std::int64_t at = box.start + box.headerSize; at < box.end;) {
        // A payload of 150,000 bytes goes out as 65,536, 65,536 and 18,928.
        const std::int64_t count = std::min(kZeroChunk, box.end - at);
        reader.write(at, zeros, count);
        at += count;
    }
}

void blankMp4Box(QIODevice& file, const Mp4Box& box) {
    Mp4Reader reader(file);
    blankMp4Box(reader, box);
    // The reader is local, so changes still in its window must be written out before it goes.
    reader.flush();
}

}  // namespace orbelin::media
