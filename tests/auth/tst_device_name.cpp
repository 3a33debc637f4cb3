/*
 * Pins down, row by row, how raw text becomes a device name and how a default name is chosen.
 * sanitizeDeviceName folds white space, drops control and format characters and keeps at most 64
 * code points; deviceNameFor picks or joins a name from session kind, platform, brand and model,
 * and its phone names obey the same rules. The tests compare exact text, and as they share no
 * state they can run in any order.
 */
#include "features/auth/device_name.h"

#include <QtTest/QtTest>

using namespace orbelin::auth;
using orbelin::core::SessionKind;

using OptText = std::optional<QString>;
// Lets Qt Test carry the type in a QVariant, which addColumn and QFETCH use for the table cells.
Q_DECLARE_METATYPE(OptText)
Q_DECLARE_METATYPE(SessionKind)

namespace {

// The count is in copies of the unit, not in characters: an emoji repeated 64 times has a size()
// of 128. A count of zero or less gives empty text.
QString repeated(const QString& unit, int count) {
    QString text;
    for (int i = 0; i < count; ++i) {
        text += unit;
    }
    return text;
}

// Converting to UCS-4 joins each surrogate pair into one element, whereas QString::size() counts
// UTF-16 units. For one emoji this gives 1 and size() gives 2.
int codePointCount(const QString& text) {
    return static_cast<int>(text.toUcs4().size());
}

}  // namespace

class TestDeviceName : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sanitize_data() {
        QTest::addColumn<OptText>("input");
        QTest::addColumn<QString>("expected");
        // No value at all gives empty text, so callers have one case to test for.
        QTest::newRow("none") << OptText() << QString();
        QTest::newRow("plain") << OptText(QStringLiteral("Office PC"))
                               << QStringLiteral("Office PC");
        // The tab becomes a blank, but the zero-width space is dropped without a trace, so "Lap"
        // and "top" join up.
        QTest::newRow("tab, zero-width space, blanks around")
            << OptText(QStringLiteral("  Anna's\tLap\u200Btop  "))
            << QStringLiteral("Anna's Laptop");
        // Carriage return, two line feeds and a blank fold into one blank; so do the vertical tab
        // and the form feed.
        QTest::newRow("line breaks and runs")
            << OptText(QStringLiteral("a\r\n\n b\u000B\u000Cc")) << QStringLiteral("a b c");
        // The length of 9 is needed because the text contains U+0000; without it fromUtf16 would
        // stop after "x". U+0085 is dropped like the other controls here, not turned into a blank.
        QTest::newRow("controls dropped")
            << OptText(QString::fromUtf16(u"x\u0000y\u001Bz\u200Eq\u0085r", 9))
            << QStringLiteral("xyzqr");
        // Unlike the zero-width space, U+FEFF leaves a blank behind.
        QTest::newRow("byte order mark is white space")
            << OptText(QStringLiteral("a\uFEFFb")) << QStringLiteral("a b");
        // The no-break, em and ideographic spaces form one run and give one blank; the line and
        // paragraph separators count as white space too.
        QTest::newRow("unicode spaces")
            << OptText(QStringLiteral("a\u00A0\u2003\u3000b\u2028c\u2029d\u202Fe"))
            << QStringLiteral("a b c d e");
        // The dropped character must not split the run: the blanks on both sides of it still fold
        // into one.
        QTest::newRow("dropped format char between blanks")
            << OptText(QStringLiteral("a \u200B b")) << QStringLiteral("a b");
        QTest::newRow("only white space") << OptText(QStringLiteral(" \t\u200B ")) << QString();
        // 63 letters, a blank and "bcd" are 67 code points. The cut at 64 keeps the letters and
        // the blank, so trimming has to happen after the cut as well; 63 letters remain.
        QTest::newRow("cut leaves trailing blank")
            << OptText(repeated(QStringLiteral("a"), 63) + QStringLiteral(" bcd"))
            << repeated(QStringLiteral("a"), 63);
    }
    void sanitize() {
        QFETCH(OptText, input);
        QFETCH(QString, expected);
        QCOMPARE(sanitizeDeviceName(input), expected);
    }

    void cutKeepsSurrogatePairs() {
        // One code point, but two UTF-16 units.
        const QString emoji = QStringLiteral("\U0001F600");
        const QString result = sanitizeDeviceName(repeated(emoji, 70));
        QCOMPARE(result, repeated(emoji, 64));
        // 64 code points of two units each. A limit counted in UTF-16 units would have kept only
        // 32 emoji.
        QCOMPARE(result.size(), 128);
        // 63 letters and then a pair: the pair is the 64th code point and stays whole.
        const QString mixed = sanitizeDeviceName(repeated(QStringLiteral("a"), 63) + emoji + emoji);
        // The input has 65 code points, so just the last emoji goes. The result is 65 UTF-16 units
        // long, and a cut after 64 units would have split the pair.
        QCOMPARE(codePointCount(mixed), 64);
        QVERIFY(mixed.endsWith(emoji));
    }

    void nameFor_data() {
        QTest::addColumn<SessionKind>("kind");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<OptText>("brand");
        // For web sessions this column carries the user agent text, not a model.
        QTest::addColumn<OptText>("model");
        QTest::addColumn<QString>("expected");
        const OptText none;
        // Gives a value that is present even when its text is empty, so t("") and none are
        // different inputs.
        const auto t = [](const char* s) {
            return OptText(QString::fromUtf8(s));
        };
        QTest::newRow("desktop windows") << SessionKind::desktop << QStringLiteral("windows")
                                         << none << none << QStringLiteral("Windows computer");
        QTest::newRow("desktop macos") << SessionKind::desktop << QStringLiteral("macos") << none
                                       << none << QStringLiteral("macOS computer");
        QTest::newRow("desktop linux") << SessionKind::desktop << QStringLiteral("linux") << none
                                       << none << QStringLiteral("Linux computer");
        // A platform without a name of its own falls back to the bare word.
        QTest::newRow("desktop unknown platform") << SessionKind::desktop << QStringLiteral("haiku")
                                                  << none << none << QStringLiteral("Computer");
        QTest::newRow("desktop ignores model")
            << SessionKind::desktop << QStringLiteral("windows") << t("Dell") << t("XPS")
            << QStringLiteral("Windows computer");
        QTest::newRow("phone brand and model")
            << SessionKind::phone << QStringLiteral("android") << t("samsung") << t("Galaxy S24")
            << QStringLiteral("Samsung Galaxy S24");
        // The comparison ignores case, so the brand is not put in front a second time. The model
        // keeps its own spelling, here with a small "g".
        QTest::newRow("phone model begins with brand")
            << SessionKind::phone << QStringLiteral("android") << t("Google") << t("google Pixel 8")
            << QStringLiteral("google Pixel 8");
        QTest::newRow("phone no brand") << SessionKind::phone << QStringLiteral("ios") << none
                                        << t("iPhone 15 Pro") << QStringLiteral("iPhone 15 Pro");
        // An empty model counts as missing, and a brand alone is not used as a name: the platform
        // default wins over "Nokia".
        QTest::newRow("phone empty model android")
            << SessionKind::phone << QStringLiteral("android") << t("Nokia") << t("")
            << QStringLiteral("Android phone");
        QTest::newRow("phone no model ios") << SessionKind::phone << QStringLiteral("ios") << none
                                            << none << QStringLiteral("iPhone");
        // Both parts are sanitised: " xiaomi\t" becomes "xiaomi" and then gets its capital, and
        // the model loses the zero-width space and the doubled blank.
        QTest::newRow("phone dirty model")
            << SessionKind::phone << QStringLiteral("android") << t(" xiaomi\t")
            << t("Redmi\u200B  Note") << QStringLiteral("Xiaomi Redmi Note");
        QTest::newRow("phone unknown platform") << SessionKind::phone << QStringLiteral("fuchsia")
                                                << none << none << QStringLiteral("Computer");
        QTest::newRow("web windows") << SessionKind::web << QStringLiteral("web") << none
                                     << t("Mozilla/5.0 (Windows NT 10.0; Win64; x64)")
                                     << QStringLiteral("Browser on Windows");
        // An iPhone also names "Mac OS X", so the iPhone has to be recognised before the Mac.
        QTest::newRow("web iphone says Mac OS X")
            << SessionKind::web << QStringLiteral("web") << none
            << t("Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)")
            << QStringLiteral("Browser on iOS");
        // Android also names "Linux", so Android has to be recognised before Linux.
        QTest::newRow("web android says Linux")
            << SessionKind::web << QStringLiteral("web") << none
            << t("Mozilla/5.0 (Linux; Android 14)") << QStringLiteral("Browser on Android");
        QTest::newRow("web mac") << SessionKind::web << QStringLiteral("web") << none
                                 << t("Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)")
                                 << QStringLiteral("Browser on macOS");
        QTest::newRow("web linux")
            << SessionKind::web << QStringLiteral("web") << none
            << t("Mozilla/5.0 (X11; Linux x86_64)") << QStringLiteral("Browser on Linux");
        QTest::newRow("web unknown system") << SessionKind::web << QStringLiteral("web") << none
                                            << t("Lynx/2.9") << QStringLiteral("Browser");
        // The platform is "windows" on purpose: for web sessions it is not consulted, and without
        // a user agent no system is named.
        QTest::newRow("web without user agent") << SessionKind::web << QStringLiteral("windows")
                                                << none << none << QStringLiteral("Browser");
    }
    void nameFor() {
        QFETCH(SessionKind, kind);
        QFETCH(QString, platform);
        QFETCH(OptText, brand);
        QFETCH(OptText, model);
        QFETCH(QString, expected);
        // Brand and model are passed on as optionals, so the rows keep missing and empty text
        // apart.
        QCOMPARE(deviceNameFor(kind, platform, brand, model), expected);
    }

    void longPhoneNameIsCut() {
        const QString name =
            deviceNameFor(SessionKind::phone, QStringLiteral("android"), QStringLiteral("brand"),
                          repeated(QStringLiteral("m"), 80));
        // "brand", a blank and 80 letters make 86 code points. The limit thus applies to the
        // joined name: 6 for "Brand " and 58 letters.
        QCOMPARE(codePointCount(name), 64);
        QVERIFY(name.startsWith(QStringLiteral("Brand m")));
    }
};

QTEST_GUILESS_MAIN(TestDeviceName)
#include "tst_device_name.moc"
