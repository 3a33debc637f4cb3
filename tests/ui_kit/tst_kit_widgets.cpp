// The kit's widgets driven through real events, offscreen, found by their keys.
#include "core/api/api_error.h"
#include "core/base/clock.h"
#include "core/l10n/app_localizations.h"
#include "ui/guard/submit_guard.h"
#include "ui/theme/fonts.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/avatar_circle.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/fields.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/list_row.h"
#include "ui/widgets/overlays.h"
#include "ui/widgets/segmented_selector.h"
#include "ui/widgets/settings_blocks.h"
#include "ui/widgets/submit_button.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/text_layouts.h"
#include "ui/widgets/ui_scope.h"
#include "ui/widgets/unread_badge.h"

#include <QtTest/QSignalSpy>

#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <qcoro/qcorotimer.h>
#include <stdexcept>

using namespace orbelin;
using namespace orbelin::ui;
using namespace std::chrono_literals;

namespace {

// Stands in for the system's link handler: it records the URLs it is asked to open and gives the
// preset answer, where false plays a system that could not open the link.
struct FakeOpener final : LinkOpener {
    QList<QUrl> opened;
    bool answer = true;
    bool openExternal(const QUrl& url) override {
        opened.append(url);
        return answer;
    }
};

// Hands out a photo or fails, and counts the asks.
struct FakeImages final : AvatarImageSource {
    int asks = 0;
    int lastTarget = 0;
    bool fail = true;
    QCoro::Task<QImage> load(media::ImageRef, int targetPx) override {
        ++asks;
        lastTarget = targetPx;
        if (fail) {
            // load() is a coroutine because of its co_return, so this exception is kept in the
            // Task and comes out where the caller awaits it, not at the call itself.
            throw std::runtime_error("decode failed");
        }
        QImage image(8, 8, QImage::Format_RGB32);
        // One flat colour lets a test recognise the photo in a grab by a single pixel.
        image.fill(Qt::red);
        co_return image;
    }
};

// A window with a scope and a snack-bar host, like the root view will make.
struct Window {
    // The order of the members matters. The theme is built on the clock and the scope on the
    // theme, and destruction runs backwards, so the window and its children, the snack-bar host
    // among them, go while clock, theme and scope still exist.
    core::VirtualClock clock;
    ThemeController theme{clock, false};
    UiScope scope{theme, std::make_shared<core::EnglishTexts>()};
    QWidget window;
    // The layout and the snack-bar host are raw pointers because the window is their parent and
    // deletes them.
    QVBoxLayout* layout = new QVBoxLayout(&window);
    SnackBarHost* snacks = new SnackBarHost(clock, &window);

    Window() {
        window.resize(800, 600);
        // Attached before a test adds its widgets, so they find theme and texts from the start. A
        // test that needs Mongolian swaps the texts through the scope.
        scope.attach(&window);
    }
    // The layout makes the widget a child of the window, which then owns it, so tests do not
    // delete what they add. The pointer comes back with its own type, which lets a test create and
    // add a widget in one line.
    template <typename W>
    W* add(W* widget) {
        layout->addWidget(widget);
        return widget;
    }
    void show() {
        window.show();
        // isVisible() is false for children of a hidden window, and clicks and grabs need real
        // geometry, so the tests wait here until the window is up.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
};

}  // namespace

class TstKitWidgets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before the tests; if the icon font is not registered, QtTest skips them all instead of
    // letting each run without its icons.
    void initTestCase() { QVERIFY(registerAppFonts().contains(QStringLiteral("Material Icons"))); }

    // The editor is made by the caller, as a screen would do it, and the clear button has to empty
    // that same object. The signal count shows that typing and clearing report through one path
    // without doubling.
    void searchClearEmptiesTheScreensEditorAndReportsOnce() {
        Window w;
        auto* editor = new QLineEdit();
        auto* field = w.add(new SearchField(QStringLiteral("Search"), editor));
        w.show();
        QSignalSpy changes(field, &SearchField::textChanged);
        auto* clear = field->findChild<QAbstractButton*>(QStringLiteral("searchClear"));
        QVERIFY(clear);
        QVERIFY(field->findChild<QWidget*>(QStringLiteral("searchBox")));
        QVERIFY(!clear->isVisible());
        QTest::keyClicks(editor, QStringLiteral("bat"));
        // One signal for each typed letter. The click on clear below may add just one more, which
        // makes four, and that one carries the empty text.
        QCOMPARE(changes.size(), 3);
        QVERIFY(clear->isVisible());
        QTest::mouseClick(clear, Qt::LeftButton);
        QCOMPARE(editor->text(), QString());
        QCOMPARE(changes.size(), 4);
        QCOMPARE(changes.last().at(0).toString(), QString());
        QVERIFY(!clear->isVisible());
    }

    void replacedEditorKeepsTheClearButtonInStep() {
        Window w;
        auto* field = w.add(new SearchField(QStringLiteral("Search")));
        w.show();
        auto* other = new QLineEdit();
        other->setText(QStringLiteral("already"));
        // The new editor already holds text, so the button has to appear from the swap itself,
        // without an edit to trigger it. Clearing the new editor then shows that the field listens
        // to it.
        field->setEditor(other);
        auto* clear = field->findChild<QAbstractButton*>(QStringLiteral("searchClear"));
        QVERIFY(clear->isVisible());
        other->clear();
        QVERIFY(!clear->isVisible());
    }

    void passwordToggleFlipsAndBack() {
        Window w;
        // Set before the field exists, so the tooltips below are expected in Mongolian from the
        // first check.
        w.scope.setTexts(std::make_shared<core::MongolianTexts>());
        auto* field = w.add(new PasswordField(QStringLiteral("password")));
        w.show();
        // The key sits on the inner line edit, not on the PasswordField around it, so the lookup
        // asks for a QLineEdit.
        auto* editor = w.window.findChild<QLineEdit*>(QStringLiteral("password"));
        auto* toggle = w.window.findChild<QAbstractButton*>(QStringLiteral("showPassword"));
        QVERIFY(editor && toggle);
        QCOMPARE(editor->echoMode(), QLineEdit::Password);
        QCOMPARE(toggle->toolTip(), QStringLiteral("Нууц үгийг харуулах"));
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(editor->echoMode(), QLineEdit::Normal);
        QCOMPARE(toggle->toolTip(), QStringLiteral("Нууц үгийг нуух"));
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(editor->echoMode(), QLineEdit::Password);
        // The field's own state has to agree with the echo mode after two clicks.
        QVERIFY(!field->isVisibleText());
    }

    void iconButtonWithoutActionIgnoresClicks() {
        Window w;
        auto* button =
            w.add(new ObIconButton(Icon::add, QStringLiteral("Add"), ObIconButtonVariant::primary));
        w.show();
        QSignalSpy clicks(button, &QAbstractButton::clicked);
        // The touch area is at least 48 by 48 while the painted box stays 40 by 40, so a margin
        // around the box takes clicks too.
        QVERIFY(button->width() >= 48 && button->height() >= 48);
        auto* box = button->findChild<QWidget*>(QStringLiteral("iconButtonBox"));
        QCOMPARE(box->size(), QSize(40, 40));
        // The corner of the touch area, outside the visible box, still counts.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(clicks.size(), 1);
        // A button without an action is modelled as a disabled one; the count must stay at the
        // single click made before.
        button->setEnabled(false);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicks.size(), 1);
        QCOMPARE(toString(ObIconButtonVariant::primarySoft),
                 QStringLiteral("ObIconButtonVariant.primarySoft"));
    }

    // 99 is the highest count shown as it is, and from 100 on the badge reads "99+". The label for
    // screen readers keeps the exact number, also for zero, where nothing is shown.
    void badgeCounts_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("label");
        QTest::newRow("0") << 0 << ""
                           << "0 unread";
        QTest::newRow("99") << 99 << "99"
                            << "99 unread";
        QTest::newRow("100") << 100 << "99+"
                             << "100 unread";
        QTest::newRow("2500") << 2500 << "99+"
                              << "2500 unread";
    }
    void badgeCounts() {
        QFETCH(int, count);
        QFETCH(QString, shown);
        QFETCH(QString, label);
        Window w;
        auto* badge = w.add(new UnreadBadge(count));
        w.show();
        QCOMPARE(badge->objectName(), QStringLiteral("badge"));
        QCOMPARE(badge->shownText(), shown);
        QCOMPARE(badge->semanticLabel(), label);
        // Without unread messages the badge takes no room: its size has to be empty, not merely
        // its text.
        QCOMPARE(badge->size().isEmpty(), count < 1);
        if (count > 0) {
            // The height is fixed at 19 and the width grows with the text from that same 19, so a
            // single digit is never narrower than it is high.
            QVERIFY(badge->width() >= 19 && badge->height() == 19);
        }
    }

    void avatarDotAndTapArea() {
        Window w;
        auto* avatar = w.add(new AvatarCircle(7, QStringLiteral("Ana Bold"), 30));
        avatar->setOnline(true);
        avatar->setTappable(true);
        w.show();
        // The disc is 30 wide, but a tappable avatar takes 48 by 48 to be easy to hit.
        QCOMPARE(avatar->size(), QSize(48, 48));
        QCOMPARE(avatar->initials(), QStringLiteral("AB"));
        QCOMPARE(avatar->dotRect().size(), QSizeF(8, 8));
        QVERIFY(w.window.findChild<QWidget*>(QStringLiteral("onlineDot"))->isVisible());
        QSignalSpy taps(avatar, &AvatarCircle::tapped);
        QTest::mouseClick(avatar, Qt::LeftButton, {}, QPoint(1, 1));  // outside the disc, inside 48
        QCOMPARE(taps.size(), 1);
    }

    // The avatar is drawn once and copied while it looks the same: every change of what it
    // shows draws it again.
    void avatarRedrawsWhenItsFaceChanges_data() {
        // The number picks the case of the switch in the test below, where 4 falls to the default
        // branch. A new row needs a case of its own, or it would test the photo again.
        QTest::addColumn<int>("change");
        QTest::newRow("name") << 0;
        QTest::newRow("seed") << 1;
        QTest::newRow("online") << 2;
        QTest::newRow("dot ring") << 3;
        QTest::newRow("photo") << 4;
    }
    void avatarRedrawsWhenItsFaceChanges() {
        QFETCH(int, change);
        Window w;
        auto* avatar = w.add(new AvatarCircle(7, QStringLiteral("Ana Bold"), 43));
        // The ring is drawn around the online dot, so that row has to start online for a new ring
        // colour to show. The others start offline, which leaves the "online" row something to
        // change.
        avatar->setOnline(change == 3);
        w.show();
        const QImage before = avatar->grab().toImage();
        // This also guards the last check: if two grabs of an unchanged avatar could differ, a
        // difference after the change would prove nothing.
        QCOMPARE(avatar->grab().toImage(), before);  // copied, the same
        QImage photo(43, 43, QImage::Format_RGB32);
        photo.fill(Qt::red);
        switch (change) {
            case 0:
                avatar->setName(QStringLiteral("Bat Erdene"));
                break;
            case 1:
                avatar->setSeed(8);
                break;
            case 2:
                avatar->setOnline(true);
                break;
            case 3:
                avatar->setDotBorderColor(QColor(Qt::green));
                break;
            default:
                avatar->setImage(photo);
                break;
        }
        QVERIFY(avatar->grab().toImage() != before);
    }

    // A failed load must leave the avatar usable and must not be remembered as final. The same
    // reference is handed over twice, first with a source that fails and then with one that works.
    void failedPhotoKeepsTheInitialsAndIsAskedAgain() {
        Window w;
        auto* avatar = w.add(new UserAvatar(3, QStringLiteral("Ana Bold"), 43));
        w.show();
        FakeImages images;
        const media::ImageRef ref{
            QStringLiteral("m1"), QStringLiteral("https://cdn.example/a"), {}};
        avatar->setImageRef(ref, &images);
        QApplication::processEvents();
        QCOMPARE(images.asks, 1);
        // The source is asked for device pixels, not layout units: 43 at a ratio of 1.5 is 64.5,
        // rounded to 65, and at 2 it is 86.
        QCOMPARE(images.lastTarget, qRound(43 * avatar->devicePixelRatioF()));
        const QImage before = avatar->grab().toImage();
        // The centre lies inside the disc, and a pixel there that is not red means the photo has
        // not replaced the initials.
        QVERIFY(before.pixelColor(avatar->width() / 2, avatar->height() / 2) != QColor(Qt::red));
        images.fail = false;
        avatar->setImageRef(ref, &images);  // the next build asks again
        QTRY_COMPARE(images.asks, 2);
        // The picture may arrive after the ask was counted, so the grab is repeated while the
        // event loop runs until the red shows.
        QTRY_COMPARE(avatar->grab().toImage().pixelColor(avatar->width() / 2, avatar->height() / 2),
                     QColor(Qt::red));
    }

    // The options are pairs of a value and its label, and the last argument is the value selected
    // at the start, not an index. Exactly one segment has to stay checked whatever is clicked.
    void segmentedSelectorKeepsOneSelection() {
        Window w;
        auto* selector = w.add(
            new SegmentedSelector(QStringLiteral("settingsLanguage"), QStringLiteral("Language"),
                                  {{QStringLiteral("en"), QStringLiteral("English")},
                                   {QStringLiteral("mn"), QStringLiteral("Монгол")}},
                                  QStringLiteral("en")));
        w.show();
        QSignalSpy changes(selector, &SegmentedSelector::changed);
        // The segments' keys are the selector's key plus the position, so "-1" is the second
        // option, "mn".
        auto* mn = w.window.findChild<QAbstractButton*>(QStringLiteral("settingsLanguage-1"));
        auto* en = w.window.findChild<QAbstractButton*>(QStringLiteral("settingsLanguage-0"));
        QVERIFY(mn && en);
        QVERIFY(mn->isVisible() && mn->height() > 0);
        QTest::mouseClick(mn, Qt::LeftButton);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(selector->selected().toString(), QStringLiteral("mn"));
        QTest::mouseClick(mn, Qt::LeftButton);  // the selected one: no change, stays selected
        QCOMPARE(changes.size(), 1);
        QVERIFY(mn->isChecked());
        QVERIFY(!en->isChecked());
    }

    void longMongolianLabelsStackInANarrowPanel() {
        Window w;
        auto* selector =
            w.add(new SegmentedSelector(QStringLiteral("theme"), QStringLiteral("Theme"),
                                        {{1, QStringLiteral("Системийн тохиргоог дагах")},
                                         {2, QStringLiteral("Гэрэлтэй загвар")},
                                         {3, QStringLiteral("Харанхуй горим")}},
                                        1));
        // Made narrow before it is shown, so the first layout already has to stack the labels. At
        // 1200 they fit side by side, and the selector must switch back.
        w.window.resize(260, 400);
        w.show();
        QVERIFY(!selector->isHorizontal());
        w.window.resize(1200, 400);
        // Gives layout work posted by the resize its turn before the direction is read.
        QApplication::processEvents();
        QVERIFY(selector->isHorizontal());
    }

    // The row is taken from wide to narrow and back. The return to 700 matters: the placement has
    // to follow the current width and not stay below once it has moved there.
    void settingsValueMovesBelowWhenNarrow() {
        Window w;
        SettingsRow::Parts parts;
        parts.title = QStringLiteral("Theme");
        parts.value = QStringLiteral("Follow the system");
        parts.tappable = true;
        auto* row = w.add(new SettingsRow(parts));
        w.window.resize(700, 200);
        w.show();
        QCOMPARE(row->valuePlacement(), ValuePlacement::right);
        QVERIFY(row->showsChevron());
        w.window.resize(260, 200);
        QApplication::processEvents();
        QCOMPARE(row->valuePlacement(), ValuePlacement::below);
        // The reported placement alone is not enough; the value's label must really lie under the
        // title's.
        QVERIFY(row->valueLabel()->geometry().top() > row->titleLabel()->geometry().bottom());
        w.window.resize(700, 200);
        QApplication::processEvents();
        QCOMPARE(row->valuePlacement(), ValuePlacement::right);
    }

    void destructiveAndDisabledRows() {
        Window w;
        SettingsRow::Parts parts;
        parts.title = QStringLiteral("Sign out");
        parts.tappable = true;
        parts.destructive = true;
        auto* signOut = w.add(new SettingsRow(parts));
        // The same Parts are reused for the second row. The first row must keep what it was built
        // with, since its missing chevron is checked after this change.
        parts.destructive = false;
        parts.title = QStringLiteral("Devices");
        auto* devices = w.add(new SettingsRow(parts));
        devices->setEnabled(false);
        w.show();
        // The row is tappable, but a destructive one acts on the spot and shows no chevron. The
        // tap at the end shows that it still responds.
        QVERIFY(!signOut->showsChevron());
        QSignalSpy taps(devices, &TapArea::tapped);
        QTest::mouseClick(devices, Qt::LeftButton);
        QCOMPARE(taps.size(), 0);
        QSignalSpy signOutTaps(signOut, &TapArea::tapped);
        QTest::mouseClick(signOut, Qt::LeftButton);
        QCOMPARE(signOutTaps.size(), 1);
    }

    void listRowCutsTheTitleAndKeepsTheMeta() {
        Window w;
        ListRow::Parts parts;
        parts.title =
            QStringLiteral("A very long group title that surely does not fit in the row at all");
        parts.meta = QStringLiteral("2025.03.07");
        auto* row = w.add(new ListRow(parts));
        // At 320 the title cannot fit beside the date. The title has to give way, because a
        // shortened date would be useless.
        w.window.resize(320, 100);
        w.show();
        QVERIFY(row->titleLabel()->isElided());
        QVERIFY(!row->metaLabel()->isElided());
        // QRect::right() is left + width - 1, so neighbours that touch also pass.
        QVERIFY(row->metaLabel()->geometry().left() >= row->titleLabel()->geometry().right());
    }

    // A form the way screens will build one: the button submits through the guard and shows
    // the countdown after a rate limit.
    void guardedSubmitButtonRefusesDoubleClicksAndCountsDown() {
        Window w;
        w.scope.setTexts(std::make_shared<core::MongolianTexts>());
        auto* button = w.add(new KitButton(KitButton::Kind::filled, QString()));
        const QString label = QStringLiteral("Нэвтрэх");
        // Declared before it is filled because the callback below refers to it. The callback
        // dereferences the pointer, so it may run only after the assignment.
        std::unique_ptr<SubmitGuard> guard;
        guard = std::make_unique<SubmitGuard>(
            w.clock, [&] { syncSubmitButton(*button, *guard, label); },
            [&]() -> const core::AppLocalizations& { return textsOf(button); });
        // The button was made without a text; this first call gives it the label, and later ones
        // come from the guard's callback.
        syncSubmitButton(*button, *guard, label);
        int calls = 0;
        bool release = false;
        connect(button, &QPushButton::clicked, [&] {
            guard->submit([&]() -> QCoro::Task<void> {
                ++calls;
                // Keeps the submission open until the test sets release, so the second click falls
                // into the busy time. The sleep hands control back to the event loop between the
                // checks.
                while (!release) {
                    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
                }
                // The server's answer to too many requests, with a wait of 3 seconds as the last
                // argument. The countdown starts from that value.
                throw core::ApiError(core::ApiErrorKind::http, 429, QStringLiteral("RATE_LIMITED"),
                                     {}, {}, 3s);
            });
        });
        w.show();
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::mouseClick(button, Qt::LeftButton);  // busy: refused (and the button is disabled)
        // The count goes up before the first co_await, so it can be read right after the clicks
        // without running the event loop.
        QCOMPARE(calls, 1);
        QVERIFY(!button->isEnabled());
        release = true;
        // The failure arrives through real timers, hence the polling. The countdown itself runs on
        // the virtual clock and stands at 3 until the test advances it: 2 seconds later it reads
        // 1, and after one more the label is back.
        QTRY_COMPARE(button->text(), QStringLiteral("3 секундын дараа оролдоно уу"));
        QVERIFY(!button->isEnabled());
        QVERIFY(guard->errorMessage().has_value());
        w.clock.advance(2s);
        QCOMPARE(button->text(), QStringLiteral("1 секундын дараа оролдоно уу"));
        w.clock.advance(1s);
        QCOMPARE(button->text(), label);
        QVERIFY(button->isEnabled());
    }

    void stackedLayoutPutsTheLastChildRight() {
        QWidget box;
        auto* layout = new StackedLastRightLayout(&box);
        // Fixed sizes leave the layout nothing but the position to decide, so the geometries below
        // can be stated exactly.
        const auto fixed = [&](int w) {
            auto* child = new QWidget(&box);
            child->setFixedSize(w, 10);
            layout->addWidget(child);
            return child;
        };
        fixed(100);
        auto* middle = fixed(40);
        auto* last = fixed(60);
        // As wide as the widest child, 100, and three rows of 10 high, with no spacing in between.
        QCOMPARE(layout->sizeHint(), QSize(100, 30));
        layout->setGeometry(QRect(0, 0, 300, 30));
        QCOMPARE(middle->geometry(), QRect(0, 10, 40, 10));
        // The right edge is that of the widest child, not of the 300 on offer: 100 - 60 = 40. The
        // rows above start at 0.
        QCOMPARE(last->geometry(), QRect(40, 20, 60, 10));
        QWidget single;
        auto* alone = new StackedLastRightLayout(&single);
        auto* only = new QWidget(&single);
        only->setFixedSize(30, 10);
        alone->addWidget(only);
        alone->setGeometry(QRect(0, 0, 30, 10));
        QCOMPARE(only->x(), 0);  // one child: it is the last, flush with the right of its own width
    }

    void sheetClosesOnTheBarrierWithNone() {
        Window w;
        w.show();
        auto* content = new QWidget();
        // Low enough in a window 600 high that the point clicked below is still on the barrier.
        content->setMinimumHeight(120);
        AppSheet* sheet = showAppSheet(&w.window, content);
        QSignalSpy closed(sheet, &AppSheet::closed);
        QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(10, 10));  // above the surface
        QCOMPARE(closed.size(), 1);
        // Closing without a choice sends an invalid QVariant, so a caller can tell it from any
        // chosen value, an empty string included.
        QVERIFY(!closed.first().at(0).isValid());
        auto* second = showAppSheet(&w.window, new QWidget());
        QSignalSpy chosen(second, &AppSheet::closed);
        second->closeWith(QStringLiteral("archive"));
        QCOMPARE(chosen.first().at(0).toString(), QStringLiteral("archive"));
    }

    // Time is moved by hand on the virtual clock, so the four seconds are checked to the
    // millisecond without waiting for them.
    void snackBarReplacesAndExpiresAfterFourSeconds() {
        Window w;
        w.show();
        showAppSnack(&w.window, QStringLiteral("first"));
        showAppSnack(&w.window, QStringLiteral("second"));
        // The second message takes the place of the first at once; messages do not queue.
        QCOMPARE(w.snacks->currentText(), QStringLiteral("second"));
        // Still there at 3999 ms and gone at 4000, which pins the limit from both sides.
        w.clock.advance(3999ms);
        QVERIFY(w.snacks->isShowing());
        w.clock.advance(1ms);
        QVERIFY(!w.snacks->isShowing());
        // With an action it stays until used.
        int used = 0;
        showAppSnack(&w.window, QStringLiteral("undo?"), QStringLiteral("Undo"), [&] { ++used; });
        // Well past the four seconds that would have removed a bar without an action.
        w.clock.advance(10s);
        QVERIFY(w.snacks->isShowing());
        auto* action = w.window.findChild<QAbstractButton*>(QStringLiteral("snackAction"));
        QVERIFY(action);
        QTest::mouseClick(action, Qt::LeftButton);
        QCOMPARE(used, 1);
        QVERIFY(!w.snacks->isShowing());
        // An action that answers with a snack bar of its own: that one shows.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        showAppSnack(&w.window, QStringLiteral("no app"), QStringLiteral("Show in folder"),
                     [&] { showAppSnack(&w.window, QStringLiteral("not shown either")); });
        // The lookup goes by key, and the used bar had the same one. Deferred deletions were
        // carried out above so that the new bar's button is found.
        QTest::mouseClick(w.window.findChild<QAbstractButton*>(QStringLiteral("snackAction")),
                          Qt::LeftButton);
        // The clicked bar has to go without taking along the one its action has just shown. If
        // closing came after the action and hit whatever is showing, this text would be gone.
        QCOMPARE(w.snacks->currentText(), QStringLiteral("not shown either"));
    }

    void refusedLinksOpenNothingAndSayWhy_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<int>("opened");
        // The opener would say true here, so the refusal comes from the check of the scheme,
        // before the opener is asked. In the last row the opener is asked once and says no. The
        // user reads the same message in all three.
        QTest::newRow("javascript") << "javascript:alert(1)" << true << 0;
        QTest::newRow("file") << "file:///etc/passwd" << true << 0;
        QTest::newRow("no handler") << "https://example.com" << false << 1;
    }
    void refusedLinksOpenNothingAndSayWhy() {
        QFETCH(QString, url);
        QFETCH(bool, answer);
        QFETCH(int, opened);
        Window w;
        w.scope.setTexts(std::make_shared<core::MongolianTexts>());
        auto* screen = w.add(new QWidget());
        w.show();
        FakeOpener opener;
        opener.answer = answer;
        openExternalLink(screen, opener, QUrl(url));
        QCOMPARE(opener.opened.size(), opened);
        QCOMPARE(w.snacks->currentText(), QStringLiteral("Холбоосыг нээж чадсангүй"));
    }

    void legalPageFollowsTheLanguage() {
        Window w;
        auto* screen = w.add(new QWidget());
        w.show();
        FakeOpener opener;
        // The window starts with English texts, so this link asks for "en". After the switch the
        // next call has to ask for "mn": the language is read when a page is opened.
        openLegalPage(screen, opener, LegalPage::terms);
        w.scope.setTexts(std::make_shared<core::MongolianTexts>());
        openLegalPage(screen, opener, LegalPage::privacy);
        QCOMPARE(opener.opened.size(), 2);
        QVERIFY(opener.opened[0].toString().endsWith(QStringLiteral("/legal/terms?lang=en")));
        QVERIFY(opener.opened[1].toString().endsWith(QStringLiteral("/legal/privacy?lang=mn")));
        // The opener answered true both times, so there is nothing to report.
        QVERIFY(!w.snacks->isShowing());
    }

    void themeSwitchRepaintsFromTheNewColours() {
        Window w;
        // The label is given a pointer to the colour member and not a colour, so it can look up
        // the same role again when the theme changes.
        auto* label = w.add(new TextLabel(QStringLiteral("Hello"), QFont(), &AppColors::text));
        w.show();
        QCOMPARE(colorsOf(label).text, AppColors::light().text);
        w.theme.setDark(true);
        // The colours are compared after 250 ms of virtual time, which leaves room for a change
        // that does not happen in one step.
        w.clock.advance(250ms);
        QCOMPARE(colorsOf(label).text, AppColors::dark().text);
        // The window's own palette has to follow as well, since plain Qt widgets paint from it.
        QCOMPARE(w.window.palette().color(QPalette::Window), AppColors::dark().background);
    }

    // A wrapped label follows a shorter text: placed by hand (a bubble, a reused list row)
    // setGeometry shrinks it; in a layout it gives up the height it claimed for the long one.
    void wrappedLabelGivesUpItsHeightForAShorterText() {
        QWidget box;
        box.resize(300, 600);
        // This label stands outside any layout, so the test gives it its geometry; its twin below
        // sits in a column of the same width, 200. Both start with a text that wraps over many
        // lines.
        auto* placed =
            new TextLabel(QStringLiteral("word ").repeated(80), QFont(), &AppColors::text, &box);
        placed->setWrap(true);
        auto* inLayout = new QWidget(&box);
        inLayout->setGeometry(0, 0, 200, 600);
        auto* column = new QVBoxLayout(inLayout);
        auto* laidOut =
            new TextLabel(QStringLiteral("word ").repeated(80), QFont(), &AppColors::text);
        laidOut->setWrap(true);
        column->addWidget(laidOut);
        column->addStretch(1);
        box.show();
        placed->setGeometry(0, 0, 200, placed->heightForWidth(200));
        const int tall = placed->height();
        // In a layout the label claims its wrapped height as a minimum, so the column cannot
        // squeeze it and cut lines off.
        QCOMPARE(laidOut->minimumHeight(), laidOut->heightForWidth(laidOut->width()));
        placed->setText(QStringLiteral("short"));
        laidOut->setText(QStringLiteral("short"));
        const int oneLine = placed->heightForWidth(200);
        QVERIFY(oneLine < tall);
        // Qt does not let setGeometry go below a widget's minimum height. A minimum left over from
        // the long text would keep the label tall here.
        placed->setGeometry(0, 0, 200, oneLine);
        QCOMPARE(placed->height(), oneLine);
        // Checked without running the event loop in between: the claim has to be renewed by
        // setText() itself.
        QCOMPARE(laidOut->minimumHeight(), laidOut->heightForWidth(laidOut->width()));
        QVERIFY(laidOut->minimumHeight() < tall);
    }
};

// Widgets need a QApplication, which this main creates.
QTEST_MAIN(TstKitWidgets)
#include "tst_kit_widgets.moc"
