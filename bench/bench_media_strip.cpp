// Photo and video preparation before upload: metadata stripping of a 4 MB camera JPEG (in
// memory, and read from a cold file), of a 50 MB MP4 rewritten in place from a cold file and
// of an MP4 made of 400,000 empty boxes (kept or blanked); re-encoding a 12-megapixel photo and
// making an avatar of it. Wall clock.

#include "../tests/media/jpeg_fixture.h"
#include "../tests/media/mp4_fixture.h"
#include "bench_page_cache.h"
#include "media/metadata/jpeg_metadata.h"
#include "media/metadata/mp4_metadata.h"
#include "platform/adapters/image_jobs.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QImageWriter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

using namespace orbelin;

namespace {

QTemporaryDir& workDir() {
    static QTemporaryDir dir;
    return dir;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size()) {
        throw std::runtime_error("bench file not written");
    }
}

// Drops the file's pages from the page cache, so the next access goes to the disk.
void makeCold(const QString& path) {
    if (!bench::dropFileFromPageCache(path)) {
        throw std::runtime_error("bench file not opened");
    }
}

// Bytes this process has read through system calls so far (/proc/self/io "rchar").
long long bytesReadSoFar() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> lines = io.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("rchar:")) {
            return line.mid(6).trimmed().toLongLong();
        }
    }
    return 0;
}

QByteArray jpegOf(const QImage& image, int quality) {
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.write(image);
    return encoded;
}

// An image whose pixel at (x, y) is pixel(x, y, random).
template <typename Pixel>
QImage painted(int width, int height, quint32 seed, Pixel pixel) {
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            line[x] = pixel(x, y, random);
        }
    }
    return image;
}

// A 4 MB JPEG as a camera leaves it: noisy pixels, EXIF, XMP and IPTC before the frame.
const QByteArray& cameraJpeg() {
    static const QByteArray bytes = [] {
        const QImage noise = painted(2600, 1950, 7, [](int, int, QRandomGenerator& random) {
            return random.generate() | 0xFF000000u;
        });
        // Cut to size; the EOI is put back.
        const QByteArray encoded = jpegOf(noise, 90).left(4'000'000 - 3 * 60'000);
        return encoded.left(2) + test::jpeg::segment(0xE1, QByteArray(60'000, 'e')) +
               test::jpeg::segment(0xE1, QByteArray(60'000, 'x')) +
               test::jpeg::segment(0xED, QByteArray(60'000, 'i')) + encoded.mid(2) +
               test::jpeg::kEoi;
    }();
    return bytes;
}

void BM_StripJpegInMemory(benchmark::State& state) {
    const QByteArray& jpeg = cameraJpeg();
    for (auto _ : state) {
        benchmark::DoNotOptimize(media::stripJpegMetadata(jpeg));
    }
    state.SetBytesProcessed(state.iterations() * jpeg.size());
    state.counters["jpeg_bytes"] = static_cast<double>(jpeg.size());
}

void BM_StripJpegColdFile(benchmark::State& state) {
    const QString path = workDir().filePath(QStringLiteral("camera.jpg"));
    writeFile(path, cameraJpeg());
    for (auto _ : state) {
        state.PauseTiming();
        makeCold(path);
        state.ResumeTiming();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(media::stripJpegMetadata(file.readAll()));
    }
    state.SetBytesProcessed(state.iterations() * cameraJpeg().size());
}

// A 50 MB movie with a 2 KiB udta, a track meta and an XMP box to blank.
void BM_StripMp4ColdFile(benchmark::State& state) {
    using namespace test::mp4;
    const QByteArray head =
        box("ftyp", "isom") +
        box("moov",
            mvhd(0, 600, 60'000) + box("udta", QByteArray(2048, 'u')) +
                box("trak",
                    box("tkhd", QByteArray(84, 't')) + box("meta", "m") +
                        box("mdia",
                            hdlr("vide") +
                                box("minf", box("stbl", box("stsz", QByteArray(4096, 'd')))))));
    const QByteArray movie = head + xmpBox() + box("mdat", QByteArray(50 * 1024 * 1024, '\x42'));
    const QString path = workDir().filePath(QStringLiteral("movie.mp4"));
    long long readBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        writeFile(path, movie);  // the metadata back in
        makeCold(path);
        const long long before = bytesReadSoFar();
        state.ResumeTiming();
        benchmark::DoNotOptimize(media::stripMp4MetadataSync(path));
        state.PauseTiming();
        readBytes = bytesReadSoFar() - before;
        state.ResumeTiming();
    }
    // The read counter includes the /proc read itself (a few hundred bytes).
    state.counters["bytes_read"] = static_cast<double>(readBytes);
}

// 400,000 empty boxes: "free" at the top level (0) or in the moov (1), the walk's cost per box
// with nothing to blank, the file written once and kept in the page cache; "udta" in the moov
// (2), each blanked, the file written again before each run.
void BM_StripMp4EmptyBoxes(benchmark::State& state) {
    using namespace test::mp4;
    constexpr int kBoxes = 400'000;
    const int placement = static_cast<int>(state.range(0));
    const QByteArray one = box(placement == 2 ? "udta" : "free");
    QByteArray empties;
    empties.reserve(kBoxes * one.size());
    for (int i = 0; i < kBoxes; ++i) {
        empties += one;
    }
    const bool inMoov = placement != 0;
    const QByteArray movie = box("ftyp", "isom") +
                             box("moov", mvhd(0, 600, 60'000) + (inMoov ? empties : QByteArray())) +
                             (inMoov ? QByteArray() : empties) +
                             box("mdat", QByteArray(4096, '\x42'));
    const QString path = workDir().filePath(QStringLiteral("empty-boxes.mp4"));
    writeFile(path, movie);
    for (auto _ : state) {
        if (placement == 2) {
            state.PauseTiming();
            writeFile(path, movie);
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(media::stripMp4MetadataSync(path));
    }
    state.counters["boxes"] = kBoxes;
}

double smallest(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

double largest(const std::vector<double>& values) {
    return *std::max_element(values.begin(), values.end());
}

// A 12-megapixel photo: smooth shading with some grain, like a camera's output at q92.
const QByteArray& twelveMegapixels() {
    static const QByteArray bytes = [] {
        const QImage photo = painted(4000, 3000, 11, [](int x, int y, QRandomGenerator& random) {
            const int grain = static_cast<int>(random.bounded(24));
            return qRgb((x / 16 + grain) & 0xFF, (y / 12 + grain) & 0xFF, (x + y) / 28 & 0xFF);
        });
        return jpegOf(photo, 92);
    }();
    return bytes;
}

void BM_CompressPhoto(benchmark::State& state) {
    const QByteArray& photo = twelveMegapixels();
    const int bound = static_cast<int>(state.range(0));
    const int quality = static_cast<int>(state.range(1));
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::compressJpegInBackground(photo, bound, bound, quality));
    }
}

void BM_AvatarPhoto(benchmark::State& state) {
    const QByteArray& photo = twelveMegapixels();
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::avatarJpegInBackground(photo));
    }
}

}  // namespace

BENCHMARK(BM_CompressPhoto)
    ->Args({2048, 80})
    ->Args({400, 70})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_AvatarPhoto)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StripJpegInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StripJpegColdFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StripMp4ColdFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_StripMp4EmptyBoxes)
    ->ArgName("placement")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("min", smallest)
    ->ComputeStatistics("max", largest)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // the image plugins are found through it
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
