/*
 * Renders the chats list to PNG files, once for each pairing of light or dark with English or
 * Mongolian. Each pairing drives one populated ChatsWorld through its shots in a fixed order and
 * then builds a second, unpopulated one for the empty list. The populated shots share one window,
 * so the menu, the mute sheet and the archived screen are each closed before the next step. A
 * ShotWriter counts the files of its pairing and remembers a failed save, which ends the run once
 * that pairing is through.
 */
#include "chats_list_shots.h"

#include "chats_list/chats_world.h"
#include "features/chats/list/widgets/archived_chats.h"
#include "features/chats/list/widgets/chat_row_menu.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <cstdio>

namespace orbelin::gallery {

namespace {

// A failed save sets failed for good but does not stop later saves; the caller looks at it once
// per pairing.
struct ShotWriter {
    QString outDir;
    bool mongolian = false;
    bool dark = false;
    int written = 0;
    bool failed = false;

    // The window, with an open popup menu drawn where it stands.
    void save(const QString& shot, QWidget& window, QWidget* popup = nullptr) {
        // Pending layout and paint events run first, so the grab shows the state the last step led
        // to.
        QApplication::processEvents();
        QImage image = window.grab().toImage();
        // grab() covers the window and its child widgets only, so a popup that is a window of its
        // own has to be painted in. Its pos() is taken as a screen position and mapped into the
        // window.
        if (popup && popup->isVisible()) {
            QPainter painter(&image);
            painter.drawPixmap(window.mapFromGlobal(popup->pos()), popup->grab());
        }
        // Shot list-900x700 in Mongolian and dark becomes chats-list-900x700-mn-dark.png. The four
        // values go in with one arg() call, so a percent sign in outDir is not taken for a
        // placeholder.
        const QString file =
            QStringLiteral("%1/chats-%2-%3-%4.png")
                .arg(outDir, shot, mongolian ? QStringLiteral("mn") : QStringLiteral("en"),
                     dark ? QStringLiteral("dark") : QStringLiteral("light"));
        // save() does not create folders: outDir has to exist already, or this fails.
        if (!image.save(file)) {
            std::fprintf(stderr, "not written: %s\n", qPrintable(file));
            failed = true;
            return;
        }
        std::printf("%s\n", qPrintable(file));
        ++written;
    }
};

chats::ChatRoom oddRoom(qint64 id, chats::ChatKind kind, core::Timestamp now) {
    chats::ChatRoom room;
    room.id = id;
    room.kind = kind;
    room.myRole = chats::MemberRole::member;
    room.lastSeq = 3;
    room.myLastReadSeq = 9;  // past the last message: no badge
    room.updatedAt = now;
    chats::LastMessagePreview last;
    last.seq = 3;
    last.senderId = 42;
    last.text = QStringLiteral("<b>markup</b> stays text");
    last.createdAt = now;
    room.lastMessage = last;
    return room;
}

}  // namespace

// A full run writes 28 files: six shots of the populated world and one of the empty one, times
// four pairings.
int writeChatsListShots(const QString& outDir) {
    int written = 0;
    for (const bool dark : {false, true}) {
        for (const bool mongolian : {false, true}) {
            ShotWriter out{outDir, mongolian, dark};
            {
                test::ChatsWorld world(true, QSize(1280, 800), dark, mongolian);
                // The window is laid out and painted as if shown, without appearing on the
                // desktop.
                world.window.setAttribute(Qt::WA_DontShowOnScreen);
                QApplication::processEvents();
                out.save(QStringLiteral("list-1280x800"), world.window);
                world.window.resize(900, 700);
                out.save(QStringLiteral("list-900x700"), world.window);

                // The menu has to be open when save() is called, since openMenu() supplies the
                // popup to paint.
                world.click(world.rooms.unread, Qt::RightButton);
                out.save(QStringLiteral("row-menu"), world.window,
                         world.screen->rowActions()->openMenu());
                world.screen->rowActions()->openMenu()->close();

                world.screen->rowActions()->showMuteSheet(*world.engineRoom(world.rooms.muted));
                out.save(QStringLiteral("mute-sheet"), world.window);
                world.screen->rowActions()->openSheet()->closeWith(QVariant());

                // Leaving through the back button puts the list on screen again for the last shot.
                // The button is found by object name, so that name must match the one the archived
                // screen sets.
                world.head()->archivedRow->tapped();
                out.save(QStringLiteral("archived"), world.window);
                world.screen->archivedScreen()
                    ->findChild<QAbstractButton*>(QStringLiteral("archivedBack"))
                    ->click();

                // Odd rooms the store holds: blank names, a nameless peer, unknown events.
                const core::Timestamp now = world.chat.api.clock.now();
                chats::ChatRoom blank = oddRoom(901, chats::ChatKind::group, now);
                blank.name = QStringLiteral("   ");
                chats::ChatRoom nameless = oddRoom(902, chats::ChatKind::direct, now);
                chats::PeerUser peer;
                peer.id = 42;
                nameless.peer = peer;
                chats::ChatRoom event = oddRoom(903, chats::ChatKind::group, now);
                event.name = QStringLiteral("Events");
                event.lastMessage->kind = chats::MessageKind::system;
                chats::SystemEvent unknown;
                unknown.type = QStringLiteral("teleported");
                unknown.actor = 42;
                event.lastMessage->system = unknown;
                event.mutedUntil = QStringLiteral("next tuesday");
                for (const chats::ChatRoom& room : {blank, nameless, event}) {
                    test::await(world.chat.store->upsertRoom(room));
                }
                // The rooms went straight into the store, so the engine has to reload before the
                // model can give an index for room 901.
                test::await(world.chat.engine->reloadRooms());
                world.settle();
                world.list()->scrollTo(world.model()->indexOfRoom(901),
                                       QAbstractItemView::PositionAtTop);
                out.save(QStringLiteral("bad-input"), world.window);
            }
            {
                test::ChatsWorld empty(false, QSize(1280, 800), dark, mongolian);
                empty.window.setAttribute(Qt::WA_DontShowOnScreen);
                out.save(QStringLiteral("empty"), empty.window);
            }
            // Checked after both worlds, so a failed pairing still tries all its shots; the count
            // so far is then dropped for -1.
            if (out.failed) {
                return -1;
            }
            written += out.written;
        }
    }
    return written;
}

}  // namespace orbelin::gallery
