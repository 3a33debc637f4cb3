// The chats list driven by real mouse and key events, offscreen, over a real engine and
// store against the dev server.
#include "chats_store/store_damage.h"
#include "chats_world.h"

#include "core/db/database.h"
#include "devserver/social/social_state.h"
#include "features/chats/data/store/chat_store.h"
#include "features/chats/display/room_avatar_spec.h"
#include "features/chats/list/live_group_call.h"
#include "features/chats/list/widgets/archived_chats.h"
#include "features/chats/list/widgets/chat_row_menu.h"
#include "features/chats/list/widgets/notification_pieces.h"
#include "features/chats/list/widgets/quick_chats_row.h"
#include "features/chats/list/widgets/room_tile_delegate.h"
#include "features/social/social_providers.h"
#include "frame/shell/chat_engine_lifecycle.h"
#include "frame/shell/home_badges.h"
#include "ui/theme/fonts.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/list_row.h"

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

using namespace orbelin;
using namespace orbelin::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Walks the request log from its end, so that among several matches the last one logged wins. The
// path is compared by its ending, which lets a caller leave out the room id: "/mute" matches a
// mute request for whichever chat. With no match the result is an empty byte array, not a failure.
QByteArray lastBody(ChatsWorld& w, const char* method, const QString& pathEnd) {
    const auto all = w.chat.server().requests().all();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (it->method == QLatin1String(method) && it->path.endsWith(pathEnd)) {
            return it->body;
        }
    }
    return {};
}

// Rooms with the odd fields a store can hold: a blank group, a direct chat whose peer has no
// name, an unknown event with a garbled mute, a read marker past the last message, markup
// in a text, a bot peer.
std::vector<chats::ChatRoom> oddRooms(qint64 me, core::Timestamp now) {
    std::vector<chats::ChatRoom> rooms;
    // The shared start of the odd rooms: a member's room that is fully read, with lastSeq and
    // myLastReadSeq both 3. Each room below then changes just the fields it is about, so a wrong
    // row points to that field. The ids 901 to 906 are written out again in badInputFixture and
    // have to stay in step with it.
    const auto base = [&](qint64 id, chats::ChatKind kind) {
        chats::ChatRoom room;
        room.id = id;
        room.kind = kind;
        room.myRole = chats::MemberRole::member;
        room.lastSeq = 3;
        room.myLastReadSeq = 3;
        room.updatedAt = now;
        chats::LastMessagePreview last;
        last.seq = 3;
        last.senderId = 42;
        last.text = QStringLiteral("hello");
        last.createdAt = now;
        room.lastMessage = last;
        return room;
    };
    chats::ChatRoom blank = base(901, chats::ChatKind::group);
    blank.name = QStringLiteral("   ");
    rooms.push_back(blank);
    chats::ChatRoom nameless = base(902, chats::ChatKind::direct);
    // The peer has an id and an empty display name, which the row is expected to title "Deleted
    // user".
    chats::PeerUser peer;
    peer.id = 42;
    nameless.peer = peer;
    rooms.push_back(nameless);
    chats::ChatRoom event = base(903, chats::ChatKind::group);
    event.name = QStringLiteral("Events");
    event.lastMessage->kind = chats::MessageKind::system;
    // The type is one the app has no wording for, and the actor is the signed-in user, so the
    // preview has to fall back to "You changed the group".
    chats::SystemEvent unknown;
    unknown.type = QStringLiteral("teleported");
    unknown.actor = me;
    event.lastMessage->system = unknown;
    event.mutedUntil = QStringLiteral("next tuesday");
    rooms.push_back(event);
    chats::ChatRoom ahead = base(904, chats::ChatKind::group);
    ahead.name = QStringLiteral("Ahead");
    // The marker is at 9 while the last message is 3, so a bare lastSeq - myLastReadSeq would give
    // -6. The row must show no unread part for it.
    ahead.myLastReadSeq = 9;
    rooms.push_back(ahead);
    chats::ChatRoom markup = base(905, chats::ChatKind::channel);
    markup.name = QStringLiteral("Markup");
    markup.lastMessage->text = QStringLiteral("<b>bold</b> <img src=x>");
    rooms.push_back(markup);
    chats::ChatRoom bot = base(906, chats::ChatKind::direct);
    chats::PeerUser helper;
    helper.id = 43;
    helper.displayName = QStringLiteral("Helper");
    helper.bot = true;
    bot.peer = helper;
    rooms.push_back(bot);
    return rooms;
}

// Clicks a row of an open sheet or of the list's head by its object name. The check inside leaves
// just this helper when the row is missing: the test is marked failed, but its caller still runs
// on. Events are processed after the click so that what it queued has run before the caller looks.
void tapRow(ChatsWorld& w, const QString& key) {
    auto* row = w.visible<ui::ListRow>(key.toLatin1().constData());
    QVERIFY2(row, qPrintable(key));
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    QApplication::processEvents();
}

}  // namespace

// Qt Test runs the private slots one after another, and a slot ending in "_data" supplies the rows
// for its namesake. Each test builds its own ChatsWorld, so rooms, server faults, clock and
// settings do not carry over and the tests do not depend on their order. Results that come through
// the server or the event loop are waited for with until; a direct compare is for what must hold
// at once.
class TstChatsScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test, so that the app's fonts are registered before a world lays
    // out or paints its widgets.
    void initTestCase() { ui::registerAppFonts(); }

    void orderSectionsSearchAndFilters() {
        ChatsWorld w;
        // The engine's order, archived rooms left out and counted by the archived row.
        QCOMPARE(w.shownIds(), w.engineIds());
        // Matching the engine's order would also pass if both were wrong in the same way, so the
        // pinned room's place at the top is checked by itself.
        QCOMPARE(w.shownIds().first(), w.rooms.pinned);
        QVERIFY(w.head()->archivedRow->isVisibleTo(&w.window));
        QCOMPARE(w.head()->archivedRow->count(), 2);
        QVERIFY(w.head()->recentSection->isVisibleTo(&w.window));
        // The head is an item of the same list as the rooms, so both rectangles are in the same
        // coordinates and can be compared directly.
        QVERIFY(w.list()->rectOfKey(QStringLiteral("chatsHead")).bottom() <
                w.list()->rectOfKey(QStringLiteral("room-%1").arg(w.rooms.pinned)).top());

        // Trimmed, case-free search of the titles; the strip and the archived row go.
        QLineEdit* search = w.screen->searchEditor();
        search->setFocus();
        QTest::keyClicks(search, QStringLiteral("  DESIGN "));
        QCOMPARE(w.shownIds(), QList<qint64>{w.rooms.group});
        QVERIFY(!w.head()->recentSection->isVisibleTo(&w.window));
        QVERIFY(!w.head()->archivedRow->isVisibleTo(&w.window));
        QVERIFY(w.head()->markAllRead->isVisibleTo(&w.window));  // "Recent" stays
        // Typed keys are added to what the editor holds. Without this the next search would be "
        // DESIGN deleted" and match nothing.
        search->clear();

        // Deleted peers are found by their title in the current language.
        QTest::keyClicks(search, QStringLiteral("deleted"));
        QCOMPARE(w.shownIds(), QList<qint64>{w.rooms.deletedPeer});
        search->clear();

        const auto chip = [&](const char* key) {
            auto* c = w.visible<QAbstractButton>(key);
            QVERIFY(c);
            QTest::mouseClick(c, Qt::LeftButton);
        };
        chip("chatsFilter-unread");
        // A room counts as unread through its messages or through the mark set by hand, and a mute
        // does not take it out. The order is left aside here by comparing sets.
        QCOMPARE(w.shownSet(), (QSet<qint64>{w.rooms.unread, w.rooms.muted, w.rooms.marked,
                                             w.rooms.group, w.rooms.channel}));
        // The search narrows the chip's rooms instead of replacing them, so both conditions apply
        // at the same time.
        QTest::keyClicks(search, QStringLiteral("anu"));
        QCOMPARE(w.shownIds(), QList<qint64>{w.rooms.unread});
        search->clear();
        chip("chatsFilter-groups");
        // The kind of room decides here, read or unread: channels count as groups, and a group the
        // user has left is still listed.
        QCOMPARE(w.shownSet(), (QSet<qint64>{w.rooms.group, w.rooms.channel, w.rooms.left}));
        QVERIFY(!w.head()->noMatch->isVisibleTo(&w.window));
        QTest::keyClicks(search, QStringLiteral("zzz"));
        QVERIFY(w.head()->noMatch->isVisibleTo(&w.window));
        QVERIFY(w.shownIds().isEmpty());
        // "zzz" is still in the editor at this point, so the rows would be empty under each chip.
        // That is why the filter itself is compared and not the list.
        chip("chatsFilter-all");
        QCOMPARE(w.screen->filter(), chats::ChatsFilter::all);
    }

    void chipChangeFades() {
        ChatsWorld w;
        auto* unread = w.visible<chats::ChatsFilterChip>("chatsFilter-unread");
        auto* all = w.visible<chats::ChatsFilterChip>("chatsFilter-all");
        QVERIFY(unread && all);
        // A selected chip is filled with the theme's text colour. Reading it from the chip's own
        // theme keeps the test free of a fixed colour value.
        const QColor selectedFill = ui::colorsOf(unread).text;
        const auto fillOf = [](QWidget* chip) {
            // Inside the rounded box, left of the label.
            return chip->grab().toImage().pixelColor(6, chip->height() / 2);
        };
        QCOMPARE(fillOf(all), selectedFill);
        QTest::mouseClick(unread, Qt::LeftButton);
        // The list and the selection change at once; the look follows over 200 ms.
        QVERIFY(unread->isSelectedChip() && !all->isSelectedChip());
        QVERIFY(!w.shownSet().contains(w.rooms.read));
        // The fade runs on the world's clock, which has not moved since the click, so the new chip
        // cannot have reached its full fill yet. Real time spent by a slow machine makes no
        // difference to this check.
        QVERIFY(fillOf(unread) != selectedFill);
        w.chat.api.clock.advance(chats::ChatsFilterChip::kFade + 20ms);  // past the last frame
        QApplication::processEvents();
        QCOMPARE(fillOf(unread), selectedFill);
        QVERIFY(fillOf(all) != selectedFill);
    }

    void rowPartsAndOpening() {
        ChatsWorld w;
        // Parts are named "<part>-<room id>", apart from "botBadge", which has no id. Looking for
        // the full key also shows that the part belongs to this room's row.
        QVERIFY(
            w.partsOf(w.rooms.unread).contains(QStringLiteral("unread-%1").arg(w.rooms.unread)));
        QVERIFY(w.partsOf(w.rooms.marked)
                    .contains(QStringLiteral("markedUnread-%1").arg(w.rooms.marked)));
        QVERIFY(w.partsOf(w.rooms.muted).contains(QStringLiteral("muted-%1").arg(w.rooms.muted)));
        QVERIFY(
            w.partsOf(w.rooms.channel).contains(QStringLiteral("channel-%1").arg(w.rooms.channel)));
        QVERIFY(
            w.partsOf(w.rooms.pinned).contains(QStringLiteral("pinned-%1").arg(w.rooms.pinned)));
        // The plain read room has no parts, which shows that the ones found above come from the
        // rooms' state and are not there by default.
        QVERIFY(w.partsOf(w.rooms.read).isEmpty());
        // The server's bot account: the "AI" badge and the assistant's avatar.
        QCOMPARE(w.partsOf(w.rooms.bot), QStringList{QStringLiteral("botBadge")});
        QVERIFY(chats::roomAvatarSpec(core::EnglishTexts(), *w.engineRoom(w.rooms.bot), false)
                    .assistant);
        // The accessible text starts with the room's title and carries the last message as
        // "sender: text", so a screen reader gets what the painted row shows.
        const QString accessible =
            w.model()->indexOfRoom(w.rooms.group).data(Qt::AccessibleTextRole).toString();
        QVERIFY2(accessible.startsWith(QStringLiteral("Design team")), qPrintable(accessible));
        QVERIFY(accessible.contains(QStringLiteral("Bat Erdene: New mock-ups are up")));

        // A draft shows unless someone types; typing replaces it.
        w.settle();
        // The draft is stored as JSON. In the raw literal the \n stays two characters, which JSON
        // reads as an escaped line break; a real line break inside a JSON string would not parse.
        // The task is started and not awaited, because the row is expected to pick the draft up by
        // itself.
        auto draft = startTask(w.chat.engine->saveDraft(
            w.rooms.read, QStringLiteral(R"({"text":"see  you\n then","mentions":[]})"), true));
        QVERIFY(w.until([&] {
            return w.partsOf(w.rooms.read).contains(QStringLiteral("draft-%1").arg(w.rooms.read));
        }));
        // The typing comes from the server and so arrives later. The test waits for the model to
        // know of it first, then for the draft part to leave the row.
        devserver::scriptTyping(w.chat.chats(), w.chat.api.userId, w.rooms.read, w.rooms.peers[2]);
        QVERIFY(w.until([&] { return w.model()->typingIn(w.rooms.read); }));
        QVERIFY(w.until([&] {
            return !w.partsOf(w.rooms.read).contains(QStringLiteral("draft-%1").arg(w.rooms.read));
        }));

        w.click(w.rooms.group);
        QCOMPARE(w.navigator.location(),
                 QStringLiteral("/home/chats/room?id=%1").arg(w.rooms.group));
        // Return on the list opens the room once more with no further click: opened() goes from 1
        // for the mouse to 2.
        QTest::keyClick(w.list(), Qt::Key_Return);
        QCOMPARE(w.opened(), 2);
    }

    void liveGroupCallBadge() {
        ChatsWorld w;
        const QString group = QStringLiteral("liveCall-%1").arg(w.rooms.group);
        QVERIFY(!w.partsOf(w.rooms.group).contains(group));
        // A live call shows in a group the user is in, never in a left group or a direct chat.
        auto calls = w.container->read(chats::liveGroupCallsProvider);
        // setState replaces the whole map, so these three calls are the complete state. The
        // group's badge is waited for first; the two rooms that must not show one are checked
        // after that, when the list has already taken in the same state.
        calls->setState({{w.rooms.group, {.kind = calls::CallKind::video}},
                         {w.rooms.left, {.kind = calls::CallKind::voice}},
                         {w.rooms.read, {.kind = calls::CallKind::voice}}});
        QVERIFY(w.until([&] { return w.partsOf(w.rooms.group).contains(group); }));
        QVERIFY(!w.partsOf(w.rooms.left).contains(QStringLiteral("liveCall-%1").arg(w.rooms.left)));
        QVERIFY(!w.partsOf(w.rooms.read).contains(QStringLiteral("liveCall-%1").arg(w.rooms.read)));
        // The call is spoken directly after the title, ahead of the last message, so it is not
        // lost behind a long preview.
        const QString accessible =
            w.model()->indexOfRoom(w.rooms.group).data(Qt::AccessibleTextRole).toString();
        QVERIFY2(accessible.startsWith(QStringLiteral("Design team, Group call on now")),
                 qPrintable(accessible));
        calls->setState({});
        QVERIFY(w.until([&] { return !w.partsOf(w.rooms.group).contains(group); }));
    }

    void markAllReadAndConnecting() {
        ChatsWorld w;
        QVERIFY(w.head()->markAllRead->isEnabled());
        QVERIFY(!w.visible<QWidget>("connecting"));
        // One click must lead to exactly one request. The button then turns itself off, since
        // nothing is left to mark.
        QTest::mouseClick(w.head()->markAllRead, Qt::LeftButton);
        QVERIFY(
            w.until([&] { return w.requests("POST", QStringLiteral("/v1/chats/read-all")) == 1; }));
        QVERIFY(w.until([&] { return !w.head()->markAllRead->isEnabled(); }));
        // Both forms of unread go: the count that comes from messages and the mark that was set by
        // hand.
        QVERIFY(
            !w.partsOf(w.rooms.unread).contains(QStringLiteral("unread-%1").arg(w.rooms.unread)));
        QVERIFY(!w.partsOf(w.rooms.marked)
                     .contains(QStringLiteral("markedUnread-%1").arg(w.rooms.marked)));

        // Closing the user's sockets on the server side is seen by the client as a lost
        // connection. The "connecting" line has to appear and, once the engine is back, go away
        // again without any input.
        w.chat.chats().closeSockets(w.chat.api.userId, 1001);
        QVERIFY(w.until([&] { return w.visible<QWidget>("connecting") != nullptr; }));
        QVERIFY(w.chat.runUntil([&] { return w.visible<QWidget>("connecting") == nullptr; }));
    }

    void damagedStoreIsToldOnceThenStops() {
        ChatsWorld w;
        // Kept from before the damage, to tell later that the rooms came back. The check
        // afterwards asks whether the list contains this set and not whether it equals it, because
        // Bob's room may be added.
        const QSet<qint64> shown = w.shownSet();
        const QString file = w.chat.dir.filePath(QStringLiteral("chat.db"));
        // Damage under the open store: its log folded into the file, the pages its connections
        // hold let go, then every page past the first zeroed. A message from Bob meets it.
        const auto damageInUse = [&](const QString& text) {
            // The order matters. Pages still in the write-ahead log would be read from there and
            // hide the damage in the main file, so the log is folded in and cut to nothing first.
            // Each SQLite connection also has its own page cache, so memory is released on the
            // writing side and on the reading side before the file is touched.
            await(w.chat.store->write([](chats::ChatStore& s) {
                s.database().exec("PRAGMA wal_checkpoint(TRUNCATE)");
                s.database().exec("PRAGMA shrink_memory");
            }));
            await(w.chat.store->read([](chats::ChatStore& s) {
                s.database().exec("PRAGMA shrink_memory");
                return true;
            }));
            chats::test::damage(file, chats::test::Damage::zeroedTables);
            w.chat.chats().post(w.chat.bob, w.chat.roomId, text);
        };
        const QString notice =
            QStringLiteral("Chats saved here were damaged and are loading again from the server");

        // The first time: rebuilt, told once, and filled again from the server (Bob's room with
        // its first message too).
        damageInUse(QStringLiteral("first"));
        QVERIFY(w.until([&] { return w.snack() == notice; }));
        // The notice has been taken by the time the snack shows it, so nothing is left pending
        // that could show it a second time.
        QVERIFY(!w.chat.engine->storeNoticePending());
        QVERIFY(w.until([&] {
            // The back-off waits on the world's clock, which stands still unless the test moves
            // it. Each look that finds the engine offline moves it by a second, so the reconnect
            // comes due whatever the length of the wait.
            if (w.chat.engine->connectionState() == core::ChatConnectionState::offline) {
                w.chat.api.clock.advance(1s);  // the reconnect's back-off
            }
            return w.shownSet().contains(shown);
        }));
        QVERIFY(!w.screen->showsBrokenStore());

        // Again in the same run: an error in place of the list, no rebuild, no second notice.
        damageInUse(QStringLiteral("second"));
        // This is the same damage to the same engine, but the first rebuild has already been used
        // up. The broken state has to replace the list instead of another round of rebuilding, so
        // the notice must not be pending again either.
        QVERIFY(w.until([&] { return w.screen->showsBrokenStore(); }));
        QVERIFY(w.visible<QWidget>("chatsStoreBroken"));
        QVERIFY(w.shownIds().isEmpty());
        QVERIFY(!w.chat.engine->storeNoticePending());
        // What comes in afterwards changes nothing.
        w.chat.chats().post(w.chat.bob, w.chat.roomId, QStringLiteral("third"));
        QVERIFY(
            w.until([&] { return w.chat.received("send") == 0 && w.screen->showsBrokenStore(); }));
    }

    void markAllReadFailureShowsTheError() {
        ChatsWorld w;
        // Set before the click, as the fault has to be in place when the request reaches the
        // server.
        w.chat.server().faults().add(
            answerFault("POST", "/v1/chats/read-all", 500, R"({"error":{"code":"INTERNAL"}})"));
        QTest::mouseClick(w.head()->markAllRead, Qt::LeftButton);
        // The snack shows that the failed answer has been handled. The unread part is looked at
        // after it; looked at sooner, it could be there merely because nothing had happened yet.
        QVERIFY(w.until([&] { return !w.snack().isEmpty(); }));
        QVERIFY(
            w.partsOf(w.rooms.unread).contains(QStringLiteral("unread-%1").arg(w.rooms.unread)));
    }

    void headerSwapsAt1100() {
        ChatsWorld w;
        const auto shows = [&](const char* key) {
            return w.visible<QWidget>(key) != nullptr;
        };
        // 1099 is the last width of the narrow header and 1100 the first of the wide one, so the
        // pair pins the switch to the exact pixel.
        w.window.resize(1099, 800);
        QApplication::processEvents();
        QVERIFY(shows("chatsSearch") && shows("chatsNotifications") && shows("newChat"));
        QVERIFY(!shows("newGroup") && !shows("findPeople"));
        // Unread chats not muted or archived: unread, group, channel.
        QCOMPARE(w.head()->actions.bell->count(), 3);
        QVERIFY(w.head()->actions.bell->accessibleName().endsWith(QStringLiteral(", 3 unread")));
        // The side bar's Notifications entry counts the same items.
        frame::ChatEngineLifecycleHooks hooks(*w.container);
        QCOMPARE(w.container->read(frame::homeBadgeCountsProvider)->state().activity, 3);
        auto switches = w.container->read(platform::notificationSwitchesProvider);
        // The first switch stands for the chats: turning it off takes all three from the bell and
        // from the side bar's count, with the rooms themselves still unread.
        switches->setState({false, true, true});
        QVERIFY(w.until([&] { return w.head()->actions.bell->count() == 0; }));
        QCOMPARE(w.container->read(frame::homeBadgeCountsProvider)->state().activity, 0);
        switches->setState({});
        w.window.resize(1100, 800);
        QApplication::processEvents();
        // The side bar carries Search and the bell; "New chat" stays and opens the sheet.
        QVERIFY(!shows("chatsSearch") && !shows("chatsNotifications"));
        QVERIFY(shows("newGroup") && shows("findPeople") && shows("newChat"));
        // "New chat" reports through its own counter and does not navigate, while "New group"
        // below moves the navigator to a new location.
        QTest::mouseClick(w.visible<QAbstractButton>("newChat"), Qt::LeftButton);
        QCOMPARE(w.newChatsOpened, 1);
        QTest::mouseClick(w.visible<QAbstractButton>("newGroup"), Qt::LeftButton);
        QCOMPARE(w.navigator.location(), QStringLiteral("/home/chats/new-group"));
        // Going back under the limit shows that the swap works in both directions, and that the
        // search entry works after it was hidden. It is pushed, so the chats stay underneath.
        w.window.resize(900, 800);
        QApplication::processEvents();
        QTest::mouseClick(w.visible<QAbstractButton>("chatsSearch"), Qt::LeftButton);
        QCOMPARE(w.navigator.calls.last(), QStringLiteral("push /home/search"));
    }

    void friendRequestsCountInBellAndSideBar() {
        ChatsWorld w;
        frame::ChatEngineLifecycleHooks hooks(*w.container);
        const auto activity = [&] {
            return w.container->read(frame::homeBadgeCountsProvider)->state().activity;
        };
        // The chats' three are waited for first. From then on a rise to 4 can come from nothing
        // but the friend requests.
        QVERIFY(w.until([&] { return activity() == 3; }));
        // Two pending requests make one more item, in the bell and the side bar alike.
        auto& social = w.chat.server().social();
        // The first id asks the second. The two incoming requests are counted together as one
        // item, so 3 chats become 4 and not 5.
        social.request(w.rooms.peers[3], w.chat.api.userId);
        social.request(w.rooms.peers[4], w.chat.api.userId);
        social.request(w.chat.api.userId, w.rooms.peers[5]);  // outgoing: not counted
        // The requests were written straight into the server's state, so the provider is made to
        // load again instead of waiting for word of them.
        w.container->invalidate(social::friendRequestsProvider);
        QVERIFY(w.until([&] { return w.head()->actions.bell->count() == 4; }));
        QVERIFY(w.until([&] { return activity() == 4; }));
        // Their switch turns the item off in both.
        w.container->read(platform::notificationSwitchesProvider)->setState({true, false, true});
        QVERIFY(w.until([&] { return w.head()->actions.bell->count() == 3; }));
        QVERIFY(w.until([&] { return activity() == 3; }));
    }

    void popupAtThePointerAndLongPressSheet() {
        ChatsWorld w;
        // The point is set off from the row's centre on purpose: a menu placed by the row and not
        // by the pointer would then be about 40 pixels off and miss the tolerance of less than 4
        // below.
        const QPoint at = w.rowCentre(w.rooms.read) + QPoint(40, 3);
        QTest::mouseClick(w.list()->viewport(), Qt::RightButton, {}, at);
        QMenu* menu = w.screen->rowActions()->openMenu();
        QVERIFY(menu && menu->isVisible());
        QVERIFY((menu->pos() - w.list()->viewport()->mapToGlobal(at)).manhattanLength() < 4);
        QStringList keys;
        for (QAction* a : menu->actions()) {
            keys.append(a->objectName());
        }
        // The entries are compared by object name, in order, so their wording can change without
        // touching this test. These four are what a read, unpinned, unmuted chat gets.
        QCOMPARE(
            keys,
            (QStringList{QStringLiteral("chatAction-pin"), QStringLiteral("chatAction-markUnread"),
                         QStringLiteral("chatAction-mute"), QStringLiteral("chatAction-archive")}));
        menu->findChild<QAction*>(QStringLiteral("chatAction-pin"))->trigger();
        // The seeded pinned room is there as well. Either of the two may come first, so the newly
        // pinned one is accepted at index 0 or 1.
        QVERIFY(w.until([&] {
            return w.shownIds().value(0) == w.rooms.read || w.shownIds().value(1) == w.rooms.read;
        }));
        QVERIFY(w.engineRoom(w.rooms.read)->pinnedAt);
        QVERIFY(w.until([&] {
            return w.requests("PUT", QStringLiteral("/v1/chats/%1/prefs").arg(w.rooms.read)) == 1;
        }));

        // Press and hold: the sheet; "Archive" with its Undo snack.
        QTest::mousePress(w.list()->viewport(), Qt::LeftButton, {}, w.rowCentre(w.rooms.read));
        w.chat.api.clock.advance(chats::RoomListView::kLongPress);
        QTest::mouseRelease(w.list()->viewport(), Qt::LeftButton, {}, w.rowCentre(w.rooms.read));
        QVERIFY(w.screen->rowActions()->openSheet());
        QCOMPARE(w.opened(), 0);  // the hold did not open the room
        tapRow(w, QStringLiteral("chatAction-archive"));
        // The snack has to be there before its Undo button is looked up, since that button belongs
        // to it.
        QVERIFY(w.until([&] { return w.snack() == QStringLiteral("Chat archived"); }));
        QVERIFY(w.until([&] { return !w.shownIds().contains(w.rooms.read); }));
        QVERIFY(!w.engineRoom(w.rooms.read)->pinnedAt);  // archiving unpins
        auto* undo = w.visible<QAbstractButton>("snackAction");
        QVERIFY(undo);
        QTest::mouseClick(undo, Qt::LeftButton);
        // Undo pins it again (it was pinned when the menu opened) and unarchives.
        QVERIFY(w.until([&] {
            const auto room = w.engineRoom(w.rooms.read);
            return room && !room->archivedAt && room->pinnedAt;
        }));
        QVERIFY(w.until([&] { return w.shownIds().contains(w.rooms.read); }));
    }

    void rowMenuFollowsTheTheme_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void rowMenuFollowsTheTheme() {
        QFETCH(bool, dark);
        ChatsWorld w(true, QSize(800, 580), dark);
        w.click(w.rooms.read, Qt::RightButton);
        QMenu* menu = w.screen->rowActions()->openMenu();
        QVERIFY(menu && menu->isVisible());
        // The popup is its own window: it must still paint in the screen's theme.
        const QImage image = menu->grab().toImage();
        // The mean lightness of all pixels, from 0 for black to 1 for white. Text and separators
        // shift it a little, hence the wide margins: a dark menu has to stay below 0.35 and a
        // light one above 0.65, and a half-themed popup at about 0.5 fails in both rows.
        double lightness = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                lightness += image.pixelColor(x, y).lightnessF();
            }
        }
        lightness /= double(image.width()) * image.height();
        QVERIFY2(dark ? lightness < 0.35 : lightness > 0.65,
                 qPrintable(QString::number(lightness)));
        // An open popup holds the mouse and keyboard, so it is closed before the world behind it
        // goes away.
        menu->close();
    }

    void pinLimitLocallyAndFromTheServer() {
        ChatsWorld w;
        // Four more pins make five.
        for (const qint64 id : {w.rooms.unread, w.rooms.group, w.rooms.channel, w.rooms.read}) {
            // The arguments after the id are the unread mark, then the pin; nullopt leaves a
            // preference as it is. With the seeded pinned room these four fill the limit of five.
            await(w.chat.engine->setPrefs(id, std::nullopt, true, std::nullopt));
        }
        w.settle();
        // The world is settled first so that the four requests are already in the log when it is
        // emptied. From here a count of 0 means that the sixth pin was never sent.
        w.chat.server().requests().clear();
        w.click(w.rooms.muted, Qt::RightButton);
        w.screen->rowActions()
            ->openMenu()
            ->findChild<QAction*>(QStringLiteral("chatAction-pin"))
            ->trigger();
        QVERIFY(w.until([&] { return w.snack() == QStringLiteral("You can pin up to 5 chats"); }));
        QVERIFY(!w.engineRoom(w.rooms.muted)->pinnedAt);
        // The limit is known on the client, so the refusal costs no request. The star in the path
        // stands for any room id.
        QCOMPARE(w.requests("PUT", QStringLiteral("/v1/chats/*/prefs")), 0);

        // The server's own limit: the optimistic pin is put back.
        await(w.chat.engine->setPrefs(w.rooms.read, std::nullopt, false, std::nullopt));
        w.settle();
        // The second refusal uses the same words. With the first snack still up, the wait below
        // would be met at once and prove nothing.
        w.snacks->dismiss();
        w.chat.server().faults().add(
            answerFault("PUT", "/v1/chats/*/prefs", 409, R"({"error":{"code":"PIN_LIMIT"}})"));
        w.click(w.rooms.muted, Qt::RightButton);
        w.screen->rowActions()
            ->openMenu()
            ->findChild<QAction*>(QStringLiteral("chatAction-pin"))
            ->trigger();
        QVERIFY(w.until([&] { return w.snack() == QStringLiteral("You can pin up to 5 chats"); }));
        // The pin is shown before the server has answered, so it has to be taken back when the
        // answer is a refusal.
        QVERIFY(w.until([&] { return !w.engineRoom(w.rooms.muted)->pinnedAt; }));
    }

    void prefsRollBackKeepsALaterAcceptedChange() {
        ChatsWorld w;
        const qint64 id = w.rooms.read;
        // The delay puts the two answers in the opposite order to the requests: the pin is sent
        // first and fails last, after the unread mark has been accepted. A roll-back that restored
        // the whole room as it was before the pin would wipe out the mark as well.
        devserver::Fault slowFailure =
            answerFault("PUT", "/v1/chats/*/prefs", 500, R"({"error":{"code":"INTERNAL"}})");
        slowFailure.delayMs = 300;
        w.chat.server().faults().add(slowFailure);
        auto pin = startTask(w.chat.engine->setPrefs(id, std::nullopt, true, std::nullopt));
        // The second change starts once the first is visible on the room, so it is made on top of
        // a pin that is later refused.
        QVERIFY(w.until([&] { return w.engineRoom(id)->pinnedAt.has_value(); }));
        auto mark = startTask(w.chat.engine->setPrefs(id, true, std::nullopt, std::nullopt));
        QVERIFY(w.until([&] { return pin->done && mark->done; }));
        QVERIFY(pin->error);
        QVERIFY(!mark->error);
        w.settle();
        // Read back from the store and not from the engine, since the stored row is what the next
        // start will show.
        const auto stored = await(w.chat.store->roomById(id));
        QVERIFY(stored->markedUnread);  // the accepted change stays
        QVERIFY(!stored->pinnedAt);     // the refused one is gone
    }

    void muteSheetValues() {
        ChatsWorld w;
        w.click(w.rooms.read, Qt::RightButton);
        w.screen->rowActions()
            ->openMenu()
            ->findChild<QAction*>(QStringLiteral("chatAction-mute"))
            ->trigger();
        QVERIFY(w.visible<QWidget>("muteSheet"));
        // The room is not muted yet, so its sheet has nothing to undo and leaves the "unmute" row
        // out.
        QVERIFY(!w.visible<QWidget>("unmute"));
        tapRow(w, QStringLiteral("mute8h"));
        QVERIFY(w.until([&] { return w.engineRoom(w.rooms.read)->mutedUntil.has_value(); }));
        // The client sends the chosen span as the word "8h" and leaves working out the end to the
        // server. Parsing the body makes the check independent of spacing in the JSON.
        QCOMPARE(core::Json::parse(lastBody(w, "PUT", QStringLiteral("/mute")).toStdString()),
                 (core::Json{{"until", "8h"}}));
        const auto until = core::Timestamp::parseIso(*w.engineRoom(w.rooms.read)->mutedUntil);
        QVERIFY(until);  // the server answered a time
        // The list follows the engine on the next turn.
        QVERIFY(w.until([&] {
            return w.partsOf(w.rooms.read).contains(QStringLiteral("muted-%1").arg(w.rooms.read));
        }));

        // A muted room's sheet has four rows; "Unmute" sends null.
        w.click(w.rooms.muted, Qt::RightButton);
        w.screen->rowActions()->openMenu()->findChild<QAction*>(
            QStringLiteral("chatAction-unmute"));
        w.screen->rowActions()->showMuteSheet(*w.engineRoom(w.rooms.muted));
        QVERIFY(w.visible<QWidget>("unmute"));
        tapRow(w, QStringLiteral("unmute"));
        QVERIFY(w.until([&] { return !w.engineRoom(w.rooms.muted)->mutedUntil; }));
        // null is sent outright: an empty body would not say that the mute is to be lifted.
        QCOMPARE(core::Json::parse(lastBody(w, "PUT", QStringLiteral("/mute")).toStdString()),
                 (core::Json{{"until", nullptr}}));

        // A failed mute shows the error's own text in a plain snack.
        w.chat.server().faults().add(
            answerFault("PUT", "/v1/chats/*/mute", 500, R"({"error":{"code":"INTERNAL"}})"));
        w.screen->rowActions()->showMuteSheet(*w.engineRoom(w.rooms.muted));
        tapRow(w, QStringLiteral("muteForever"));
        QVERIFY(w.until([&] { return !w.snack().isEmpty(); }));
        // The room was unmuted just above, so after the failed "forever" it has to be found
        // without a mute.
        QVERIFY(!w.engineRoom(w.rooms.muted)->mutedUntil);
    }

    void archivedRowOpensItsScreen() {
        ChatsWorld w;
        tapRow(w, QStringLiteral("archivedChats"));
        chats::ArchivedChatsScreen* archived = w.screen->archivedScreen();
        QVERIFY(archived && archived->isVisibleTo(&w.window));
        // The size is unsigned, and QCOMPARE wants both sides to be of the same type, hence
        // size_t(2).
        QCOMPARE(archived->list()->roomModel()->rooms().size(), size_t(2));
        const qint64 first = w.rooms.archived.front();
        // The action is run directly on the archived screen's own actions object. That leaves the
        // menu out of this test and still goes through the engine and the snack.
        w.screen->archivedScreen()->actions()->runChatListAction(*w.engineRoom(first),
                                                                 chats::ChatListAction::unarchive);
        QVERIFY(w.until([&] { return archived->list()->roomModel()->rooms().size() == 1; }));
        QVERIFY(w.until([&] { return w.snack() == QStringLiteral("Chat unarchived"); }));
        w.screen->archivedScreen()->actions()->runChatListAction(
            *w.engineRoom(w.rooms.archived.back()), chats::ChatListAction::unarchive);
        // With the second room gone the screen stays open and shows its own empty panel; leaving
        // it is up to the back button.
        QVERIFY(w.until([&] { return w.visible<QWidget>("noArchivedChats") != nullptr; }));
        QTest::mouseClick(w.visible<QAbstractButton>("archivedBack"), Qt::LeftButton);
        // The pointer turns null once the screen is closed, so "archived" from above must not be
        // used past this point.
        QVERIFY(w.until([&] { return w.screen->archivedScreen() == nullptr; }));
        // The head's row exists for archived chats, so with none left it hides as well.
        QVERIFY(!w.head()->archivedRow->isVisibleTo(&w.window));
    }

    void quickChatsOpenRooms() {
        ChatsWorld w;
        auto* strip = w.head()->quickChats;
        QVERIFY(!strip->isEmpty());
        QVERIFY(w.visible<QWidget>("quickNew"));
        // A chat whose peer was deleted and a group the user has left get no chip, although both
        // still have rows in the list.
        QVERIFY(!w.visible<QWidget>(
            QStringLiteral("quickChat-%1").arg(w.rooms.deletedPeer).toLatin1()));
        QVERIFY(!w.visible<QWidget>(QStringLiteral("quickChat-%1").arg(w.rooms.left).toLatin1()));
        auto* chip =
            w.visible<ui::TapArea>(QStringLiteral("quickChat-%1").arg(w.rooms.group).toLatin1());
        QVERIFY(chip);
        QCOMPARE(chip->accessibleName(), QStringLiteral("Design team"));
        QTest::mouseClick(chip, Qt::LeftButton, {}, chip->rect().center());
        QCOMPARE(w.navigator.location(),
                 QStringLiteral("/home/chats/room?id=%1").arg(w.rooms.group));
        auto* newGroup = w.visible<ui::TapArea>("quickNew");
        QTest::mouseClick(newGroup, Qt::LeftButton, {}, newGroup->rect().center());
        QCOMPARE(w.navigator.location(), QStringLiteral("/home/chats/new-group"));
    }

    // A new engine over a store that holds the rooms (as at start): until its first read has
    // answered the page shows nothing; no frame ever paints "No chats yet" for an account
    // with rooms, and one without rooms gets it once the store has said so.
    void noEmptyFrameBeforeTheStoreAnswers_data() {
        QTest::addColumn<bool>("seed");
        QTest::newRow("account with rooms") << true;
        QTest::newRow("account without rooms") << false;
    }
    void noEmptyFrameBeforeTheStoreAnswers() {
        QFETCH(bool, seed);
        // Counts paint events that reach the empty panel or a widget inside it, by climbing from
        // the painted widget through its parents. One frame can add several, so the number tells
        // no more than none or some. Returning false lets the events go on, so watching changes
        // nothing on screen.
        struct EmptyPanelPaints : QObject {
            int count = 0;
            bool eventFilter(QObject* watched, QEvent* event) override {
                if (event->type() == QEvent::Paint && watched->isWidgetType()) {
                    for (auto* w = static_cast<QWidget*>(watched); w; w = w->parentWidget()) {
                        count += w->objectName() == QLatin1String("noChatsYet") ? 1 : 0;
                    }
                }
                return false;
            }
        } paints;
        // Installed on the application, and before the world is built, so that the page's very
        // first frame is watched too.
        qApp->installEventFilter(&paints);
        ChatsWorldSetup setup;
        setup.roomsRead = false;
        ChatsWorld w(seed, QSize(800, 580), false, false, 0, setup);
        QVERIFY(!w.engine->roomListRead());
        QVERIFY(w.screen->showsPending());
        // repaint paints right away instead of queueing, so there is certain to be a frame of the
        // pending state for the filter to look at.
        w.screen->repaint();
        // The engine is held back until here. Resuming it lets the first read of the rooms go
        // ahead, and from then on the two cases part.
        w.engine->resume();
        if (seed) {
            QVERIFY(w.until([&] { return w.shownIds() == w.engineIds(); }));
            QVERIFY(w.until([&] { return w.list()->isVisible(); }));
            w.screen->repaint();
            QCOMPARE(paints.count, 0);
        } else {
            QVERIFY(w.until([&] { return w.screen->showsEmptyPanel(); }));
            w.screen->repaint();
            QVERIFY(paints.count > 0);  // the watch sees the panel when it is there
        }
        qApp->removeEventFilter(&paints);
    }

    // An entry whose screen does not exist is not offered; "New chat" (the sheet) stays.
    void entriesLeadOnlyToScreensThatExist_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QStringList>("hidden");
        // One width on each side of the switch at 1100. A row names only entries its own layout
        // would otherwise show, since the others are hidden for another reason and would prove
        // nothing.
        QTest::newRow("narrow") << 900
                                << QStringList{u"chatsSearch"_s, u"chatsNotifications"_s,
                                               u"quickNew"_s};
        QTest::newRow("wide") << 1280 << QStringList{u"newGroup"_s, u"findPeople"_s, u"quickNew"_s};
    }
    void entriesLeadOnlyToScreensThatExist() {
        QFETCH(int, width);
        QFETCH(QStringList, hidden);
        ChatsWorldSetup setup;
        setup.missingScreens = QStringList{u"/home/search"_s, u"/home/notifications"_s,
                                           u"/home/chats/new-group"_s, u"/home/chats/find"_s};
        ChatsWorld w(true, QSize(width, 800), false, false, 0, setup);
        QVERIFY(!w.head()->quickChats->isEmpty());  // the rooms' chips stay
        for (const QString& key : hidden) {
            QVERIFY2(!w.visible<QWidget>(key.toLatin1().constData()), qPrintable(key));
        }
        auto* newChat = w.visible<QAbstractButton>("newChat");
        QVERIFY(newChat);
        QTest::mouseClick(newChat, Qt::LeftButton);
        QCOMPARE(w.newChatsOpened, 1);
        // "New chat" is counted without a navigation, which is why it can stay when these screens
        // do not exist.
        QVERIFY(w.navigator.calls.isEmpty());
    }

    void emptyStatesClearTheSearch() {
        ChatsWorld w(false);
        QVERIFY(w.screen->showsEmptyPanel());
        QVERIFY(w.visible<QWidget>("noChatsYet"));
        QVERIFY(w.visible<QWidget>("newChat"));
        // A room arrives; a search is typed; the last room goes away.
        const qint64 peer = w.chat.server().auth().createUser(
            {QStringLiteral("z@example.com"), QStringLiteral("Zul"), {}, {}});
        const qint64 room = w.chat.chats().openDirect(w.chat.api.userId, peer);
        w.chat.chats().post(peer, room, QStringLiteral("hello"));
        QVERIFY(w.until([&] { return !w.screen->showsEmptyPanel(); }));
        QTest::keyClicks(w.screen->searchEditor(), QStringLiteral("zul"));
        QCOMPARE(w.shownIds(), QList<qint64>{room});
        // The room is hidden straight in the store, behind the engine's back, so the engine has to
        // be told to load its rooms again.
        await(w.chat.store->hideRoom(room));
        await(w.chat.engine->reloadRooms());
        QVERIFY(w.until([&] { return w.screen->showsEmptyPanel(); }));
        // The typed "zul" has to go along with the last room. Left in place, it would filter the
        // rooms that come next, with the user looking at an empty page in between.
        QVERIFY(w.until([&] { return w.screen->searchEditor()->text().isEmpty(); }));
    }

    void badInputFixture() {
        ChatsWorld w;
        const qint64 me = w.chat.api.userId;
        std::vector<chats::ChatRoom> odd = oddRooms(me, w.chat.api.clock.now());
        for (const chats::ChatRoom& room : odd) {
            await(w.chat.store->upsertRoom(room));
        }
        // One listed room the store can no longer read.
        const qint64 broken = w.rooms.channel;
        await(w.chat.store->write([broken](chats::ChatStore& store) {
            // SQLite keeps a blob as a blob even in a text column, so the row stays in the table
            // but its name can no longer be read as text. Bound parameters count from 1.
            core::db::Statement update =
                store.database().prepare("UPDATE rooms SET name = ? WHERE id = ?");
            update.bindBlob(1, QByteArray("x"));
            update.bindInt64(2, broken);
            update.run();
        }));
        await(w.chat.engine->reloadRooms());
        // The first odd room is waited for before looking for the broken one. By then the reload
        // has reached the list, so the broken room's absence is a result and not a matter of
        // timing.
        QVERIFY(w.until([&] { return w.shownIds().contains(odd.front().id); }));
        QVERIFY(!w.shownIds().contains(broken));
        QVERIFY(w.shownIds().contains(w.rooms.group));  // the rest still lists

        // The accessible text holds both the title and the preview, so a single string shows how
        // each odd field was worded.
        const auto textOf = [&](qint64 id) {
            return w.model()->indexOfRoom(id).data(Qt::AccessibleTextRole).toString();
        };
        // A name of spaces counts as no name, and the general word "Group" takes its place.
        QVERIFY(textOf(901).startsWith(QStringLiteral("Group, ")));
        QVERIFY(textOf(902).startsWith(QStringLiteral("Deleted user, ")));
        QVERIFY(textOf(903).contains(QStringLiteral("You changed the group")));
        QVERIFY(w.partsOf(903).isEmpty());  // unparsable mute: not muted
        QVERIFY(!w.partsOf(904).contains(QStringLiteral("unread-904")));  // read past lastSeq
        QVERIFY(textOf(905).contains(QStringLiteral("<b>bold</b>")));     // markup as text
        QVERIFY(w.partsOf(906).contains(QStringLiteral("botBadge")));
        w.screen->grab();  // paints every visible part without a failure
    }

    void closedWhileAwaitingTouchesNothing() {
        ChatsWorld w;
        // No status or body is set, just a delay: the two requests are meant to be on their way
        // for 300 ms, long enough for the screen to be deleted under them.
        devserver::Fault slow;
        slow.method = QStringLiteral("POST");
        slow.path = QStringLiteral("/v1/chats/read-all");
        slow.delayMs = 300;
        w.chat.server().faults().add(slow);
        devserver::Fault slowPrefs = slow;
        slowPrefs.method = QStringLiteral("PUT");
        slowPrefs.path = QStringLiteral("/v1/chats/*/mute");
        w.chat.server().faults().add(slowPrefs);
        QTest::mouseClick(w.head()->markAllRead, Qt::LeftButton);
        w.screen->rowActions()->showMuteSheet(*w.engineRoom(w.rooms.read));
        tapRow(w, QStringLiteral("muteWeek"));
        // Makes sure the mute is still being awaited. If it had already finished, deleting the
        // screen would test nothing.
        QVERIFY(w.screen->rowActions()->runningCount() > 0);
        delete w.screen;
        w.screen = nullptr;
        w.settle();  // both slow answers are in
        // The work outlived the widgets it was started from. When the answers come in, it must
        // neither touch them nor show a message for a page that is gone.
        QVERIFY(w.snack().isEmpty());
        w.screen = new chats::ChatsScreen(*w.container, w.navigator);
    }

    // The titles are made when the rooms come; a keystroke compares them and makes previews
    // only for the rows it paints. The rows sit under the head's new height as soon as the
    // keystroke returns, so no paint shows them where they were.
    void keystrokeMakesOnlyPaintedTexts() {
        ChatsWorld w(true, QSize(800, 580), false, false, 60);
        QVERIFY(w.until([&] { return w.engineIds().size() >= 60; }));
        w.settle();
        const chats::RoomRowCache& cache = w.model()->rowCache();
        // The counters' state before the keystroke. By now the 60 or more titles have been made,
        // but fewer than 20 previews, because those wait for a row to be painted.
        const int titles = cache.titleBuilds();
        const int previews = cache.builds();
        QVERIFY(titles >= 60);
        QVERIFY(previews < 20);
        QLineEdit* search = w.screen->searchEditor();
        search->setFocus();
        // "p" was picked to match at least 60 rooms. With a long result, a search that made
        // previews for every match would stand out clearly against the few rows on screen.
        QTest::keyClick(search, Qt::Key_P);
        QVERIFY(w.shownIds().size() >= 60);
        const int head = w.model()->headHeight();
        // The height the head should have now that the search has hidden some of its parts. A
        // layout that wraps depends on the viewport's width; otherwise the size hint is enough.
        const int wanted = w.head()->hasHeightForWidth()
                               ? w.head()->heightForWidth(w.list()->viewport()->width())
                               : w.head()->sizeHint().height();
        QCOMPARE(head, wanted);
        QCOMPARE(w.head()->height(), head);
        // Row 0 is the head and row 1 the first room. No events are processed between the
        // keystroke and this check, so a layout that was merely queued would fail it.
        QCOMPARE(w.list()->visualRect(w.model()->index(1)).top(),
                 w.list()->visualRect(w.model()->index(0)).top() + head);
        w.list()->viewport()->repaint();
        int onScreen = 0;
        // Starts at 1 to leave out the head. Each intersection adds 0 or 1, which gives the number
        // of room rows at least partly on screen.
        for (int row = 1; row < w.model()->rowCount(); ++row) {
            onScreen += w.list()
                            ->visualRect(w.model()->index(row))
                            .intersects(w.list()->viewport()->rect());
        }
        QCOMPARE(cache.titleBuilds(), titles);
        // An upper bound and not an exact number: a row whose preview was already made is painted
        // without a new one.
        QVERIFY2(cache.builds() - previews <= onScreen,
                 qPrintable(QStringLiteral("%1 built, %2 on screen")
                                .arg(cache.builds() - previews)
                                .arg(onScreen)));
    }

    // A change that keeps the rows in place repaints the rows on screen, wherever the list
    // is scrolled: here someone starts typing in a room in the middle of the list.
    void changedRowRepaintsWhereverScrolled() {
        ChatsWorld w(true, QSize(800, 580), false, false, 30);
        QVERIFY(w.until([&] { return w.engineIds().size() >= 30; }));
        w.settle();
        const qint64 target = w.shownIds().at(20);
        // Asking for the centre brings the row into view; the check below confirms that the list
        // really is scrolled.
        const QPoint centre = w.rowCentre(target);
        QVERIFY(w.list()->verticalScrollBar()->value() > 0);
        struct PaintRegions : QObject {
            QRegion painted;
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Paint) {
                    // The cast holds because the event's type was checked just above. The filter
                    // sits on the viewport, so the regions are in the same coordinates as the
                    // row's centre.
                    painted += static_cast<QPaintEvent*>(event)->region();
                }
                return false;
            }
        } regions;
        w.list()->viewport()->installEventFilter(&regions);
        const QRect rowRect = w.list()->visualRect(w.model()->indexOfRoom(target));
        const QImage before = w.list()->viewport()->grab(rowRect).toImage();
        // A copy, so the peer's id stays valid while the model changes. The model's rooms do not
        // include the head row, so index 20 here is the room at 20 in the shown ids.
        const auto row = w.model()->rooms().at(20);
        devserver::scriptTyping(w.chat.chats(), w.chat.api.userId, target, row.peer->id);
        QVERIFY(w.until([&] { return w.model()->typingIn(target); }));
        QVERIFY(w.until([&] { return regions.painted.contains(centre); }));
        w.list()->viewport()->removeEventFilter(&regions);
        // The row's kept image is not what shows now: the typing line is drawn.
        QVERIFY(w.list()->viewport()->grab(rowRect).toImage() != before);
    }

    // A message in a room down the list moves its row up: the rows it passes show other
    // rooms now and repaint, no other row does, and nothing is laid out again.
    // A row on screen already has its image and is drawn once, into it; one from below the
    // screen is drawn in place, then into its image when it next shifts.
    void arrivingMessageMovesItsRowAlone_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("mostDrawn");
        QTest::newRow("from below the screen") << 20 << 2;
        QTest::newRow("from on screen") << 2 << 1;
    }
    void arrivingMessageMovesItsRowAlone() {
        QFETCH(int, from);
        QFETCH(int, mostDrawn);
        ChatsWorld w(true, QSize(800, 580), false, false, 30);
        QVERIFY(w.until([&] { return w.engineIds().size() >= 30; }));
        w.settle();
        QVERIFY(w.until([&] { return w.shownIds() == w.engineIds(); }));
        const QList<qint64> before = w.shownIds();
        const qint64 target = before.at(from);
        const auto row = *w.engineRoom(target);
        QVERIFY(row.peer);
        // Counts resets, layout changes and row moves together. None may occur: the model is to
        // report the move as changed data in rows that stay where they are.
        int resets = 0;
        int changedRows = 0;
        // Both start outside the list, so the first signal sets them. If no signal came they would
        // still pass the range check, but changedRows would be 0 and fail its own.
        int lowest = before.size();
        int highest = -1;
        chats::RoomListModel* model = w.model();
        // How many model rows come before the rooms, which turns model rows into places in the
        // list. With one head row, model row 21 is place 20.
        const int first = model->rowCount() - before.size();  // under the head row
        const QList<QMetaObject::Connection> watching{
            connect(model, &QAbstractItemModel::modelReset, this, [&] { ++resets; }),
            connect(model, &QAbstractItemModel::layoutChanged, this, [&] { ++resets; }),
            connect(model, &QAbstractItemModel::rowsMoved, this, [&] { ++resets; }),
            connect(model, &QAbstractItemModel::dataChanged, this,
                    [&](const QModelIndex& a, const QModelIndex& b) {
                        // Both ends of a change belong to it, hence the + 1: rows 3 to 7 are five
                        // rows.
                        changedRows += b.row() - a.row() + 1;
                        lowest = std::min(lowest, a.row() - first);
                        highest = std::max(highest, b.row() - first);
                    })};
        // The recent strip keeps the chips of the rooms it still shows.
        const auto chips = [&] {
            QMap<QString, QWidget*> byName;
            for (QWidget* chip : w.head()->quickChats->findChildren<QWidget*>(
                     QRegularExpression(QStringLiteral("^quickChat-")))) {
                byName.insert(chip->objectName(), chip);
            }
            return byName;
        };
        const QMap<QString, QWidget*> chipsBefore = chips();
        // Rows that only shift are copied from their image; the moved one is drawn again.
        const auto* tiles = qobject_cast<chats::RoomTileDelegate*>(w.list()->itemDelegate());
        QVERIFY(tiles);
        // Painted twice so that drawing still owed from the scrolling and loading above is done
        // before the counter is read. What is counted from here belongs to the message.
        w.list()->viewport()->repaint();
        w.list()->viewport()->repaint();
        const long drawnBefore = tiles->rowsDrawn();
        // The server's clock moves on so that the new message is later than the seeded ones and
        // its room really moves up.
        w.chat.server().clock().advance(60'000);
        w.chat.chats().post(row.peer->id, target, QStringLiteral("news"));
        QVERIFY(w.until([&] { return w.engineIds().indexOf(target) < from; }));
        QVERIFY(w.until([&] { return w.shownIds() == w.engineIds(); }));
        w.list()->viewport()->repaint();
        const long drawn = tiles->rowsDrawn() - drawnBefore;
        QVERIFY2(drawn >= 1 && drawn <= mostDrawn, qPrintable(QString::number(drawn)));
        // Painted again unchanged, every row is copied.
        w.list()->viewport()->repaint();
        QCOMPARE(tiles->rowsDrawn() - drawnBefore, drawn);
        // The lambdas refer to this function's locals, which are destroyed before the world
        // declared above them. They are cut off here so that signals sent while the model goes
        // away cannot reach them.
        for (const auto& connection : watching) {
            disconnect(connection);
        }
        // The place is read from the list and not taken to be 0, because a pinned room keeps its
        // place above the one that moved.
        const int to = static_cast<int>(w.shownIds().indexOf(target));
        QCOMPARE(resets, 0);
        // Only the stretch between the new place and the old one may change. For a move from 20 to
        // 1 that is places 1 to 20, which makes at least 20 changed rows; what lies outside keeps
        // its room and must not be reported.
        QVERIFY2(lowest >= to && highest <= from,
                 qPrintable(QStringLiteral("rows %1-%2 for a move %3 to %4")
                                .arg(lowest)
                                .arg(highest)
                                .arg(from)
                                .arg(to)));
        QVERIFY(changedRows >= from - to + 1);
        const QMap<QString, QWidget*> chipsAfter = chips();
        QVERIFY(chipsAfter.contains(QStringLiteral("quickChat-%1").arg(target)));
        int kept = 0;
        for (auto it = chipsAfter.begin(); it != chipsAfter.end(); ++it) {
            if (chipsBefore.contains(it.key())) {
                QCOMPARE(chipsBefore.value(it.key()), it.value());
                ++kept;
            }
        }
        // Without a chip present both before and after, the loop above would have compared
        // nothing.
        QVERIFY(kept > 0);
    }

    void notificationStormWhileTyping() {
        ChatsWorld w;
        QLineEdit* search = w.screen->searchEditor();
        search->setFocus();
        // An event loop turn apart: each keystroke lands among twenty notifications, and
        // messages arrive from the server meanwhile.
        int fired = 0;
        const auto storm = [&] {
            for (int i = 0; i < 20; ++i) {
                // Notifies without any change to the rooms, which the screen has to take without
                // upsetting the typing. The turn of the event loop after it lets queued updates
                // run before the next one.
                w.chat.engine->notifyListeners();
                ++fired;
                QApplication::processEvents();
            }
        };
        const QString typed = QStringLiteral("design team");
        const qint64 peer = w.rooms.peers[1];
        int posted = 0;
        for (const QChar c : typed) {
            storm();
            QTest::keyClick(search, c.toLatin1());
            if (posted < 5) {
                // Five messages in all, "storm 0" to "storm 4", sent with the first five keys. The
                // last text waited for below depends on this limit.
                w.chat.chats().post(peer, w.rooms.group, QStringLiteral("storm %1").arg(posted++));
            }
        }
        storm();
        // The text has 11 characters, with a storm before each and one at the end: 12 times 20
        // makes 240.
        QVERIFY(fired >= 200);
        QCOMPARE(search->text(), typed);
        // The search goes first, as the list can match the engine's full order only without a
        // filter.
        search->clear();
        QVERIFY(w.until([&] { return w.shownIds() == w.engineIds(); }));
        QVERIFY(w.until([&] {
            const auto last = w.engineRoom(w.rooms.group)->lastMessage;
            return last && last->text == QStringLiteral("storm 4");
        }));
        // The list follows the engine on the next turn.
        QVERIFY(w.until([&] { return w.shownIds() == w.engineIds(); }));
        // The store is the third witness. With archived rooms left out, its order must be the one
        // on screen, so the storm left store, engine and list in agreement.
        const auto stored = await(w.chat.store->listRooms());
        QList<qint64> storedIds;
        for (const chats::ChatRoom& room : stored) {
            if (!room.archivedAt) {
                storedIds.append(room.id);
            }
        }
        QCOMPARE(w.shownIds(), storedIds);
    }
};

// Makes the application object and runs the slots above. The class is declared in a source file
// and not in a header, so the code moc generates for it has to be included after it.
QTEST_MAIN(TstChatsScreen)
#include "tst_chats_screen.moc"
