/*
 * Drives the conversation screen through its widgets and its state object, and checks what it
 * shows against what the dev server holds. The usual path is to seed the server, connect the
 * engine, open a room, wait until the state has its room or messages, then act and wait again,
 * because answers arrive through the event loop. The clock is virtual, so timed steps are reached
 * by advancing it. Call tests swap in a fake call port; after changing its fields under an open
 * screen they call changedNow(), which makes the screen look again.
 */
#include "../chats_room/room_calls_fake.h"
#include "devserver/chat/media_seed.h"
#include "devserver/controls/room_seed.h"
#include "features/calls/call_active_flag.h"
#include "features/chats/bubble/widgets/bubble_pieces.h"
#include "features/chats/room/widgets/call_event_card.h"
#include "features/chats/room/widgets/room_call_controls.h"
#include "features/chats/room/widgets/room_header_title.h"
#include "room_harness.h"
#include "ui/widgets/text_label.h"

#include "features/chats/room/room/draft_saver.h"
#include "platform/adapters/app_lifecycle.h"
#include "ui/widgets/confirm_dialog.h"

using namespace orbelin;
using namespace orbelin::test;
using namespace Qt::StringLiterals;

// QTest::addColumn() takes types known to Qt's metatype system. Declaring the element is enough
// for the std::vector column below, as Qt covers vectors of declared types itself. The macro has
// to stand outside any namespace.
Q_DECLARE_METATYPE(orbelin::devserver::SeedAttachment)

namespace {

// The pointer leads into the state's message list and goes stale when that list is replaced, so
// look the message up again after a wait, or copy it. Returns the first match, or null; a message
// without text matches nothing.
const chats::ChatMessage* byText(const chats::ChatRoomScreen& screen, const QString& text) {
    for (const chats::ChatMessage& m : screen.state().messages()) {
        if (m.text == text) {
            return &m;
        }
    }
    return nullptr;
}

// The texts count from 0 while the server's sequence numbers count from 1: with count 120 in a
// fresh room the last is m119 with sequence 120. A room of 0 means the harness's own room.
void seedBob(RoomHarness& h, int count, qint64 room = 0) {
    for (int i = 0; i < count; ++i) {
        h.world.chats().post(h.world.bob, room ? room : h.world.roomId,
                             u"m"_s + QString::number(i));
    }
}

// Reads the server's record, not the client's, so it shows that a read mark has arrived there. The
// user has to be a member of the room, since neither lookup is checked for null.
qint64 annReadSeq(RoomHarness& h, qint64 room) {
    return h.world.chats().state().room(room)->member(h.world.api.userId)->lastReadSeq;
}

}  // namespace

// A harness whose calls are the fake port (no call controllers exist here).
struct CallsHarness {
    // Members are initialised in the order they are declared, so port must stay declared before h,
    // whose container takes it as an override.
    explicit CallsHarness(bool mongolian = false)
        : port(std::make_shared<FakeRoomCallPort>())
        , h(mongolian, {chats::roomCallPortProvider.overrideWithValue(port)}) {}
    calls::CallActiveFlag& flag() { return *h.container->read(calls::callActiveFlagProvider); }
    // isVisibleTo() ignores whether the window itself is on screen. A missing widget counts as not
    // enabled, so a negated check does not tell missing, hidden and disabled apart.
    bool enabled(const char* key) const {
        auto* w = h.find(key);
        return w && w->isVisibleTo(h.window.get()) && w->isEnabled();
    }
    // Empty both for a missing or hidden label and for one with no text.
    QString text(const char* key) const {
        auto* label = h.find<ui::TextLabel>(key);
        return label && label->isVisibleTo(h.window.get()) ? label->text() : QString();
    }

    std::shared_ptr<FakeRoomCallPort> port;
    RoomHarness h;
};

class TstRoomScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void directCallButtonsFollowTheFlag() {
        CallsHarness c;
        RoomHarness& h = c.h;
        QVERIFY(h.world.connect());
        auto* screen = h.open(h.world.roomId);
        QVERIFY(h.waitFor([&] { return screen->state().room().has_value(); }));
        QVERIFY(c.enabled("voiceCall") && c.enabled("videoCall"));
        QVERIFY(!h.find("groupCallBanner")->isVisible());
        h.click("videoCall");
        QCOMPARE(c.port->started.size(), size_t(1));
        QCOMPARE(c.port->started[0].kind, calls::CallKind::video);
        QCOMPARE(c.port->started[0].roomId, h.world.roomId);
        QCOMPARE(c.port->started[0].peer->id, h.world.bob);
        QCOMPARE(c.port->started[0].peer->displayName, std::optional(u"Bob"_s));
        // A ringing or running call disables both and takes recording from the composer.
        c.flag().set(true);
        QVERIFY(!c.enabled("voiceCall") && !c.enabled("videoCall"));
        QVERIFY(!screen->composer()->recordingAllowed());
        // Sent with QTest directly, because click() would fail the test on a disabled button. The
        // count stays at 1.
        QTest::mouseClick(h.find("voiceCall"), Qt::LeftButton);
        QCOMPARE(c.port->started.size(), size_t(1));
        c.flag().set(false);
        QVERIFY(c.enabled("voiceCall"));
        QVERIFY(screen->composer()->recordingAllowed());
        // The controller going away disables them too.
        c.port->direct = false;
        c.port->changedNow();
        QVERIFY(!c.enabled("voiceCall"));
    }

    void groupCallButtonsAndBanner() {
        CallsHarness c;
        RoomHarness& h = c.h;
        const qint64 group =
            h.world.chats().createGroup(u"Team"_s, h.world.bob, {h.world.api.userId});
        QVERIFY(h.world.connect());
        auto* screen = h.open(group);
        QVERIFY(h.waitFor([&] { return screen->state().room().has_value(); }));
        // Not built at all in a group, which is stronger than hidden; the join button on the next
        // line exists but is hidden until a call is live.
        QVERIFY(!h.find("directCallButtons"));
        QVERIFY(c.enabled("voiceCall") && !h.find("groupCallJoinButton")->isVisible());
        QVERIFY(!screen->callBanner()->isVisible());
        h.click("voiceCall");
        QCOMPARE(c.port->started.size(), size_t(1));
        QCOMPARE(c.port->started[0].roomId, group);

        // Five of six places are taken. The title shows the 5, and the note stays empty until the
        // count reaches 6.
        c.port->live[group] = {u"g7"_s, calls::CallKind::video, 5, 6};
        c.port->changedNow();
        QVERIFY(screen->callBanner()->isVisible());
        QCOMPARE(c.text("groupCallBannerTitle"), u"Group video call · 5 people"_s);
        QVERIFY(c.text("groupCallBannerNote").isEmpty());
        QVERIFY(!h.find("voiceCall")->isVisible());
        QVERIFY(c.enabled("groupCallJoinButton"));
        h.click("groupCallJoin");
        QCOMPARE(c.port->started.back().joinedCallId, u"g7"_s);
        QCOMPARE(c.port->started.back().kind, calls::CallKind::video);
        c.flag().set(true);  // a one-to-one call elsewhere
        QVERIFY(!c.enabled("groupCallJoin") && !c.enabled("groupCallJoinButton"));
        c.flag().set(false);

        // Now 6 of 6: the call is full, and neither join button can be used.
        c.port->live[group].participants = 6;
        c.port->changedNow();
        QCOMPARE(c.text("groupCallBannerNote"), u"Call is full"_s);
        QVERIFY(!h.find("groupCallJoin")->isVisible());
        QVERIFY(!c.enabled("groupCallJoinButton"));

        // The count is still 6, so being in the call has to win over the call being full when the
        // note is chosen.
        c.port->myCall = u"g7"_s;
        c.port->changedNow();
        QCOMPARE(c.text("groupCallBannerNote"), u"You're in this call"_s);
        // The way back is offered while the call's own screen is hidden; it is not hidden yet, so
        // there is nothing to return to.
        QVERIFY(!h.find("groupCallReturn")->isVisible());
        c.port->screenHidden = true;
        c.port->changedNow();
        h.click("groupCallReturn");
        QCOMPARE(c.port->screensShown, 1);

        // myCall still names g7, but the banner follows the live calls and goes with the last one.
        c.port->live.clear();
        c.port->changedNow();
        QVERIFY(!screen->callBanner()->isVisible());
    }

    void channelShowsNoGroupCall() {
        CallsHarness c(true);
        RoomHarness& h = c.h;
        const qint64 channel =
            h.world.chats().createChannel(u"News"_s, h.world.bob, {h.world.api.userId});
        // Set before the room opens, so a screen that looked at live calls without regard to the
        // room's kind would show the banner at once.
        c.port->live[channel] = {u"g1"_s, calls::CallKind::voice, 1, 6};
        QVERIFY(h.world.connect());
        auto* screen = h.open(channel);
        QVERIFY(h.waitFor([&] { return screen->state().room().has_value(); }));
        QVERIFY(!screen->callBanner()->isVisible());
        QVERIFY(!h.find("groupCallButtons"));
    }

    void bannerTitleInMongolian() {
        CallsHarness c(true);
        RoomHarness& h = c.h;
        const qint64 group =
            h.world.chats().createGroup(u"Team"_s, h.world.bob, {h.world.api.userId});
        // Already live when the room opens: the banner must come from the first look at the port,
        // with no later change to prompt it.
        c.port->live[group] = {u"g1"_s, calls::CallKind::voice, 1, 6};
        QVERIFY(h.world.connect());
        auto* screen = h.open(group);
        QVERIFY(h.waitFor([&] { return screen->state().room().has_value(); }));
        QVERIFY(screen->callBanner()->isVisible());
        QCOMPARE(c.text("groupCallBannerTitle"), u"Групп дуудлага · 1 хүн"_s);
        QCOMPARE(h.find<QAbstractButton>("groupCallJoin")->text(), u"Нэгдэх"_s);
    }

    void opensNewestWindowAndMarksRead() {
        RoomHarness h;
        seedBob(h, 120);
        QVERIFY(h.world.connect());
        // Waits until the client holds a page of messages, so that the window read on opening is
        // full.
        QVERIFY(h.waitFor([&] { return h.world.recent().size() >= 50; }));
        auto* screen = h.open(h.world.roomId);
        QVERIFY(h.waitFor([&] { return screen->state().messages().size() == 50; }));
        // The window is 50 of the 120 messages, counted from the end: m70 to m119.
        QCOMPARE(screen->state().messages().back().text, std::optional(u"m119"_s));
        QCOMPARE(screen->state().messages().front().text, std::optional(u"m70"_s));
        QCOMPARE(screen->list()->model()->count(), 50);
        QCOMPARE(h.world.engine->focusedRoom(), std::optional(h.world.roomId));
        // m119 has sequence number 120, so this says that the newest message is marked read on the
        // server.
        QVERIFY(h.waitFor([&] { return annReadSeq(h, h.world.roomId) == 120; }));
        QVERIFY(screen->list()->isAtBottom());
        QVERIFY(screen->list()->builtCount() < 50);  // only the viewport and its margin
    }

    void readsOnlyWhatItsRoomsChangesName() {
        RoomHarness h;
        const qint64 group =
            h.world.chats().createGroup(u"Team"_s, h.world.api.userId, {h.world.bob});
        seedBob(h, 60);
        QVERIFY(h.world.connect());
        QVERIFY(h.waitFor([&] { return h.world.recent().size() >= 50; }));
        auto* screen = h.open(h.world.roomId);
        QVERIFY(h.waitFor([&] { return screen->state().messages().size() == 50; }));
        // Counted once the opening's own read mark is through.
        QVERIFY(h.waitFor([&] { return annReadSeq(h, h.world.roomId) == 60; }));
        h.world.settle();
        // Two counters: wholeReads() for reads of the complete window, followedReads() for reads
        // of the rows a change names. The test compares later values with these.
        const int whole = screen->state().wholeReads();
        const int followed = screen->state().followedReads();
        // Messages in another room: the open room reads nothing.
        for (int i = 0; i < 5; ++i) {
            h.world.chats().post(h.world.bob, group, u"elsewhere"_s + QString::number(i));
        }
        // Waits for the last of the five in the engine's room list. Without it the counters could
        // be unchanged just because the messages had not arrived yet.
        QVERIFY(h.waitFor([&] {
            const auto* listed = [&]() -> const chats::ChatRoom* {
                for (const chats::ChatRoom& r : h.world.engine->rooms()) {
                    if (r.id == group) {
                        return &r;
                    }
                }
                return nullptr;
            }();
            return listed && listed->lastMessage &&
                   listed->lastMessage->text == std::optional(u"elsewhere4"_s);
        }));
        h.world.settle();
        QCOMPARE(screen->state().wholeReads(), whole);
        QCOMPARE(screen->state().followedReads(), followed);
        // One in this room: its row is read and put in place, the window is not read again.
        h.world.chats().post(h.world.bob, h.world.roomId, u"here"_s);
        QVERIFY(h.waitFor([&] { return byText(*screen, u"here"_s); }));
        // The window keeps its 50 rows: the new message comes in at the end and the oldest row
        // drops out.
        QCOMPARE(screen->state().messages().size(), size_t(50));
        QCOMPARE(screen->state().messages().back().text, std::optional(u"here"_s));
        QCOMPARE(screen->state().wholeReads(), whole);
        QVERIFY(screen->state().followedReads() > followed);
    }

    void anUploadMovesItsBubbleWithoutWindowReads() {
        RoomHarness h;
        QVERIFY(h.world.connect());
        auto* screen = h.open(h.world.roomId);
        QVERIFY(h.waitFor([&] { return screen->state().room().has_value(); }));
        int progressSteps = 0;
        int roomChanges = 0;
        QObject counting;  // gone before the counters: the harness's last events find no slot
        QObject::connect(h.world.engine.get(), &chats::ChatEngineCore::uploadsChanged, &counting,
                         [&] { ++progressSteps; });
        QObject::connect(h.world.engine.get(), &chats::ChatEngineCore::roomsChanged, &counting,
                         [&](const chats::ChatChangeSet& c) {
                             const qint64 id = h.world.roomId;
                             // Counts the change sets that name this room, whether by the room
                             // itself or by its messages; one set counts once even when it does
                             // both.
                             roomChanges += c.hasRoom(id) || c.hasMessagesIn(id) ? 1 : 0;
                         });
        const int whole = screen->state().wholeReads();
        const int followed = screen->state().followedReads();
        chats::SendTextOptions options;
        // Eight MiB takes several progress steps; a small file could finish in too few to show
        // that steps and reads are separate.
        options.attachments = {
            h.world.prepared(u"big.pdf"_s, 8 * 1024 * 1024, chats::ChatMediaKind::file)};
        h.world.sendText(u"the big one"_s, options);
        QVERIFY(h.waitFor([&] {
            const auto* m = byText(*screen, u"the big one"_s);
            return m && m->status == chats::MessageStatus::sent;
        }));
        h.world.settle();
        // Progress steps repaint the bubble; only the row's own writes read it.
        QVERIFY2(progressSteps >= 5, qPrintable(QString::number(progressSteps)));
        QCOMPARE(screen->state().wholeReads(), whole);
        // The reads are held against the changes that name the room. Reading the row on each
        // progress step as well could push the difference over that number.
        QVERIFY2(
            screen->state().followedReads() - followed <= roomChanges,
            qPrintable(u"%1 reads, %2 changes"_s.arg(screen->state().followedReads() - followed)
                           .arg(roomChanges)));
        // The message's own writes (queued, its progress kept, sent), not one per step.
        QVERIFY2(roomChanges <= 6,
                 qPrintable(u"%1 changes, %2 steps"_s.arg(roomChanges).arg(progressSteps)));
    }

    void sendsThenSentThenReadByPeer() {
        RoomHarness h;
        QVERIFY(h.world.connect());
        auto* screen = h.open(h.world.roomId);
        QVERIFY(h.waitFor([&] { return screen->state().room().has_value(); }));
        QVERIFY(h.find("emptyConversation"));
        h.type(u"hello there"_s);
        h.click("send");
        QVERIFY(h.find<QPlainTextEdit>("messageField")->toPlainText().isEmpty());
        QVERIFY(h.waitFor([&] { return byText(*screen, u"hello there"_s); }));
        QVERIFY(!h.find("emptyConversation"));
        QVERIFY(h.waitFor([&] {
            const auto* m = byText(*screen, u"hello there"_s);
            return m && m->status == chats::MessageStatus::sent;
        }));
        // A sent message has its sequence number, so the optional can be read here. The row is
        // still unread, which gives the later change its meaning.
        const qint64 seq = *byText(*screen, u"hello there"_s)->seq;
        QVERIFY(!screen->state().rows().back().read);
        // markRead() changes the server's record, and the frame that tells the client is pushed by
        // hand. allReadSeq equals the message's sequence number, so the row counts as read.
        h.world.chats().state().markRead(h.world.bob, h.world.roomId, seq);
        h.world.chats().pushFrame(h.world.api.userId, devserver::Json{{"type", "read"},
                                                                      {"roomId", h.world.roomId},
                                                                      {"seq", seq},
                                                                      {"userId", h.world.bob},
                                                                      {"allReadSeq", seq}});
        QVERIFY(h.waitFor([&] { return screen->state().rows().back().read; }));
        // A reply arriving from the peer shows at the bottom.
        h.world.chats().post(h.world.bob, h.world.roomId, u"answer"_s);
        QVERIFY(h.waitFor([&] { return byText(*screen, u"answer"_s); }));
        QCOMPARE(screen->state().messages().back().text, std::optional(u"answer"_s));
    }

    // The header's status line follows the connection and typing, also when nothing in the
    // room changes with them: it kept saying "Connecting…" after a reconnect that brought
    // the room nothing new.
    void headerStatusFollowsTheConnectionAndTyping() {
        RoomHarness h;
        seedBob(h, 1);
        QVERIFY(h.world.connect());
        QVERIFY(h.waitFor([&] { return h.world.recent().size() == 1; }));
        // Going offline before the room opens makes the header start at the connecting text, so
        // the test sees it change after resume().
        h.world.engine->pause();
        QVERIFY(h.waitFor([&] {
            return h.world.engine->connectionState() == core::ChatConnectionState::offline;
        }));
        auto* screen = h.open(h.world.roomId);
        // Looks the header up again at each poll. The placeholder keeps a missing header apart
        // from an empty status, or isEmpty() would pass with no header there.
        const auto status = [&] {
            auto* title = h.window->findChild<chats::RoomHeaderTitle*>();
            return title && title->isVisible() ? title->statusText() : u"(no header)"_s;
        };
        QVERIFY(h.waitFor([&] { return status() == u"Connecting…"_s; }));
        h.world.engine->resume();
        QVERIFY(h.waitFor([&] { return h.world.online() && status().isEmpty(); }));
        h.world.chats().pushFrame(h.world.api.userId, devserver::Json{{"type", "typing"},
                                                                      {"roomId", h.world.roomId},
                                                                      {"userId", h.world.bob}});
        QVERIFY(h.waitFor([&] { return status() == u"typing…"_s; }));
        h.world.api.clock.advance(std::chrono::seconds(10));  // the typing line times out
        QVERIFY(h.waitFor([&] { return status().isEmpty(); }));
        // The connection is cut from the server's side this time, with the room already open.
        h.world.chats().closeSockets(h.world.api.userId, 1001);
        QVERIFY(h.waitFor([&] { return status() == u"Connecting…"_s; }));
        h.close(screen);
    }

    void scrollsUpThroughStoreThenServer() {
        RoomHarness h;
        seedBob(h, 180);
        QVERIFY(h.world.connect());
        QVERIFY(h.waitFor([&] { return h.world.recent().size() >= 50; }));
        auto* screen = h.open(h.world.roomId);
        QVERIFY(h.waitFor([&] { return screen->state().messages().size() == 50; }));
        // Bounds the loop, so a window that stops growing fails the check below, with its figures
        // printed, and does not hang.
        int guard = 0;
        // The scroll position grows toward older messages, so the maximum is the top. It is read
        // anew for each jump, because rows loaded by the last pass move it.
        while (!screen->state().startReached() && guard++ < 100) {
            // A step toward the top, as a wheel would make it.
            screen->list()->jumpTo(screen->list()->maxScrollExtent() - 1);
            screen->list()->jumpTo(screen->list()->maxScrollExtent());
            h.world.settle();
        }
        QVERIFY2(screen->state().startReached(),
                 qPrintable(QString::number(screen->state().messages().size()) + u' ' +
                            QString::number(screen->state().windowSize()) + u' ' +
                            QString::number(screen->state().loadingOlder()) + u' ' +
                            QString::number(screen->list()->pixels()) + u' ' +
                            QString::number(screen->list()->maxScrollExtent())));
        QCOMPARE(screen->state().messages().size(), size_t(180));
        QCOMPARE(screen->state().messages().front().text, std::optional(u"m0"_s));
        // The window size is a limit and not a count: 200 covers the 180 messages the room has.
        QCOMPARE(screen->state().windowSize(), 200);
    }

    void jumpsToQuoteWithHighlightOrSaysNotFound() {
        RoomHarness h;
        seedBob(h, 120);
        QVERIFY(h.world.connect());
        QVERIFY(h.waitFor([&] { return h.world.recent().size() >= 50; }));
        // Bob answers m3, which is more than a page back: the jump pages toward it.
        const devserver::ChatMessageRecord& m3 = h.world.serverMessages()[3];
        h.world.chats().state().send(h.world.bob,
                                     devserver::Json{{"type", "send"},
                                                     {"roomId", h.world.roomId},
                                                     {"clientId", "reply-1"},
                                                     {"text", "about that"},
                                                     {"replyToId", m3.id.toStdString()}});
        h.world.chats().post(h.world.bob, h.world.roomId, u"nudge"_s);
        // The room now has 122 messages and the window shows the newest 50, from m72 on, so m3
        // lies outside it.
        auto* screen = h.open(h.world.roomId);
        QVERIFY(h.waitFor([&] { return byText(*screen, u"nudge"_s); }));
        QVERIFY(h.waitFor([&] { return byText(*screen, u"about that"_s); }));
        const chats::ChatMessage* answer = byText(*screen, u"about that"_s);
        QVERIFY(answer->replyTo);
        // A copy, because the jump loads other rows and the pointer into the message list may not
        // survive it.
        const chats::ReplyPreview quote = *answer->replyTo;
        await(screen->state().jumpToMessage(quote));
        QVERIFY(byText(*screen, u"m3"_s));
        const chats::ChatMessage old = *byText(*screen, u"m3"_s);
        QCOMPARE(screen->state().highlightedClientId(), std::optional(old.clientId));
        const int row = screen->state().rowOfClientId(old.clientId);
        // A built row means the list has scrolled to it, as rows far from the viewport are not
        // built.
        QVERIFY(screen->list()->isBuilt(row));
        QVERIFY(screen->state().rows()[row].highlighted);
        // The highlight lasts 1500 ms: it is still there at 1400 and gone at 1501.
        h.world.api.clock.advance(std::chrono::milliseconds(1400));
        QVERIFY(screen->state().highlightedClientId());
        h.world.api.clock.advance(std::chrono::milliseconds(101));
        QVERIFY(!screen->state().highlightedClientId());
        QVERIFY(!screen->state().rows()[row].highlighted);

        chats::ReplyPreview missing;
        missing.id = u"no-such-message"_s;
        await(screen->state().jumpToMessage(missing));
        QCOMPARE(h.snack(), u"The message it answers was not found"_s);
        // Cleared, or the check after the next jump would still find this text.
        h.snacks->dismiss();
        missing.deleted = true;  // a deleted quote does nothing at all
        await(screen->state().jumpToMessage(missing));
        QCOMPARE(h.snack(), QString());
    }

    void mentionPickerAndSwipeReply_data() {
        QTest::addColumn<bool>("owner");
        QTest::newRow("owner sees @all") << true;
        QTest::newRow("member does not") << false;
    }
    void mentionPickerAndSwipeReply() {
        QFETCH(bool, owner);
        RoomHarness h;
        const qint64 carl =
            h.world.server().auth().createUser({u"carl@example.com"_s, u"Carl"_s, {}, {}});
        const qint64 me = h.world.api.userId;
        // The first id creates and owns the group; @all is offered to the owner and not to a plain
        // member.
        const qint64 group = owner
                                 ? h.world.chats().createGroup(u"Team"_s, me, {h.world.bob, carl})
                                 : h.world.chats().createGroup(u"Team"_s, h.world.bob, {me, carl});
        h.world.chats().post(h.world.bob, group, u"hi all"_s);
        QVERIFY(h.world.connect());
        auto* screen = h.open(group);
        QVERIFY(h.waitFor([&] { return byText(*screen, u"hi all"_s); }));
        h.type(u"ping @"_s);
        QVERIFY(h.find("mentionPicker"));
        QCOMPARE(h.find("mention-all") != nullptr, owner);
        h.type(u"b"_s);  // "@all — Everyone" has no "b": only the owner's row could match
        QVERIFY(!h.find("mention-all"));
        // The temporary byte array lives to the end of the full expression, and the lookup has
        // finished by then, so passing constData() straight on is valid.
        QVERIFY(h.find(QString(u"mention-"_s + QString::number(h.world.bob)).toUtf8().constData()));
        QVERIFY(!h.find(QString(u"mention-"_s + QString::number(carl)).toUtf8().constData()));
        // The user is a member of the group too, but is not offered in their own picker.
        QVERIFY(!h.find(QString(u"mention-"_s + QString::number(me)).toUtf8().constData()));
        h.click(QString(u"mention-"_s + QString::number(h.world.bob)).toUtf8().constData());
        // The choice replaces the typed @b with the full name and adds a space, ready for the next
        // word.
        QCOMPARE(h.find<QPlainTextEdit>("messageField")->toPlainText(), u"ping @Bob "_s);
        QVERIFY(!h.find("mentionPicker"));
        QCOMPARE(screen->state().mentions().size(), size_t(1));

        // Swipe the peer's message to the left: it becomes the reply target.
        const int row = screen->state().rowOfClientId(byText(*screen, u"hi all"_s)->clientId);
        QWidget* widget = screen->list()->builtWidget(row);
        QVERIFY(widget);
        auto* bubble = widget->findChild<chats::MessageBubble*>();
        QVERIFY(bubble);
        const QPoint inside = bubble->frameGeometry().center();
        // Delivers the event straight to the bubble, with the local point mapped to a global one,
        // so handlers that use either position see the same movement.
        const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button,
                              Qt::MouseButtons buttons) {
            QMouseEvent event(type, QPointF(at), bubble->mapToGlobal(QPointF(at)), button, buttons,
                              Qt::NoModifier);
            QApplication::sendEvent(bubble, &event);
        };
        send(QEvent::MouseButtonPress, inside, Qt::LeftButton, Qt::LeftButton);
        for (int step = 1; step <= 10; ++step) {
            // Ten moves of 15 pixels, 150 in all, in the direction of growing x. A move event
            // carries no button of its own; the held one is in the buttons argument.
            send(QEvent::MouseMove, inside + QPoint(15 * step, 0), Qt::NoButton, Qt::LeftButton);
        }
        send(QEvent::MouseButtonRelease, inside + QPoint(150, 0), Qt::LeftButton, Qt::NoButton);
        QVERIFY(screen->state().replyTarget());
        QVERIFY(h.find("replyBar"));
        h.click("send");
        QVERIFY(h.waitFor([&] {
            const auto& m = h.world.serverMessages(group);
            return m.size() == 2;
        }));
        QVERIFY(!h.find("replyBar"));
        const auto sent = h.world.receivedOf("send");
        // The mention goes out as Bob's id, though the text has only his name.
        QCOMPARE(sent.back()["mentions"], devserver::Json::array({h.world.bob}));
        QVERIFY(sent.back().contains("replyToId"));
    }

    // A reply to a message with attachments: the sent bubble quotes it as the reply bar did,
    // also once the server's copy of the reply has replaced the local one.
    void replyQuotesAttachmentsAsTheBarDid_data() {
        QTest::addColumn<std::vector<devserver::SeedAttachment>>("items");
        QTest::addColumn<QString>("quoted");
        devserver::SeedAttachment photo{"IMAGE"};
        devserver::SeedAttachment video{"VIDEO"};
        video.durationMs = 4000;
        devserver::SeedAttachment voice{"AUDIO"};
        // A voice message has no picture, so the seed is told to leave the thumbnail out.
        voice.thumbnail = false;
        voice.durationMs = 3000;
        devserver::SeedAttachment file{"FILE"};
        file.name = u"report.pdf"_s;
        QTest::newRow("photo") << std::vector{photo} << u"📷 Photo"_s;
        QTest::newRow("video") << std::vector{video} << u"🎬 Video"_s;
        QTest::newRow("voice") << std::vector{voice} << u"🎤 Voice message"_s;
        QTest::newRow("file") << std::vector{file} << u"📎 report.pdf"_s;
        QTest::newRow("album") << std::vector{photo, photo, video, video}
                               << u"📷 2 photos, 2 videos"_s;
    }
    void replyQuotesAttachmentsAsTheBarDid() {
        QFETCH(std::vector<devserver::SeedAttachment>, items);
        QFETCH(QString, quoted);
        RoomHarness h;
        const QString id =
            devserver::seedMediaMessage(h.world.chats().state(), h.world.bob, h.world.roomId, items)
                .id;
        QVERIFY(h.world.connect());
        auto* screen = h.open(h.world.roomId);
        // Searches again on each call, since the message list can be replaced between polls.
        const auto target = [&]() -> const chats::ChatMessage* {
            for (const chats::ChatMessage& m : screen->state().messages()) {
                if (m.id == id) {
                    return &m;
                }
            }
            return nullptr;
        };
        QVERIFY(h.waitFor([&] { return target() != nullptr; }));
        screen->state().replyTo(*target());
        QVERIFY(h.waitFor([&] { return h.find("replyBar"); }));
        const QString barText = h.find<ui::TextLabel>("barDetail")->text();
        QCOMPARE(barText, quoted);
        h.type(u"see above"_s);
        h.click("send");
        // Kept in a variable so that constData() stays valid through the polling and the lookup
        // after it.
        const QByteArray quoteKey = "quote-" + id.toUtf8();
        QVERIFY(h.waitFor([&] {
            const auto* reply = byText(*screen, u"see above"_s);
            // A sequence number shows that the server's copy has arrived. The quote widget is
            // asked for as well, so the wait also covers the drawing of the row.
            return reply && reply->seq && h.find(quoteKey.constData());
        }));
        QCOMPARE(byText(*screen, u"see above"_s)->replyTo->id, id);
        const auto* quote = h.find<chats::ReplyQuoteView>(quoteKey.constData());
        // The quote's accessible name is the author and then the same words the bar showed, so
        // both must describe the attachments in the same way.
        QCOMPARE(quote->accessibleName(), u"Bob: "_s + barText);
    }

    // Every seeded room state: what the bottom area and the header offer.
    void seededRoomStates_data() {
        // The name of the seeded room, then the widget expected at the bottom, the widgets that
        // must be visible, and those that must be missing or hidden.
        QTest::addColumn<QString>("room");
        QTest::addColumn<QString>("bottom");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("absent");
        const QStringList calls{u"voiceCall"_s, u"videoCall"_s};
        QTest::newRow("live") << u"live"_s << u"messageField"_s << calls << QStringList{};
        QTest::newRow("empty") << u"empty"_s << u"messageField"_s
                               << QStringList{u"emptyConversation"_s} << QStringList{};
        QTest::newRow("deleted peer") << u"deletedPeer"_s << u"cantWrite"_s << QStringList{}
                                      << (calls + QStringList{u"chatMenu"_s});
        // The user's own block takes away the message field and leaves the call buttons in place;
        // the bar to unblock stands where the field was.
        QTest::newRow("blocked by me")
            << u"blockedByMe"_s << u"unblockBar"_s << calls << QStringList{u"messageField"_s};
        QTest::newRow("blocked by them")
            << u"blockedByThem"_s << u"blockedByThem"_s << calls << QStringList{};
        QTest::newRow("group member")
            << u"group"_s << u"messageField"_s << QStringList{u"groupCallButtons"_s, u"groupInfo"_s}
            << QStringList{u"directCallButtons"_s};
        QTest::newRow("group owner")
            << u"groupOwned"_s << u"messageField"_s << QStringList{u"groupInfo"_s} << QStringList{};
        QTest::newRow("admins only") << u"adminsOnly"_s << u"adminsOnlyPost"_s
                                     << QStringList{u"groupInfo"_s} << QStringList{};
        QTest::newRow("channel reader")
            << u"channelReader"_s << u"channelMute"_s << QStringList{u"groupInfo"_s}
            << QStringList{u"groupCallButtons"_s, u"messageField"_s};
        QTest::newRow("channel admin")
            << u"channelAdmin"_s << u"messageField"_s << QStringList{u"groupInfo"_s}
            << QStringList{u"groupCallButtons"_s, u"channelMute"_s};
        QTest::newRow("left group") << u"left"_s << u"leftGroup"_s << QStringList{}
                                    << QStringList{u"messageField"_s, u"groupCallButtons"_s};
    }
    void seededRoomStates() {
        QFETCH(QString, room);
        QFETCH(QString, bottom);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, absent);
        CallsHarness c;
        RoomHarness& h = c.h;
        const auto seed = devserver::seedRoomStates(h.world.server().auth(), h.world.chats(),
                                                    h.world.api.userId, 60);
        // at() below throws for a row name missing from this map, so a misspelt row fails and does
        // not open room 0.
        const std::map<QString, qint64> ids{{u"live"_s, seed.live},
                                            {u"empty"_s, seed.empty},
                                            {u"deletedPeer"_s, seed.deletedPeer},
                                            {u"blockedByMe"_s, seed.blockedByMe},
                                            {u"blockedByThem"_s, seed.blockedByThem},
                                            {u"group"_s, seed.group},
                                            {u"groupOwned"_s, seed.groupOwned},
                                            {u"adminsOnly"_s, seed.adminsOnly},
                                            {u"channelReader"_s, seed.channelReader},
                                            {u"channelAdmin"_s, seed.channelAdmin},
                                            {u"left"_s, seed.left}};
        QVERIFY(h.world.connect());
        auto* screen = h.open(ids.at(room));
        QVERIFY(h.waitFor([&] { return screen->state().room().has_value(); }));
        const auto visible = [&](const QString& key) {
            auto* w = h.window->findChild<QWidget*>(key);
            return w && w->isVisibleTo(h.window.get());
        };
        // The bottom area depends on the loaded room, so its arrival is waited for first.
        QVERIFY(h.waitFor([&] { return visible(bottom); }));
        for (const QString& key : shown) {
            QVERIFY2(h.waitFor([&] { return visible(key); }), qPrintable(key));
        }
        // Checked at once and therefore last: before the expected widgets have appeared, a missing
        // one would prove nothing.
        for (const QString& key : absent) {
            QVERIFY2(!visible(key), qPrintable(key));
        }
    }

    // The seeded call cards: mine offers "Call again", the peer's missed one "Call back".
    void callCardsCallBack() {
        CallsHarness c;
        RoomHarness& h = c.h;
        const auto seed = devserver::seedRoomStates(h.world.server().auth(), h.world.chats(),
                                                    h.world.api.userId, 0);
        QVERIFY(h.world.connect());
        auto* screen = h.open(seed.live);
        QVERIFY(h.waitFor([&] { return h.find("callCard-seed-call-2"); }));
        auto* missed = h.find<chats::CallEventCard>("callCard-seed-call-2");
        auto* mine = h.find<chats::CallEventCard>("callCard-seed-call-1");
        QVERIFY(missed->missed() && !missed->mine());
        QVERIFY(mine && !mine->missed() && mine->mine());
        auto* back = missed->findChild<QAbstractButton*>(u"callCardAgain"_s);
        QCOMPARE(back->text(), u"Call back"_s);
        QCOMPARE(mine->findChild<QAbstractButton*>(u"callCardAgain"_s)->text(), u"Call again"_s);
        QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(c.port->started.size(), size_t(1));
        QCOMPARE(c.port->started[0].kind, calls::CallKind::video);
        QCOMPARE(c.port->started[0].peer->id, seed.peers[0]);
        c.flag().set(true);
        // The card is looked up afresh in each poll, since the change may have rebuilt its row and
        // left missed pointing at a deleted widget.
        QVERIFY(h.waitFor([&] {
            auto* card = h.find<chats::CallEventCard>("callCard-seed-call-2");
            return card && !card->findChild<QAbstractButton*>(u"callCardAgain"_s)->isEnabled();
        }));
        (void)screen;
    }

    void channelReadersMuteFromTheFooter() {
        RoomHarness h;
        const qint64 me = h.world.api.userId;
        const qint64 channel = h.world.chats().createChannel(u"News"_s, h.world.bob, {me});
        h.world.chats().post(h.world.bob, channel, u"Version 2 is out"_s);
        // Muted for 8 hours elsewhere.
        h.world.chats().state().room(channel)->member(me)->mutedUntil =
            QDateTime::fromString(h.world.chats().state().now(), Qt::ISODateWithMs)
                .addSecs(8 * 3600)
                .toString(Qt::ISODateWithMs);
        QVERIFY(h.world.connect());
        auto* screen = h.open(channel);
        QVERIFY(h.waitFor([&] { return screen->state().room().has_value(); }));
        QVERIFY(!h.find("messageField"));
        const auto label = [&] {
            auto* b = h.find<QAbstractButton>("channelMute");
            return b ? b->text() : QString();
        };
        QVERIFY(h.waitFor([&] { return label() == u"Unmute"_s; }));
        // The star stands for the room id in the path. Counting requests shows what the label
        // cannot: that the second press sent nothing.
        const auto mutes = [&] {
            return h.world.api.count("PUT", "/v1/chats/*/mute");
        };
        h.click("channelMute");
        QVERIFY(!h.find("channelMute")->isEnabled());  // busy: a second press sends nothing
        QTest::mouseClick(h.find("channelMute"), Qt::LeftButton);
        // The room's frame may come before the request's answer: done is the label and the
        // button back.
        const auto done = [&](const QString& text) {
            return label() == text && h.find("channelMute")->isEnabled();
        };
        QVERIFY(h.waitFor([&] { return done(u"Mute"_s); }));
        QCOMPARE(mutes(), 1);
        QVERIFY(!h.world.chats().state().room(channel)->member(me)->mutedUntil);
        h.click("channelMute");
        QVERIFY(h.waitFor([&] { return done(u"Unmute"_s); }));
        // The footer mutes without an end, so the server keeps the word forever and no date,
        // unlike the 8 hours the room began with.
        QCOMPARE(h.world.chats().state().room(channel)->member(me)->mutedUntil,
                 std::optional(u"forever"_s));
        // A refused request keeps the label and says why.
        h.world.server().faults().add(
            answerFault("PUT", "/v1/chats/*/mute", 500, R"({"error":{"code":"INTERNAL"}})"));
        h.click("channelMute");
        QVERIFY(h.waitFor([&] { return !h.snack().isEmpty(); }));
        // The button comes back after a failure too, so the user can try again. Waiting for it
        // also means that the label checked next is the one that stays.
        QVERIFY(h.waitFor([&] { return h.find("channelMute")->isEnabled(); }));
        QCOMPARE(label(), u"Unmute"_s);
    }

    void uploadWaitLineShowsWhileTheServerIsFull() {
        using namespace std::chrono_literals;
        RoomHarness h;
        QVERIFY(h.world.connect());
        auto* screen = h.open(h.world.roomId);
        QVERIFY(h.waitFor([&] { return screen->state().room().has_value(); }));
        // The fault answers the upload path with status 507 and the code STORAGE_FULL. It is in
        // place before the message is sent, so the first upload meets it.
        devserver::Fault full;
        full.method = u"POST"_s;
        full.path = u"/v1/media"_s;
        full.status = 507;
        full.body = R"({"error":{"code":"STORAGE_FULL","message":"full"}})";
        h.world.server().faults().add(full);
        chats::SendTextOptions options;
        options.attachments = {h.world.prepared(u"report.pdf"_s, 2000, chats::ChatMediaKind::file)};
        h.world.sendText(u"the report"_s, options);
        const auto waitLine = [&]() -> QString {
            // The name may occur in more than one bubble, and hidden or empty lines do not count;
            // the first visible text is taken.
            for (auto* v : h.window->findChildren<chats::BubbleTextView*>(u"uploadWait"_s)) {
                if (v->isVisibleTo(h.window.get()) && !v->text().isEmpty()) {
                    return v->text();
                }
            }
            return {};
        };
        QVERIFY(h.waitFor([&] { return !waitLine().isEmpty(); }));
        // Just the beginning is compared, because the time of the next try follows.
        QVERIFY2(waitLine().startsWith(u"The server is out of space. Sending again at "_s),
                 qPrintable(waitLine()));
        // Carries the virtual clock past the announced time; the message must then go out by
        // itself, with no press on anything.
        h.world.advance(15min);
        QVERIFY(h.waitFor([&] {
            const auto* m = byText(*screen, u"the report"_s);
            return m && m->status == chats::MessageStatus::sent;
        }));
        QVERIFY(h.waitFor([&] { return waitLine().isEmpty(); }));
    }

    void savesTheDraftWhenTheAppPauses_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("saved");
        QTest::newRow("window inactive") << int(platform::AppLifecycleState::inactive) << true;
        QTest::newRow("hidden") << int(platform::AppLifecycleState::hidden) << true;
        QTest::newRow("paused") << int(platform::AppLifecycleState::paused) << true;
        // The control row: resumed is the state the test starts from, so nothing may be saved.
        QTest::newRow("resumed") << int(platform::AppLifecycleState::resumed) << false;
    }
    void savesTheDraftWhenTheAppPauses() {
        QFETCH(int, state);
        QFETCH(bool, saved);
        RoomHarness h;
        // Read from the container the screen is built on, so both use the same lifecycle object.
        auto lifecycle = h.container->read(platform::appLifecycleProvider);
        lifecycle->setState(platform::AppLifecycleState::resumed);
        QVERIFY(h.world.connect());
        auto* screen = h.open(h.world.roomId);
        QVERIFY(h.waitFor([&] { return screen->state().room().has_value(); }));
        h.type(u"before the break"_s);
        // No time passes: the 500 ms save has not run.
        lifecycle->setState(static_cast<platform::AppLifecycleState>(state));
        // Reads the draft back through the engine, so it passes when the text is stored and not
        // merely still in the field.
        const auto stored = [&] {
            const auto draft = await(chats::loadRoomDraft(*h.world.engine, h.world.roomId));
            return draft && draft->text == u"before the break"_s;
        };
        if (saved) {
            QVERIFY(h.waitFor(stored));
        } else {
            // Gives a wrong save the chance to finish before its absence is checked. settle() must
            // not take the clock past the 500 ms, or the ordinary save would run.
            h.world.settle();
            QVERIFY(!stored());
        }
    }

    void keepsTheDraftOnClose() {
        RoomHarness h;
        QVERIFY(h.world.connect());
        auto* screen = h.open(h.world.roomId);
        QVERIFY(h.waitFor([&] { return screen->state().room().has_value(); }));
        h.type(u"half a thought"_s);
        // Closing right after the typing leaves the delayed save no time, so the closing itself
        // has to store the text.
        h.close(screen);
        QVERIFY(h.waitFor([&] {
            const auto draft = await(chats::loadRoomDraft(*h.world.engine, h.world.roomId));
            return draft && draft->text == u"half a thought"_s;
        }));
        // The room record shows the draft too; it has a wait of its own, as it may follow the
        // stored draft.
        QVERIFY(h.waitFor([&] {
            const auto room = await(h.world.engine->roomById(h.world.roomId));
            return room && room->draft == u"half a thought"_s;
        }));
        auto* again = h.open(h.world.roomId);
        QVERIFY(h.waitFor([&] {
            return h.find<QPlainTextEdit>("messageField") &&
                   h.find<QPlainTextEdit>("messageField")->toPlainText() == u"half a thought"_s;
        }));
        Q_UNUSED(again);
    }

    void menuShowsOnlyEntriesThatRun() {
        RoomHarness h;
        QVERIFY(h.world.connect());
        auto* bare = h.open(h.world.roomId);
        QVERIFY(h.waitFor([&] { return bare->state().room().has_value(); }));
        // Without hooks, just the entry the screen can carry out by itself is left.
        QCOMPARE(bare->chatMenuKeys(), QStringList{u"block"_s});
        h.close(bare);

        const chats::RoomScreenHooks hooks = menuHooks();
        auto* plugged = h.open(h.world.roomId, hooks);
        QVERIFY(h.waitFor([&] { return plugged->state().room().has_value(); }));
        QCOMPARE(plugged->chatMenuKeys(),
                 (QStringList{u"mute"_s, u"block"_s, u"report"_s, u"disappear"_s}));
    }

    void blocksAndUnblocks() {
        RoomHarness h;
        QVERIFY(h.world.connect());
        auto* screen = h.open(h.world.roomId);
        QVERIFY(h.waitFor([&] { return screen->state().room().has_value(); }));
        QCOMPARE(screen->chatMenuKeys(), QStringList{u"block"_s});
        // Cancelling the confirmation sends nothing.
        screen->runMenuAction(u"block"_s);
        QVERIFY(h.waitFor([&] { return h.window->findChild<ui::ConfirmDialog*>(); }));
        h.window->findChild<ui::ConfirmDialog*>()->answer(false);
        // Gives a wrongly sent request time to arrive before the count is taken.
        h.world.settle();
        QCOMPARE(h.world.api.count("POST", "/v1/blocks"), 0);

        screen->runMenuAction(u"block"_s);
        QVERIFY(h.waitFor([&] { return h.find("confirmBlock"); }));
        h.click("confirmBlock");
        QVERIFY(h.waitFor([&] { return h.find("blockedByMe"); }));
        QVERIFY(h.world.chats().state().blocks().blocks(h.world.api.userId, h.world.bob));
        QVERIFY(!h.find("messageField"));
        QCOMPARE(screen->chatMenuKeys(), QStringList{u"unblock"_s});
        h.click("unblockBar");
        QVERIFY(h.waitFor([&] { return h.find("messageField"); }));
        QVERIFY(!h.world.chats().state().blocks().blocks(h.world.api.userId, h.world.bob));
        // The request may be counted under the route's pattern or under its actual path. The two
        // counts are added, so one request gives 1 in either case.
        QCOMPARE(
            h.world.api.count("DELETE", "/v1/blocks/{userId}") +
                h.world.api.count(
                    "DELETE",
                    QString(u"/v1/blocks/"_s + QString::number(h.world.bob)).toUtf8().constData()),
            1);
    }

    void closingKeepsAnotherRoomFocused() {
        RoomHarness h;
        const qint64 group =
            h.world.chats().createGroup(u"Team"_s, h.world.api.userId, {h.world.bob});
        QVERIFY(h.world.connect());
        auto* a = h.open(h.world.roomId);
        auto* b = h.open(group);  // a "go" to another room: B opens before A closes
        QCOMPARE(h.world.engine->focusedRoom(), std::optional(group));
        // The first screen is destroyed while the second has the focus. Clearing the focus without
        // looking whose it is would leave the open room unfocused.
        h.close(a);
        QCOMPARE(h.world.engine->focusedRoom(), std::optional(group));
        h.close(b);
        QCOMPARE(h.world.engine->focusedRoom(), std::nullopt);
    }

    void destroyedDuringAwaitedSteps_data() {
        QTest::addColumn<int>("step");
        QTest::newRow("first read") << 0;
        QTest::newRow("older page") << 1;
        QTest::newRow("jump") << 2;
        QTest::newRow("block confirmation") << 3;
        QTest::newRow("unblock request") << 4;
        QTest::newRow("send") << 5;
        QTest::newRow("read queued behind a read") << 6;
    }
    void destroyedDuringAwaitedSteps() {
        QFETCH(int, step);
        RoomHarness h;
        seedBob(h, 60);
        QVERIFY(h.world.connect());
        QVERIFY(h.waitFor([&] { return h.world.recent().size() >= 50; }));
        // Built by hand, because open() settles and would let the first read finish; row 0 needs
        // the screen destroyed while that read is under way.
        auto* screen = new chats::ChatRoomScreen(*h.container, h.navigator, h.world.roomId);
        h.window->layout()->addWidget(screen);
        h.window->show();
        if (step > 0) {
            QVERIFY(h.waitFor([&] { return screen->state().messages().size() == 50; }));
        }
        auto& state = screen->state();
        // Belongs to the test and not to the screen, so the task can still be asked after the
        // screen is deleted.
        std::optional<QCoro::Task<void>> queued;
        switch (step) {
            case 1:
                state.tasks().start(u"older"_s, state.loadOlder());
                break;
            case 2: {
                chats::ReplyPreview missing;
                missing.id = u"nope"_s;
                state.tasks().start(u"jump"_s, state.jumpToMessage(missing));
                break;
            }
            case 3:
                screen->runMenuAction(u"block"_s);
                break;
            case 4:
                state.tasks().start(u"unblock"_s, state.setBlocked(false));
                break;
            case 5:
                h.type(u"bye"_s);
                h.click("send");
                break;
            case 6:
                // The first read runs and the second has to wait behind it. The test keeps the
                // second task itself, to see later whether it was woken.
                state.tasks().start(u"read"_s, state.reloadMessages());
                queued = state.reloadMessages();
                break;
            default:
                break;
        }
        // Nothing waits between the start of the step and this deletion, so the step is still
        // unfinished when the screen goes.
        delete screen;
        h.world.settle();
        // Woken by the read it waited behind, or its frame would wait forever.
        QVERIFY(!queued || queued->isReady());
        // A message after the deletion makes the engine announce changes, which must find no
        // listener left from the screen.
        h.world.chats().post(h.world.bob, h.world.roomId, u"after"_s);
        h.world.settle();
        QCOMPARE(h.world.engine->focusedRoom(), std::nullopt);
    }

    void rowsThatCannotBeDrawnAsTheirKind() {
        RoomHarness h;
        QVERIFY(h.world.connect());
        // Straight into the store: kinds without their record, an unknown event, nothing
        // to show at all. Each becomes an ordinary row; nothing crashes.
        std::vector<chats::ChatMessage> rows;
        // Builds a message with its kind and text but without the record that a poll, contact or
        // system event would carry. Ids are made from seq, so the five rows do not replace one
        // another.
        const auto make = [&](qint64 seq, chats::MessageKind kind, std::optional<QString> text) {
            chats::ChatMessage m;
            m.roomId = h.world.roomId;
            m.seq = seq;
            m.id = u"bad"_s + QString::number(seq);
            m.clientId = u"bad-c"_s + QString::number(seq);
            m.senderId = h.world.bob;
            m.kind = kind;
            m.text = std::move(text);
            m.createdAt = h.world.api.clock.now();
            return m;
        };
        rows.push_back(make(1, chats::MessageKind::poll, u"Poll: lunch?"_s));
        rows.push_back(make(2, chats::MessageKind::contact, std::nullopt));
        chats::ChatMessage odd = make(3, chats::MessageKind::system, std::nullopt);
        // A system event that has its record but an unknown name; the next row is the opposite, a
        // system message with text and no record.
        odd.system = chats::SystemEvent{u"unheard_of"_s, h.world.bob, {}, {}, {}, {}};
        rows.push_back(odd);
        rows.push_back(make(4, chats::MessageKind::system, u"event without its record"_s));
        rows.push_back(make(5, chats::MessageKind::text, std::nullopt));
        await(h.world.store->upsertMessages(h.world.roomId, rows));
        auto* screen = h.open(h.world.roomId);
        QVERIFY(h.waitFor(
            [&] { return screen->state().room() && screen->state().messages().size() == 5; }));
        h.world.settle();
        QCOMPARE(screen->list()->model()->count(), 5);
        // Building is where a row of a wrong kind would fail, so each of the five has to be built
        // and not merely counted.
        for (int i = 0; i < 5; ++i) {
            QVERIFY(screen->list()->isBuilt(i));
        }
        // rows()[2] is the message with seq 3 and rows()[3] the one with seq 4. Both are of the
        // system kind, so the record decides: the first has one and becomes a system line, the
        // second has none and falls back to a bubble.
        QCOMPARE(screen->state().rows()[2].kind, chats::MessageRowKind::systemLine);
        QCOMPARE(screen->state().rows()[3].kind, chats::MessageRowKind::bubble);
    }

    void switchesRoomsWhilePeerSends() {
        RoomHarness h;
        const qint64 group =
            h.world.chats().createGroup(u"Team"_s, h.world.api.userId, {h.world.bob});
        seedBob(h, 60);
        seedBob(h, 60, group);
        QVERIFY(h.world.connect());
        QVERIFY(h.waitFor([&] { return h.world.recent().size() >= 50; }));
        auto* screen = h.open(h.world.roomId);
        QVERIFY(h.waitFor([&] { return screen->list()->builtCount() > 0; }));
        // The measure for the end: as many rows as one screen builds for this room.
        const int built = screen->list()->builtCount();
        for (int i = 0; i < 1000; ++i) {
            // Even steps go to the group and odd ones to the harness's room. Step 999 is odd, so
            // the loop ends in the room where the row count was taken.
            const qint64 next = i % 2 == 0 ? group : h.world.roomId;
            auto* shown = new chats::ChatRoomScreen(*h.container, h.navigator, next);
            // The new screen joins the layout before the old one is deleted, so for a moment both
            // exist, and the old one's end must not take the focus from the new one.
            h.window->layout()->addWidget(shown);
            delete screen;
            screen = shown;
            QCOMPARE(h.world.engine->focusedRoom(), std::optional(next));
            // Ten messages, at steps 0, 100 and so on to 900. These steps are even, so the
            // messages go to the group and the harness's room keeps its 60.
            if (i % 100 == 0) {
                h.world.chats().post(h.world.bob, next, u"live"_s + QString::number(i));
            }
            // One round of events for each switch, so reads asked for by closed screens can pile
            // up behind the next screen.
            QCoreApplication::processEvents();
        }
        // The reads the closed screens asked for still run on the engine's chain first.
        QVERIFY(h.waitFor([&] { return screen->state().messages().size() == 50; }, 60000));
        h.world.settle();
        // The same room with the same messages must build as many rows as before the thousand
        // switches.
        QCOMPARE(screen->list()->builtCount(), built);
        QCOMPARE(h.world.engine->focusedRoom(), std::optional(screen->state().roomId()));
    }
};

QTEST_MAIN(TstRoomScreen)
#include "tst_room_screen.moc"
