// A screen source id picks what the X11 capturer grabs: a screen's area of the root window
// or one window; ids that name nothing fail rather than fall back to the first screen.
#include "features/calls_media/screen_capture_area.h"

#include <QtTest/QtTest>

using namespace orbelin;

// Runs a table of source ids through ximagesrcProperties against one fixed layout of three screens
// and compares the property text it returns. An empty expected text stands for a refusal, so
// accepted and refused ids share the table. A second test covers layouts with no usable screen.
// Screens are plain rectangles here, so no X server is needed.
class TestCallScreenArea : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void idPicksTheSource_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("properties");  // empty: no such source
        QTest::newRow("first screen") << QStringLiteral("screen:0")
                                      << QStringLiteral(" startx=0 starty=0 endx=1279 endy=719");
        QTest::newRow("second screen, right of the first")
            << QStringLiteral("screen:1")
            << QStringLiteral(" startx=1280 starty=0 endx=3199 endy=1079");
        // A screen above the first has a negative origin, and end values are inclusive: y runs
        // from -600 to -600 + 600 - 1 = -1.
        QTest::newRow("third screen, above") << QStringLiteral("screen:2")
                                             << QStringLiteral(
                                                    " startx=0 starty=-600 endx=799 "
                                                    "endy=-1");
        // Hex and decimal name the same window: 0x3a00007 is 60817415, and the output is decimal
        // either way.
        QTest::newRow("window, hex")
            << QStringLiteral("window:0x3a00007") << QStringLiteral(" xid=60817415");
        QTest::newRow("window, decimal")
            << QStringLiteral("window:60817415") << QStringLiteral(" xid=60817415");
        QTest::newRow("screen gone") << QStringLiteral("screen:3") << QString();
        QTest::newRow("negative screen") << QStringLiteral("screen:-1") << QString();
        QTest::newRow("screen without a number") << QStringLiteral("screen:") << QString();
        // The number must fill the rest of the id; in pipeline text a trailing xid=5 would read as
        // another property.
        QTest::newRow("screen with junk") << QStringLiteral("screen:1 xid=5") << QString();
        QTest::newRow("window zero") << QStringLiteral("window:0") << QString();
        QTest::newRow("window beyond 32 bits") << QStringLiteral("window:0x100000000") << QString();
        QTest::newRow("window with junk") << QStringLiteral("window:12 startx=0") << QString();
        QTest::newRow("unknown kind") << QStringLiteral("monitor:0") << QString();
        QTest::newRow("no kind") << QStringLiteral("0") << QString();
    }
    void idPicksTheSource() {
        QFETCH(QString, id);
        QFETCH(QString, properties);
        const std::vector<QRect> screens = {QRect(0, 0, 1280, 720), QRect(1280, 0, 1920, 1080),
                                            QRect(0, -600, 800, 600)};
        const std::optional<QString> out = calls::ximagesrcProperties(id, screens);
        QCOMPARE(out.value_or(QString()), properties);
        // value_or turns a refusal into an empty string, so this line tells a refusal from an
        // accepted id with empty properties.
        QCOMPARE(out.has_value(), !properties.isEmpty());
    }

    void noScreensNoScreenSource() {
        QVERIFY(!calls::ximagesrcProperties(QStringLiteral("screen:0"), {}));
        // A listed but empty screen counts as none: with width 0 its inclusive end would be -1,
        // before its start.
        QVERIFY(!calls::ximagesrcProperties(QStringLiteral("screen:0"), {QRect()}));
    }
};

QTEST_GUILESS_MAIN(TestCallScreenArea)
#include "tst_call_screen_area.moc"
