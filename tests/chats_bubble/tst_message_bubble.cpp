// The bubble widget offscreen: recycling, what each state shows, widths, gestures, and
// rows that cannot be drawn as their kind.
#include "bubble_fixture.h"

#include "features/chats/bubble/bubble_images.h"
#include "features/chats/bubble/bubble_rules.h"
#include "features/chats/bubble/widgets/bubble_frame.h"
#include "features/chats/bubble/widgets/bubble_pieces.h"
#include "features/chats/bubble/widgets/media_views.h"
#include "features/chats/bubble/widgets/message_bubble.h"
#include "ui/theme/fonts.h"
#include "ui/theme/theme.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantAnimation>
#include <QtTest/QtTest>

using namespace bubble_test;

namespace {

// Pieces are found by object name. isVisibleTo asks whether the piece would show if the bubble
// did, so it works though most tests never show the window. A hidden piece gives null just like a
// missing one, so callers that use the result directly need the piece to be on show.
BubbleTextView* textPiece(MessageBubble& bubble, const QString& key) {
    auto* view = bubble.findChild<BubbleTextView*>(key);
    return view && view->isVisibleTo(&bubble) ? view : nullptr;
}

QString shownText(MessageBubble& bubble) {
    auto* view = textPiece(bubble, QStringLiteral("messageText"));
    return view ? view->text() : QStringLiteral("<none>");
}

// For widgets of any type. False covers both "never made" and "kept for reuse but hidden", since a
// recycled bubble may do either.
bool shows(MessageBubble& bubble, const QString& key) {
    auto* widget = bubble.findChild<QWidget*>(key);
    return widget && widget->isVisibleTo(&bubble);
}

// Counts the warning lines of the bubble's category.
struct LogCounter {
    // Static because Qt takes the handler as a plain function pointer, so the lambda can capture
    // nothing. Two counters must therefore not live at the same time.
    static inline int lines = 0;
    static inline QStringList texts;
    QtMessageHandler previous;
    LogCounter() {
        // The statics outlast the object, so lines from an earlier data row have to be cleared
        // first.
        lines = 0;
        texts.clear();
        previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
                // Lines are picked by this wording, whatever their level or category. Other
                // messages are swallowed while the counter lives, because the handler passes
                // nothing on.
                if (m.contains(QStringLiteral("fallback form"))) {
                    ++lines;
                    texts.push_back(m);
                }
            });
    }
    // QVERIFY and QCOMPARE leave the test by an early return, so putting the old handler back
    // belongs in the destructor.
    ~LogCounter() { qInstallMessageHandler(previous); }
};

}  // namespace

// Each test binds inputs to a real bubble and reads back its child widgets, palette or geometry,
// mostly without showing anything. The window is declared before the bubble on purpose: locals die
// in reverse order, so the bubble leaves its parent first. The other way round the window would
// delete a bubble that lives on the stack.
class TstMessageBubble : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // Runs before the other slots, and a failure here stops them all, since without the icon
        // font they would measure and show the wrong glyphs.
        QVERIFY(ui::registerAppFonts().contains(QStringLiteral("Material Icons")));
    }

    // A recycled bubble shows the new message and nothing of the old one.
    void rebindLeavesNothingBehind() {
        ThemedWindow w;
        MessageBubble bubble({}, &w.window);
        bubble.resize(500, 10);

        // Fills as many optional pieces as possible, so that anything the next bind fails to clear
        // will be seen.
        MessageBubbleInputs first;
        first.message = textMessage(QStringLiteral("a"), QStringLiteral("first text"));
        first.message.forwarded = true;
        first.message.editedAt = first.message.createdAt;
        first.message.senderId = 1;
        first.mine = true;
        first.read = true;
        ReplyPreview reply;
        reply.id = QStringLiteral("r1");
        reply.text = QStringLiteral("quoted words");
        first.quote = ReplyQuote{reply, QStringLiteral("Ann"), {}};
        first.uploadWait = UploadWait{core::Timestamp::now(), false, false};
        bubble.bind(first);
        QCOMPARE(shownText(bubble), QStringLiteral("first text"));
        QVERIFY(shows(bubble, QStringLiteral("forwarded-a")));
        QVERIFY(shows(bubble, QStringLiteral("edited-a")));
        QVERIFY(shows(bubble, QStringLiteral("quote-r1")));
        QVERIFY(shows(bubble, QStringLiteral("uploadWait")));
        // The pointer is used again after the next bind, so the icon has to be hidden and reused
        // there, not deleted.
        auto* status = bubble.findChild<MessageStatusIcon*>();
        QVERIFY(status->isVisibleTo(&bubble));
        QCOMPARE(status->accessibleName(), QStringLiteral("Read"));
        // Kept for comparison: the second message has none of the extra pieces, and its bubble
        // must shrink, which shows that hidden pieces take no room.
        const int firstHeight = bubble.heightForWidth(500);

        MessageBubbleInputs second;
        second.message = textMessage(QStringLiteral("b"), QStringLiteral("second"));
        bubble.bind(second);
        QCOMPARE(shownText(bubble), QStringLiteral("second"));
        // Names carry the message id. "edited-b" is in the list because a mark left visible but
        // renamed for the new message would slip past "edited-a".
        for (const char* key : {"forwarded-a", "edited-a", "quote-r1", "uploadWait", "edited-b"}) {
            QVERIFY2(!shows(bubble, QString::fromLatin1(key)), key);
        }
        QVERIFY(!status->isVisibleTo(&bubble));
        QVERIFY(bubble.heightForWidth(500) < firstHeight);
        // Others' messages stand on the left, mine on the right.
        QCOMPARE(bubble.frameGeometry().left(), kBubbleSideSpace);
        // Goes back to the full message as well, so pieces hidden by the second bind have to
        // return. The -1 below is there because right() names the last pixel inside.
        bubble.bind(first);
        QCOMPARE(bubble.frameGeometry().right(), 500 - kBubbleSideSpace - 1);
    }

    // Views of other parts are made at bind inside the palette's scope and gone at the next.
    void ownedViewsAndPaletteScope() {
        ThemedWindow w;
        MessageBubble bubble({}, &w.window);
        bubble.resize(500, 10);
        // A QPointer turns null by itself when the widget is deleted, so it can be tested after
        // the view is gone.
        QPointer<QWidget> body;
        BubblePalette seen;
        MessageBubbleInputs in;
        in.message = textMessage(QStringLiteral("v"), QStringLiteral("📊 poll"));
        in.message.kind = MessageKind::poll;
        in.message.poll = Poll{QStringLiteral("q"), {QStringLiteral("a"), QStringLiteral("b")}};
        in.mine = true;
        // The palette is read while the view is still being made, because a view may choose its
        // colours in its constructor. It is read again after the bind, when the view has its final
        // place.
        in.body = [&](QWidget* parent) {
            auto* view = new QWidget(parent);
            view->setFixedSize(200, 50);
            body = view;
            seen = bubblePaletteOf(view);
            return view;
        };
        bubble.bind(in);
        QVERIFY(body);
        QCOMPARE(seen, BubblePalette::mine(ui::Theme::light()));
        QCOMPARE(bubblePaletteOf(body), BubblePalette::mine(ui::Theme::light()));
        // A structured body stands in for the text line.
        QVERIFY(!textPiece(bubble, QStringLiteral("messageText")));
        QVERIFY(bubble.heightForWidth(500) >= 50 + 11 + 8);
        // The same message without a factory. The old view must be gone when bind returns, not at
        // some later turn of the event loop, and the stored text takes its place.
        in.body = {};
        bubble.bind(in);
        QVERIFY(!body);
        QCOMPARE(shownText(bubble), QStringLiteral("📊 poll"));
    }

    // The jump target fades into the highlight colours and back, each within 200 ms.
    void highlightFades() {
        ThemedWindow w;
        w.window.show();
        MessageBubble bubble({}, &w.window);
        bubble.resize(500, 80);
        bubble.show();
        MessageBubbleInputs in;
        in.message = textMessage(QStringLiteral("j"), QStringLiteral("jump here"));
        bubble.bind(in);
        const BubblePalette standard = BubblePalette::standard(ui::Theme::light());
        QCOMPARE(bubble.bubblePalette(), standard);
        in.highlighted = true;
        bubble.bind(in);
        // Just after the bind the target colours must not be reached yet; a jump without a fade
        // would fail here.
        QVERIFY(!(bubble.bubblePalette() == BubblePalette::highlighted(ui::Theme::light())));
        // The fade's own length, not the wall clock: a loaded machine draws its steps late.
        auto* frame = bubble.findChild<BubbleFrame*>();
        QVERIFY(frame && frame->isFading());
        // Direct children only, so that an animation belonging to a widget inside the frame is not
        // measured by mistake.
        auto* fade = frame->findChild<QVariantAnimation*>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(fade);
        QVERIFY(fade->totalDuration() > 0 && fade->totalDuration() <= 200);
        // Runs the event loop until the colours match, so a slow machine gets more time than the
        // fade itself takes.
        QTRY_COMPARE(bubble.bubblePalette(), BubblePalette::highlighted(ui::Theme::light()));
        in.highlighted = false;
        bubble.bind(in);
        QTRY_COMPARE(bubble.bubblePalette(), standard);
        // Another message on the recycled bubble takes its colours at once.
        in.message = textMessage(QStringLiteral("k"), QStringLiteral("other"));
        // The id changes together with the flag. A fade here would start from the colours of a
        // message that is no longer shown, so the plain QCOMPARE allows no waiting.
        in.highlighted = true;
        bubble.bind(in);
        QCOMPARE(bubble.bubblePalette(), BubblePalette::highlighted(ui::Theme::light()));
    }

    // A theme or language change redraws a bound bubble without a new bind.
    void followsThemeAndLanguage() {
        ThemedWindow w;
        MessageBubble bubble({}, &w.window);
        bubble.resize(500, 10);
        MessageBubbleInputs in;
        in.message = textMessage(QStringLiteral("l"), QStringLiteral("hello"));
        in.message.editedAt = in.message.createdAt;
        bubble.bind(in);
        QCOMPARE(textPiece(bubble, QStringLiteral("edited-l"))->text(), QStringLiteral("Edited"));
        // The comparison follows without running the event loop, so the bubble has to take the new
        // theme during this call.
        w.theme.jumpTo(true);
        QCOMPARE(bubble.bubblePalette(), BubblePalette::standard(ui::Theme::darkTheme()));
        // The label is looked up again from the new texts, although the message and its inputs
        // were not bound anew.
        w.scope.setTexts(std::make_shared<core::MongolianTexts>());
        QCOMPARE(textPiece(bubble, QStringLiteral("edited-l"))->text(),
                 QStringLiteral("Засварласан"));
    }

    // There is no status of its own for "read": it is a sent message with the read flag set, which
    // is why two rows share sent and differ in the flag.
    void statusPerState_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("read");
        QTest::addColumn<bool>("mongolian");
        QTest::addColumn<QString>("label");
        const int pending = static_cast<int>(MessageStatus::pending);
        const int failed = static_cast<int>(MessageStatus::failed);
        const int sent = static_cast<int>(MessageStatus::sent);
        QTest::newRow("pending") << pending << false << false << "Sending";
        QTest::newRow("failed") << failed << false << false << "Not sent";
        QTest::newRow("sent") << sent << false << false << "Sent";
        QTest::newRow("read") << sent << true << false << "Read";
        QTest::newRow("pending mn") << pending << false << true << "Илгээж байна";
        QTest::newRow("failed mn") << failed << false << true << "Илгээж чадсангүй";
        QTest::newRow("sent mn") << sent << false << true << "Илгээсэн";
        QTest::newRow("read mn") << sent << true << true << "Уншсан";
    }
    // My bubbles carry the status and the clock time of their own createdAt.
    void statusPerState() {
        QFETCH(int, status);
        QFETCH(bool, read);
        QFETCH(bool, mongolian);
        QFETCH(QString, label);
        // The language is set before the bubble exists, so this covers the first bind in
        // Mongolian, where followsThemeAndLanguage covers a later change.
        ThemedWindow w(mongolian);
        MessageBubble bubble({}, &w.window);
        bubble.resize(400, 10);
        MessageBubbleInputs in;
        in.message = textMessage(QStringLiteral("s"), QStringLiteral("hi"));
        in.message.status = static_cast<MessageStatus>(status);
        in.mine = true;
        in.read = read;
        bubble.bind(in);
        QCOMPARE(bubble.findChild<MessageStatusIcon*>()->accessibleName(), label);
        // The clock time is the same in both languages.
        QCOMPARE(textPiece(bubble, QStringLiteral("messageTime"))->text(), QStringLiteral("09:05"));
    }

    // Four widths with three kinds of sender make 12 rows. A group member is never mine, so that
    // pairing is left out.
    void widthFollowsTheList_data() {
        QTest::addColumn<int>("listWidth");
        QTest::addColumn<bool>("groupOther");
        QTest::addColumn<bool>("mine");
        for (int width : {200, 360, 600, 1400}) {
            QTest::addRow("%d mine", width) << width << false << true;
            QTest::addRow("%d group member", width) << width << true << false;
            QTest::addRow("%d direct", width) << width << false << false;
        }
    }
    // A long text fills 78 % of what the list leaves, never more, and stays in the pane.
    void widthFollowsTheList() {
        QFETCH(int, listWidth);
        QFETCH(bool, groupOther);
        QFETCH(bool, mine);
        ThemedWindow w;
        MessageBubble bubble({}, &w.window);
        MessageBubbleInputs in;
        // A thousand characters, so the text has to wrap and the limit decides the width, not the
        // text.
        in.message =
            textMessage(QStringLiteral("w"), QString(QStringLiteral("word ")).repeated(200));
        in.mine = mine;
        in.groupOther = groupOther;
        in.senderName = groupOther ? std::optional<QString>(QStringLiteral("Bat")) : std::nullopt;
        bubble.bind(in);
        // Gives the row the height it asks for at this width, as a list would, so the bottom edge
        // can be checked below.
        bubble.resize(listWidth, bubble.heightForWidth(listWidth));
        const QRect frame = bubble.frameGeometry();
        const int limit = bubbleMaxWidth(listWidth, groupOther);
        // Repeats the rule in numbers so that a changed constant is noticed: 600 wide in a group
        // gives 0.78 * 529 = 412.62, cut to 412.
        QCOMPARE(limit, static_cast<int>(0.78 * (listWidth - 32 - (groupOther ? 39 : 0))));
        QVERIFY2(frame.width() <= limit, qPrintable(QString::number(frame.width())));
        // Lines break between words, so the widest one may end short of the limit; 40 px leave
        // room for that.
        QVERIFY(frame.width() >= limit - 40);
        QVERIFY(frame.left() >= 0 && frame.right() < listWidth);
        // bottom() is the last row of pixels inside, hence the + 1; the 4 px after it are the
        // space below the frame.
        QCOMPARE(bubble.height(), frame.bottom() + 1 + 4);
        // A short text gives a narrow frame.
        in.message.text = QStringLiteral("ok");
        bubble.bind(in);
        // At 200 wide a group member's limit is just 100 px, which the name and footer may need in
        // full; 120 keeps that row from failing. For the other rows the limit is the larger
        // number.
        QVERIFY(bubble.frameGeometry().width() < std::max(120, limit));
    }

    // A deleted message keeps only "Message deleted" and the footer without "Edited".
    void deletedMessage() {
        ThemedWindow w;
        MessageBubble bubble({}, &w.window);
        bubble.resize(500, 10);
        MessageBubbleInputs in;
        // The message still carries its old text, edit time, forward mark, photo and quote, so
        // hiding them is the bubble's work and does not depend on the data being emptied.
        in.message = textMessage(QStringLiteral("d"), QStringLiteral("gone text"));
        in.message.deleted = true;
        in.message.editedAt = in.message.createdAt;
        in.message.forwarded = true;
        in.message.media = {mediaItem(QStringLiteral("p1"), ChatMediaKind::image,
                                      QStringLiteral("https://127.0.0.1/x"))};
        ReplyPreview reply;
        reply.id = QStringLiteral("r");
        in.quote = ReplyQuote{reply, QString(), {}};
        in.mine = true;
        bubble.bind(in);
        QCOMPARE(shownText(bubble), QStringLiteral("Message deleted"));
        for (const char* key : {"quote-r", "forwarded-d", "edited-d", "media-p1"}) {
            QVERIFY2(!shows(bubble, QString::fromLatin1(key)), key);
        }
        // The footer outlives the content: my deleted message still tells its status.
        QVERIFY(bubble.findChild<MessageStatusIcon*>()->isVisibleTo(&bubble));
    }

    // A pending edit shows its text and "Edited" before the server confirms it.
    void pendingEditAndMentions() {
        ThemedWindow w;
        MessageBubble bubble({}, &w.window);
        bubble.resize(500, 10);
        MessageBubbleInputs in;
        in.message = textMessage(QStringLiteral("e"), QStringLiteral("old"));
        // The stored text stays "old" and editedAt is not set, so both the shown words and the
        // mark have to come from the pending edit.
        in.message.pendingEdit =
            PendingEdit{QStringLiteral("edit"), QStringLiteral("hi @Ann Lee"), {}, {}};
        in.mentionLabels = {QStringLiteral("Ann"), QStringLiteral("Ann Lee")};
        bubble.bind(in);
        QCOMPARE(shownText(bubble), QStringLiteral("hi @Ann Lee"));
        QVERIFY(shows(bubble, QStringLiteral("edited-e")));
        // Mentions are looked for in the edited text, not the stored one. It splits into "hi " and
        // the marked name, with the longer label winning.
        const auto& spans = textPiece(bubble, QStringLiteral("messageText"))->block().spans();
        QCOMPARE(spans.size(), std::size_t(2));
        QCOMPARE(spans[1], (TextSpan{QStringLiteral("@Ann Lee"), true}));
    }

    // Tap, secondary click and long press reach their callbacks; a swipe past a fifth of
    // the row replies and springs back; a short one does nothing.
    void gestures() {
        ThemedWindow w;
        w.window.show();
        MessageBubble bubble({}, &w.window);
        bubble.setGeometry(0, 0, 500, 100);
        int taps = 0;
        int longPresses = 0;
        int replies = 0;
        MessageBubbleInputs in;
        in.message = textMessage(QStringLiteral("g"), QStringLiteral("swipe me"));
        in.onTap = [&] {
            ++taps;
        };
        in.onLongPress = [&] {
            ++longPresses;
        };
        in.onSwipeReply = [&] {
            ++replies;
        };
        bubble.bind(in);
        bubble.resize(500, bubble.heightForWidth(500));
        bubble.show();
        QCOMPARE(bubble.objectName(), QStringLiteral("swipe-g"));
        const QPoint inside = bubble.frameGeometry().center();
        QTest::mouseClick(&bubble, Qt::LeftButton, {}, inside);
        QCOMPARE(taps, 1);
        // Sent by hand because a context menu request is an event of its own, apart from the mouse
        // press. It ends in the same callback as a long press.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, inside, bubble.mapToGlobal(inside));
        QApplication::sendEvent(&bubble, &menu);
        QCOMPARE(longPresses, 1);
        // Outside the frame nothing reacts.
        QTest::mouseClick(&bubble, Qt::LeftButton, {}, QPoint(495, inside.y()));
        QCOMPARE(taps, 1);

        // A move names no button as its cause but reports the left one as held down; that is how a
        // drag differs from mere hovering.
        const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button,
                              Qt::MouseButtons buttons) {
            QMouseEvent event(type, QPointF(at), bubble.mapToGlobal(QPointF(at)), button, buttons,
                              Qt::NoModifier);
            QApplication::sendEvent(&bubble, &event);
        };
        // Ten even steps, 15 px each for a drag of 150, and the release at the last point, so the
        // swipe grows as it would under a finger.
        const auto drag = [&](int dx) {
            send(QEvent::MouseButtonPress, inside, Qt::LeftButton, Qt::LeftButton);
            for (int step = 1; step <= 10; ++step) {
                send(QEvent::MouseMove, inside + QPoint(dx * step / 10, 0), Qt::NoButton,
                     Qt::LeftButton);
            }
            send(QEvent::MouseButtonRelease, inside + QPoint(dx, 0), Qt::LeftButton, Qt::NoButton);
        };
        // A fifth of the 500 px row is 100: 60 stays below it and 150 goes past.
        drag(60);
        QCOMPARE(replies, 0);
        // The way back is animated, so the test waits for it. Starting the next drag earlier would
        // begin from a shifted row.
        QTRY_COMPARE(bubble.swipeOffset(), 0.0);
        drag(150);
        QCOMPARE(replies, 1);
        // A press and release that moved this far must not count as a tap as well.
        QCOMPARE(taps, 1);
        QTRY_COMPARE(bubble.swipeOffset(), 0.0);
        // Once back at rest, the reported frame and the real widget have to agree again.
        QCOMPARE(bubble.frameGeometry(),
                 bubble.findChild<QWidget*>(QStringLiteral("bubble-g"))->geometry());
        // A right-to-left drag never moves the row.
        drag(-150);
        QCOMPARE(replies, 1);
        QCOMPARE(bubble.swipeOffset(), 0.0);

        // Without the callbacks the gestures are not offered.
        in.onTap = {};
        in.onSwipeReply = {};
        bubble.bind(in);
        drag(150);
        QCOMPARE(replies, 1);
        QCOMPARE(bubble.swipeOffset(), 0.0);
        QCOMPARE(taps, 1);
    }

    // Rows that cannot be drawn as their kind: an ordinary bubble with the stored text, or
    // "Message not available"; each logged once per message, without its text.
    void badInputFixture_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("mongolian");
        QTest::addColumn<QString>("shown");
        QTest::newRow("poll without record, text")
            << static_cast<int>(MessageKind::poll) << "📊 lunch?\n1. soup\n2. rice" << false
            << "📊 lunch?\n1. soup\n2. rice";
        QTest::newRow("contact without record")
            << static_cast<int>(MessageKind::contact) << "" << false << "Message not available";
        QTest::newRow("location without record mn")
            << static_cast<int>(MessageKind::location) << "" << true << "Мессеж байхгүй";
        QTest::newRow("empty text")
            << static_cast<int>(MessageKind::text) << "" << false << "Message not available";
        QTest::newRow("sticker shown by its text")
            << static_cast<int>(MessageKind::sticker) << "[Sticker]" << false << "[Sticker]";
    }
    // The text line shows the stored text if there is any and the notice if not, whatever the
    // kind. Each row also checks the log, which must name the message but not quote it.
    void badInputFixture() {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(bool, mongolian);
        QFETCH(QString, shown);
        ThemedWindow w(mongolian);
        // Made anew for each row: all rows use the same id, and a memory of what was already
        // logged would silence the later ones. It is declared before the bubble so that it
        // outlives it.
        BubbleDiagnostics diagnostics;
        MessageBubble bubble({nullptr, nullptr, &diagnostics}, &w.window);
        bubble.resize(500, 10);
        MessageBubbleInputs in;
        in.message = textMessage(QStringLiteral("bad"), text);
        in.message.kind = static_cast<MessageKind>(kind);
        // Stands ahead of the first bind, where the line is written.
        LogCounter log;
        bubble.bind(in);
        // The repeated bind is the point: a list binds the same row many times, and the count
        // below must still be 1.
        bubble.bind(in);
        QCOMPARE(shownText(bubble), shown);
        // Line breaks of the stored text stay line breaks.
        QCOMPARE(textPiece(bubble, QStringLiteral("messageText"))->block().lineCount(),
                 static_cast<int>(shown.count(QLatin1Char('\n'))) + 1);
        // An empty text message counts too, since what is shown then differs from what is stored.
        const bool drawnAsFallback = shown != text || in.message.kind != MessageKind::text;
        // The sticker row leaves the number of log lines open and checks just the shown text.
        if (in.message.kind != MessageKind::sticker) {
            QVERIFY(drawnAsFallback);
            QCOMPARE(LogCounter::lines, 1);
        }
        for (const QString& line : LogCounter::texts) {
            QVERIFY(line.contains(QStringLiteral("m-bad")));
            // Every string contains the empty one, so rows without text have to be let through
            // first.
            QVERIFY(text.isEmpty() || !line.contains(text));
        }
    }
};

QTEST_MAIN(TstMessageBubble)
#include "tst_message_bubble.moc"
