/*
 * Renders chat rooms to PNG files from rooms and messages made up in memory. Each scene is first
 * queued as a Shot, then all of them are written to one store, and only after that are screens
 * built, once per scene for each theme and language. A screen is given just the room id and the
 * shared container, so what it shows comes from the seeded data and not from the Shot. The Shot's
 * message count serves again later, to tell when a screen has finished loading.
 */
#include "room_shots.h"

#include "chats_engine/sending_world.h"
#include "core/l10n/app_localizations.h"
#include "core/runtime/clock_provider.h"
#include "core/runtime/service_container.h"
#include "features/chats/engine/chat_engine_providers.h"
#include "features/chats/room/calls/room_call_port.h"
#include "features/chats/room/room/room_screen_state.h"
#include "features/chats/room/widgets/chat_room_screen.h"
#include "features/chats/room/widgets/composer_area.h"
#include "support/navigation/recording_navigator.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/ui_scope.h"

#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

#include <cstdio>
#include <functional>

namespace orbelin::gallery {

namespace {

using chats::ChatKind;
using chats::ChatMessage;
using chats::ChatRoom;
using chats::MemberRole;

// Used for the sender of messages, for the peer of a direct room and in the member lists, so the
// sender of a message is also a member of its room.
constexpr qint64 kPeer = 900;

// Counts back from the world's clock and not from system time, so a larger number means an older
// message: 60 * 26 is 1560 minutes, or 26 hours ago.
core::Timestamp minutesAgo(const core::Clock& clock, int minutes) {
    return clock.now().plus(std::chrono::minutes(-minutes));
}

// Both ids are built from room and sequence, so they stay unique as long as a sequence is not used
// twice in one room. Room 101 with sequence 2 gives g101-2 and gc101-2.
ChatMessage text(qint64 room, qint64 seq, qint64 sender, const QString& body,
                 core::Timestamp time) {
    ChatMessage m;
    m.roomId = room;
    m.seq = seq;
    m.id = QStringLiteral("g%1-%2").arg(room).arg(seq);
    m.clientId = QStringLiteral("gc%1-%2").arg(room).arg(seq);
    m.senderId = sender;
    m.text = body;
    m.createdAt = time;
    return m;
}

// Calls as a signed-in desktop has them: both controllers present, one group with a live call.
class GalleryCallPort : public chats::RoomCallPort {
public:
    // Zero matches no gallery room, as their ids start at 101. It is set while the scenes are
    // queued, so one group reports a call and the other rooms are drawn without one.
    qint64 liveRoom = 0;
    bool directCallsAvailable() const override { return true; }
    bool groupCallsAvailable() const override { return true; }
    std::optional<chats::LiveGroupCall> liveGroupCall(qint64 roomId) const override {
        if (roomId != liveRoom) {
            return std::nullopt;
        }
        return chats::LiveGroupCall{QStringLiteral("gallery-call"), calls::CallKind::video, 3, 8};
    }
};

// Borrows ids, sender and time from text(), then turns the result into a system message. The actor
// is stored twice, as the sender and inside the event, and the two have to agree.
ChatMessage callEvent(qint64 room, qint64 seq, qint64 actor, const char* kind, const char* end,
                      qint64 durationS, core::Timestamp time) {
    ChatMessage m = text(room, seq, actor, QString(), time);
    // text() stored an empty string, which still counts as a value; the reset leaves the message
    // with no text at all.
    m.text.reset();
    m.kind = chats::MessageKind::system;
    chats::CallEvent call;
    call.id = QStringLiteral("gallery-%1").arg(seq);
    call.kind = QString::fromLatin1(kind);
    call.endReason = QString::fromLatin1(end);
    call.durationS = durationS;
    m.system = chats::SystemEvent{QStringLiteral("call"), actor, {}, call, {}, {}};
    return m;
}

// One scene: what goes into the store, and what is done to the screen before it is grabbed. An
// empty prepare is skipped; a set one runs four times, each time on a new screen, so it must not
// keep state between runs.
struct Shot {
    QString name;
    ChatRoom room;
    // The render loop waits until the screen holds exactly this many messages, so each entry here
    // has to end up as one message in the screen's state.
    std::vector<ChatMessage> messages;
    std::function<void(chats::ChatRoomScreen&)> prepare;
};

struct RoomGallery {
    explicit RoomGallery() = default;

    test::SendingWorld world{false};
    qint64 me() const { return world.api.userId; }

    // Gives a room with plain defaults that the scenes then change, such as the role, before
    // queuing it. The id must be new for each scene.
    ChatRoom base(qint64 id, ChatKind kind) {
        ChatRoom r;
        r.id = id;
        r.kind = kind;
        r.updatedAt = world.api.clock.now();
        // Only this branch fills r.peer, so scenes that write through r.peer-> must ask for a
        // direct room.
        if (kind == ChatKind::direct) {
            chats::PeerUser peer;
            peer.id = kPeer;
            peer.displayName = QStringLiteral("Bat-Erdene");
            peer.lastSeenAt = minutesAgo(world.api.clock, 3);
            r.peer = peer;
            r.members = {chats::RoomMember{me(), QStringLiteral("Ann")},
                         chats::RoomMember{kPeer, QStringLiteral("Bat-Erdene")}};
        } else {
            r.name = kind == ChatKind::group ? QStringLiteral("Weekend hike")
                                             : QStringLiteral("Ulaanbaatar news");
            r.myRole = MemberRole::member;
            r.members = {chats::RoomMember{me(), QStringLiteral("Ann")},
                         chats::RoomMember{kPeer, QStringLiteral("Bat-Erdene")},
                         chats::RoomMember{901, QStringLiteral("Saraa")},
                         chats::RoomMember{902, QStringLiteral("Temuulen")}};
        }
        return r;
    }

    // Builds the same talk for each room, oldest first. Without the group part, sequences 3, 4 and
    // 6 are left out and not renumbered: a direct room gets the four messages 1, 2, 5 and 7, a
    // group all seven. Both end at 7, which add() relies on.
    std::vector<ChatMessage> conversation(qint64 room, bool group) {
        const core::Clock& c = world.api.clock;
        std::vector<ChatMessage> out;
        out.push_back(text(room, 1, kPeer, QStringLiteral("Are we still on for Saturday?"),
                           minutesAgo(c, 60 * 26)));
        out.push_back(text(room, 2, me(), QStringLiteral("Yes! Leaving at 8 from the square."),
                           minutesAgo(c, 60 * 25)));
        if (group) {
            out.push_back(text(room, 3, 901, QStringLiteral("I'll bring tea and khuushuur"),
                               minutesAgo(c, 50)));
            out.push_back(
                text(room, 4, 901, QStringLiteral("And a spare jacket"), minutesAgo(c, 49)));
        }
        ChatMessage reply =
            text(room, 5, kPeer, QStringLiteral("Perfect, see you there"), minutesAgo(c, 20));
        // Index 1 is sequence 2 in both forms, because the group messages are added after it. A
        // message put in front of it would change what is quoted.
        reply.replyTo = out[1].toReplyPreview();
        out.push_back(reply);
        // Filled field by field and not through text(), which would give it a text value. It is
        // appended for groups only.
        ChatMessage joined;
        joined.roomId = room;
        joined.seq = 6;
        joined.id = QStringLiteral("g%1-6").arg(room);
        joined.clientId = QStringLiteral("gc%1-6").arg(room);
        joined.senderId = 902;
        joined.kind = chats::MessageKind::system;
        joined.system = chats::SystemEvent{QStringLiteral("joined"), 902, {}, {}, {}, {}};
        joined.createdAt = minutesAgo(c, 10);
        if (group) {
            out.push_back(joined);
        }
        out.push_back(
            text(room, 7, me(), QStringLiteral("Weather looks clear 🌤"), minutesAgo(c, 5)));
        return out;
    }
};

}  // namespace

// Fourteen scenes in two themes and two languages make a full run return 56. The first picture
// that cannot be saved ends the run, and those written before it stay on disk.
int writeRoomShots(const QString& outDir) {
    RoomGallery g;
    auto& store = g.world.store;
    std::vector<Shot> shots;
    // Raised before each use, so the first room is 101. All scenes share one store, and a repeated
    // id would mix their messages.
    qint64 next = 100;
    // Queues a scene with the common talk or with no messages. Scenes with messages of their own
    // go straight into shots, since this would replace them and set lastSeq to 7.
    const auto add = [&](QString name, ChatRoom room, bool withMessages,
                         std::function<void(chats::ChatRoomScreen&)> prepare = {}) {
        std::vector<ChatMessage> messages;
        if (withMessages) {
            messages = g.conversation(room.id, room.kind != ChatKind::direct);
            room.lastSeq = 7;
        }
        shots.push_back(
            {std::move(name), std::move(room), std::move(messages), std::move(prepare)});
    };
    add(QStringLiteral("direct"), g.base(++next, ChatKind::direct), true);
    {
        ChatRoom r = g.base(++next, ChatKind::group);
        r.myRole = MemberRole::owner;
        add(QStringLiteral("group-mention-picker"), r, true, [](chats::ChatRoomScreen& s) {
            auto* field = s.composer()->field();
            field->setFocus();
            field->setPlainText(QStringLiteral("Who has the map? @"));
            // setPlainText() leaves the cursor at the start of the text, so it is moved to stand
            // right after the @.
            field->moveCursor(QTextCursor::End);
        });
    }
    // A group talk has seven messages, so index 2 exists once they are loaded; prepare therefore
    // runs after the wait for messages.
    add(QStringLiteral("group-reply-bar"), g.base(++next, ChatKind::group), true,
        [](chats::ChatRoomScreen& s) { s.state().replyTo(s.state().messages()[2]); });
    add(QStringLiteral("group-selection"), g.base(++next, ChatKind::group), true,
        [](chats::ChatRoomScreen& s) {
            s.state().enterSelection(s.state().messages()[0]);
            s.state().toggleSelected(s.state().messages()[2]);
        });
    add(QStringLiteral("channel-reader"), g.base(++next, ChatKind::channel), true);
    {
        ChatRoom r = g.base(++next, ChatKind::channel);
        r.myRole = MemberRole::admin;
        add(QStringLiteral("channel-admin"), r, true);
    }
    {
        ChatRoom r = g.base(++next, ChatKind::direct);
        r.peer->displayName = QStringLiteral("Claude");
        r.peer->bot = true;
        add(QStringLiteral("assistant"), r, true);
    }
    {
        ChatRoom r = g.base(++next, ChatKind::direct);
        r.peer->deleted = true;
        add(QStringLiteral("deleted-peer"), r, true);
    }
    {
        ChatRoom r = g.base(++next, ChatKind::group);
        // The missing role is all that differs from an ordinary group here; the member list still
        // names the user.
        r.myRole.reset();
        add(QStringLiteral("left-group"), r, true);
    }
    {
        ChatRoom r = g.base(++next, ChatKind::direct);
        r.blocked = chats::BlockedBy::me;
        add(QStringLiteral("blocked"), r, true);
    }
    // With no messages the seeding loop writes only the room, and the later wait expects a count
    // of zero.
    add(QStringLiteral("empty"), g.base(++next, ChatKind::direct), false);
    // The scene below changes this same object after it is made, and the container later hands it
    // to the screens, so the live room is known by the time they are built.
    auto port = std::make_shared<GalleryCallPort>();
    {
        // The call buttons and the cards calls leave: mine answered, the peer's missed.
        ChatRoom r = g.base(++next, ChatKind::direct);
        std::vector<ChatMessage> calls = g.conversation(r.id, false);
        // Keeps sequences 1 and 2, which frees 3 and 4 for the calls. Without the cut, the direct
        // talk would go on with 5 and 7 ahead of them.
        calls.resize(2);
        const core::Clock& c = g.world.api.clock;
        // The answered call lasted 185 seconds, or 3 minutes 5 seconds; the missed one has the
        // peer as actor and no duration.
        calls.push_back(callEvent(r.id, 3, g.me(), "VOICE", "HANGUP", 185, minutesAgo(c, 30)));
        calls.push_back(callEvent(r.id, 4, kPeer, "VIDEO", "MISSED", 0, minutesAgo(c, 12)));
        r.lastSeq = 4;
        shots.push_back({QStringLiteral("direct-calls"), r, calls, {}});
    }
    {
        ChatRoom r = g.base(++next, ChatKind::group);
        port->liveRoom = r.id;
        add(QStringLiteral("group-call-banner"), r, true);
    }
    {
        // Rows that cannot be drawn as their kind: an unknown event, structured kinds
        // without their record, a message with neither text nor media.
        ChatRoom r = g.base(++next, ChatKind::group);
        std::vector<ChatMessage> bad = g.conversation(r.id, true);
        bad.resize(2);
        ChatMessage poll =
            text(r.id, 3, kPeer, QStringLiteral("Poll: where do we eat?"), g.world.api.clock.now());
        // Only the kind is changed: the text stays, but no poll record goes with it. The contact
        // below loses its text as well.
        poll.kind = chats::MessageKind::poll;
        bad.push_back(poll);
        ChatMessage contact = text(r.id, 4, kPeer, QString(), g.world.api.clock.now());
        contact.kind = chats::MessageKind::contact;
        contact.text.reset();
        bad.push_back(contact);
        ChatMessage odd = text(r.id, 5, 901, QString(), g.world.api.clock.now());
        odd.kind = chats::MessageKind::system;
        odd.system = chats::SystemEvent{QStringLiteral("unheard_of"), 901, {}, {}, {}, {}};
        bad.push_back(odd);
        r.lastSeq = 5;
        shots.push_back({QStringLiteral("undrawable-rows"), r, bad, {}});
    }
    // The room is written before its messages, and each write is awaited, so the store is complete
    // before the first screen opens.
    for (const Shot& shot : shots) {
        test::await(store->upsertRoom(shot.room));
        if (!shot.messages.empty()) {
            test::await(store->upsertMessages(shot.room.id, shot.messages));
        }
    }

    std::vector<core::Override> overrides;
    auto* engine = g.world.engine.get();
    // The engine, like the clock below, belongs to g, so the shared pointers get deleters that do
    // nothing; ordinary ones would free objects that g still owns. g is declared first and so
    // outlives the container.
    overrides.push_back(chats::chatEngineProvider.overrideWith(
        [engine](core::Ref&) { return std::shared_ptr<chats::ChatEngine>(engine, [](auto*) {}); }));
    overrides.push_back(core::clockProvider.overrideWithValue(
        std::shared_ptr<core::Clock>(&g.world.api.clock, [](core::Clock*) {})));
    overrides.push_back(chats::roomCallPortProvider.overrideWithValue(port));
    core::ServiceContainer container(std::move(overrides));
    test::RecordingNavigator navigator{QStringLiteral("/home/chats")};

    int written = 0;
    for (const bool dark : {false, true}) {
        for (const bool mongolian : {false, true}) {
            ui::ThemeController theme(g.world.api.clock, dark);
            std::shared_ptr<const core::AppLocalizations> texts;
            if (mongolian) {
                texts = std::make_shared<core::MongolianTexts>();
            } else {
                texts = std::make_shared<core::EnglishTexts>();
            }
            ui::UiScope scope(theme, texts);
            for (const Shot& shot : shots) {
                QWidget window;
                window.resize(480, 800);
                // Attached before the screen is created, so that theme and texts are in place
                // while its widgets are being built.
                scope.attach(&window);
                auto* layout = new QVBoxLayout(&window);
                layout->setContentsMargins(0, 0, 0, 0);
                auto* screen = new chats::ChatRoomScreen(container, navigator, shot.room.id);
                layout->addWidget(screen);
                window.show();
                test::pumpUntil([&] { return screen->state().room().has_value(); }, 10000);
                // Waits for the exact count and not just for a first message, so a half-loaded
                // list is not grabbed and prepare can use fixed indexes.
                test::pumpUntil(
                    [&] { return screen->state().messages().size() == shot.messages.size(); },
                    10000);
                if (shot.prepare) {
                    shot.prepare(*screen);
                }
                // Handling one event can post others, such as a repaint after a new layout, so the
                // queue is worked through several times before the grab.
                for (int i = 0; i < 5; ++i) {
                    QApplication::processEvents();
                }
                // One arg() call fills all four places in a single pass, so a %2 inside outDir is
                // not taken for a placeholder. A result is room-direct-en-light.png.
                const QString file =
                    QStringLiteral("%1/room-%2-%3-%4.png")
                        .arg(outDir, shot.name,
                             mongolian ? QStringLiteral("mn") : QStringLiteral("en"),
                             dark ? QStringLiteral("dark") : QStringLiteral("light"));
                // The image format follows from the .png ending. save() does not create folders,
                // so outDir has to exist already.
                if (!window.grab().toImage().save(file)) {
                    std::fprintf(stderr, "not written: %s\n", qPrintable(file));
                    return -1;
                }
                std::printf("%s\n", qPrintable(file));
                ++written;
                // The screen goes first, while window, scope and theme still exist, and events
                // pending after that are handled before the next shot. Deleting it also takes it
                // out of the window, which then does not delete it again.
                delete screen;
                QApplication::processEvents();
            }
        }
    }
    return written;
}

}  // namespace orbelin::gallery
