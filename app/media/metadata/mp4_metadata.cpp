#include "media/metadata/mp4_metadata.h"

#include "media/metadata/big_endian.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cstdint>

namespace orbelin::media {

namespace {

using BoxAction = std::function<void(const Mp4Box&)>;

bool isMetadata(const Mp4Box& box) {
    return box.hasType("udta") || box.hasType("meta") || box.isXmp;
}

// Visits the boxes of a range at a depth (0 top level, 1 in "moov", 2 in "moov"/"trak"),
// depth first in file order, handing each metadata box to `onMetadata`. A range is read
// whole before any of its boxes is entered, so its own framing errors come first.
void visitForMetadata(QIODevice& file, std::int64_t from, std::int64_t to, int depth,
                      const BoxAction& onMetadata) {
    forEachMp4Box(file, from, to, [](const Mp4Box&) {});
    forEachMp4Box(file, from, to, [&](const Mp4Box& box) {
        if (isMetadata(box)) {
            onMetadata(box);
            return;
        }
        const bool isMoov = box.hasType("moov");
        const bool isTrak = box.hasType("trak");
        if ((depth == 0 && isMoov) || (depth == 1 && isTrak)) {
            visitForMetadata(file, box.start + box.headerSize, box.end, depth + 1, onMetadata);
        } else if (isMoov || isTrak) {
            throw Mp4Unreadable(box.typeName() + QStringLiteral(" out of place"));
        }
    });
}

std::optional<Mp4Box> firstBoxOfType(QIODevice& file, std::int64_t from, std::int64_t to,
                                     const char (&type)[5]) {
    std::optional<Mp4Box> found;
    forEachMp4Box(file, from, to, [&](const Mp4Box& box) {
        if (!found && box.hasType(type)) {
            found = box;
        }
    });
    return found;
}

std::optional<std::chrono::microseconds> durationIn(QIODevice& file) {
    const std::optional<Mp4Box> moov = firstBoxOfType(file, 0, file.size(), "moov");
    if (!moov) {
        return std::nullopt;
    }
    const std::optional<Mp4Box> mvhd =
        firstBoxOfType(file, moov->start + moov->headerSize, moov->end, "mvhd");
    if (!mvhd) {
        return std::nullopt;
    }
    const std::int64_t p = mvhd->start + mvhd->headerSize;
    // Too short for either version: the version byte need not be read.
    if (mvhd->end < p + 20) {
        return std::nullopt;
    }
    const bool version1 = readFileBytesAt(file, p, 1)[0] == 1;
    std::uint64_t timescale = 0;
    std::int64_t duration = 0;
    if (version1) {
        if (mvhd->end < p + 32) {
            return std::nullopt;
        }
        const QByteArray fields = readFileBytesAt(file, p + 20, 12);
        timescale = readBigEndian(fields, 0, 4);
        duration = static_cast<std::int64_t>(readBigEndian(fields, 4, 8));
        if (duration == -1) {  // all 64 bits set: unknown
            return std::nullopt;
        }
    } else {
        const QByteArray fields = readFileBytesAt(file, p + 12, 8);
        timescale = readBigEndian(fields, 0, 4);
        duration = static_cast<std::int64_t>(readBigEndian(fields, 4, 4));
        if (duration == 0xFFFF'FFFF) {  // unknown
            return std::nullopt;
        }
    }
    if (timescale == 0 || duration <= 0) {
        return std::nullopt;
    }
    const auto scale = static_cast<std::int64_t>(timescale);
    const std::int64_t seconds = duration / scale;
    if (seconds > 0xFFFF'FFFFLL) {
        return std::nullopt;
    }
    // No overflow: seconds and the remainder are both below 2^32.
    return std::chrono::microseconds(seconds * 1'000'000 + (duration % scale) * 1'000'000 / scale);
}

}  // namespace

int stripMp4MetadataIn(QIODevice& file) {
    const std::int64_t size = file.size();
    if (!firstBoxOfType(file, 0, size, "moov")) {
        throw Mp4Unreadable(QStringLiteral("no moov"));
    }
    // A dry run checks the whole tree, so a malformed file is left as it was; only a failing
    // write can leave it part blanked.
    int count = 0;
    visitForMetadata(file, 0, size, 0, [&count](const Mp4Box&) { ++count; });
    visitForMetadata(file, 0, size, 0, [&file](const Mp4Box& box) { blankMp4Box(file, box); });
    return count;
}

std::optional<std::chrono::microseconds> readMp4DurationIn(QIODevice& file) {
    try {
        return durationIn(file);
    } catch (const Mp4Unreadable&) {
        return std::nullopt;
    }
}

int stripMp4MetadataSync(const QString& path) {
    if (!QFileInfo::exists(path)) {
        throw Mp4Unreadable(QStringLiteral("no file"));
    }
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        throw Mp4Unreadable(QStringLiteral("cannot open"));
    }
    const int count = stripMp4MetadataIn(file);
    if (!file.flush()) {
        throw Mp4Unreadable(QStringLiteral("cannot read or write"));
    }
    file.close();
    if (file.error() != QFileDevice::NoError) {
        throw Mp4Unreadable(QStringLiteral("cannot read or write"));
    }
    return count;
}

std::optional<std::chrono::microseconds> readMp4DurationSync(const QString& path) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        return std::nullopt;
    }
    return readMp4DurationIn(file);
}

}  // namespace orbelin::media
