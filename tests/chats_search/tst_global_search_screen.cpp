// The global search page over a real engine, friends list and home feed: narrow page and
// wide panel, the 6/8/8 caps in the lists' order, where rows lead, the prompt, loading,
// error and empty views, and other people's texts shown as plain text.
#include "search_harness.h"

#include "frame/routing/widgets/dialog_layer.h"

#include "features/chats/search/widgets/global_search_page.h"
#include "features/chats/search/widgets/global_search_screen.h"
#include "ui/widgets/state_views.h"

#include <QtTest/QtTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

using namespace orbelin;
using namespace orbelin::test;

namespace {

struct SearchPage {
    explicit SearchPage(SearchHarnessOptions options = {}) : h(options) {}

    chats::GlobalSearchPage* open() {
        h.navigator.push(QStringLiteral("/home/search"));
        page = h.show(new chats::GlobalSearchPage(*h.container, h.navigator));
        return page;
    }
    void type(const QString& text) {
        QLineEdit* editor = page->editor();
        editor->selectAll();
        QTest::keyClick(editor, Qt::Key_Backspace);
        QTest::keyClicks(editor, text);
        SearchHarness::settle();
    }
    QWidget* content() const { return page->screen()->content(); }
    bool waitForContent(const QString& key) {
        return h.waitFor([&] { return content() && content()->objectName() == key; });
    }
    template <typename View>
    bool waitForView() {
        return h.waitFor([&] { return qobject_cast<View*>(content()) != nullptr; });
    }

    SearchHarness h;
    chats::GlobalSearchPage* page = nullptr;
};

QStringList numbered(const char* prefix, const std::vector<qint64>& ids, size_t count) {
    QStringList out;
    for (size_t i = 0; i < count; ++i) {
        out.append(QString::fromLatin1(prefix) + QString::number(ids[i]));
    }
    return out;
}

}  // namespace

class TestGlobalSearchScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void narrowPageAndWidePanel_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("wide");
        QTest::newRow("1099 px: page") << QSize(1099, 800) << false;
        QTest::newRow("1100 px: panel") << QSize(1100, 800) << true;
        QTest::newRow("short window: panel of 320 px") << QSize(1280, 380) << true;
    }
    void narrowPageAndWidePanel() {
        QFETCH(QSize, size);
        QFETCH(bool, wide);
        SearchHarnessOptions options;
        options.size = size;
        SearchPage s(options);
        s.open();
        QCOMPARE(s.page->screen()->isWide(), wide);
        QVERIFY(s.page->editor()->hasFocus());
        QCOMPARE(s.h.shown(QStringLiteral("searchBack")), !wide);
        QCOMPARE(s.h.shown(QStringLiteral("searchClose")), wide);
        QVERIFY(s.h.shown(QStringLiteral("globalSearchField")));
        QVERIFY(s.waitForContent(QStringLiteral("searchPrompt")));
        if (wide) {
            const QWidget* panel = s.h.find(QStringLiteral("searchPanel"));
            QVERIFY(panel && panel->isVisible());
            QCOMPARE(panel->width(), 640);
            QCOMPARE(panel->height(), std::min(size.height(), std::max(size.height() - 96, 320)));
            QCOMPARE(panel->x() + panel->width() / 2, s.page->width() / 2);
        }
        // Closing goes back to where the search was opened.
        s.h.click(wide ? QStringLiteral("searchClose") : QStringLiteral("searchBack"));
        QCOMPARE(s.h.navigator.calls.last(), QStringLiteral("pop"));
    }

    // In the shell's dialog panel (wide windows) the panel is the page's only frame.
    void shellPanelIsTheOnlyFrame() {
        SearchHarnessOptions options;
        options.size = QSize(1280, 800);
        SearchPage s(options);
        QWidget* below = s.h.show(new QWidget());
        s.h.navigator.push(QStringLiteral("/home/search"));
        s.page = new chats::GlobalSearchPage(*s.h.container, s.h.navigator);
        auto* layer =
            new frame::DialogLayer(s.page, frame::PageKind::adaptivePanel, *s.h.world.clock, below);
        layer->setGeometry(below->rect());
        layer->show();
        SearchHarness::settle();
        QVERIFY(s.page->screen()->isWide());
        QVERIFY(!s.h.shown(QStringLiteral("searchPanel")));
        QVERIFY(s.h.shown(QStringLiteral("searchClose")) &&
                !s.h.shown(QStringLiteral("searchBack")));
        QVERIFY(s.h.shown(QStringLiteral("globalSearchField")));
        const QWidget* panel = s.h.find(QStringLiteral("dialogPanel"));
        QVERIFY(panel);
        QCOMPARE(s.page->screen()->size(), panel->size());

        // Handed back as a full page (the window got narrower), it is a page again; wide
        // and on its own, it draws its card.
        s.page->setParent(below);
        s.page->setGeometry(below->rect());
        s.page->show();
        SearchHarness::settle();
        QVERIFY(s.h.shown(QStringLiteral("searchPanel")));
        QCOMPARE(s.h.find(QStringLiteral("searchPanel"))->width(), 640);
    }

    // Ten of each match: six people, eight conversations and eight posts, in their lists'
    // order, each leading to its own location.
    void capsInListOrderAndWhereRowsLead() {
        SearchPage s;
        std::vector<qint64> people;
        std::vector<qint64> rooms;
        std::vector<qint64> posts;
        for (int i = 0; i < 10; ++i) {
            people.push_back(s.h.addFriend(QStringLiteral("Tuya %1").arg(i)));
        }
        s.h.addFriend(QStringLiteral("Bold"));
        for (int i = 0; i < 10; ++i) {
            const qint64 room =
                s.h.chats().createGroup(QStringLiteral("Tuya club %1").arg(i), s.h.me->userId, {});
            s.h.chats().post(s.h.me->userId, room, QStringLiteral("hello"));
            rooms.push_back(room);
        }
        for (int i = 0; i < 10; ++i) {
            posts.push_back(s.h.social().addPost(people[0], QStringLiteral("post %1").arg(i)));
        }
        QVERIFY(s.h.syncRooms(10));
        s.open();
        s.type(QStringLiteral("TUYA"));
        // The results follow the lists as they load.
        QVERIFY(s.h.waitFor([&] { return s.h.keys(QStringLiteral("searchPost-")).size() == 8; }));
        QCOMPARE(s.h.keys(QStringLiteral("searchPerson-")), numbered("searchPerson-", people, 6));
        // The engine lists its rooms newest first.
        std::vector<qint64> newestFirst(rooms.rbegin(), rooms.rend());
        QCOMPARE(s.h.keys(QStringLiteral("searchChat-")), numbered("searchChat-", newestFirst, 8));
        // The posts match by their author's name; the feed is newest first.
        std::vector<qint64> feedOrder(posts.rbegin(), posts.rend());
        QCOMPARE(s.h.keys(QStringLiteral("searchPost-")), numbered("searchPost-", feedOrder, 8));
        const QStringList texts = SearchHarness::labelTexts(s.content());
        QVERIFY(texts.contains(QStringLiteral("People")));
        QVERIFY(texts.contains(QStringLiteral("Conversations")));
        QVERIFY(texts.contains(QStringLiteral("Posts")));
        QVERIFY(texts.contains(QStringLiteral("tuya0@example.com")));  // e-mail without a bio

        s.h.click(QStringLiteral("searchPerson-%1").arg(people[0]));
        QCOMPARE(s.h.navigator.calls.last(),
                 QStringLiteral("go /home/chats/user?id=%1").arg(people[0]));
        s.h.click(QStringLiteral("searchChat-%1").arg(rooms[9]));
        QCOMPARE(s.h.navigator.calls.last(),
                 QStringLiteral("go /home/chats/room?id=%1").arg(rooms[9]));
        s.h.click(QStringLiteral("searchPost-%1").arg(posts[9]));
        QCOMPARE(s.h.navigator.calls.last(),
                 QStringLiteral("go /home/chats/post?id=%1").arg(posts[9]));
    }

    // Every keystroke filters again; surrounding spaces and case do not matter, spaces only
    // show the prompt, and a text nothing holds shows "Nothing matched your search".
    void promptResultsAndEmpty() {
        SearchPage s;
        const qint64 anna = s.h.addFriend(QStringLiteral("Anna"), QStringLiteral("a.k@mail.mn"));
        s.open();
        QVERIFY(s.waitForContent(QStringLiteral("searchPrompt")));
        s.type(QStringLiteral("   "));
        QVERIFY(s.waitForContent(QStringLiteral("searchPrompt")));
        s.type(QStringLiteral("  MAIL.MN "));
        QVERIFY(s.waitForContent(QStringLiteral("searchResults")));
        QCOMPARE(s.h.keys(QStringLiteral("searchPerson-")),
                 QStringList{QStringLiteral("searchPerson-%1").arg(anna)});
        s.type(QStringLiteral("zzz"));
        QVERIFY(s.waitForContent(QStringLiteral("searchEmpty")));
        QVERIFY(SearchHarness::labelTexts(s.content())
                    .contains(QStringLiteral("Nothing matched your search")));
        // No search request is ever sent.
        QCOMPARE(s.h.requests("GET", "/v1/friends"), 1);
        QCOMPARE(s.h.requests("GET", "/v1/feed"), 1);
    }

    // Rows stay while their texts do: a further keystroke, a key taken back and the prompt
    // in between keep the row widgets; a message arriving meanwhile shows in its
    // conversation's row.
    void rowsStayWhileTheirTextsDo() {
        SearchPage s;
        const qint64 tuya = s.h.addFriend(QStringLiteral("Tuya"));
        const qint64 tuul = s.h.addFriend(QStringLiteral("Tuul"));
        const qint64 room =
            s.h.chats().createGroup(QStringLiteral("Tuya club"), s.h.me->userId, {});
        s.h.chats().post(s.h.me->userId, room, QStringLiteral("hello"));
        QVERIFY(s.h.syncRooms(1));
        s.open();
        s.type(QStringLiteral("tu"));
        const QString personKey = QStringLiteral("searchPerson-%1").arg(tuya);
        const QString chatKey = QStringLiteral("searchChat-%1").arg(room);
        QVERIFY(s.h.waitFor([&] { return s.h.shown(personKey) && s.h.shown(chatKey); }));
        const QString otherKey = QStringLiteral("searchPerson-%1").arg(tuul);
        QVERIFY(s.h.shown(otherKey));
        QWidget* person = s.h.find(personKey);
        QWidget* chat = s.h.find(chatKey);
        QWidget* other = s.h.find(otherKey);
        QTest::keyClick(s.page->editor(), Qt::Key_Y);
        SearchHarness::settle();
        QCOMPARE(s.h.find(personKey), person);
        QCOMPARE(s.h.find(chatKey), chat);
        QVERIFY(!s.h.shown(otherKey));
        QTest::keyClick(s.page->editor(), Qt::Key_Backspace);
        SearchHarness::settle();
        QCOMPARE(s.h.keys(QStringLiteral("searchPerson-")), (QStringList{personKey, otherKey}));
        QCOMPARE(s.h.find(otherKey), other);
        s.type(QString());
        QVERIFY(s.waitForContent(QStringLiteral("searchPrompt")));
        QVERIFY(s.h.keys(QStringLiteral("searchPerson-")).isEmpty());
        s.type(QStringLiteral("tuy"));
        QVERIFY(s.waitForContent(QStringLiteral("searchResults")));
        QCOMPARE(s.h.find(personKey), person);

        s.h.chats().post(s.h.me->userId, room, QStringLiteral("again"));
        QVERIFY(s.h.waitFor([&] {
            const QWidget* row = s.h.find(chatKey);
            return row && SearchHarness::labelTexts(row).contains(QStringLiteral("You: again"));
        }));
        QCOMPARE(s.h.find(personKey), person);
        QCOMPARE(s.h.keys(QStringLiteral("searchChat-")), QStringList{chatKey});
    }

    // With nothing matched: a spinner while the friends list loads, the retry view when it
    // failed, and the retry loads both lists again.
    void loadingErrorAndRetry() {
        SearchPage s;
        s.h.refuse("GET", "/v1/friends", 500, 400);
        s.h.addFriend(QStringLiteral("Zorig"));
        s.open();
        s.type(QStringLiteral("zor"));
        QVERIFY(qobject_cast<ui::LoadingIndicator*>(s.content()));
        QVERIFY(s.waitForView<ui::ErrorRetryView>());
        auto* retry = qobject_cast<ui::ErrorRetryView*>(s.content());
        QVERIFY(SearchHarness::labelTexts(retry).contains(
            QStringLiteral("Something went wrong. Please try again.")));
        QVERIFY(retry->retryButton());
        QTest::mouseClick(retry->retryButton(), Qt::LeftButton);
        QVERIFY(s.waitForContent(QStringLiteral("searchResults")));
        QCOMPARE(s.h.requests("GET", "/v1/friends"), 2);
        QCOMPARE(s.h.requests("GET", "/v1/feed"), 2);
    }

    // A failed feed with matching people shows them, without a posts section; with nothing
    // matched it offers the retry.
    void failedFeed() {
        SearchPage s;
        s.h.refuse("GET", "/v1/feed", 500);
        s.h.addFriend(QStringLiteral("Oyun"));
        s.open();
        s.type(QStringLiteral("oyun"));
        QVERIFY(s.waitForContent(QStringLiteral("searchResults")));
        QVERIFY(s.h.keys(QStringLiteral("searchPost-")).isEmpty());
        QVERIFY(!SearchHarness::labelTexts(s.content()).contains(QStringLiteral("Posts")));
        s.type(QStringLiteral("nobody"));
        QVERIFY(s.waitForView<ui::ErrorRetryView>());
    }

    // Signed out (no engine) no conversation matches; people and posts still do. Names,
    // titles and posts are drawn as the plain text they are.
    void withoutEngineAndPlainText() {
        SearchHarnessOptions options;
        options.engine = false;
        options.mongolian = true;
        SearchPage s(options);
        const qint64 bold = s.h.addFriend(QStringLiteral("<b>Bold</b>"));
        const qint64 room =
            s.h.chats().createGroup(QStringLiteral("<b>group</b>"), s.h.me->userId, {});
        s.h.chats().post(s.h.me->userId, room, QStringLiteral("hi"));
        const qint64 post =
            s.h.social().addPost(bold, QStringLiteral("<i>bold</i> & <a href=x>y</a>"));
        s.open();
        s.type(QStringLiteral("<b>"));
        QVERIFY(s.waitForContent(QStringLiteral("searchResults")));
        // The friends and the feed load apart: people can show before the posts do.
        QVERIFY(s.h.waitFor([&] { return !s.h.keys(QStringLiteral("searchPost-")).isEmpty(); }));
        QVERIFY(s.h.keys(QStringLiteral("searchChat-")).isEmpty());
        QCOMPARE(s.h.keys(QStringLiteral("searchPerson-")),
                 QStringList{QStringLiteral("searchPerson-%1").arg(bold)});
        QCOMPARE(s.h.keys(QStringLiteral("searchPost-")),
                 QStringList{QStringLiteral("searchPost-%1").arg(post)});
        const QStringList texts = SearchHarness::labelTexts(s.content());
        QVERIFY(texts.contains(QStringLiteral("<b>Bold</b>")));
        QVERIFY(texts.contains(QString::fromUtf8("Хүмүүс")));
        QVERIFY(texts.contains(QString::fromUtf8("Постууд")));
        // No label of the results interprets markup.
        for (const QLabel* label : s.content()->findChildren<QLabel*>()) {
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
    }
};

QTEST_MAIN(TestGlobalSearchScreen)
#include "tst_global_search_screen.moc"
