// libFuzzer entry points over the metadata readers, one per build (ORBELIN_FUZZ_TARGET):
// 1 stripJpegMetadata, 2 readJpegSize, 3 the MP4 box reader with readMp4Duration and the
// stripper's in-place rewrite, 4 decodeWaveform. A stripped result is stripped again: the
// second pass must find nothing. Built and run by scripts/fuzz-media.

#include "features/chats/data/records/media.h"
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
    QByteArray out;
    try {
        out = stripJpegMetadata(bytes);
    } catch (const JpegFormatError&) {
        return 0;
    }
    if (out.size() > bytes.size() || !out.startsWith("\xFF\xD8")) {
        std::abort();
    }
    // Nothing is left to take: a second pass keeps every byte and never refuses.
    try {
        if (stripJpegMetadata(out) != out) {
            std::abort();
        }
    } catch (const JpegFormatError&) {
        std::abort();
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
    } catch (const Mp4Unreadable&) {
        if (device.data() != bytes) {  // a refused file is never written
            std::abort();
        }
        return 0;
    }
    if (device.size() != bytes.size()) {
        std::abort();
    }
    // Nothing is left to blank: a second pass finds no box and never refuses.
    try {
        if (stripMp4MetadataIn(device) != 0) {
            std::abort();
        }
    } catch (const Mp4Unreadable&) {
        std::abort();
    }
#elif ORBELIN_FUZZ_TARGET == 4
    // Any text: none, or 64 bars that are written back as a text decoding to the same bars.
    const std::string text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    const auto wave = orbelin::chats::decodeWaveform(orbelin::core::Json(text));
    if (wave) {
        const std::string again = orbelin::chats::encodeWaveform(*wave);
        if (again.size() != 88 ||
            orbelin::chats::decodeWaveform(orbelin::core::Json(again)) != wave) {
            std::abort();
        }
    }
    (void)orbelin::chats::decodeWaveform(QStringView(QString::fromUtf8(bytes)));
#else
#error "ORBELIN_FUZZ_TARGET must be 1 to 4"
#endif
    return 0;
}
