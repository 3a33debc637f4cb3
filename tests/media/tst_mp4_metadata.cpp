/*
 * Checks that stripping metadata from an MP4 blanks the boxes in place without changing the file
 * size, that a file whose boxes cannot be followed is refused with a named reason and left byte
 * for byte as it was, and that the duration comes from the movie header or is reported as absent.
 * The table functions build small movies from the fixture's box helpers and feed the test of the
 * same name. Tests on real files share one temporary directory and overwrite files in it, so a
 * test writes its input before it calls the code. The window test and most of the corruption test
 * run on an in-memory buffer instead.
 */
#include "core/files/atomic_file.h"
#include "media/metadata/mp4_metadata.h"
#include "mp4_fixture.h"
#include "support/async_test.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <optional>

using namespace orbelin;
using namespace orbelin::test::mp4;
using orbelin::media::Mp4Box;
using orbelin::media::Mp4Unreadable;
using orbelin::test::await;
using std::chrono::microseconds;

// Qt Test keeps table cells as meta-type values, so the optional used by the "duration" column has
// to be known to that system.
Q_DECLARE_METATYPE(std::optional<microseconds>)

namespace {

// Plain writes: the hostile tables write thousands of files, which need no sync to disk.
void overwrite(const QString& path, const QByteArray& bytes) {
    // The file closes when this object goes out of scope, so the bytes are on the path before the
    // caller opens it again. A failed check returns from this helper alone: the test is marked
    // failed, but the caller runs on.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray readAll(const QString& path) {
    // A read that yields no value becomes an empty array, so callers comparing with non-empty
    // bytes fail on it as on any other mismatch.
    return core::readWholeFile(path).value_or(QByteArray());
}

// The message of the Mp4Unreadable that the call throws, or "" when it returns.
template <typename Call>
QString failureOf(Call&& call) {
    // Only Mp4Unreadable is turned into text. Another exception type passes through and fails the
    // test, and a call that returns gives "", which matches none of the messages expected here.
    try {
        call();
    } catch (const Mp4Unreadable& error) {
        return error.message();
    }
    return {};
}

const QByteArray kFtyp = box("ftyp", "isom");
const QByteArray kMdat = box("mdat", QByteArray(32, '\x77'));

}  // namespace

class TestMp4Metadata : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // The default name means that successive rows reuse one path, and truncation in overwrite()
    // keeps a longer earlier movie from leaving a tail behind a shorter one.
    QString write(const QByteArray& bytes, const QString& name = QStringLiteral("video.mp4")) {
        const QString path = dir_.filePath(name);
        overwrite(path, bytes);
        return path;
    }

private Q_SLOTS:
    // QFETCH in strips() finds these columns by name and type, so the two must change together.
    // "count" is the number of boxes blanked, where a container counts once however many boxes it
    // holds.
    void strips_data() {
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<int>("count");

        const QByteArray udta = box("udta", box("\xA9xyz", "+47.9+106.9/"));
        const QByteArray meta = box("meta", "handler and items");
        const QByteArray mvhd0 = mvhd(0, 1000, 5000);
        const QByteArray tkhd = box("tkhd", QByteArray(20, 't'));
        QTest::newRow("udta in moov, meta in trak")
            << kFtyp + box("moov", mvhd0 + udta + box("trak", tkhd + meta)) + kMdat
            << kFtyp + box("moov", mvhd0 + blanked(udta) + box("trak", tkhd + blanked(meta))) +
                   kMdat
            << 2;
        // A uuid box is told apart by the 16-byte user type at the start of its payload. This one
        // differs from XMP's, so it has to come through unchanged while both XMP boxes are
        // blanked.
        const QByteArray other = uuidBox(QByteArray(16, '\x42'), "not xmp");
        QTest::newRow("top-level meta and XMP, XMP in moov, other uuid kept")
            << kFtyp + meta + xmpBox() + box("moov", mvhd0 + xmpBox("<x/>")) + other + kMdat
            << kFtyp + blanked(meta) + blanked(xmpBox()) +
                   box("moov", mvhd0 + blanked(xmpBox("<x/>"))) + other + kMdat
            << 3;
        QTest::newRow("XMP in a trak") << box("moov", box("trak", tkhd + xmpBox()))
                                       << box("moov", box("trak", tkhd + blanked(xmpBox()))) << 1;
        QTest::newRow("location in a trak's mdia")
            << box("moov", mvhd0 + box("trak", tkhd + box("mdia", hdlr("vide") + udta)))
            << box("moov", mvhd0 + box("trak", tkhd + box("mdia", hdlr("vide") + blanked(udta))))
            << 1;
        // Places the three kinds in containers that are not their usual home: udta in edts, meta
        // in dinf, and ilst directly in stbl with no udta or meta around it. Finding them takes a
        // walk through every level, not a lookup of known paths.
        const auto deep = [&](const QByteArray& udta, const QByteArray& meta,
                              const QByteArray& ilst) {
            return box(
                "moov",
                box("trak", box("edts", udta) +
                                box("mdia", box("minf", box("dinf", meta) +
                                                            box("stbl", box("stts") + ilst)))));
        };
        const QByteArray ilst = box("ilst", box("\xA9nam", box("data", "title")));
        QTest::newRow("at any depth, an item list on its own too")
            << deep(udta, meta, ilst) << deep(blanked(udta), blanked(meta), blanked(ilst)) << 3;
        const QByteArray entryUdta = box("udta", box("\xA9xyz", "+47.9+106.9/"));
        // Five entries carry the metadata box, hence the count of 5. Video fields take 78 bytes
        // and audio fields 28, with 16 more in one entry marked 1 and 36 more in the one marked 2.
        // The last entry is also marked 1 but has its boxes right after 28 bytes, so the mark
        // alone does not settle where the boxes begin.
        const auto entries = [&](const QByteArray& u) {
            return track("vide", sampleEntry("avc1", 78, box("avcC", "c") + u)) +
                   track("soun", sampleEntry("mp4a", 28, box("esds", "e") + u) +
                                     sampleEntry("mp4a", 28 + 16, u, 1) +
                                     sampleEntry("lpcm", 28 + 36, u, 2) +
                                     sampleEntry("mp4a", 28, u, 1));
        };
        QTest::newRow("in video and audio sample entries, after their fields")
            << box("moov", entries(entryUdta)) << box("moov", entries(blanked(entryUdta))) << 5;
        // Text that looks like a box inside the fields, and entries of other media, stay.
        const QByteArray fakeBox = box("udta", QByteArray(70 - 8, 'f'));
        // The fake box is 8 + 62 = 70 bytes and follows 8 field bytes, so it ends exactly at byte
        // 78, the end of the video fields, and must be taken as field data. The text entry holds a
        // real udta but its media kind is not entered. The last audio entry ends right after its
        // 28 bytes, which is valid.
        const QByteArray kept = track("vide", sampleEntry("avc1", 8, fakeBox)) +
                                track("text", sampleEntry("tx3g", 0, entryUdta)) +
                                track("soun", sampleEntry("mp4a", 28, {}, 1));
        QTest::newRow("sample entry fields and other media are not entered")
            << box("moov", kept) << box("moov", kept) << 0;
        const QByteArray fragment =
            box("moof", box("mfhd", be32(1)) + udta + box("traf", box("tfhd", be32(1)) + meta));
        QTest::newRow("movie fragments")
            << box("moov", mvhd0) + fragment + kMdat
            << box("moov", mvhd0) +
                   box("moof", box("mfhd", be32(1)) + blanked(udta) +
                                   box("traf", box("tfhd", be32(1)) + blanked(meta))) +
                   kMdat
            << 2;
        // The payloads are complete, well-formed metadata boxes, so a search for type names in the
        // raw bytes would wrongly hit them. Only boxes reached through containers count.
        const QByteArray notEntered = box("mdat", udta) + box("free", meta) + box("abcd", ilst);
        QTest::newRow("media data and other boxes are not entered")
            << box("moov", mvhd0) + notEntered << box("moov", mvhd0) + notEntered << 0;
        // The first window is read at 0; this large udta's header starts 4 bytes before its end.
        QByteArray many;
        for (int i = 0; i < 1000; ++i) {
            many += box("free");
        }
        // The lengths add up to the moov header (8), the small boxes, the pad's own header (8) and
        // its payload, which together end at kWindow - 4. The next box has a 16-byte header, so 4
        // bytes of it lie in the first window and 12 beyond it.
        const QByteArray pad =
            box("free", QByteArray(media::Mp4Reader::kWindow - 4 - 8 - many.size() - 8, 'p'));
        const QByteArray edge = largeBox("udta", "at the window's edge");
        QTest::newRow("many small boxes across the read window")
            << box("moov", many + pad + edge + many + udta)
            << box("moov", many + pad + blanked(edge) + many + blanked(udta)) << 2;
        // A size field of 0 is legal for the last box and stays 0. The box ends where the file
        // ends, so the 40 payload bytes are not read as further boxes.
        QTest::newRow("size 0 runs to the end of the file")
            << kFtyp + box("moov", udta) + QByteArray::fromHex("00000000") + "mdat" +
                   QByteArray(40, '\x01')
            << kFtyp + box("moov", blanked(udta)) + QByteArray::fromHex("00000000") + "mdat" +
                   QByteArray(40, '\x01')
            << 1;
        const QByteArray large = largeBox("udta", "large user data");
        QTest::newRow("64-bit size kept, only the type changes")
            << box("moov", mvhd0 + large) + largeBox("mdat", "x")
            << box("moov", mvhd0 + blanked(large)) + largeBox("mdat", "x") << 1;
        QTest::newRow("trailing zero bytes accepted")
            << kFtyp + box("moov", udta) + QByteArray(3, '\0')
            << kFtyp + box("moov", blanked(udta)) + QByteArray(3, '\0') << 1;
        // The same rule one level down: the box ends with its parent, not with the file. The
        // payload "abc" becomes three zero bytes, and the mdat behind the moov must stay
        // untouched.
        QTest::newRow("size 0 inside moov runs to the moov's end")
            << box("moov", mvhd0 + QByteArray::fromHex("00000000") + "udta" + "abc") + kMdat
            << box("moov", mvhd0 + QByteArray::fromHex("00000000") + "free" + QByteArray(3, '\0')) +
                   kMdat
            << 1;
        QTest::newRow("nothing to strip")
            << kFtyp + box("moov", mvhd0) + kMdat << kFtyp + box("moov", mvhd0) + kMdat << 0;
        // An empty "expected" is the signal for strips() to search the result for given texts
        // instead of comparing it whole, so no other row may leave that column empty.
        QTest::newRow("every kind at once")
            << richMovie() << QByteArray() << 7;  // expected: checked by content below
    }

    void strips() {
        QFETCH(QByteArray, original);
        QFETCH(QByteArray, expected);
        QFETCH(int, count);
        const QString path = write(original);
        QCOMPARE(await(media::stripMp4Metadata(path)), count);
        const QByteArray result = readAll(path);
        // Equal size matters because sample tables in an MP4 refer to media data by absolute file
        // offset. Removing bytes instead of blanking them would shift that data.
        QCOMPARE(result.size(), original.size());
        if (!expected.isEmpty()) {
            // Hex text keeps a mismatch in binary data readable. Rows with an expected result end
            // here, so the searches and the second pass below run for the rich movie only.
            QCOMPARE(result.toHex(' '), expected.toHex(' '));
            return;
        }
        // Looks for leftovers anywhere in the file, so a box renamed to "free" with its payload
        // still in place fails. The user type and the location type are searched for as well,
        // since they would give away what was there.
        for (const QByteArray& secret :
             {QByteArray("+47.9184"), QByteArray("GPS"), QByteArray("track meta"),
              QByteArray("top meta"), QByteArray("mdia meta"), QByteArray("entry name"),
              kXmpUserType, QByteArray("\xA9xyz")}) {
            QVERIFY2(!result.contains(secret), secret.constData());
        }
        for (const QByteArray& kept :
             {QByteArray("kept config"), QByteArray("other uuid"), QByteArray(64, '\x55')}) {
            QVERIFY2(result.contains(kept), kept.constData());
        }
        // A second pass finds only "free" boxes where the metadata was.
        QCOMPARE(media::stripMp4MetadataSync(path), 0);
    }

    // Most rows put a valid moov with a udta in front of the fault, so there is something to strip
    // before the bad part. The message names the box at fault, which shows that the walk stopped
    // where it should and not at some other check.
    void refuses_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        const QByteArray udta = box("udta", "private");
        const QByteArray moov = box("moov", mvhd(0, 1000, 5000) + udta);
        QTest::newRow("no moov") << kFtyp + kMdat << QStringLiteral("no moov");
        QTest::newRow("empty file") << QByteArray() << QStringLiteral("no moov");
        // A 32-bit size of 1 announces a 64-bit size after the type. Only 4 of those 8 bytes are
        // present, so the header itself is incomplete.
        QTest::newRow("64-bit size cut off")
            << moov + be32(1) + "mdat" + be32(0) << QStringLiteral("mdat: 64-bit size cut off");
        QTest::newRow("size below the header")
            << moov + be32(7) + "free" << QStringLiteral("free does not fit");
        QTest::newRow("size past the end")
            << moov + be32(100) + "mdat" + "short" << QStringLiteral("mdat does not fit");
        // All ones is -1 when read as a signed 64-bit number, so it has to be caught by the lower
        // bound. The next row uses 15, one less than the 16-byte header that a 64-bit size needs.
        QTest::newRow("negative 64-bit size")
            << moov + be32(1) + "mdat" + be64(~0ULL) << QStringLiteral("mdat does not fit");
        QTest::newRow("64-bit size below its header")
            << moov + be32(1) + "mdat" + be64(15) << QStringLiteral("mdat does not fit");
        QTest::newRow("64-bit size past the end")
            << moov + be32(1) + "mdat" + be64(1ULL << 40) << QStringLiteral("mdat does not fit");
        QTest::newRow("uuid too small")
            << moov + box("uuid", QByteArray(15, 'u')) << QStringLiteral("uuid too small");
        // Zero padding is accepted after the last box, as strips_data() shows. One non-zero byte
        // among the three is enough to refuse the file.
        QTest::newRow("bytes after the last box")
            << moov + QByteArray("\0\x01\0", 3) << QStringLiteral("bytes after the last box");
        QTest::newRow("trak at the top level")
            << moov + box("trak", "x") << QStringLiteral("trak out of place");
        QTest::newRow("moov in moov")
            << box("moov", udta + box("moov", "")) << QStringLiteral("moov out of place");
        QTest::newRow("trak in trak")
            << box("moov", box("trak", box("trak", ""))) << QStringLiteral("trak out of place");
        QTest::newRow("moov in trak")
            << box("moov", box("trak", box("moov", ""))) << QStringLiteral("moov out of place");
        // The udta comes first in the file, yet the file stays untouched.
        QTest::newRow("a bad box after the metadata")
            << box("moov", udta + box("trak", box("tkhd", "") + be32(50) + "mdia"))
            << QStringLiteral("mdia does not fit");
        // Both faults are present: a trak inside a trak, and a stray byte at the end of the moov.
        // Expecting the second message fixes the order: all boxes of one level are checked before
        // any of them is entered. The next row asks the same of the top level.
        QTest::newRow("a bad moov payload before its trak is entered")
            << box("moov", box("trak", box("trak", "")) + QByteArray("\x01", 1))
            << QStringLiteral("bytes after the last box");
        QTest::newRow("a bad top level before the moov is entered")
            << box("moov", box("moov", "")) + be32(3) + "mdat"
            << QStringLiteral("mdat does not fit");
        QTest::newRow("trak below a trak's mdia")
            << box("moov", box("trak", box("mdia", box("trak", ""))))
            << QStringLiteral("trak out of place");
        QTest::newRow("moov in a fragment") << box("moov", udta) + box("moof", box("moov", ""))
                                            << QStringLiteral("moov out of place");
        QTest::newRow("a bad box deep in the moov")
            << box("moov", udta + box("trak", box("mdia", box("minf", be32(50) + "stbl"))))
            << QStringLiteral("stbl does not fit");
        const auto inStbl = [](const QByteArray& kind, const QByteArray& stsd) {
            return box("moov",
                       box("trak", box("mdia", hdlr(kind) + box("minf", box("stbl", stsd)))));
        };
        QTest::newRow("stsd without its entry count")
            << inStbl("vide", box("stsd", "abcd")) << QStringLiteral("stsd does not fit");
        // The entry claims 20 bytes where 8 are left. Entries of text media are not searched for
        // metadata, yet they still have to fit in their stsd.
        QTest::newRow("sample entries that do not fit")
            << inStbl("text", box("stsd", be32(0) + be32(1) + be32(20) + "tx3g"))
            << QStringLiteral("tx3g does not fit");
        // 77 is one byte short of the 78 that video fields take; the audio row below does the same
        // with 27 against 28.
        QTest::newRow("video entry shorter than its fields")
            << box("moov", track("vide", sampleEntry("avc1", 77, {})))
            << QStringLiteral("avc1 does not fit");
        QTest::newRow("audio entry shorter than its fields")
            << box("moov", track("soun", sampleEntry("mp4a", 27, {})))
            << QStringLiteral("mp4a does not fit");
        QTest::newRow("boxes after an entry's fields that do not fit")
            << box("moov", track("vide", sampleEntry("avc1", 78, be32(40) + "avcC")))
            << QStringLiteral("avcC does not fit");
        // Forty valid boxes inside one another, with real metadata at the bottom. Depth has to be
        // limited, since a small file can nest boxes far enough to exhaust the stack of a
        // recursive walk.
        QByteArray nested = udta;
        for (int i = 0; i < 40; ++i) {
            nested = box("edts", nested);
        }
        QTest::newRow("nested too deep")
            << box("moov", nested) << QStringLiteral("boxes nested too deep");
        // The type is shown one character per byte, as Latin-1. Decoding it as UTF-8 would turn
        // the lone byte A9 into a replacement character and the message would differ.
        QTest::newRow("type bytes are characters")
            << moov + be32(2) + "\xA9nam" << QString::fromLatin1("\xA9nam does not fit");
    }

    void refuses() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const QString path = write(bytes);
        QCOMPARE(failureOf([&] { await(media::stripMp4Metadata(path)); }), message);
        // Refusal must come before the first write, so the whole file is compared even for rows
        // where metadata precedes the fault.
        QCOMPARE(readAll(path), bytes);
    }

    void refusesMissingAndUnopenable() {
        const QString missing = dir_.filePath(QStringLiteral("missing.mp4"));
        QCOMPARE(failureOf([&] { media::stripMp4MetadataSync(missing); }),
                 QStringLiteral("no file"));
        // Opening a missing path for reading and writing with QFile creates an empty file, so the
        // path has to be checked for existence first. The duration calls report the same two
        // failures as an absent value, not as an exception.
        QVERIFY(!QFile::exists(missing));
        QCOMPARE(media::readMp4DurationSync(missing), std::nullopt);
        const QString folder = dir_.filePath(QStringLiteral("folder.mp4"));
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(failureOf([&] { media::stripMp4MetadataSync(folder); }),
                 QStringLiteral("cannot open"));
        QCOMPARE(media::readMp4DurationSync(folder), std::nullopt);
    }

    void errorText() {
        // message() carries the bare reason that the other tests compare, while what() wraps it in
        // the type's name.
        QCOMPARE(QByteArray(Mp4Unreadable(QStringLiteral("no moov")).what()),
                 QByteArray("Mp4Unreadable(no moov)"));
    }

    void boxReader() {
        const QByteArray udta = largeBox("udta", "abc");
        const QByteArray bytes = kFtyp + box("moov", udta) + xmpBox() + QByteArray(2, '\0');
        QFile file(write(bytes));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // With 12 bytes of ftyp and a moov of 8 + 19, the moov runs from 12 to 39; end is one past
        // the last byte. The two zero bytes at the end of the file yield no box of their own, so
        // the list has three entries.
        const std::vector<Mp4Box> top = media::readMp4Boxes(file, 0, file.size());
        QCOMPARE(top.size(), size_t(3));
        QCOMPARE(top[0].typeName(), QStringLiteral("ftyp"));
        QCOMPARE(top[1].start, std::int64_t(kFtyp.size()));
        QCOMPARE(top[1].end, std::int64_t(kFtyp.size() + 8 + udta.size()));
        QCOMPARE(top[2].typeName(), QStringLiteral("uuid"));
        QVERIFY(top[2].isXmp && !top[1].isXmp);
        QCOMPARE(top[2].headerSize, std::int64_t(8));  // the user type is not counted
        // The range given is the payload, so the caller skips the 8 header bytes itself. Positions
        // in the result still count from the start of the file.
        const std::vector<Mp4Box> inner = media::readMp4Boxes(file, top[1].start + 8, top[1].end);
        QCOMPARE(inner.size(), size_t(1));
        QCOMPARE(inner[0].headerSize, std::int64_t(16));
        QCOMPARE(inner[0].end - inner[0].start, std::int64_t(udta.size()));

        QCOMPARE(media::readFileBytesAt(file, 4, 4), QByteArray("ftyp"));
        // Two bytes are left and three are asked for. A short read is an error, never a shorter
        // array.
        QCOMPARE(failureOf([&] { media::readFileBytesAt(file, file.size() - 2, 3); }),
                 QStringLiteral("cut off"));
        // A range that claims more than the file holds.
        QCOMPARE(failureOf([&] { media::readMp4Boxes(file, 0, file.size() + 100); }),
                 QStringLiteral("cut off"));
    }

    // Reads come through a window and see every write, also one that starts before it; what
    // was written reaches the file when the window moves or at the flush.
    void readerWindow() {
        constexpr qsizetype kWindow = media::Mp4Reader::kWindow;
        QByteArray bytes(3 * kWindow, '\0');
        // The pattern repeats every 251 bytes, so a read from a wrong offset shows up unless the
        // error is a multiple of 251.
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            bytes[i] = char(i % 251);
        }
        QBuffer device;
        // QBuffer ignores setData() while it is open, so the data goes in first.
        device.setData(bytes);
        QVERIFY(device.open(QIODevice::ReadWrite));
        media::Mp4Reader reader(device);
        // Three bytes before kWindow and five after it, followed by a read back at offset 10, so
        // the window has to move both ways. bytesAt() gives a bare pointer without a length, hence
        // the copy of exactly the bytes asked for.
        QCOMPARE(QByteArray(reader.bytesAt(kWindow - 3, 8), 8), bytes.mid(kWindow - 3, 8));
        QCOMPARE(QByteArray(reader.bytesAt(10, 4), 4), bytes.mid(10, 4));
        reader.write(12, "abcd", 4);
        reader.write(8, "WXYZ", 4);
        // Bytes 10 and 11 are the end of "WXYZ" written at 8, bytes 12 to 15 are "abcd", and 16
        // and 17 are original. The later write at 8 must not lose the earlier one at 12.
        QCOMPARE(QByteArray(reader.bytesAt(10, 8), 8), QByteArray("YZabcd") + bytes.mid(16, 2));
        // No flush has been called yet: both writes are already in the device because the window
        // moved.
        QCOMPARE(device.data().mid(8, 8), QByteArray("WXYZabcd"));
        reader.write(20, "ef", 2);
        // Reading far away forces the window off the pending "ef". The "g" is then written near
        // the new position and needs the flush to arrive.
        QCOMPARE(QByteArray(reader.bytesAt(2 * kWindow, 1), 1), bytes.mid(2 * kWindow, 1));
        reader.write(2 * kWindow + 1, "g", 1);
        reader.flush();
        QCOMPARE(device.data().mid(20, 2), QByteArray("ef"));
        QCOMPARE(device.data().mid(2 * kWindow, 2), bytes.mid(2 * kWindow, 1) + "g");
        QCOMPARE(device.data().size(), bytes.size());
        QCOMPARE(failureOf([&] { reader.bytesAt(bytes.size() - 2, 4); }),
                 QStringLiteral("cut off"));
    }

    void duration_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<std::optional<microseconds>>("duration");
        const auto movie = [](const QByteArray& header) {
            return kFtyp + box("moov", header + box("trak", "")) + kMdat;
        };
        const std::optional<microseconds> none;
        QTest::newRow("M4A of 2.5 s")
            << movie(mvhd(0, 44100, 110250)) << std::optional(microseconds(2'500'000));
        QTest::newRow("rounded down")
            << movie(mvhd(0, 3, 1)) << std::optional(microseconds(333'333));
        QTest::newRow("version 1")
            << movie(mvhd(1, 1000, 3'723'004)) << std::optional(microseconds(3'723'004'000));
        // 0xFFFFFFFF whole seconds is the largest value accepted and one more is refused. The
        // limit is on the seconds after division by the timescale, and the result still fits in
        // signed 64-bit microseconds.
        QTest::newRow("version 1, largest seconds")
            << movie(mvhd(1, 1, 0xFFFF'FFFFULL))
            << std::optional(microseconds(4'294'967'295'000'000LL));
        QTest::newRow("version 1, too many seconds") << movie(mvhd(1, 1, 1ULL << 32)) << none;
        // Offset 8 is the first payload byte, the version. With 2 there, the fields are still read
        // in the 32-bit layout: 25 / 10 gives 2.5 s.
        QTest::newRow("other versions read as 0") << movie(mvhd(0, 10, 25).replace(8, 1, "\x02"))
                                                  << std::optional(microseconds(2'500'000));
        QTest::newRow("timescale 0") << movie(mvhd(0, 0, 110250)) << none;
        QTest::newRow("duration 0") << movie(mvhd(0, 600, 0)) << none;
        // All ones in the duration field means unknown, at the width of that version. The same
        // 32-bit value in a version 1 header is an ordinary number, as the row with the largest
        // seconds shows.
        QTest::newRow("version 0 unknown") << movie(mvhd(0, 600, 0xFFFF'FFFFULL)) << none;
        QTest::newRow("version 1 unknown") << movie(mvhd(1, 600, ~0ULL)) << none;
        QTest::newRow("version 1 negative") << movie(mvhd(1, 600, 1ULL << 63)) << none;
        // Version 0 needs 4 + 4 + 4 + 4 + 4 = 20 bytes up to the end of the duration, and this one
        // has 19. Version 1 needs 4 + 8 + 8 + 4 + 8 = 32, so the cut to 7 duration bytes below
        // leaves 31.
        QByteArray shortV0 = box("mvhd", QByteArray(4, '\0') + be32(1) + be32(2) + be32(10) +
                                             QByteArray(3, '\x05'));  // 19 bytes
        QTest::newRow("version 0 too short") << movie(shortV0) << none;
        QTest::newRow("version 0 just long enough")
            << movie(box("mvhd", QByteArray(4, '\0') + be32(1) + be32(2) + be32(10) + be32(25)))
            << std::optional(microseconds(2'500'000));
        const QByteArray v1Fields = QByteArray("\x01\0\0\0", 4) + be64(1) + be64(2) + be32(10);
        QTest::newRow("version 1 too short")
            << movie(box("mvhd", v1Fields + be64(25).left(7))) << none;
        QTest::newRow("version 1 just long enough")
            << movie(box("mvhd", v1Fields + be64(25))) << std::optional(microseconds(2'500'000));
        // Three candidates give 2, 9 and 7 seconds, so the result shows which header was used.
        QTest::newRow("first moov, first mvhd")
            << box("moov", mvhd(0, 1, 2) + mvhd(0, 1, 9)) + box("moov", mvhd(0, 1, 7))
            << std::optional(microseconds(2'000'000));
        QTest::newRow("mvhd only directly in moov")
            << box("moov", box("trak", mvhd(0, 1, 2))) << none;
        QTest::newRow("no moov") << kFtyp + mvhd(0, 1, 2) << none;
        // The header itself is readable, but the top level is listed in full first, so a bad box
        // behind the moov costs the duration too.
        QTest::newRow("unreadable later box") << movie(mvhd(0, 1, 2)) + be32(99) + "mdat" << none;
        QTest::newRow("rich movie") << richMovie() << std::optional(microseconds(2'500'000));
    }

    void duration() {
        QFETCH(QByteArray, bytes);
        QFETCH(std::optional<microseconds>, duration);
        QCOMPARE(await(media::readMp4Duration(write(bytes, QStringLiteral("voice.m4a")))),
                 duration);
    }

    // Every prefix and every single-byte corruption of a rich movie: a result or a clean
    // Mp4Unreadable, never a crash or another error; on failure nothing was written.
    void hostileVariants() {
        const QByteArray movie = richMovie();
        QList<QByteArray> variants;
        // Starts with the empty file and stops one byte short of the whole movie.
        for (qsizetype n = 0; n < movie.size(); ++n) {
            variants.append(movie.left(n));
        }
        for (qsizetype i = 0; i < movie.size(); ++i) {
            // In the low byte of a size field, 0 means up to the end, 1 announces a 64-bit size,
            // and 8 is a box with nothing but its header. FF in the high byte makes a size far
            // beyond the file. Where the byte already has the value, the variant is the movie
            // itself and must pass.
            for (const char c : {'\0', '\x01', '\x08', '\xFF'}) {
                QByteArray changed = movie;
                changed[i] = c;
                variants.append(changed);
            }
        }
        int refused = 0;
        for (const QByteArray& variant : variants) {
            QBuffer device;
            device.setData(variant);
            // The duration read that follows is outside the try block: it has to swallow
            // unreadable input itself, and anything it throws fails the test.
            QVERIFY(device.open(QIODevice::ReadWrite));
            (void)media::readMp4DurationIn(device);
            // Exactly one of two outcomes is allowed. Either the strip succeeds, keeps the size
            // and leaves nothing for a second pass, or it throws Mp4Unreadable with the device
            // still equal to its input.
            try {
                QVERIFY(media::stripMp4MetadataIn(device) >= 0);
                QCOMPARE(device.size(), variant.size());
                QCOMPARE(media::stripMp4MetadataIn(device), 0);  // nothing left behind
            } catch (const Mp4Unreadable&) {
                ++refused;
                QCOMPARE(device.data(), variant);
            }
        }
        // Guards against a loop that passes because hardly anything is refused.
        QVERIFY(refused > movie.size() / 2);  // most truncations cut a box
        // The same through a real file, for the prefixes.
        const QString path = dir_.filePath(QStringLiteral("hostile.mp4"));
        // Every seventh prefix is enough here, as the parsing was covered above; this adds the
        // opening, reading and writing of a file on disk.
        for (qsizetype n = 0; n < movie.size(); n += 7) {
            overwrite(path, movie.left(n));
            (void)media::readMp4DurationSync(path);
            try {
                media::stripMp4MetadataSync(path);
            } catch (const Mp4Unreadable&) {
                QCOMPARE(readAll(path), movie.left(n));
            }
        }
    }
};

// Runs the tests under a QCoreApplication without a GUI, which provides the event loop for the
// awaited calls. The generated moc source is included after it because the Q_OBJECT class is
// declared in a .cpp file.
QTEST_GUILESS_MAIN(TestMp4Metadata)
#include "tst_mp4_metadata.moc"
