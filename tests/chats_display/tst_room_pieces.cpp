// The shared room pieces as real widgets, offscreen: the self-refreshing last-seen line on
// virtual time, the room avatar's cases and the connection-status host.
#include "core/base/clock.h"
#include "core/l10n/app_localizations.h"
#include "features/chats/display/widgets/last_seen_text.h"
#include "features/chats/display/widgets/room_avatar.h"
#include "features/chats/display/widgets/room_helpers.h"
#include "ui/theme/fonts.h"
#include "ui/theme/text_styles.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/avatar_circle.h"
#include "ui/widgets/overlays.h"
#include "ui/widgets/ui_scope.h"

#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

using namespace orbelin;
using namespace orbelin::chats;
using namespace std::chrono_literals;

namespace {

struct PiecesWindow {
    // 04:00 UTC is 12:00 at UTC+8, the zone the last-seen test sets, so local midnight is twelve
    // hours of virtual time away.
    core::VirtualClock clock{*core::Timestamp::parseIso(std::string_view("2025-03-07T04:00:00Z"))};
    ui::ThemeController theme{clock, false};
    ui::UiScope scope{theme, std::make_shared<core::EnglishTexts>()};
    // Members are destroyed in reverse order, so the window goes first and takes its child widgets
    // and the snack bar host with it while the clock, theme and scope above are still alive. Keep
    // it below those three.
    QWidget window;
    QVBoxLayout* layout = new QVBoxLayout(&window);
    ui::SnackBarHost* snacks = new ui::SnackBarHost(clock, &window);

    PiecesWindow() {
        window.resize(400, 300);
        scope.attach(&window);
    }
    // Has to stay a void function, since QVERIFY leaves it with a plain return.
    void show() {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
};

ChatRoom directWith(qint64 id, QString name, bool bot = false) {
    ChatRoom room;
    room.id = 9;
    room.kind = ChatKind::direct;
    PeerUser peer;
    peer.id = id;
    peer.displayName = std::move(name);
    peer.bot = bot;
    room.peer = peer;
    return room;
}

}  // namespace

class TstRoomPieces : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ui::registerAppFonts(); }

    // The peer was seen at 11:59:10 local time. The clock reads 12:00:00, then 12:01:00 (age 1 min
    // 50 s), 12:59:00 (59 min 50 s) and 13:00:00 (60 min 50 s): minutes are cut, not rounded, and
    // past the hour a day word and a time take over.
    void lastSeenMovesOnWithTheClockAndTheLanguage() {
        PiecesWindow w;
        const core::Timestamp seen = w.clock.now().plus(-50s);
        auto* line = new LastSeenText(w.clock, seen, ui::appFont(13), &ui::AppColors::textMuted);
        // A fixed offset keeps the expected 11:59 the same whatever zone the machine is in.
        line->setTimeZone(QTimeZone(8 * 3600));
        w.layout->addWidget(line);
        w.show();
        QCOMPARE(line->text(), QStringLiteral("last seen just now"));
        // No event loop turn separates advance() from the check, so the new text has to be there
        // as soon as advance() returns.
        w.clock.advance(60s);
        QCOMPARE(line->text(), QStringLiteral("last seen 1 min ago"));
        w.clock.advance(58min);
        QCOMPARE(line->text(), QStringLiteral("last seen 59 min ago"));
        w.clock.advance(1min);
        QCOMPARE(line->text(), QStringLiteral("last seen today at 11:59"));
        w.scope.setTexts(std::make_shared<core::MongolianTexts>());
        QCOMPARE(line->text(), QStringLiteral("сүүлд онлайн: өнөөдөр 11:59"));
        // Past local midnight (16:00 UTC) the day word changes without any other event.
        w.clock.advance(11h);
        // 13:00 plus 11 h is exactly 00:00 of the next local day, the first moment at which the
        // word for yesterday is right.
        QCOMPARE(line->text(), QStringLiteral("сүүлд онлайн: өчигдөр 11:59"));
        // The count covers the whole clock, so it also shows that the theme and the idle snack bar
        // host hold no timer.
        QCOMPARE(w.clock.activeTimerCount(), 1);  // the line's own timer
        delete line;
        QCOMPARE(w.clock.activeTimerCount(), 0);
    }

    void roomAvatarSwitchesBetweenItsCases() {
        PiecesWindow w;
        ChatRoom room = directWith(7, QStringLiteral("Anu Bold"));
        auto* avatar = new RoomAvatar(room, 48, true);
        w.layout->addWidget(avatar);
        w.show();
        QVERIFY(avatar->userAvatar());
        QCOMPARE(avatar->userAvatar()->initials(), QStringLiteral("AB"));
        QVERIFY(
            avatar->userAvatar()->findChild<QWidget*>(QStringLiteral("onlineDot"))->isVisible());

        room.peer->bot = true;
        avatar->setRoom(room, true);
        // For a live bot userAvatar() is null, so callers have to check it before use.
        QVERIFY(!avatar->userAvatar());
        QVERIFY(avatar->findChild<AssistantAvatar*>(QStringLiteral("assistantAvatar")));

        room.peer->deleted = true;  // a deleted bot account reads as an ordinary, nameless avatar
        avatar->setRoom(room, true);
        QVERIFY(avatar->userAvatar());
        QVERIFY(!avatar->assistantAvatar());
        // The peer still carries the name Anu Bold and the bot flag; `deleted` overrides both.
        QCOMPARE(avatar->userAvatar()->initials(), QStringLiteral("?"));

        ChatRoom groupRoom;
        groupRoom.id = 3;
        groupRoom.kind = ChatKind::group;
        avatar->setRoom(groupRoom, true);
        // The dot stays hidden although `true` was passed again. isHidden() reads the dot's own
        // state, while isVisible() above also needs a shown window.
        QVERIFY(avatar->userAvatar()->findChild<QWidget*>(QStringLiteral("onlineDot"))->isHidden());
        QCOMPARE(avatar->spec().name, QStringLiteral("Group"));
    }

    void botBadgeAndSnack() {
        PiecesWindow w;
        w.scope.setTexts(std::make_shared<core::MongolianTexts>());
        auto* badge = new BotBadge();
        w.layout->addWidget(badge);
        w.show();
        QCOMPARE(badge->objectName(), QStringLiteral("botBadge"));
        QCOMPARE(badge->accessibleName(), QStringLiteral("AI туслах"));
        // Compares addresses: the badge must reach the very palette object of this theme, not an
        // equal copy.
        QCOMPARE(&appPaletteOf(badge), &w.theme.theme().palette);

        showSnackText(badge, QStringLiteral("Saved"));
        QCOMPARE(w.snacks->currentText(), QStringLiteral("Saved"));
        // Advancing by exactly the duration is enough; the message is gone at the limit itself,
        // not one tick later.
        w.clock.advance(ui::SnackBarHost::kDuration);
        QVERIFY(!w.snacks->isShowing());
    }

    void connectionStatusWithoutEngineIsOffline() {
        PiecesWindow w;
        QList<bool> built;
        auto* host = new ConnectionStatusBuilder(nullptr, true, [&](bool online) {
            built.append(online);
            return new QLabel(online ? QStringLiteral("on") : QStringLiteral("off"));
        });
        w.layout->addWidget(host);
        // One entry means the builder ran once, during construction, before the window was ever
        // shown.
        QCOMPARE(built, QList<bool>{false});
        QCOMPARE(qobject_cast<QLabel*>(host->content())->text(), QStringLiteral("off"));
    }
};

QTEST_MAIN(TstRoomPieces)
#include "tst_room_pieces.moc"
