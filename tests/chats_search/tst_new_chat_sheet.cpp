// The new conversation sheet over a real engine and friends list: opening a friend's chat,
// one open at a time, the deleted-account text, a sheet closed while its open is awaited,
// the navigation rows and the friends list's states.
#include "search_harness.h"

#include "features/chats/search/widgets/new_conversation_sheet.h"
#include "features/chats/search/widgets/search_rows.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/state_views.h"

#include <QtTest/QtTest>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

using namespace orbelin;
using namespace orbelin::test;

namespace {

struct SheetWorld {
    explicit SheetWorld(SearchHarnessOptions options = {}) : h(options) {
        host = h.show(new QWidget());
        button = chats::makeNewChatButton(*h.container, h.navigator, host);
        button->show();
    }
    chats::NewConversationSheet* open() {
        QTest::mouseClick(button, Qt::LeftButton);
        SearchHarness::settle();
        sheet = h.find<chats::NewConversationSheet>(QStringLiteral("newConversationSheet"));
        return sheet;
    }
    bool friendsShown(int count) {
        return h.waitFor([&] { return h.keys(QStringLiteral("newChat-")).size() == count; });
    }
    bool sheetOpen() const { return h.shown(QStringLiteral("appSheet")); }
    devserver::Fault slowOpen(int delayMs) {
        devserver::Fault fault;
        fault.method = QStringLiteral("POST");
        fault.path = QStringLiteral("/v1/chats/direct");
        fault.delayMs = delayMs;
        fault.status = 0;
        return fault;
    }

    SearchHarness h;
    QWidget* host = nullptr;
    ui::ObIconButton* button = nullptr;
    QPointer<chats::NewConversationSheet> sheet;
};

}  // namespace

class TestNewChatSheet : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void buttonAndLayout() {
        SheetWorld w;
        QCOMPARE(w.button->objectName(), QStringLiteral("newChat"));
        QCOMPARE(w.button->toolTip(), QStringLiteral("New chat"));
        QVERIFY(w.button->variant() == ui::ObIconButtonVariant::primarySoft);
        const qint64 bo = w.h.addFriend(QStringLiteral("Bo"));
        const qint64 ann = w.h.addFriend(QStringLiteral("Ann"));
        QVERIFY(w.open());
        // The friends in the list's order, no sorting.
        QVERIFY(w.friendsShown(2));
        QCOMPARE(w.h.keys(QStringLiteral("newChat-")),
                 (QStringList{QStringLiteral("newChat-%1").arg(bo),
                              QStringLiteral("newChat-%1").arg(ann)}));
        const QStringList texts = SearchHarness::labelTexts(w.sheet);
        for (const char* text : {"New conversation", "Choose a friend to message.", "Create group",
                                 "New channel", "Find people", "Friends", "Bo", "Ann"}) {
            QVERIFY2(texts.contains(QString::fromLatin1(text)), text);
        }
        // No assistant row without assistant information.
        QVERIFY(!w.h.find(QStringLiteral("newChatAssistant")));
        // The sheet keeps to 80 % of the window.
        w.h.window->resize(800, 300);
        SearchHarness::settle();
        QVERIFY(w.sheet->sizeHint().height() <= 240);
    }

    // Rows are made as the view scrolls towards them; every friend is reachable, in order.
    void manyFriendsMadeAsTheyScroll() {
        SheetWorld w;
        const std::vector<qint64> ids = w.h.social().seedFriends(w.h.me->userId, 75);
        QVERIFY(w.open());
        QVERIFY(w.friendsShown(chats::NewConversationSheet::kFriendsBatch));
        auto* scroll = w.sheet->findChild<QScrollArea*>();
        QVERIFY(w.h.waitFor([&] {
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            return w.h.keys(QStringLiteral("newChat-")).size() == 75;
        }));
        const QStringList keys = w.h.keys(QStringLiteral("newChat-"));
        QCOMPARE(keys.first(), QStringLiteral("newChat-%1").arg(ids.front()));
        QCOMPARE(keys.last(), QStringLiteral("newChat-%1").arg(ids.back()));
    }

    void navigationRows_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("location");
        QTest::newRow("group") << "newGroup"
                               << "/home/chats/new-group";
        QTest::newRow("channel") << "newChannel"
                                 << "/home/chats/new-channel";
        QTest::newRow("find") << "findPeople"
                              << "/home/chats/find";
    }
    void navigationRows() {
        QFETCH(QString, row);
        QFETCH(QString, location);
        SheetWorld w;
        QVERIFY(w.open());
        w.h.click(row);
        QVERIFY(!w.sheetOpen());
        QCOMPARE(w.h.navigator.calls.last(), QStringLiteral("go ") + location);

        // Without its screen the row is not offered; the others stay.
        SheetWorld bare;
        bare.h.navigator.missing = QStringList{location};
        QVERIFY(bare.open());
        QVERIFY(!bare.h.shown(row));
        QVERIFY(bare.h.shown(row == QLatin1String("findPeople") ? QStringLiteral("newGroup")
                                                                : QStringLiteral("findPeople")));
    }

    // Tapping a friend opens the direct chat through the engine, closes the sheet and goes
    // to the room; while the open runs the row shows progress and no row can be tapped.
    void opensFriendChatOneAtATime() {
        SheetWorld w;
        const qint64 bo = w.h.addFriend(QStringLiteral("Bo"));
        const qint64 ann = w.h.addFriend(QStringLiteral("Ann"));
        QVERIFY(w.h.me->connect());
        w.h.world.server().faults().add(w.slowOpen(300));
        QVERIFY(w.open());
        QVERIFY(w.friendsShown(2));
        w.h.click(QStringLiteral("newChat-%1").arg(bo));
        QCOMPARE(w.sheet->openingUserId(), std::optional<qint64>(bo));
        const QWidget* opening = w.h.find(QStringLiteral("newChat-%1").arg(bo));
        QVERIFY(opening->findChild<chats::RowProgress*>());
        // The second tap, on another friend or on the same, does nothing.
        w.h.click(QStringLiteral("newChat-%1").arg(ann));
        w.sheet->openChatWith(ann);
        QCOMPARE(w.sheet->openingUserId(), std::optional<qint64>(bo));
        QVERIFY(w.h.waitFor([&] { return !w.sheetOpen(); }));
        QCOMPARE(w.h.requests("POST", "/v1/chats/direct"), 1);
        const QString last = w.h.navigator.calls.last();
        QVERIFY2(last.startsWith(QStringLiteral("go /home/chats/room?id=")), qPrintable(last));
        const qint64 roomId = last.section(QLatin1Char('='), 1).toLongLong();
        QVERIFY(w.h.me->room(roomId).has_value());
        QCOMPARE(w.h.me->room(roomId)->peer->id, bo);
    }

    // A friend whose account is gone: the sheet stays open, says so, and can be used again.
    void deletedAccount_data() {
        QTest::addColumn<bool>("mongolian");
        QTest::addColumn<QString>("text");
        QTest::newRow("en") << false << QStringLiteral("This person deleted their account");
        QTest::newRow("mn") << true << QString::fromUtf8("Энэ хэрэглэгч бүртгэлээ устгасан");
    }
    void deletedAccount() {
        QFETCH(bool, mongolian);
        QFETCH(QString, text);
        SearchHarnessOptions options;
        options.mongolian = mongolian;
        SheetWorld w(options);
        const qint64 gone = w.h.addFriend(QStringLiteral("Gone"));
        w.h.world.server().auth().setDeleted(gone, true);
        QVERIFY(w.open());
        QVERIFY(w.friendsShown(1));
        w.h.click(QStringLiteral("newChat-%1").arg(gone));
        QVERIFY(w.h.waitFor([&] { return w.h.snacks->isShowing(); }));
        QCOMPARE(w.h.snacks->currentText(), text);
        QVERIFY(w.sheetOpen());
        QVERIFY(!w.sheet->openingUserId());
        QVERIFY(w.h.navigator.calls.isEmpty());
        // Tappable again: a second try sends a second request.
        w.h.click(QStringLiteral("newChat-%1").arg(gone));
        QVERIFY(w.h.waitFor([&] { return w.h.requests("POST", "/v1/chats/direct") == 2; }));
    }

    // Closing the sheet while the open is awaited drops the result: nothing is touched, the
    // app stays where it was, and the engine still stores the chat.
    void closedWhileAwaiting_data() {
        QTest::addColumn<bool>("deletedAtOnce");
        QTest::newRow("sheet deleted") << true;
        QTest::newRow("sheet hidden, deletion pending") << false;
    }
    void closedWhileAwaiting() {
        QFETCH(bool, deletedAtOnce);
        SheetWorld w;
        const qint64 bo = w.h.addFriend(QStringLiteral("Bo"));
        QVERIFY(w.h.me->connect());
        w.h.world.server().faults().add(w.slowOpen(300));
        QVERIFY(w.open());
        QVERIFY(w.friendsShown(1));
        w.h.click(QStringLiteral("newChat-%1").arg(bo));
        // A click on the barrier, above the sheet, dismisses it.
        QWidget* barrier = w.h.find(QStringLiteral("appSheet"));
        QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(barrier->width() / 2, 2));
        if (deletedAtOnce) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(!w.sheet);
        }
        QVERIFY(w.h.waitFor([&] { return w.h.requests("POST", "/v1/chats/direct") == 1; }));
        const qint64 roomId = w.h.chats().openDirect(w.h.me->userId, bo);  // the same room
        QVERIFY(w.h.waitFor([&] { return w.h.me->room(roomId).has_value(); }));
        SearchHarness::settle();
        QVERIFY(w.h.navigator.calls.isEmpty());
        QVERIFY(!w.h.snacks->isShowing());
    }

    // The friends area: loading, failure with its retry, none, and signed out.
    void friendsStates() {
        SheetWorld w;
        w.h.refuse("GET", "/v1/friends", 503, 200);
        QVERIFY(w.open());
        QVERIFY(w.sheet->findChild<ui::LoadingIndicator*>());
        QVERIFY(w.h.waitFor([&] {
            return w.sheet->findChild<ui::ErrorRetryView*>() != nullptr &&
                   w.sheet->findChild<ui::ErrorRetryView*>()->isVisible();
        }));
        QVERIFY(SearchHarness::labelTexts(w.sheet).contains(
            QStringLiteral("Something went wrong. Please try again.")));
        QTest::mouseClick(w.sheet->findChild<ui::ErrorRetryView*>()->retryButton(), Qt::LeftButton);
        QVERIFY(w.h.waitFor([&] {
            return SearchHarness::labelTexts(w.sheet).contains(QStringLiteral("No friends yet"));
        }));
        QCOMPARE(w.h.requests("GET", "/v1/friends"), 2);
    }

    void signedOutReadsNoFriends() {
        SearchHarnessOptions options;
        options.signedIn = false;
        options.engine = false;
        SheetWorld w(options);
        w.h.addFriend(QStringLiteral("Bo"));
        QVERIFY(w.open());
        QVERIFY(SearchHarness::labelTexts(w.sheet).contains(QStringLiteral("No friends yet")));
        QCOMPARE(w.h.requests("GET", "/v1/friends"), 0);
    }
};

QTEST_MAIN(TestNewChatSheet)
#include "tst_new_chat_sheet.moc"
