// libFuzzer entry points over the metadata readers, one per build (ORBELIN_FUZZ_TARGET):
// 1 stripJpegMetadata, 2 readJpegSize, 3 the MP4 box reader with readMp4Duration and the
// stripper's in-place rewrite. Built and run by scripts/fuzz-media.

#include "media/metadata/jpeg_metadata.h"
#include "media/metadata/mp4_metadata.h"

#include <QtCore/QBuffer>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace orbelin::media;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
#if ORBELIN_FUZZ_TARGET == 1
    try {
        const QByteArray out = stripJpegMetadata(bytes);
        if (out.size() > bytes.size() || !out.startsWith("\xFF\xD8")) {
            std::abort();
        }
    } catch (const JpegFormatError&) {
    }
#elif ORBELIN_FUZZ_TARGET == 2
    try {
        (void)readJpegSize(bytes);
    } catch (const JpegFormatError&) {
    }
#elif ORBELIN_FUZZ_TARGET == 3
    QBuffer device;
    device.setData(bytes);
    device.open(QIODevice::ReadWrite);
    try {
        (void)readMp4Boxes(device, 0, device.size());
    } catch (const Mp4Unreadable&) {
    }
    (void)readMp4DurationIn(device);
    try {
        (void)stripMp4MetadataIn(device);
        if (device.size() != bytes.size()) {
            std::abort();
        }
    } catch (const Mp4Unreadable&) {
        if (device.data() != bytes) {  // a refused file is never written
            std::abort();
        }
    }
#else
#error "ORBELIN_FUZZ_TARGET must be 1, 2 or 3"
#endif
    return 0;
}
