// The bubble's rules without widgets: album columns, sizes and file symbols, widths,
// mention spans, which media body a message gets, and the palettes.
#include "features/chats/bubble/album_layout.h"
#include "features/chats/bubble/bubble_palette.h"
#include "features/chats/bubble/bubble_rules.h"
#include "media/media_formats.h"
#include "ui/theme/theme.h"

#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::chats;

// Qt Test keeps table cells in QVariant, so a type outside Qt's own has to be declared here before
// a column or QFETCH can carry it. The macro has to stand at global scope, which is why the names
// are spelled out in full.
Q_DECLARE_METATYPE(std::vector<orbelin::chats::TextSpan>)
Q_DECLARE_METATYPE(std::vector<orbelin::chats::MediaItem>)

namespace {

// Gives each item a URL made from its id and a fixed size of 10, so items differ just in what the
// rules look at: id, kind and variant. Leaving the variant out gives an ordinary item of its kind.
MediaItem item(const QString& id, ChatMediaKind kind, std::optional<MediaVariant> variant = {}) {
    MediaItem m;
    m.id = id;
    m.kind = kind;
    m.url = QStringLiteral("https://127.0.0.1/") + id;
    m.size = 10;
    m.variant = variant;
    return m;
}

// A span with the flag off, text outside a mention. The literal is read as UTF-8, which the
// Cyrillic and emoji rows need.
TextSpan P(const char* text) {
    return {QString::fromUtf8(text), false};
}

// The same with the flag on, a recognised mention including its @ sign.
TextSpan B(const char* text) {
    return {QString::fromUtf8(text), true};
}

}  // namespace

// Nearly every rule is a pair of slots: the one ending in _data fills a table, and Qt Test runs
// its partner once per row, so a new case is usually just a new row. Enum results travel as int,
// which spares them a metatype; a failing row therefore prints numbers. The last slots need
// several steps on one object and have no table.
class TstBubbleRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Works out the expected heights independently of the layout code, for 1 to 10 items. The
    // numbers hold for a width of 240, so a change of kMediaWidth means redoing them.
    void albumColumns_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("height");
        // 240 wide: one 4:3 tile, else squares of (240 - gaps) / columns, 2 px apart.
        const int two = 119;
        // (240 - 4) / 3 is 78.67 and is cut to 78, so three tiles and two gaps cover 238 of the
        // 240 px.
        const int three = 78;
        // Indexed by the count itself; entry 0 is just padding. One item gets one column, 2 to 4
        // get two, 5 to 10 get three.
        const int columns[] = {1, 1, 2, 2, 2, 3, 3, 3, 3, 3, 3};
        for (int count = 1; count <= 10; ++count) {
            const int c = columns[count];
            // A single tile is 240 wide and 180 high, the 4:3 shape; the others are square, so
            // their height is their width.
            const int tile = c == 1 ? 180 : c == 2 ? two : three;
            // Division rounded up, so a partly filled last row counts: 5 items in 3 columns give
            // (5 + 2) / 3 = 2 rows.
            const int rows = (count + c - 1) / c;
            // Gaps lie between rows only. Ten items make 4 rows: 4 * 78 + 3 * 2 = 318.
            QTest::addRow("%d", count) << count << c << rows * tile + (rows - 1) * 2;
        }
    }
    void albumColumns() {
        QFETCH(int, count);
        QFETCH(int, columns);
        QFETCH(int, height);
        // The namespace is needed: inside the class the bare name finds this slot, which takes no
        // arguments, and hides the free function.
        QCOMPARE(chats::albumColumns(count), columns);
        QCOMPARE(albumHeight(count, kMediaWidth), height);
        const std::vector<QRect> rects = albumTileRects(count, kMediaWidth);
        QCOMPARE(static_cast<int>(rects.size()), count);
        for (const QRect& r : rects) {
            // QRect::right() is left + width - 1, the last pixel inside, so the strict comparison
            // lets a tile end exactly at the edge. The same goes for bottom() below.
            QVERIFY(r.right() < kMediaWidth);
            QVERIFY(r.bottom() < height);
            // Checks the shape without dividing: for one column 240 * 3 must equal 180 * 4,
            // otherwise width must equal height.
            QCOMPARE(r.width() * (columns == 1 ? 3 : 1), r.height() * (columns == 1 ? 4 : 1));
        }
        // Three items leave the fourth cell of the 2 × 2 grid empty.
        if (count == 3) {
            // The third tile starts the second row at the left edge, at y = 119 + 2 = 121, and is
            // not centred or stretched.
            QCOMPARE(rects[2].topLeft(), QPoint(0, rects[0].height() + 2));
        }
    }

    // Pins the limits where the unit or the rounding changes: whole bytes below 1024, whole KB
    // below 1 MB, then MB with one decimal.
    void formatFileSize_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // A negative size reads as zero and shows no minus sign.
        QTest::newRow("negative") << qint64(-5) << "0 B";
        QTest::newRow("zero") << qint64(0) << "0 B";
        QTest::newRow("bytes") << qint64(1023) << "1023 B";
        QTest::newRow("one KB") << qint64(1024) << "1 KB";
        // 1536 / 1024 is exactly 1.5 and goes up; one byte less, in the next row, goes down to 1.
        QTest::newRow("half KB rounds up") << qint64(1536) << "2 KB";
        QTest::newRow("below 1.5 KB") << qint64(1535) << "1 KB";
        // The unit is chosen from the byte count before rounding. 1048575 bytes are still below 1
        // MB, and 1023.999 KB then rounds to 1024 instead of moving on to "1.0 MB".
        QTest::newRow("last KB") << qint64(1024 * 1024 - 1) << "1024 KB";
        QTest::newRow("one MB") << qint64(1024 * 1024) << "1.0 MB";
        // The product is 12897484.8 and the cast drops the fraction, which is too small to change
        // the first decimal.
        QTest::newRow("12.3 MB") << qint64(12.3 * 1024 * 1024) << "12.3 MB";
        // There is no larger unit than MB. The first factor is already qint64, because 5 * 1024^3
        // = 5368709120 would overflow a 32-bit int.
        QTest::newRow("GB in MB") << qint64(5) * 1024 * 1024 * 1024 << "5120.0 MB";
    }
    void formatFileSize() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(media::formatFileSize(bytes), text);
    }

    // The type follows from the text after the last dot, whatever its case; names without a listed
    // extension fall to other.
    void fileTypeIcon_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("type");
        QTest::newRow("pdf upper") << "Report.PDF" << static_cast<int>(media::FileType::pdf);
        // The last extension is "gz", which gives other; the "tar" before it is not looked at.
        QTest::newRow("last extension only")
            << "site.tar.gz" << static_cast<int>(media::FileType::other);
        QTest::newRow("archive") << "photos.7z" << static_cast<int>(media::FileType::archive);
        QTest::newRow("document") << "notes.docx" << static_cast<int>(media::FileType::document);
        QTest::newRow("sheet") << "q1.xlsx" << static_cast<int>(media::FileType::spreadsheet);
        QTest::newRow("slides") << "deck.pptx" << static_cast<int>(media::FileType::presentation);
        QTest::newRow("audio") << "song.mp3" << static_cast<int>(media::FileType::audio);
        QTest::newRow("video") << "clip.mov" << static_cast<int>(media::FileType::video);
        QTest::newRow("image") << "pic.jpeg" << static_cast<int>(media::FileType::image);
        QTest::newRow("no extension") << "README" << static_cast<int>(media::FileType::other);
        // A name that is nothing but an extension still counts as having one.
        QTest::newRow("dot file") << ".pdf" << static_cast<int>(media::FileType::pdf);
        // Nothing follows the dot, so no extension is left and "file" is not taken for one.
        QTest::newRow("trailing dot") << "file." << static_cast<int>(media::FileType::other);
        // Dots and spaces at the end are dropped before the extension is looked for, leaving
        // "notes.txt". That does not clash with the row above, where dropping the dot leaves a
        // name without an extension.
        QTest::newRow("trailing dots ignored")
            << "notes.txt. " << static_cast<int>(media::FileType::document);
        // Pins that a webp sent as a file gets the general symbol, so adding it to the image
        // extensions will fail here.
        QTest::newRow("webp not listed") << "pic.webp" << static_cast<int>(media::FileType::other);
        QTest::newRow("empty") << "" << static_cast<int>(media::FileType::other);
        QTest::newRow("unknown") << "setup.exe" << static_cast<int>(media::FileType::other);
    }
    void fileTypeIcon() {
        QFETCH(QString, name);
        QFETCH(int, type);
        QCOMPARE(static_cast<int>(media::fileTypeIcon(name)), type);
    }

    // Milliseconds are rounded to whole seconds first and split into minutes afterwards.
    void formatDuration_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0:00";
        QTest::newRow("rounds up") << qint64(1500) << "0:02";
        QTest::newRow("rounds down") << qint64(59'499) << "0:59";
        // 59500 ms round to 60 s, and since the split comes later this reads "1:00" and not
        // "0:60".
        QTest::newRow("minute") << qint64(59'500) << "1:00";
        // 3725 s are 62 * 60 + 5. Minutes run on past 59, with no hours field.
        QTest::newRow("long") << qint64(3'725'000) << "62:05";
        QTest::newRow("negative") << qint64(-2000) << "0:00";
    }
    void formatDuration() {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(media::formatDurationMs(ms), text);
    }

    // The width is 78 % of the list after 32 px are taken off, and a further 39 px for another
    // member's message in a group, cut to a whole number.
    void bubbleWidth_data() {
        QTest::addColumn<int>("listWidth");
        QTest::addColumn<bool>("groupOther");
        QTest::addColumn<int>("width");
        // (100 - 32) * 0.78 = 53.04, cut to 53. With the group's 39 px gone as well, the next row
        // has 29 * 0.78 = 22.62, cut to 22.
        QTest::newRow("narrow, mine") << 100 << false << 53;
        QTest::newRow("narrow, group member") << 100 << true << 22;
        // 50 - 32 - 39 is -21, and the result stops at 0 instead of turning into a negative width.
        QTest::newRow("too narrow") << 50 << true << 0;
        QTest::newRow("pane") << 532 << false << 390;
        // (1032 - 71) * 0.78 = 749.58, so rounding to the nearest number would give 750 and fail.
        QTest::newRow("wide group") << 1032 << true << 749;
    }
    void bubbleWidth() {
        QFETCH(int, listWidth);
        QFETCH(bool, groupOther);
        QFETCH(int, width);
        QCOMPARE(bubbleMaxWidth(listWidth, groupOther), width);
    }

    // A mention is an @ and a known label with no letter, digit-like sign or underscore joined to
    // it; everything else must come back unchanged as plain text.
    void mentionSpans_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<std::vector<TextSpan>>("spans");
        const QStringList ann{QStringLiteral("Ann"), QStringLiteral("Ann Lee")};
        QTest::newRow("no labels")
            << "hi @Ann" << QStringList() << std::vector<TextSpan>{P("hi @Ann")};
        // The labels are listed with the shorter one first, so taking the first match would mark
        // just "@Ann" and leave " Lee" outside.
        QTest::newRow("longer name wins")
            << "@Ann Lee and @Ann" << ann
            << std::vector<TextSpan>{B("@Ann Lee"), P(" and "), B("@Ann")};
        // A rejected match must not cut the text: the result is one plain span, not "@Ann" and
        // "ie" side by side.
        QTest::newRow("word goes on") << "@Annie" << ann << std::vector<TextSpan>{P("@Annie")};
        QTest::newRow("letter before") << "x@Ann" << ann << std::vector<TextSpan>{P("x@Ann")};
        QTest::newRow("underscore after") << "@Ann_" << ann << std::vector<TextSpan>{P("@Ann_")};
        QTest::newRow("punctuation around")
            << "(@Ann)" << ann << std::vector<TextSpan>{P("("), B("@Ann"), P(")")};
        // "all" has no rule of its own here; it is marked because it is passed in as a label.
        QTest::newRow("all") << "@all come" << QStringList{QStringLiteral("all")}
                             << std::vector<TextSpan>{B("@all"), P(" come")};
        // An empty label would otherwise match every lone @ sign.
        QTest::newRow("empty label ignored")
            << "@ x" << QStringList{QString()} << std::vector<TextSpan>{P("@ x")};
        // The last letter is Cyrillic. A check for Latin letters only would end the word too early
        // and mark "@Ann".
        QTest::newRow("Cyrillic letter after")
            << "@Annа" << ann << std::vector<TextSpan>{P("@Annа")};
        // The emoji takes two UTF-16 units and is not a letter, so the name ends before it and
        // both units stay together in the next span.
        QTest::newRow("emoji after") << "@Ann😀" << ann << std::vector<TextSpan>{B("@Ann"), P("😀")};
        // Tags are neither parsed nor escaped; the angle brackets simply end the word.
        QTest::newRow("markup stays text")
            << "<b>@Ann</b>" << ann << std::vector<TextSpan>{P("<b>"), B("@Ann"), P("</b>")};
        // Empty text gives no spans at all, not one empty span.
        QTest::newRow("empty text") << "" << ann << std::vector<TextSpan>{};
    }
    void mentionSpans() {
        QFETCH(QString, text);
        QFETCH(QStringList, labels);
        QFETCH(std::vector<TextSpan>, spans);
        QCOMPARE(mentionText(text, labels), spans);
    }

    // The first item decides between voice, file and album, while the round and gif forms are for
    // a message with one item.
    void mediaBody_data() {
        QTest::addColumn<std::vector<MediaItem>>("media");
        QTest::addColumn<int>("body");
        const auto image = item(QStringLiteral("i"), ChatMediaKind::image);
        const auto video = item(QStringLiteral("v"), ChatMediaKind::video);
        const auto file = item(QStringLiteral("f"), ChatMediaKind::file);
        const auto audio = item(QStringLiteral("a"), ChatMediaKind::audio);
        const auto round = item(QStringLiteral("r"), ChatMediaKind::video, MediaVariant::round);
        const auto gif = item(QStringLiteral("g"), ChatMediaKind::video, MediaVariant::gif);
        QTest::newRow("none") << std::vector<MediaItem>{} << static_cast<int>(MediaBody::none);
        QTest::newRow("audio first")
            << std::vector<MediaItem>{audio, image} << static_cast<int>(MediaBody::voice);
        QTest::newRow("one round")
            << std::vector<MediaItem>{round} << static_cast<int>(MediaBody::roundVideo);
        // With a second item beside it the round video loses its own form and becomes an album
        // tile.
        QTest::newRow("round in album")
            << std::vector<MediaItem>{round, image} << static_cast<int>(MediaBody::album);
        QTest::newRow("one gif") << std::vector<MediaItem>{gif} << static_cast<int>(MediaBody::gif);
        // Order matters: the same two items give a file body here and an album in the next row.
        QTest::newRow("file first")
            << std::vector<MediaItem>{file, image} << static_cast<int>(MediaBody::file);
        QTest::newRow("image then file")
            << std::vector<MediaItem>{image, file} << static_cast<int>(MediaBody::album);
        QTest::newRow("photo and video")
            << std::vector<MediaItem>{image, video} << static_cast<int>(MediaBody::album);
    }
    void mediaBody() {
        QFETCH(std::vector<MediaItem>, media);
        QFETCH(int, body);
        QCOMPARE(static_cast<int>(mediaBodyOf(media)), body);
    }

    // The link preview's own image is left to the card; the rest keeps its order.
    void visibleMediaLeavesPreviewImage() {
        ChatMessage message;
        message.media = {item(QStringLiteral("a"), ChatMediaKind::image),
                         item(QStringLiteral("b"), ChatMediaKind::image)};
        LinkPreview preview;
        // The link to the attached image is by id, not by position or URL.
        preview.imageId = QStringLiteral("a");
        message.preview = preview;
        const auto shown = visibleMedia(message);
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(shown.front().id, QStringLiteral("b"));
        // Takes "b" away, so the preview's image is the only one left. The message still has
        // media, yet none to show, and the body must be none and not an empty album.
        message.media.pop_back();
        QVERIFY(visibleMedia(message).empty());
        QCOMPARE(static_cast<int>(mediaBodyOf(visibleMedia(message))),
                 static_cast<int>(MediaBody::none));
    }

    // Chooses what stands in the text line when the text may be missing: media excuses an empty
    // text, and a deleted message is told apart from one with no content.
    void textLine_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("withMedia");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<int>("line");
        QTest::newRow("caption") << "look" << true << false << static_cast<int>(TextLine::text);
        // The photo speaks for itself, so no line is drawn; without media the same empty text
        // becomes notAvailable further down.
        QTest::newRow("photo without caption")
            << "" << true << false << static_cast<int>(TextLine::none);
        QTest::newRow("text only") << "hey" << false << false << static_cast<int>(TextLine::text);
        QTest::newRow("nothing at all")
            << "" << false << false << static_cast<int>(TextLine::notAvailable);
        QTest::newRow("deleted") << "" << false << true << static_cast<int>(TextLine::deleted);
    }
    void textLine() {
        QFETCH(QString, text);
        QFETCH(bool, withMedia);
        QFETCH(bool, deleted);
        QFETCH(int, line);
        ChatMessage message;
        message.text = text;
        message.deleted = deleted;
        if (withMedia) {
            message.media = {item(QStringLiteral("p"), ChatMediaKind::image)};
        }
        // The second argument stays false in every row, so these cases cover just the combinations
        // of text, media and deletion.
        QCOMPARE(static_cast<int>(textLineOf(message, false, isDrawableAsKind(message))), line);
    }

    // The corner toward the sender is the small one; my palette is white on brand.
    void cornersAndPalettes() {
        // The inner parentheses are needed: the preprocessor would split the braced list at its
        // commas and hand QCOMPARE too many arguments.
        QCOMPARE(bubbleCorners(true), (BubbleCorners{18, 7, 18, 18}));
        QCOMPARE(bubbleCorners(false), (BubbleCorners{7, 18, 18, 18}));
        const ui::Theme& light = ui::Theme::light();
        const BubblePalette mine = BubblePalette::mine(light);
        QCOMPARE(mine.text, QColor(Qt::white));
        QCOMPARE(mine.meta, QColor(Qt::white));
        // 0x26 / 255.0 is about 0.149, a thin black layer over the bubble colour. The .0 matters,
        // since dividing two ints would give 0 and no layer.
        QCOMPARE(mine.panel, blendOver(Qt::black, 0x26 / 255.0, light.palette.outgoingBubble));
        const BubblePalette standard = BubblePalette::standard(light);
        QCOMPARE(standard.accent, QColor(0x68, 0x69, 0xB6));
        // Guards against two looks falling together, which would make a highlight invisible.
        // Written with ! so that operator== is enough.
        QVERIFY(!(standard == mine));
        QVERIFY(!(BubblePalette::highlighted(light) == standard));
        // Half of 255 is 127.5 and is rounded up to 128, not cut to 127.
        QCOMPARE(blendOver(Qt::white, 0.5, Qt::black), QColor(128, 128, 128));
    }
};

QTEST_MAIN(TstBubbleRules)
#include "tst_bubble_rules.moc"
