// Menus and dialogs opened inside a scoped window wear its theme and the app's fonts,
// follow theme switches while open, and a text field's own menu speaks the app's language.
#include "core/base/clock.h"
#include "core/l10n/app_localizations.h"
#include "ui/theme/fonts.h"
#include "ui/theme/text_styles.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/ui_scope.h"

#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

#include <memory>

using namespace orbelin;
using namespace orbelin::ui;
using namespace Qt::StringLiterals;

namespace {

// A small window under a UiScope, with the theme and language a test asks for. Member order
// matters: theme is built from clock and scope from theme, and since members are destroyed in
// reverse, the window goes first, while the scope and theme still exist.
struct ScopedWindow {
    explicit ScopedWindow(bool dark, bool mongolian = false)
        : theme(clock, dark)
        , scope(theme, mongolian ? std::shared_ptr<const core::AppLocalizations>(
                                       std::make_shared<core::MongolianTexts>())
                                 : std::make_shared<core::EnglishTexts>()) {
        window.resize(400, 300);
        // Attached before the field is added and the window shown, so the tests cover widgets that
        // join the window afterwards.
        scope.attach(&window);
        // The window owns the field as its parent, so the raw pointer is not deleted here.
        field = new QLineEdit(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    core::VirtualClock clock;
    ThemeController theme;
    UiScope scope;
    QWidget window;
    QLineEdit* field = nullptr;
};

// The colour the menu shows beside its first entry's text.
QColor menuBackground(QMenu* menu) {
    // The point lies 6 pixels in from the right edge at half height, clear of a short entry's
    // text: a menu 100 wide and 30 high is read at (94, 15). Grabbing checks what is painted,
    // which a palette lookup would not.
    return menu->grab().toImage().pixelColor(menu->width() - 6, menu->height() / 2);
}

}  // namespace

class TstPopupTheme : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this once before the tests, so the families are registered before any font is
    // compared.
    void initTestCase() { registerAppFonts(); }

    void menusAndDialogsFollowTheTheme_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void menusAndDialogsFollowTheTheme() {
        QFETCH(bool, dark);
        ScopedWindow w(dark);
        // The parent ties the menu to the scoped window; unscopedMenuIsLeftAlone leaves it out to
        // get the opposite result.
        auto* menu = new QMenu(&w.window);
        menu->addAction(u"First"_s);
        menu->popup(w.window.mapToGlobal(QPoint(10, 10)));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QVERIFY(menu->isVisible());
        QCOMPARE(menu->font().family(), appFontFamilies().first());
        QCOMPARE(menuBackground(menu), w.theme.colors().surface);

        // Switched while it is open.
        const QColor before = w.theme.colors().surface;
        // The light row switches to dark and the dark row to light, so both directions are
        // covered. Pending events are then processed before the menu is sampled again.
        w.theme.jumpTo(!dark);
        QApplication::processEvents();
        // Without this, two themes with the same surface colour would let the next comparison pass
        // with no change at all.
        QVERIFY(w.theme.colors().surface != before);
        QVERIFY(menu->isVisible());
        QCOMPARE(menuBackground(menu), w.theme.colors().surface);
        menu->close();

        // A dialog (showing it would close the menu, a popup).
        auto* dialog = new QDialog(&w.window);
        dialog->show();
        QCOMPARE(dialog->palette().color(QPalette::Window), w.theme.colors().background);
        QCOMPARE(dialog->font().family(), appFontFamilies().first());
        // The theme stands at !dark by now, so this is a second real switch: the light row goes
        // light, dark, light.
        w.theme.jumpTo(dark);
        QApplication::processEvents();
        QCOMPARE(dialog->palette().color(QPalette::Window), w.theme.colors().background);
        dialog->close();
    }

    void unscopedMenuIsLeftAlone() {
        ScopedWindow w(true);
        QMenu outside;  // no parent: not opened from the window
        outside.addAction(u"First"_s);
        outside.popup(QPoint(10, 10));
        QVERIFY(QTest::qWaitForWindowExposed(&outside));
        // A style sheet or a palette taken from the scope would each show here, so both are
        // checked.
        QVERIFY(outside.styleSheet().isEmpty());
        QVERIFY(outside.palette().color(QPalette::Window) != w.theme.colors().background);
        outside.close();
    }

    void textFieldMenuSpeaksTheLanguage_data() {
        QTest::addColumn<bool>("mongolian");
        QTest::addColumn<QString>("copy");
        QTest::addColumn<QString>("selectAll");
        QTest::newRow("English") << false << u"Copy"_s << u"Select all"_s;
        QTest::newRow("Mongolian") << true << u"Хуулах"_s << u"Бүгдийг сонгох"_s;
    }
    void textFieldMenuSpeaksTheLanguage() {
        QFETCH(bool, mongolian);
        QFETCH(QString, copy);
        QFETCH(QString, selectAll);
        ScopedWindow w(false, mongolian);
        w.field->setText(u"some text"_s);
        // The caller owns the menu that Qt creates here. Declared after w, it is destroyed before
        // the field it was made for.
        std::unique_ptr<QMenu> menu(w.field->createStandardContextMenu());
        menu->popup(w.window.mapToGlobal(QPoint(10, 10)));
        // The entries are read once the menu is on screen, so a translation applied while it opens
        // counts too.
        QVERIFY(QTest::qWaitForWindowExposed(menu.get()));
        QStringList words;
        QString copyEntry;
        for (const QAction* action : menu->actions()) {
            if (action->isSeparator()) {
                continue;
            }
            // Qt puts the shortcut after a tab in the entry's text, so "Copy\tCtrl+C" gives "Copy"
            // for the comparison.
            const QString word = action->text().section(u'\t', 0, 0);
            words << word;
            if (word == copy) {
                // The full text is kept because word has already lost the tab that the last check
                // looks for.
                copyEntry = action->text();
            }
        }
        QVERIFY2(words.contains(copy) && words.contains(selectAll), qPrintable(words.join(u'|')));
        // These are Qt's own texts, so finding one would mean an entry was left untranslated. The
        // match is exact: the app's "Select all" does not count as "Select All".
        QVERIFY(!words.contains(u"&Copy"_s) && !words.contains(u"Select All"_s));
        // The shortcut stays beside the word.
        QVERIFY2(copyEntry.contains(u'\t'), qPrintable(copyEntry));
        menu->close();
    }
};

QTEST_MAIN(TstPopupTheme)
#include "tst_popup_theme.moc"
