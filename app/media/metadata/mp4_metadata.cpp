#include "media/metadata/mp4_metadata.h"

#include "media/metadata/big_endian.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace orbelin::media {

namespace {

using BoxAction = std::function<void(const Mp4Box&)>;
using FourCc = std::array<char, 4>;

// Whatever only describes the file: user data, metadata, XMP, and an item list standing on its
// own (players read one anywhere).
bool isMetadata(const Mp4Box& box) {
    return box.hasType("udta") || box.hasType("meta") || box.hasType("ilst") || box.isXmp;
}

// Boxes whose payload is nothing but boxes, entered wherever they stand.
bool isContainer(const Mp4Box& box) {
    static constexpr const char* kTypes[] = {"mdia", "minf", "stbl", "dinf", "edts", "mvex",
                                             "moof", "traf", "mfra", "tref", "meco", "wave",
                                             "sinf", "schi", "gmhd", "tapt", "clip", "matt"};
    return std::any_of(std::begin(kTypes), std::end(kTypes), [&box](const char* type) {
        return std::memcmp(box.type.data(), type, 4) == 0;
    });
}

// The box whose payload a range is: what may stand in it, and where a track's handler is.
enum class Parent { top, moov, mdia, other };

// Visits the boxes of a range depth first in file order, handing each metadata box to
// `onMetadata`; a metadata box is not entered. A range is read whole before any of its boxes
// is entered, so its own framing errors come first.
class MetadataWalk {
public:
    MetadataWalk(Mp4Reader& reader, const BoxAction& onMetadata)
        : reader_(reader), onMetadata_(onMetadata) {}

    // `handler` is the track's media kind ("vide", "soun"...) below its "mdia", else zeros.
    void range(std::int64_t from, std::int64_t to, Parent parent, FourCc handler = {}) {
        // A real movie nests about ten deep; a bound keeps a crafted one off the stack's end.
        if (depth_ == kMaxDepth) {
            throw Mp4Unreadable(QStringLiteral("boxes nested too deep"));
        }
        ++depth_;
        forEachMp4Box(reader_, from, to, [&](const Mp4Box& box) {
            if (parent == Parent::mdia && box.hasType("hdlr")) {
                handler = handlerOf(box);
            }
        });
        forEachMp4Box(reader_, from, to, [&](const Mp4Box& box) { visit(box, parent, handler); });
        --depth_;
    }

private:
    void visit(const Mp4Box& box, Parent parent, const FourCc& handler) {
        const std::int64_t payload = box.start + box.headerSize;
        if (isMetadata(box)) {
            onMetadata_(box);
        } else if (box.hasType("moov") || box.hasType("trak")) {
            const bool isMoov = box.hasType("moov");
            if (parent != (isMoov ? Parent::top : Parent::moov)) {
                throw Mp4Unreadable(box.typeName() + QStringLiteral(" out of place"));
            }
            range(payload, box.end, isMoov ? Parent::moov : Parent::other);
        } else if (box.hasType("stsd")) {
            sampleEntries(box, handler);
        } else if (isContainer(box)) {
            range(payload, box.end, box.hasType("mdia") ? Parent::mdia : Parent::other, handler);
        }
    }

    // A handler box: version and flags, a predefined word, then the handler type.
    FourCc handlerOf(const Mp4Box& box) {
        FourCc type{};
        const std::int64_t at = box.start + box.headerSize + 8;
        if (box.end >= at + 4) {
            std::memcpy(type.data(), reader_.bytesAt(at, 4), 4);
        }
        return type;
    }

    // A sample description: version and flags, an entry count, then one box per entry. Video
    // and audio entries carry boxes of their own after their fixed fields (decoders read user
    // data there too); entries of other media are left as they are.
    void sampleEntries(const Mp4Box& stsd, const FourCc& handler) {
        const std::int64_t entries = stsd.start + stsd.headerSize + 8;
        if (stsd.end < entries) {
            throw Mp4Unreadable(QStringLiteral("stsd does not fit"));
        }
        const bool video = std::memcmp(handler.data(), "vide", 4) == 0;
        const bool audio = std::memcmp(handler.data(), "soun", 4) == 0;
        forEachMp4Box(reader_, entries, stsd.end, [](const Mp4Box&) {});
        if (!video && !audio) {
            return;
        }
        forEachMp4Box(reader_, entries, stsd.end, [&](const Mp4Box& entry) {
            range(childrenOf(entry, video), entry.end, Parent::other);
        });
    }

    // Where an entry's boxes start: after 78 bytes of fields in a video entry, after 28 in an
    // audio one, which the older movie layout extends by 16 (version 1) or 36 (version 2).
    // An ISO file's version 1 audio entry has no extension, so a layout counts only when
    // what follows it is a clean run of boxes.
    std::int64_t childrenOf(const Mp4Box& entry, bool video) {
        const std::int64_t fields = entry.start + entry.headerSize;
        if (video || entry.end < fields + 28) {
            const std::int64_t children = fields + (video ? 78 : 28);
            if (entry.end < children) {
                throw Mp4Unreadable(entry.typeName() + QStringLiteral(" does not fit"));
            }
            return children;
        }
        const std::uint64_t version = readBigEndian(reader_.bytesAt(fields + 8, 2), 2);
        const std::int64_t extended = fields + 28 + (version == 1 ? 16 : version == 2 ? 36 : 0);
        if (extended != fields + 28 && extended <= entry.end) {
            try {
                forEachMp4Box(reader_, extended, entry.end, [](const Mp4Box&) {});
                return extended;
            } catch (const Mp4Unreadable&) {
            }
        }
        return fields + 28;
    }

    static constexpr int kMaxDepth = 32;

    Mp4Reader& reader_;
    const BoxAction& onMetadata_;
    int depth_ = 0;
};

std::optional<Mp4Box> firstBoxOfType(Mp4Reader& reader, std::int64_t from, std::int64_t to,
                                     const char (&type)[5]) {
    std::optional<Mp4Box> found;
    forEachMp4Box(reader, from, to, [&](const Mp4Box& box) {
        if (!found && box.hasType(type)) {
            found = box;
        }
    });
    return found;
}

std::optional<std::chrono::microseconds> durationIn(QIODevice& file) {
    Mp4Reader reader(file);
    const std::optional<Mp4Box> moov = firstBoxOfType(reader, 0, file.size(), "moov");
    if (!moov) {
        return std::nullopt;
    }
    const std::optional<Mp4Box> mvhd =
        firstBoxOfType(reader, moov->start + moov->headerSize, moov->end, "mvhd");
    if (!mvhd) {
        return std::nullopt;
    }
    const std::int64_t p = mvhd->start + mvhd->headerSize;
    // Too short for either version: the version byte need not be read.
    if (mvhd->end < p + 20) {
        return std::nullopt;
    }
    const bool version1 = reader.bytesAt(p, 1)[0] == 1;
    std::uint64_t timescale = 0;
    std::int64_t duration = 0;
    if (version1) {
        if (mvhd->end < p + 32) {
            return std::nullopt;
        }
        const char* fields = reader.bytesAt(p + 20, 12);
        timescale = readBigEndian(fields, 4);
        duration = static_cast<std::int64_t>(readBigEndian(fields + 4, 8));
        if (duration == -1) {  // all 64 bits set: unknown
            return std::nullopt;
        }
    } else {
        const char* fields = reader.bytesAt(p + 12, 8);
        timescale = readBigEndian(fields, 4);
        duration = static_cast<std::int64_t>(readBigEndian(fields + 4, 4));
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
    Mp4Reader reader(file);
    if (!firstBoxOfType(reader, 0, size, "moov")) {
        throw Mp4Unreadable(QStringLiteral("no moov"));
    }
    // A dry run checks the whole tree, so a malformed file is left as it was; only a failing
    // write can leave it part blanked.
    int count = 0;
    const BoxAction countBox = [&count](const Mp4Box&) {
        ++count;
    };
    MetadataWalk(reader, countBox).range(0, size, Parent::top);
    const BoxAction blank = [&reader](const Mp4Box& box) {
        blankMp4Box(reader, box);
    };
    MetadataWalk(reader, blank).range(0, size, Parent::top);
    reader.flush();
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
