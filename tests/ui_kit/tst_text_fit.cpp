/*
 * Checks text fitting, avatar initials and sizes, layout decisions, caches and painters against
 * fixed expected values. Table-driven cases come in pairs: a data slot adds named rows, and the
 * slot it serves fetches one row, calls the helper under test and compares the outcome. The
 * remaining slots set up a small scene by hand, such as a cache with room for two faces or a
 * transparent image, and there the order of calls is part of the check. The slots share no state,
 * so each can run alone.
 */
#include "ui/images/avatar_images.h"
#include "ui/layout/adaptive_layout.h"
#include "ui/painters/cached_face.h"
#include "ui/painters/painters.h"
#include "ui/text/auto_fit.h"
#include "ui/text/avatar_initials.h"
#include "ui/text/text_measures.h"
#include "ui/theme/text_styles.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QtTest>

using namespace orbelin::ui;

namespace {

// Every character is as wide as the font's size: widths are easy to reason about.
double fakeMeasure(const QString& word, const QFont& font) {
    // Counts UTF-16 units, spaces included: "abcde" at 20 px measures 5 × 20 = 100.
    return word.size() * pixelSizeOf(font);
}

}  // namespace

// Qt Test runs the private slots as tests and calls a slot with the _data suffix first to fill the
// table. QFETCH finds a column by name, so names and types must agree with the addColumn calls.
class TstTextFit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void autoFit_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("expected");  // < 0: only check the word fits
        QTest::newRow("already fits") << "ab cd" << 20.0 << 100.0 << 20.0;
        // Ten characters at 20 px need 200, twice the width, so the size has to come down to about
        // 10.
        QTest::newRow("shrinks to fit") << "abcdefghij" << 20.0 << 100.0 << -1.0;
        // 25 characters still take 100 px at size 4, far over the width of 10, so the floor wins
        // over fitting.
        QTest::newRow("floor at 4") << "averyveryveryverylongword" << 40.0 << 10.0 << 4.0;
        QTest::newRow("already 4") << "abcdefghij" << 4.0 << 1.0 << 4.0;
    }
    void autoFit() {
        QFETCH(QString, text);
        QFETCH(double, size);
        QFETCH(double, width);
        QFETCH(double, expected);
        QFont font;
        font.setPixelSize(static_cast<int>(size));
        const AutoFitResult result = autoFitSize(text, font, width, fakeMeasure);
        // The bound on steps catches a search that stops making progress.
        QVERIFY(result.steps <= 40);
        QVERIFY(result.pixelSize >= 4.0);
        if (expected > 0) {
            QVERIFY2(qAbs(result.pixelSize - expected) < 0.05,
                     qPrintable(QString::number(result.pixelSize)));
        } else {
            QVERIFY(result.pixelSize < size);
            // The 10 is the length of "abcdefghij", the text of the one row with a negative
            // expectation. Another such row needs a word of ten characters too. The 0.01 absorbs
            // floating-point rounding.
            QVERIFY(10 * result.pixelSize <= width + 0.01);
        }
    }

    // Between 4 and 4.5 the next step goes to 4 and stops there.
    void stepBelowFourAndAHalfLandsOnFour() {
        QFont font;
        font.setPixelSize(9);
        int calls = 0;
        const auto measure = [&](const QString&, const QFont& f) {
            ++calls;
            // 9 → at most 8.5 … the fake keeps the word too wide until the floor.
            return pixelSizeOf(f) * 1000.0;
        };
        // At the floor the fake still answers 4,000 against a width of 10, so fitting can't be
        // what ends the search.
        const AutoFitResult result = autoFitSize(QStringLiteral("x"), font, 10, measure);
        QCOMPARE(result.pixelSize, 4.0);
        QVERIFY(result.steps <= 40);
    }

    void initials_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        QTest::newRow("two words") << "Ana Bold"
                                   << "AB";
        // A single part supplies both letters itself.
        QTest::newRow("one word") << "ana"
                                  << "AN";
        QTest::newRow("hyphen") << "Ann-Marie"
                                << "AM";
        // The hyphen and the space both split the name, giving three parts. The first two supply
        // the letters and "moreau" is ignored.
        QTest::newRow("three parts") << "jean-luc moreau"
                                     << "JL";
        // With nothing usable as an initial the result is a question mark, the same as for an
        // empty name.
        QTest::newRow("symbols only") << "!!! $$$"
                                      << "?";
        QTest::newRow("empty") << ""
                               << "?";
        QTest::newRow("dots and underscores") << "b.a_t"
                                              << "BA";
        QTest::newRow("leading punctuation dropped") << "(Bat) Erdene"
                                                     << "BE";
        // This emoji takes two UTF-16 units, so cutting after one QChar would leave half a
        // character.
        QTest::newRow("emoji stays whole") << QStringLiteral("😀 Smile") << QStringLiteral("😀S");
        // Three emoji joined by U+200D read as one character. It is the whole name, so there is no
        // second initial to add.
        QTest::newRow("family emoji is one cluster")
            << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467")
            << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        // Upper-casing has to work outside ASCII as well: ө becomes Ө.
        QTest::newRow("Cyrillic") << QStringLiteral("батбаяр өлзий") << QStringLiteral("БӨ");
        // The accent is a code point of its own and has to travel with its e. The second initial
        // is then the l, not the accent.
        QTest::newRow("combining mark")
            << QStringLiteral("e\u0301lise") << QStringLiteral("E\u0301L");
    }
    void initials() {
        QFETCH(QString, name);
        QFETCH(QString, initials);
        QCOMPARE(avatarInitials(name), initials);
    }

    void avatarSizes_data() {
        QTest::addColumn<double>("diameter");
        QTest::addColumn<double>("font");
        QTest::addColumn<int>("dot");
        QTest::newRow("30") << 30.0 << 9.0 << 8;
        QTest::newRow("43") << 43.0 << 12.0 << 11;
        // From 78 to 100 the initials grow from 21 to 28, while the dot stays at 15.
        QTest::newRow("78") << 78.0 << 21.0 << 15;
        QTest::newRow("100") << 100.0 << 28.0 << 15;
    }
    void avatarSizes() {
        QFETCH(double, diameter);
        QFETCH(double, font);
        QFETCH(int, dot);
        QCOMPARE(avatarInitialsSize(diameter), font);
        QCOMPARE(onlineDotSize(diameter), dot);
    }

    void valuePlacement_data() {
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("v");
        QTest::addColumn<bool>("trailing");
        QTest::addColumn<bool>("chevron");
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("below");
        QTest::newRow("fits") << 400.0 << 60.0 << false << true << 1.0 << false;
        // 40 % of 400 is 160, and 170 exceeds it. The title would still have 400 − 58 − 170 = 172,
        // so the share alone moves the value below.
        QTest::newRow("wider than 40 %") << 400.0 << 170.0 << false << false << 1.0 << true;
        // L = W − 58 − V − 24 with the chevron: 220 leaves 78 beside the value.
        QTest::newRow("title room under 96") << 220.0 << 60.0 << false << true << 1.0 << true;
        // 238 − 58 − 60 − 24 is exactly 96, which pins the limit as inclusive.
        QTest::newRow("room just enough") << 238.0 << 60.0 << false << true << 1.0 << false;
        // 158 px left: enough at scale 1.5 (144), not at 1.7 (163.2).
        QTest::newRow("text scale 1.5") << 300.0 << 60.0 << false << true << 1.5 << false;
        QTest::newRow("text scale 1.7") << 300.0 << 60.0 << false << true << 1.7 << true;
        // A trailing control takes 10 + 0.4 W: 350 leaves 82.
        QTest::newRow("trailing takes room") << 350.0 << 60.0 << true << false << 1.0 << true;
        // Without the control 350 − 58 − 60 leaves 232, so the different answer comes from the
        // trailing control alone.
        QTest::newRow("same row without trailing")
            << 350.0 << 60.0 << false << false << 1.0 << false;
    }
    void valuePlacement() {
        QFETCH(double, w);
        QFETCH(double, v);
        QFETCH(bool, trailing);
        QFETCH(bool, chevron);
        QFETCH(double, scale);
        QFETCH(bool, below);
        const auto placement = settingsValuePlacement({w, v, trailing, chevron, scale});
        QCOMPARE(placement == ValuePlacement::below, below);
    }

    void deviceSized_data() {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<int>("target");
        QTest::addColumn<QSize>("decoded");
        // The short side goes from 200 to 100, and the same factor of one half takes 400 to 200.
        QTest::newRow("landscape shrinks to the short side")
            << QSize(400, 200) << 100 << QSize(200, 100);
        QTest::newRow("portrait") << QSize(300, 900) << 60 << QSize(60, 180);
        // The short side of 40 is already under 120, and a source is not enlarged.
        QTest::newRow("smaller than the target stays") << QSize(50, 40) << 120 << QSize(50, 40);
        // The short side already equals the target of 1, so the long side keeps its 10,000.
        QTest::newRow("never below one pixel") << QSize(10000, 1) << 1 << QSize(10000, 1);
        QTest::newRow("thin strip") << QSize(5000, 10) << 2 << QSize(1000, 2);
    }
    void deviceSized() {
        QFETCH(QSize, source);
        QFETCH(int, target);
        QFETCH(QSize, decoded);
        QCOMPARE(deviceSizedTarget(source, target), decoded);
    }

    void segments() {
        // Three equal shares of 66 px. A label of 40 still fits its share and one of 41 does not,
        // although the labels together are far narrower than 198.
        QVERIFY(segmentsFitHorizontally({40, 40, 40}, 3 * 66));
        QVERIFY(!segmentsFitHorizontally({40, 41, 40}, 3 * 66));
    }

    // Each answer is the font's own, whatever was asked before: the same text at another
    // width, another text, and after the measures forgot everything.
    void measuresAnswerAsTheFontDoes() {
        const QFont font = appFont(13);
        const QFontMetricsF metrics(font);
        // The three rounds repeat the same six questions, so a kept answer and a fresh one both
        // have to agree with QFontMetricsF.
        TextMeasures measures(font, 4);
        const QString text = QStringLiteral("A preview long enough to be cut short");
        for (int round = 0; round < 3; ++round) {
            for (const double width : {60.0, 120.0, 1000.0}) {
                QCOMPARE(measures.elided(text, width),
                         metrics.elidedText(text, Qt::ElideRight, width));
            }
            for (const QString& t : {text, QStringLiteral("12:05"), QStringLiteral("99+")}) {
                QCOMPARE(measures.advance(t), metrics.horizontalAdvance(t));
            }
        }
    }

    // A face is drawn once per key while it is kept; past the capacity the one used last
    // longest ago is dropped and drawn again when asked for.
    void sharedFacesKeepTheRecentOnes() {
        CachedFaces<int> faces(2);
        // Paints the key into the red channel, so the pixel tells whose face came back: key 3
        // gives 120. Keys up to 6 stay within 255.
        const auto ask = [&](int key) {
            const QPixmap& image = faces.imageFor(key, QSize(4, 4), 1, [key](QPainter& p) {
                p.fillRect(QRect(0, 0, 4, 4), QColor(key * 40, 0, 0));
            });
            return image.toImage().pixelColor(1, 1).red();
        };
        QCOMPARE(ask(1), 40);
        QCOMPARE(ask(2), 80);
        // Asking for 1 again makes 2 the face unused for longest, which decides what the next new
        // key pushes out.
        QCOMPARE(ask(1), 40);
        QCOMPARE(faces.drawn(), 2);
        QCOMPARE(ask(3), 120);  // drops 2
        // Face 1 survived: the count below rises only by the one drawing of 3.
        QCOMPARE(ask(1), 40);
        QCOMPARE(faces.drawn(), 3);
        QCOMPARE(ask(2), 80);
        QCOMPARE(faces.drawn(), 4);
        // Another size or ratio is another face.
        faces.imageFor(2, QSize(8, 8), 1, [](QPainter&) {});
        faces.imageFor(2, QSize(8, 8), 2, [](QPainter&) {});
        // Four drawings so far plus two: the 8 × 8 size is new, and so is ratio 2 at that size.
        QCOMPARE(faces.drawn(), 6);
    }

    void painters() {
        QCOMPARE(DashedRingPainter::dashCount(QSizeF(40, 40)), 13);
        // Bars count from zero, so at half of 64 the bars 0 to 31 are played and 32 is the first
        // that is not.
        QVERIFY(VoiceWaveformPainter::isPlayed(31, 64, 0.5));
        QVERIFY(!VoiceWaveformPainter::isPlayed(32, 64, 0.5));
        auto samples = std::make_shared<std::vector<int>>(64, 0);
        const VoiceWaveformPainter a{samples, 0.5, Qt::red, Qt::gray};
        VoiceWaveformPainter same = a;
        QVERIFY(!same.shouldRepaint(a));
        // Lists are compared by identity, not by content. Painters sharing one list therefore look
        // equal even if its samples are edited in place.
        same.samples = std::make_shared<std::vector<int>>(64, 0);  // equal contents, new list
        QVERIFY(same.shouldRepaint(a));
        // A full ring at progress above 1; nothing at progress 0 for the arc.
        QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has uninitialised pixels, and the alpha check below needs a known start.
        image.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the image is read.
            QPainter painter(&image);
            ProgressArcPainter{0, Qt::red}.paint(painter, QSizeF(40, 40));
        }
        QCOMPARE(image.pixelColor(20, 2).alpha(), 0);
        {
            QPainter painter(&image);
            ProgressRingPainter{1.4, Qt::red, Qt::blue, Qt::white}.paint(painter, QSizeF(40, 40));
        }
        // An arc of 0.4 of a turn from the top would end at 144°, short of the bottom at 180°, so
        // this pixel also tells clamping from wrapping.
        QCOMPARE(image.pixelColor(20, 36), QColor(Qt::red));  // bottom of the ring: arc, not track
    }
};

// QPixmap and the font classes need the GUI application that this macro creates before the tests
// run.
QTEST_MAIN(TstTextFit)
#include "tst_text_fit.moc"
