// The friends and request lists and the home feed's first page against the dev server:
// what they load, the server's order, unreadable replies, invalidation and refresh, and the
// direct chat with a deleted account.
#include "../chats_net/api_world.h"

#include "core/api/api_providers.h"
#include "core/runtime/service_container.h"
#include "devserver/social/social_state.h"
#include "features/chats/net/chat_api.h"
#include "features/feed/feed_providers.h"
#include "features/social/social_providers.h"
#include "support/debug_lines.h"

#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::test;
using core::ApiError;
using core::ApiErrorKind;

namespace {

// Members are torn down in reverse order: the screen ref first, then the container, then the API
// world that owns the client they borrow. Moving `h` below the others would leave the container
// with a dangling client pointer.
struct ListsWorld {
    ListsWorld() {
        // The world owns the client; the container only borrows it.
        std::shared_ptr<core::ApiClient> client(h.api.get(), [](core::ApiClient*) {});
        // The override makes providers resolved through this container use the client logged in to
        // this world's server.
        std::vector<core::Override> overrides;
        overrides.push_back(core::apiClientProvider.overrideWithValue(client));
        container = std::make_unique<core::ServiceContainer>(std::move(overrides));
        ref = std::make_unique<core::ScreenRef>(*container, [] {});
    }
    qint64 user(const char* name) {
        return h.server().auth().createUser(
            {QString::fromLatin1(name).toLower() + QStringLiteral("@example.com"),
             QString::fromLatin1(name),
             {},
             {}});
    }
    devserver::SocialState& social() { return h.server().social(); }
    template <typename Holder>
    bool settled(const std::shared_ptr<Holder>& holder) {
        // True means only that loading has ended, with a value or with an error, so callers still
        // have to check which one they got.
        return pumpUntil([&] { return !holder->isLoading(); });
    }

    ApiWorld h;
    std::unique_ptr<core::ServiceContainer> container;
    std::unique_ptr<core::ScreenRef> ref;
};

// Keeps the order of the list, so comparing the result checks the order as well as the members.
std::vector<qint64> idsOf(const std::vector<social::UserProfile>& users) {
    std::vector<qint64> ids;
    for (const auto& user : users) {
        ids.push_back(user.id);
    }
    return ids;
}

// The pointer must not be null, since rethrowing a null one is undefined. An exception of another
// type passes through to the caller.
ApiError failureOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiError& apiError) {
        return apiError;
    }
}

}  // namespace

// Each test builds its own `ListsWorld`, so accounts, faults and request counts don't carry over
// from one to the next.
class TestSocialFeedLists : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void friendsAndRequestsInServerOrder() {
        ListsWorld w;
        const qint64 cy = w.user("Cy");
        const qint64 bo = w.user("Bo");
        const qint64 di = w.user("Di");
        const qint64 ed = w.user("Ed");
        w.social().befriend(w.h.userId, cy);
        // The arguments are swapped on purpose: the friendship has to show up in the user's list
        // whichever side it was made from.
        w.social().befriend(bo, w.h.userId);
        w.social().request(di, w.h.userId);
        w.social().request(w.h.userId, ed);

        auto friends = w.ref->watch(social::friendsProvider);
        // The holder comes back before the answer does, because the reply needs the event loop,
        // which has not run yet.
        QVERIFY(friends->isLoading());
        QVERIFY(w.settled(friends));
        QCOMPARE(idsOf(*friends->value()), (std::vector<qint64>{cy, bo}));
        // This reference points into the current holder's list, so it must not be used once
        // `friends` is assigned again below.
        const social::UserProfile& first = friends->value()->front();
        QCOMPARE(first.displayName, std::optional<QString>(QStringLiteral("Cy")));
        QCOMPARE(first.email, std::optional<QString>(QStringLiteral("cy@example.com")));
        QVERIFY(!first.online);

        // The flag picks the direction: true lists those who asked the user (Di), false those the
        // user asked (Ed). Each has its own holder and its own request, hence the count of 2.
        auto incoming = w.ref->watch(social::friendRequestsProvider(true));
        auto outgoing = w.ref->watch(social::friendRequestsProvider(false));
        QVERIFY(w.settled(incoming) && w.settled(outgoing));
        QCOMPARE(idsOf(*incoming->value()), (std::vector<qint64>{di}));
        QCOMPARE(idsOf(*outgoing->value()), (std::vector<qint64>{ed}));
        QVERIFY(w.h.server().requests().count(QStringLiteral("GET"),
                                              QStringLiteral("/v1/friends/requests")) == 2);

        // Invalidating reloads: a new friend shows up in a new holder.
        w.social().befriend(w.h.userId, di);
        w.ref->invalidate(social::friendsProvider);
        friends = w.ref->watch(social::friendsProvider);
        QVERIFY(w.settled(friends));
        QCOMPARE(idsOf(*friends->value()), (std::vector<qint64>{cy, bo, di}));
    }

    // The dev server's seeding of a thousand friends, read back whole and in order.
    void thousandSeededFriends() {
        ListsWorld w;
        const std::vector<qint64> seeded = w.social().seedFriends(w.h.userId, 1000);
        auto friends = w.ref->watch(social::friendsProvider);
        QVERIFY(w.settled(friends));
        // Comparing all the ids would show a list that was cut short as well as one that was
        // reordered.
        QCOMPARE(idsOf(*friends->value()), seeded);
        QCOMPARE(friends->value()->back().displayName,
                 std::optional<QString>(QStringLiteral("Friend 1000")));
    }

    // Replies whose shape is wrong fail the whole list as ApiError unknown, logged by type.
    void unreadableReplies_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("fails");
        QTest::newRow("empty list")
            << QByteArray("/v1/friends") << QByteArray(R"({"users":[]})") << false;
        QTest::newRow("no users") << QByteArray("/v1/friends") << QByteArray("{}") << true;
        QTest::newRow("users null")
            << QByteArray("/v1/friends") << QByteArray(R"({"users":null})") << true;
        QTest::newRow("online text")
            << QByteArray("/v1/friends") << QByteArray(R"({"users":[{"id":1,"online":"yes"}]})")
            << true;
        // A whole number written as 12.0 is still read as id 12, and a null `online` is accepted,
        // while the text "yes" in the row above fails the list.
        QTest::newRow("id as float")
            << QByteArray("/v1/friends") << QByteArray(R"({"users":[{"id":12.0,"online":null}]})")
            << false;
        QTest::newRow("name number")
            << QByteArray("/v1/friends") << QByteArray(R"({"users":[{"id":1,"displayName":5}]})")
            << true;
        QTest::newRow("feed no posts")
            << QByteArray("/v1/feed") << QByteArray(R"({"next":null})") << true;
        QTest::newRow("feed post without author")
            << QByteArray("/v1/feed") << QByteArray(R"({"posts":[{"id":1}],"next":null})") << true;
        QTest::newRow("feed next text")
            << QByteArray("/v1/feed")
            << QByteArray(R"({"posts":[{"id":1,"author":{"id":2}}],"next":"x"})") << true;
    }
    void unreadableReplies() {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        QFETCH(bool, fails);
        ListsWorld w;
        // The fault has to be in place before `watch`, which starts the request it answers.
        w.h.server().faults().add(answerFault("GET", path.constData(), 200, body));
        const bool feed = path == "/v1/feed";
        EnableDebugLines lines(feed ? "orbelin.feed" : "orbelin.social");
        if (fails) {
            // QtTest fails the test if an ignored message never arrives, so this also demands the
            // log line. The pattern allows a single word in the brackets, so a line quoting the
            // reply's body would not match.
            QTest::ignoreMessage(
                QtDebugMsg,
                QRegularExpression(
                    feed ? QStringLiteral("^feed: unexpected response \\(\\w+\\)$")
                         : QStringLiteral("^friends: unexpected response \\(\\w+\\)$")));
        }
        // The two holders have different types, so their outcome is copied into these two
        // variables and checked once below.
        std::exception_ptr error;
        bool loaded = false;
        if (feed) {
            auto posts = w.ref->watch(feed::postListProvider(std::nullopt));
            QVERIFY(w.settled(posts));
            error = posts->error();
            loaded = posts->value() != nullptr;
        } else {
            auto friends = w.ref->watch(social::friendsProvider);
            QVERIFY(w.settled(friends));
            error = friends->error();
            loaded = friends->value() != nullptr;
            // Of the rows that load, only "id as float" has a user in it, which is why the id can
            // be fixed at 12.
            if (loaded && !friends->value()->empty()) {
                QCOMPARE(friends->value()->front().id, qint64(12));
            }
        }
        // Together these two checks demand exactly one outcome: an error without a value, or a
        // value without an error.
        QCOMPARE(bool(error), fails);
        QCOMPARE(loaded, !fails);
        if (fails) {
            QCOMPARE(failureOf(error).kind(), ApiErrorKind::unknown);
        }
    }

    void homeFeedFirstPageAndRefresh() {
        ListsWorld w;
        const qint64 bo = w.user("Bo");
        const qint64 stranger = w.user("Zed");
        w.social().befriend(w.h.userId, bo);
        w.social().addPost(stranger, QStringLiteral("not for me"));
        for (int i = 0; i < 25; ++i) {
            // Odd numbers are Bo's and even ones the user's own. Newest first, the page starts
            // with post 24 (the user's) and then post 23 (Bo's), which is what the checks on the
            // first two entries rely on.
            w.social().addPost(i % 2 ? bo : w.h.userId, QStringLiteral("post %1").arg(i));
        }
        auto posts = w.ref->watch(feed::postListProvider(std::nullopt));
        QVERIFY(w.settled(posts));
        const feed::PostListState& state = *posts->value();
        // A full page needs at least `kFeedPage` posts the user may see, so raising that constant
        // above 25 means adding more posts in the loop.
        QCOMPARE(int(state.posts.size()), devserver::SocialState::kFeedPage);
        QCOMPARE(state.posts.front().text, std::optional<QString>(QStringLiteral("post 24")));
        QCOMPARE(state.posts[1].author.id, bo);
        QCOMPARE(feed::postAuthorName(state.posts[1].author), QStringLiteral("Bo"));
        QVERIFY(state.next.has_value());

        // A refresh keeps the list on screen until the answer comes, then shows the new page.
        w.social().addPost(bo, QStringLiteral("fresh"));
        // The check that follows runs before the event loop turns, so the answer cannot have
        // arrived and the old first post must still be there.
        auto refresh = startTask(posts->refresh());
        QCOMPARE(posts->value()->posts.front().text,
                 std::optional<QString>(QStringLiteral("post 24")));
        QVERIFY(pumpUntil([&] { return refresh->done; }));
        QVERIFY(!refresh->error);
        // Read through `value()` again rather than `state`, which refers to the list from before
        // the refresh.
        QCOMPARE(posts->value()->posts.front().text,
                 std::optional<QString>(QStringLiteral("fresh")));

        // A failing refresh goes to the caller and leaves the list as it was.
        w.h.server().faults().add(
            answerFault("GET", "/v1/feed", 500, R"({"error":{"code":"INTERNAL","message":"no"}})"));
        // The fault was added only after the first refresh had finished, so it is this request
        // that gets the 500.
        auto failing = startTask(posts->refresh());
        QVERIFY(pumpUntil([&] { return failing->done; }));
        QVERIFY(failing->error);
        QCOMPARE(posts->value()->posts.front().text,
                 std::optional<QString>(QStringLiteral("fresh")));
    }

    // A holder dropped while its request is in flight ignores the late answer.
    void droppedWhileLoading() {
        ListsWorld w;
        devserver::Fault slow = answerFault("GET", "/v1/friends", 200, R"({"users":[]})");
        // The delay keeps the request in flight while the holder is dropped. With an immediate
        // answer the test could miss the case it is for.
        slow.delayMs = 200;
        w.h.server().faults().add(slow);
        // A weak pointer lets the test see the holder go without keeping it alive itself.
        std::weak_ptr<social::UserList> weak;
        {
            auto friends = w.ref->watch(social::friendsProvider);
            weak = friends;
            // Both owners have to let go: closing the ref ends its watch, and leaving the block
            // releases the local pointer.
            w.ref->close();
        }
        QVERIFY(pumpUntil([&] { return weak.expired(); }));
        // The late answer comes in with nobody holding it.
        QVERIFY(pumpUntil([&] {
            // Waiting for both sides, no request held at the server and none in flight at the
            // client, makes sure the late answer was delivered before the world is torn down.
            return w.h.server().requests().waitingCount() == 0 && w.h.api->inFlightCount() == 0;
        }));
        // One more turn of the loop runs what the answer may have queued.
        QCoreApplication::processEvents();
    }

    // Nobody opens a chat with a deleted account, not even the one that exists.
    void directChatWithDeletedAccount() {
        ListsWorld w;
        chats::ChatApi api(*w.h.api, w.h.clock);
        const qint64 bo = w.user("Bo");
        // The first open succeeds and creates the chat, so the failure after the deletion concerns
        // a chat that already exists.
        QVERIFY(await(api.openDirectChat(bo)).id > 0);
        w.h.server().auth().setDeleted(bo, true);
        const ApiError gone = apiErrorOf([&] { await(api.openDirectChat(bo)); });
        QCOMPARE(gone.code(), std::optional<QString>(QStringLiteral("USER_NOT_FOUND")));
        QCOMPARE(gone.status(), std::optional<int>(404));
        // An id that no account has gives the same code, so a caller can't tell a deleted person
        // from one who never existed.
        const ApiError unknown = apiErrorOf([&] { await(api.openDirectChat(987654)); });
        QCOMPARE(unknown.code(), std::optional<QString>(QStringLiteral("USER_NOT_FOUND")));
    }
};

// Runs on a `QCoreApplication`: no widgets are needed, but the network calls still need its event
// loop.
QTEST_GUILESS_MAIN(TestSocialFeedLists)
#include "tst_social_feed_lists.moc"
