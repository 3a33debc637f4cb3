// The body device the HTTP client hands to Qt for a file: what it reads across its block
// boundaries, from a source that does not start at 0, after Qt rewinds it for a resend, and
// when the file is cut short under it.
#include "core/api/streamed_body_device.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <memory>

using orbelin::core::StreamedBodyDevice;

namespace {

constexpr qint64 kBlock = StreamedBodyDevice::kBlockBytes;

QByteArray bodyPattern(qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 13 + i / 4093) & 0xff);
    }
    return bytes;
}

struct BodyFile {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("body.bin"));
    QByteArray bytes;

    explicit BodyFile(qint64 size) : bytes(bodyPattern(size)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != size) {
            qFatal("body file not written");
        }
    }

    std::shared_ptr<QIODevice> open(qint64 at = 0) const {
        auto file = std::make_shared<QFile>(path);
        if (!file->open(QIODevice::ReadOnly) || !file->seek(at)) {
            qFatal("body file not opened");
        }
        return file;
    }
};

// Reads `device` to its end in pieces of `piece` bytes; a failed read ends it too.
QByteArray readToEnd(QIODevice& device, qint64 piece, qint64* lastRead = nullptr) {
    QByteArray out;
    QByteArray buffer(piece, Qt::Uninitialized);
    qint64 got = 0;
    while ((got = device.read(buffer.data(), piece)) > 0) {
        out.append(buffer.constData(), got);
    }
    if (lastRead) {
        *lastRead = got;
    }
    return out;
}

}  // namespace

class TestStreamedBodyDevice : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsTheSourceFromItsPosition_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("piece");
        QTest::newRow("empty") << qint64(0) << qint64(0) << qint64(16384);
        QTest::newRow("one byte") << qint64(1) << qint64(0) << qint64(16384);
        QTest::newRow("a block less one") << kBlock - 1 << qint64(0) << qint64(16384);
        QTest::newRow("one block") << kBlock << qint64(0) << qint64(16384);
        QTest::newRow("a block and one") << kBlock + 1 << qint64(0) << qint64(16384);
        QTest::newRow("pieces across blocks") << 3 * kBlock + 7 << qint64(0) << qint64(100'000);
        QTest::newRow("pieces larger than a block") << 3 * kBlock + 7 << qint64(0) << kBlock + 3;
        QTest::newRow("source opened at an offset") << 2 * kBlock << qint64(1000) << qint64(16384);
        QTest::newRow("source at its end") << qint64(5000) << qint64(5000) << qint64(16384);
    }
    void readsTheSourceFromItsPosition() {
        QFETCH(qint64, size);
        QFETCH(qint64, start);
        QFETCH(qint64, piece);
        const BodyFile file(size);
        StreamedBodyDevice device(file.open(start));
        QVERIFY(device.isOpen());
        QVERIFY(!device.isSequential());
        QCOMPARE(device.size(), size - start);
        QVERIFY(readToEnd(device, piece) == file.bytes.mid(start));
        QVERIFY(device.atEnd());
    }

    // Qt rewinds the body when it sends the request again; it may also seek into the block
    // it holds.
    void seeksReadFromThere_data() {
        QTest::addColumn<qint64>("readFirst");
        QTest::addColumn<qint64>("seekTo");
        QTest::newRow("reset after two blocks") << 2 * kBlock + 5 << qint64(0);
        QTest::newRow("back inside the held block") << kBlock + 600 << kBlock + 17;
        QTest::newRow("forward past the held block") << qint64(16384) << 2 * kBlock + 9;
    }
    void seeksReadFromThere() {
        QFETCH(qint64, readFirst);
        QFETCH(qint64, seekTo);
        const qint64 start = 300;
        const BodyFile file(3 * kBlock);
        StreamedBodyDevice device(file.open(start));
        QCOMPARE(device.read(readFirst), file.bytes.mid(start, readFirst));
        QVERIFY(seekTo == 0 ? device.reset() : device.seek(seekTo));
        QVERIFY(readToEnd(device, 16384) == file.bytes.mid(start + seekTo));
    }

    // A file cut short after the upload began fails the read instead of reporting no data,
    // so Qt ends the upload rather than waiting for bytes that never come.
    void aSourceCutShortFailsTheRead() {
        const BodyFile file(3 * kBlock);
        StreamedBodyDevice device(file.open());
        QCOMPARE(device.read(16384), file.bytes.left(16384));
        QVERIFY(QFile::resize(file.path, kBlock + 100));
        qint64 lastRead = 0;
        const QByteArray rest = readToEnd(device, 16384, &lastRead);
        QCOMPARE(lastRead, qint64(-1));
        QVERIFY(rest == file.bytes.mid(16384, kBlock + 100 - 16384));
        QVERIFY(!device.atEnd());
    }
};

QTEST_GUILESS_MAIN(TestStreamedBodyDevice)
#include "tst_streamed_body_device.moc"
