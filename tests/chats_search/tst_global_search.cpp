// The global search's matching over friends, rooms and loaded posts, and which view the
// content shows for each state of the friends list and the home feed.
#include "core/api/api_error.h"
#include "core/l10n/app_localizations.h"
#include "features/chats/search/global_search.h"
#include "features/chats/search/search_texts.h"

#include <QtTest/QtTest>

using namespace orbelin;
using chats::GlobalSearchView;

namespace {

// Name and e-mail are optional on purpose: a friend with one of them missing proves that the
// search copes with the gap and still matches on the other.
social::UserProfile person(qint64 id, std::optional<QString> name, std::optional<QString> email) {
    social::UserProfile user;
    user.id = id;
    user.displayName = std::move(name);
    user.email = std::move(email);
    return user;
}

// The peer keeps its stored name even when deleted, so a test can tell matching by title from
// matching by the raw name. The room's own name stays unset.
chats::ChatRoom directRoom(qint64 id, qint64 peerId, std::optional<QString> peerName,
                           bool deleted = false) {
    chats::ChatRoom room;
    room.id = id;
    room.kind = chats::ChatKind::direct;
    chats::PeerUser peer;
    peer.id = peerId;
    peer.displayName = std::move(peerName);
    peer.deleted = deleted;
    room.peer = peer;
    return room;
}

chats::ChatRoom groupRoom(qint64 id, QString name, bool archived = false) {
    chats::ChatRoom room;
    room.id = id;
    room.kind = chats::ChatKind::group;
    room.name = std::move(name);
    // Archived means that the timestamp is set. Room 11 is built this way and is still expected
    // among the matches for "hiking".
    if (archived) {
        room.archivedAt = core::Timestamp::fromMicros(1);
    }
    return room;
}

feed::Post post(qint64 id, std::optional<QString> text, std::optional<QString> author) {
    feed::Post p;
    p.id = id;
    p.text = std::move(text);
    // Author ids are kept apart from the other ids: post 20 gets author 2000, which equals no
    // friend, room or post id in the fixture.
    p.author.id = id * 100;
    p.author.displayName = std::move(author);
    return p;
}

// The title rule the screens use: the peer's name ("Deleted user" when deleted or
// nameless), else the room's name.
QString titleOf(const chats::ChatRoom& room) {
    // The deleted flag is tested before the name, so room 12, whose peer is still stored as
    // "Gone", is titled "Deleted user".
    if (room.peer) {
        return room.peer->deleted || !room.peer->displayName ? QStringLiteral("Deleted user")
                                                             : *room.peer->displayName;
    }
    return room.name.value_or(QStringLiteral("Group"));
}

// Shared data for the matching tests. Friends use ids 1 to 4, rooms 10 to 13 and posts 20 to 22,
// so an id in a failed comparison tells which list it came from. The sources point into these
// vectors, so a fixture must outlive every source and result made from it.
struct Fixture {
    std::vector<social::UserProfile> friends{
        person(1, QStringLiteral("Anna Bold"), QStringLiteral("anna@example.com")),
        person(2, QStringLiteral("Bat-Erdene"), QStringLiteral("bat@mail.mn")),
        person(3, std::nullopt, QStringLiteral("nameless@example.com")),
        person(4, QStringLiteral("Солонго"), std::nullopt),
    };
    std::vector<chats::ChatRoom> rooms{
        directRoom(10, 1, QStringLiteral("Anna Bold")),
        groupRoom(11, QStringLiteral("Hiking club"), true),
        directRoom(12, 9, QStringLiteral("Gone"), true),
        groupRoom(13, QStringLiteral("Work")),
    };
    // Each post leaves a different way to match: post 20 has text and a padded author name, post
    // 21 has an author but no text, and post 22 has text but no author.
    std::vector<feed::Post> posts{
        post(20, QStringLiteral("Went hiking today"), QStringLiteral("  Dorj  ")),
        post(21, std::nullopt, QStringLiteral("Anna Bold")),
        post(22, QStringLiteral("<b>bold</b> claims"), std::nullopt),
    };

    chats::GlobalSearchSources sources(bool withEngine = true) const {
        chats::GlobalSearchSources s;
        s.friends = &friends;
        // A null room list stands for having no engine, and the search must then return no rooms
        // instead of reading through the pointer.
        s.rooms = withEngine ? &rooms : nullptr;
        s.posts = &posts;
        s.roomTitle = titleOf;
        return s;
    }
};

// Reduces matches to their ids in the order found, so comparing two lists checks order as well as
// content. The items are pointers into the source lists, which must still be alive here.
template <typename T>
std::vector<qint64> ids(const std::vector<const T*>& items) {
    std::vector<qint64> out;
    for (const T* item : items) {
        out.push_back(item->id);
    }
    return out;
}

using Ids = std::vector<qint64>;

}  // namespace

// Qt Test stores column values through the meta-type system. The declaration has to stand at
// global scope and before the first addColumn<Ids>.
Q_DECLARE_METATYPE(Ids)

class TestGlobalSearch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void matching_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("engine");
        QTest::addColumn<Ids>("people");
        QTest::addColumn<Ids>("rooms");
        QTest::addColumn<Ids>("posts");
        // Friend 1 matches by both name and e-mail yet is expected once. Room 10 matches by its
        // peer's name, and post 21 by its author although it has no text.
        QTest::newRow("capitals find a name")
            << QStringLiteral("ANNA") << true << Ids{1} << Ids{10} << Ids{21};
        QTest::newRow("surrounding spaces are dropped")
            << QStringLiteral("  hiking ") << true << Ids{} << Ids{11} << Ids{20};
        QTest::newRow("a piece of the e-mail")
            << QStringLiteral("MAIL.MN") << true << Ids{2} << Ids{} << Ids{};
        QTest::newRow("nameless friend by e-mail")
            << QStringLiteral("nameless") << true << Ids{3} << Ids{} << Ids{};
        QTest::newRow("Cyrillic case folding")
            << QStringLiteral("СОЛОНГО") << true << Ids{4} << Ids{} << Ids{};
        QTest::newRow("deleted peer by its title")
            << QStringLiteral("deleted user") << true << Ids{} << Ids{12} << Ids{};
        // The counterpart of the row above: "Gone" is still stored in room 12, so a search reading
        // the peer's name instead of the title would wrongly return 12.
        QTest::newRow("deleted peer's old name does not match")
            << QStringLiteral("gone") << true << Ids{} << Ids{} << Ids{};
        QTest::newRow("post by trimmed author name")
            << QStringLiteral("dorj") << true << Ids{} << Ids{} << Ids{20};
        QTest::newRow("markup is plain text")
            << QStringLiteral("<b>") << true << Ids{} << Ids{} << Ids{22};
        QTest::newRow("signed out: no conversations")
            << QStringLiteral("anna") << false << Ids{1} << Ids{} << Ids{21};
        // Every text contains the empty string, so without a special case a query trimmed down to
        // nothing would match everything.
        QTest::newRow("spaces only find nothing")
            << QStringLiteral("   ") << true << Ids{} << Ids{} << Ids{};
    }
    void matching() {
        QFETCH(QString, typed);
        QFETCH(bool, engine);
        QFETCH(Ids, people);
        QFETCH(Ids, rooms);
        QFETCH(Ids, posts);
        const Fixture f;
        // Typed text goes through globalSearchQuery first. The tests that call globalSearch
        // directly pass text that is already lower case and has no surrounding spaces.
        const QString query = chats::globalSearchQuery(typed);
        const auto results = chats::globalSearch(query, f.sources(engine));
        QCOMPARE(ids(results.people), people);
        QCOMPARE(ids(results.rooms), rooms);
        QCOMPARE(ids(results.posts), posts);
    }

    // Ten matching friends: every match is kept in the list's order; the screen shows six.
    void everyMatchInSourceOrder() {
        std::vector<social::UserProfile> friends;
        // Counting down makes the list order differ from the id order: a search that sorted by id
        // would return 1 to 10 and fail.
        for (int i = 10; i > 0; --i) {
            friends.push_back(person(i, QStringLiteral("Tuya %1").arg(i), std::nullopt));
        }
        chats::GlobalSearchSources sources;
        sources.friends = &friends;
        const auto results = chats::globalSearch(QStringLiteral("tuya"), sources);
        // The extra parentheses keep the macro from splitting its arguments at the commas inside
        // the braces.
        QCOMPARE(ids(results.people), (Ids{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
    }

    // Folds kept between searches follow the lists: a renamed friend is found by the new
    // name only, a shorter list leaves no match behind, and a room by its current title.
    void keptFoldsFollowTheLists() {
        Fixture f;
        chats::GlobalSearchFolds folds;
        // The sources hold the address of the fixture's vectors, so the edits below are seen by
        // later searches without building the sources again.
        chats::GlobalSearchSources sources = f.sources();
        sources.folds = &folds;
        // The first search fills the folds with "Anna Bold"; the rename that follows would go
        // unnoticed if they were reused without checking the name.
        QCOMPARE(ids(chats::globalSearch(QStringLiteral("bold"), sources).people), Ids{1});
        f.friends[0].displayName = QStringLiteral("Oyuna");
        QCOMPARE(ids(chats::globalSearch(QStringLiteral("bold"), sources).people), Ids{});
        QCOMPARE(ids(chats::globalSearch(QStringLiteral("oyuna"), sources).people), Ids{1});
        f.friends.pop_back();
        QCOMPARE(ids(chats::globalSearch(QStringLiteral("солонго"), sources).people), Ids{});
        // Friend 5 takes the position that friend 4 just left, and has no name. A fold left over
        // at that position would make "солонго" match the wrong person.
        f.friends.push_back(person(5, std::nullopt, QStringLiteral("solongo@mail.mn")));
        QCOMPARE(ids(chats::globalSearch(QStringLiteral("солонго"), sources).people), Ids{});
        QCOMPARE(ids(chats::globalSearch(QStringLiteral("mail.mn"), sources).people), (Ids{2, 5}));
        f.posts[0].author.displayName = QStringLiteral("Bat");
        QCOMPARE(ids(chats::globalSearch(QStringLiteral("dorj"), sources).posts), Ids{});
        f.rooms[3].name = QStringLiteral("Play");
        // From here room titles come from this callback, which must return them already in lower
        // case: "Play" becomes "play" and matches the query as it stands.
        sources.foldedRoomTitle = [](const chats::ChatRoom& room) {
            return titleOf(room).toLower();
        };
        QCOMPARE(ids(chats::globalSearch(QStringLiteral("play"), sources).rooms), Ids{13});
    }

    void view_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("match");
        QTest::addColumn<bool>("friendsLoading");
        QTest::addColumn<bool>("friendsFailed");
        QTest::addColumn<bool>("feedLoading");
        QTest::addColumn<bool>("feedFailed");
        QTest::addColumn<int>("view");
        // The views are compared as plain integers, so a failed comparison prints both numbers.
        const int prompt = int(GlobalSearchView::prompt);
        const int loading = int(GlobalSearchView::loading);
        const int failed = int(GlobalSearchView::failed);
        const int empty = int(GlobalSearchView::empty);
        const int results = int(GlobalSearchView::results);
        const QString q = QStringLiteral("x");
        // Friends are loading in this row, which shows that an empty query takes precedence over
        // the loading state.
        QTest::newRow("empty query")
            << QString() << false << true << false << false << false << prompt;
        QTest::newRow("nothing, all loaded")
            << q << false << false << false << false << false << empty;
        QTest::newRow("nothing, friends loading")
            << q << false << true << false << false << false << loading;
        QTest::newRow("nothing, feed loading")
            << q << false << false << false << true << false << loading;
        QTest::newRow("nothing, friends failed")
            << q << false << false << true << false << false << failed;
        // Loading outranks failure while nothing matches, because the feed may still bring a
        // match.
        QTest::newRow("nothing, friends failed, feed loading")
            << q << false << false << true << true << false << loading;
        // A failed feed offers the retry instead of a spinner that would never end.
        QTest::newRow("nothing, feed failed")
            << q << false << false << false << false << true << failed;
        // A match outranks both failure and loading, so one broken or slow list does not hide what
        // the other found.
        QTest::newRow("matches while feed failed")
            << q << true << false << false << false << true << results;
        QTest::newRow("matches while friends loading")
            << q << true << true << false << false << false << results;
    }
    void view() {
        QFETCH(QString, query);
        QFETCH(bool, match);
        QFETCH(bool, friendsLoading);
        QFETCH(bool, friendsFailed);
        QFETCH(bool, feedLoading);
        QFETCH(bool, feedFailed);
        QFETCH(int, view);
        // No lists are set: the view is chosen from the query, the four state flags and the
        // results alone.
        chats::GlobalSearchSources sources;
        sources.friendsLoading = friendsLoading;
        sources.friendsFailed = friendsFailed;
        sources.feedLoading = feedLoading;
        sources.feedFailed = feedFailed;
        chats::GlobalSearchResults results;
        // Declared outside the condition because the results keep its address and are read after
        // the block ends.
        const feed::Post matched = post(1, QStringLiteral("x"), std::nullopt);
        if (match) {
            results.posts.push_back(&matched);
        }
        QCOMPARE(int(chats::globalSearchView(query, sources, results)), view);
    }

    void openChatFailureTexts() {
        const core::EnglishTexts en;
        const core::MongolianTexts mn;
        // One exception serves both languages, so the two texts differ by the localization alone.
        const auto gone =
            std::make_exception_ptr(core::ApiError::http(404, QStringLiteral("USER_NOT_FOUND")));
        QCOMPARE(chats::SearchTexts(en).openChatFailure(gone),
                 std::optional<QString>(QStringLiteral("This person deleted their account")));
        QCOMPARE(chats::SearchTexts(mn).openChatFailure(gone),
                 std::optional<QString>(QString::fromUtf8("Энэ хэрэглэгч бүртгэлээ устгасан")));
        QCOMPARE(chats::SearchTexts(en).openChatFailure(
                     std::make_exception_ptr(core::ApiError::network())),
                 std::optional<QString>(QStringLiteral("Check your internet connection")));
        // A cancelled request yields no text at all, unlike the failures above, so a caller must
        // handle the empty optional.
        QVERIFY(!chats::SearchTexts(en).openChatFailure(
            std::make_exception_ptr(core::ApiError::cancelled())));
        // friendsFailure returns a plain string, so it needs a general text even for an exception
        // that is not an ApiError.
        QCOMPARE(
            chats::SearchTexts(mn).friendsFailure(std::make_exception_ptr(std::runtime_error("x"))),
            QString::fromUtf8("Алдаа гарлаа. Дахин оролдоно уу"));
    }
};

// Runs without a GUI application, which suffices while these tests create no widgets; a test that
// needs one would require QTEST_MAIN.
QTEST_GUILESS_MAIN(TestGlobalSearch)
#include "tst_global_search.moc"
