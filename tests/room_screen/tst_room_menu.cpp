// The room's menu offscreen over a real engine and the dev server, in both themes and both
// languages: its entries, its font, and its colours read from its pixels.
#include "room_harness.h"
#include "ui/theme/fonts.h"
#include "ui/theme/text_styles.h"

#include <QtWidgets/QMenu>

using namespace orbelin;
using namespace orbelin::test;
using namespace Qt::StringLiterals;

namespace {

// The largest difference of one channel between two colours.
int colourDistance(const QColor& a, const QColor& b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue())});
}

// What a shown menu looks like from its pixels: the background beside the first entry and
// the colour of that entry's letters (the pixel furthest from the background).
struct MenuLook {
    QColor background;
    QColor letters;
};
MenuLook lookOf(QMenu* menu) {
    const QImage image = menu->grab().toImage();
    const QRect entry = menu->actionGeometry(menu->actions().first());
    MenuLook look;
    look.background = image.pixelColor(entry.right() - 4, entry.center().y());
    int furthest = -1;
    for (int y = entry.top(); y <= entry.bottom(); ++y) {
        for (int x = entry.left(); x < entry.left() + entry.width() / 2; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (const int d = colourDistance(c, look.background); d > furthest) {
                furthest = d;
                look.letters = c;
            }
        }
    }
    return look;
}

}  // namespace

class TstRoomMenu : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ui::registerAppFonts(); }

    // The room's menu is a window of its own: it wears the window's theme and the app's font,
    // speaks the app's language, and changes with a theme switch while it is open.
    void menuWearsTheThemeAndTheLanguage_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("mongolian");
        QTest::addColumn<QStringList>("entries");
        const QStringList english{u"Mute"_s, u"Block"_s, u"Report"_s, u"Disappearing messages"_s};
        const QStringList mongolian{u"Дуугүй болгох"_s, u"Блоклох"_s, u"Гомдол гаргах"_s,
                                    u"Алга болдог мессеж"_s};
        QTest::newRow("light, English") << false << false << english;
        QTest::newRow("dark, English") << true << false << english;
        QTest::newRow("light, Mongolian") << false << true << mongolian;
        QTest::newRow("dark, Mongolian") << true << true << mongolian;
    }
    void menuWearsTheThemeAndTheLanguage() {
        QFETCH(bool, dark);
        QFETCH(bool, mongolian);
        QFETCH(QStringList, entries);
        RoomHarness h(mongolian);
        h.theme->jumpTo(dark);
        QVERIFY(h.world.connect());
        const chats::RoomScreenHooks hooks = menuHooks();
        auto* screen = h.open(h.world.roomId, hooks);
        QVERIFY(h.waitFor([&] { return screen->state().room().has_value(); }));
        h.click("chatMenu");
        QMenu* menu = nullptr;
        QVERIFY(h.waitFor([&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu && menu->isVisible();
        }));
        QCOMPARE(menu->objectName(), u"chatMenuPopup"_s);
        QStringList shown;
        for (const QAction* action : menu->actions()) {
            shown << action->text();
        }
        QCOMPARE(shown, entries);
        QCOMPARE(menu->font().family(), ui::appFontFamilies().first());
        QVERIFY(QFontInfo(menu->font()).family().startsWith(ui::appFontFamilies().first()));

        for (const bool themeDark : {dark, !dark}) {
            if (themeDark != dark) {
                h.theme->jumpTo(themeDark);
                QApplication::processEvents();
            }
            const ui::AppColors& colors = h.theme->colors();
            const MenuLook look = lookOf(menu);
            if (const QString dir = qEnvironmentVariable("ORBELIN_TEST_SHOTS"); !dir.isEmpty()) {
                menu->grab().save(QDir(dir).filePath(u"room-menu-%1-%2.png"_s.arg(
                    themeDark ? u"dark"_s : u"light"_s, mongolian ? u"mn"_s : u"en"_s)));
            }
            QCOMPARE(look.background, colors.surface);
            QVERIFY2(colourDistance(look.letters, colors.text) < 48,
                     qPrintable(look.letters.name() + u" for "_s + colors.text.name()));
        }
        menu->close();
    }
};

QTEST_MAIN(TstRoomMenu)
#include "tst_room_menu.moc"
