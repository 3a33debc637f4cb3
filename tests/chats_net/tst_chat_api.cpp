// The chat REST client against the dev server over TLS: every call's request and reply,
// the server's refusals, and replies with unreadable parts.
#include "api_world.h"
#include "support/debug_lines.h"

#include "features/chats/net/chat_api.h"

#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::test;
using chats::ChatApi;
using core::ApiError;
using core::ApiErrorKind;
using core::Json;

namespace {

// Waits for a client call to finish and returns its result, so the tests can use coroutines as
// plain statements. An ApiError thrown inside the call comes out of run() as well, which is what
// failureOf() relies on. The task is moved because a QCoro::Task cannot be copied.
template <typename T>
T run(QCoro::Task<T> task) {
    return await(std::move(task));
}

// Takes a callable and not a task, because the error appears only when the reply is awaited:
// callers wrap the whole run(...) in a lambda, so the throw happens inside apiErrorOf().
ApiError failureOf(const std::function<void()>& call) {
    return apiErrorOf(call);
}

// "%2" stands in two places, and QString::arg fills both with the same value, so the sequence
// number also makes the client id.
const char* kMessage =
    R"({"id":"%1","seq":%2,"senderId":1,"clientId":"c%2","kind":"TEXT","text":"hi","createdAt":"2024-05-01T10:00:00.000Z"})";

Json parsed(const char* text) {
    return core::json::parse(std::string_view(text));
}

// messageJson("m1", 1) gives a message with id "m1", seq 1 and clientId "c1". The id goes in
// first, so it must not contain a "%2" of its own, or the second arg() would replace that too.
QByteArray messageJson(const char* id, int seq) {
    return QString::fromLatin1(kMessage).arg(QLatin1String(id)).arg(seq).toUtf8();
}

// lastSeq is raw JSON text and not an int, so that a row can put in numbers no integer type holds,
// such as 1e400. What is passed as "more" lands right behind the last member and therefore has to
// bring its own leading comma, as textMember() does.
QByteArray roomJson(int id, const QByteArray& lastSeq = "5", const QByteArray& more = {}) {
    return "{\"id\":" + QByteArray::number(id) + ",\"kind\":\"GROUP\",\"lastSeq\":" + lastSeq +
           ",\"unread\":1,\"peerLastReadSeq\":0" + more + "}";
}

QByteArray textMember(const char* key, const QByteArray& text) {
    return ",\"" + QByteArray(key) + "\":\"" + text + "\"";
}

}  // namespace

// The slots that talk to the server each build a World of their own, so messages, faults and the
// request log of one test cannot reach the next. deltaCursor and pollReplies test free functions
// on plain values and need no server.
class TestChatApi : public QObject {
    Q_OBJECT

    struct World {
        // Declared before api because members are destroyed in reverse order: the ChatApi goes
        // first, then the API object and the clock it was built from.
        ApiWorld h;
        std::unique_ptr<ChatApi> api;
        qint64 peer = 0;
        qint64 room = 0;
        // Leaves every test with a second user and an open direct room. The user has to exist
        // before openDirectChat() can name it, and the room id is taken from the client's own
        // reply.
        World() {
            api = std::make_unique<ChatApi>(*h.api, h.clock);
            peer = h.server().auth().createUser(
                {QStringLiteral("bo@example.com"), QStringLiteral("Bo"), {}, {}});
            room = run(api->openDirectChat(peer)).id;
        }
        // Acts on the server directly, for example to post as the peer, without passing through
        // the client under test.
        devserver::ChatControls& chats() { return h.server().chats(); }
    };

private Q_SLOTS:
    // A readable marker is moved back by five seconds, so a feed asked from the cursor overlaps
    // what was already seen: 10:00:03 becomes 09:59:58.
    void deltaCursor_data() {
        QTest::addColumn<std::optional<QString>>("marker");
        QTest::addColumn<QString>("cursor");
        QTest::newRow("marker") << std::optional<QString>(
                                       QStringLiteral("2024-05-01T10:00:03.000Z"))
                                << QStringLiteral("2024-05-01T09:59:58.000Z");
        // 12:00:03+02:00 is 10:00:03 in UTC, and five seconds less is 09:59:58Z. The marker had no
        // milliseconds, so the cursor has none either, unlike in the row above.
        QTest::newRow("offset") << std::optional<QString>(
                                       QStringLiteral("2024-05-01T12:00:03+02:00"))
                                << QStringLiteral("2024-05-01T09:59:58Z");
        QTest::newRow("absent") << std::optional<QString>()
                                << QStringLiteral("1970-01-01T00:00:00Z");
        // A marker that is no date falls back to the epoch like a missing one, so the feed is read
        // from its beginning and no change is lost.
        QTest::newRow("unreadable") << std::optional<QString>(QStringLiteral("soon"))
                                    << QStringLiteral("1970-01-01T00:00:00Z");
    }
    void deltaCursor() {
        QFETCH(std::optional<QString>, marker);
        QFETCH(QString, cursor);
        QCOMPARE(chats::deltaCursor(marker), cursor);
    }

    // Poll replies come in several shapes. The decoders have to bring them to the same values, and
    // this checks them on bare JSON.
    void pollReplies() {
        using chats::PollVote;
        const auto results = chats::decodePollResults(
            parsed(R"({"results":{"counts":[1,0],"total":1,"mine":[0],"closed":false}})"));
        // The same results without the "results" wrapper and without "closed". They still compare
        // equal to the wrapped ones, so a missing "closed" counts as false.
        const auto bare =
            chats::decodePollResults(parsed(R"({"counts":[1,0],"total":1,"mine":[0]})"));
        QVERIFY(results && bare);
        QVERIFY(*results == *bare);
        // With no counts to read, or with a null "results", the decoder returns an empty optional
        // and does not throw.
        QVERIFY(!chats::decodePollResults(Json::object()));
        QVERIFY(!chats::decodePollResults(parsed(R"({"results":null})")));

        // In a list of lists the position is the option: [[5,7],[9]] means that users 5 and 7
        // chose option 0 and user 9 option 1.
        const std::vector<PollVote> lists{{5, 0}, {7, 0}, {9, 1}};
        QVERIFY(chats::decodePollVotes(parsed(R"({"options":[[5,7],[9]]})")) == lists);
        const std::vector<PollVote> items{{5, 1}};
        QVERIFY(chats::decodePollVotes(parsed(R"({"items":[{"id":5,"option":1}]})")) == items);
        // The first object names its option, 2. The second has none and takes its position in the
        // array, 1. The user ids may stand under "userIds" or "users".
        const std::vector<PollVote> objects{{4, 2}, {6, 1}};
        QVERIFY(chats::decodePollVotes(
                    parsed(R"({"voters":[{"option":2,"userIds":[4]},{"users":[6]}]})")) == objects);
        // An "options" that is not a list gives no votes, while a list item that is not an object,
        // as in the next check, throws. A caller has to be ready for both outcomes.
        QVERIFY(chats::decodePollVotes(parsed(R"({"options":7})")).empty());
        QVERIFY_THROWS_EXCEPTION(core::JsonTypeError,
                                 chats::decodePollVotes(parsed(R"({"items":[3]})")));
    }

    // Three room messages get seq 1 to 3. The fourth is a reply in the thread of the first, so it
    // must stay out of the room's own numbering and pages.
    void roomsAndMessagePages() {
        World w;
        const QString first = w.chats().post(w.h.userId, w.room, QStringLiteral("one"));
        w.chats().post(w.peer, w.room, QStringLiteral("two"));
        w.chats().post(w.h.userId, w.room, QStringLiteral("three"));
        w.chats().post(w.peer, w.room, QStringLiteral("reply"), first);

        const auto rooms = run(w.api->listRooms());
        QCOMPARE(rooms.size(), size_t(1));
        QCOMPARE(rooms[0].id, w.room);
        // Still 3 after four posts, because the thread reply does not advance the room's lastSeq.
        // It shows in lastThreadAt instead.
        QCOMPARE(rooms[0].lastSeq, 3);
        QCOMPARE(rooms[0].peer->id, w.peer);
        QCOMPARE(run(w.api->getRoom(w.room)).lastThreadAt.has_value(), true);

        // The bound is exclusive: after 1 come seq 2 and 3.
        const auto after = run(w.api->afterPage(w.room, 1));
        QCOMPARE(after.size(), size_t(2));
        QCOMPARE(after[0].seq, 2);
        QCOMPARE(after[1].text, std::optional<QString>(QStringLiteral("three")));
        // Here the bound is exclusive from above: below 3 are seq 1 and 2, and the page runs from
        // the older to the newer.
        const auto newest = run(w.api->newestPage(w.room, 3));
        QCOMPARE(newest.size(), size_t(2));
        QCOMPARE(newest[0].seq, 1);
        QCOMPARE(newest[0].thread->replies, 1);
        // The thread page holds the replies only. The root is not among them, it is just named by
        // each reply's threadRootId.
        const auto thread = run(w.api->threadPage(w.room, first, 100));
        QCOMPARE(thread.size(), size_t(1));
        QCOMPARE(thread[0].threadRootId, std::optional<QString>(first));
        QCOMPARE(run(w.api->threadAfterPage(w.room, first, 1)).size(), size_t(0));

        // The same direct room comes back for the same peer.
        QCOMPARE(run(w.api->openDirectChat(w.peer)).id, w.room);
        // An id 100 above the only room belongs to no room, so the server refuses it with a code
        // that the client has to pass on.
        QCOMPARE(failureOf([&] { run(w.api->getRoom(w.room + 100)); }).code(),
                 std::optional<QString>(QStringLiteral("CHAT_NOT_FOUND")));
    }

    // Makes one change of each kind first and then reads each feed from the epoch, so every feed
    // has to pick out its own kind: b is deleted and hidden, a is edited and gets a reaction.
    void deltaFeeds() {
        World w;
        const QString a = w.chats().post(w.h.userId, w.room, QStringLiteral("a"));
        const QString b = w.chats().post(w.peer, w.room, QStringLiteral("b"));
        const QString epoch = chats::deltaCursor(std::nullopt);
        w.chats().deleteMessage(w.peer, w.room, b);
        w.chats().editMessage(w.h.userId, w.room, a, QStringLiteral("a2"));
        run(w.api->hideMessage(w.room, b));
        // The reply is an optional list, so its presence is checked before its content. "me" marks
        // the reaction as the caller's own.
        const auto reactions = run(w.api->putReaction(w.room, a, QStringLiteral("👍")));
        QVERIFY(reactions && reactions->size() == 1 && (*reactions)[0].me);

        const auto deleted = run(w.api->deletedPage(w.room, epoch));
        QCOMPARE(deleted.size(), size_t(1));
        QCOMPARE(deleted[0].id, b);
        // Asked from the deletion's own time, the feed is empty, so the server's bound is strict.
        // The overlap that deltaCursor() adds is what keeps changes of the same instant from being
        // missed.
        QVERIFY(run(w.api->deletedPage(w.room, deleted[0].deletedAt)).empty());
        const auto edits = run(w.api->editedPage(w.room, epoch));
        QCOMPARE(edits.size(), size_t(1));
        QCOMPARE(edits[0].text, QStringLiteral("a2"));
        const auto hides = run(w.api->hiddenPage(w.room, epoch));
        QCOMPARE(hides.size(), size_t(1));
        QVERIFY(hides[0].hidden);
        const auto reacted = run(w.api->reactedPage(w.room, epoch));
        QCOMPARE(reacted.size(), size_t(1));
        QCOMPARE(reacted[0].reactions.size(), size_t(1));
        // Removing the only reaction gives back a list that is present but empty, which is
        // different from a reply without a list.
        QVERIFY(run(w.api->deleteReaction(w.room, a))->empty());
        run(w.api->unhideMessage(w.room, b));
        // An unhidden message drops out of the feed even when it is read from the epoch.
        QVERIFY(run(w.api->hiddenPage(w.room, epoch)).empty());
        QVERIFY(run(w.api->threadChangesPage(w.room, epoch)).empty());
    }

    // Walks through the calls that change a room or a thread. Later steps build on earlier ones:
    // the second putPrefs needs the pin set by the first, and the reaction list needs the reaction
    // put just before.
    void roomOperations() {
        World w;
        const QString a = w.chats().post(w.h.userId, w.room, QStringLiteral("a"));
        w.chats().post(w.peer, w.room, QStringLiteral("r"), a);

        const auto prefs = run(w.api->putPrefs(w.room, true, std::nullopt, true));
        QVERIFY(prefs.pinnedAt.has_value());
        QVERIFY(prefs.markedUnread);
        // The pin argument is left empty here and only the second preference is set, yet the reply
        // has no pin any more: the server clears it as a side effect.
        QVERIFY(!run(w.api->putPrefs(w.room, std::nullopt, true, std::nullopt)).pinnedAt);
        QCOMPARE(run(w.api->mute(w.room, QStringLiteral("forever"))),
                 std::optional<QString>(QStringLiteral("forever")));
        // Without a duration the call unmutes, and the reply is an empty optional.
        QCOMPARE(run(w.api->mute(w.room, std::nullopt)), std::optional<QString>());
        // The thread has a single reply, so reading up to 1 leaves nothing and the call returns 0.
        QCOMPARE(run(w.api->threadRead(w.room, a, 1)), 0);
        QCOMPARE(run(w.api->followThread(w.room, a, false)), std::optional<bool>(false));
        QCOMPARE(run(w.api->followThread(w.room, a, true)), std::optional<bool>(true));
        run(w.api->pinMessage(w.room, a));
        // The pin is checked through a fresh getRoom(), which shows that the server kept it.
        QCOMPARE(run(w.api->getRoom(w.room)).pins.size(), size_t(1));
        run(w.api->unpinMessage(w.room, a));
        QVERIFY(run(w.api->getRoom(w.room)).pins.empty());
        run(w.api->putReaction(w.room, a, QStringLiteral("🔥")));
        const auto entries = run(w.api->reactionsList(w.room, a));
        QCOMPARE(entries.size(), size_t(1));
        QCOMPARE(entries[0].emoji, QStringLiteral("🔥"));
        // The peer has read nothing in this test, so there is no receipt to list.
        QCOMPARE(run(w.api->readReceipts(w.room, a)).size(), size_t(0));
        run(w.api->readAll());
    }

    void polls() {
        World w;
        // The poll is made by handing the server's state a "send" frame directly, since this test
        // has no socket.
        const Json frame{{"type", "send"},
                         {"clientId", "p1"},
                         {"roomId", w.room},
                         {"poll",
                          {{"question", "Tea?"},
                           {"options", {"yes", "no"}},
                           {"multiple", false},
                           {"anonymous", false}}}};
        const QString poll = w.chats().state().send(w.h.userId, frame).message->id;
        // Votes are option positions: {1} is "no", so the counts become {0, 1} and the caller's
        // own choice is {1}.
        const auto results = run(w.api->vote(w.room, poll, {1}));
        QVERIFY(results.has_value());
        QCOMPARE(results->counts, (std::vector<qint64>{0, 1}));
        QCOMPARE(results->mine, (std::vector<qint64>{1}));
        const auto voters = run(w.api->pollVoters(w.room, poll));
        QVERIFY(voters == (std::vector<chats::PollVote>{{w.h.userId, 1}}));
        QVERIFY(run(w.api->closePoll(w.room, poll))->closed);
        // The vote must come after closePoll(): it is the closed poll that turns the same call
        // into a 409.
        QCOMPARE(failureOf([&] { run(w.api->vote(w.room, poll, {0})); }).status(),
                 std::optional<int>(409));
    }

    void refusals_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("code");
        QTest::newRow("404") << 404 << QByteArray(R"({"error":{"code":"CHAT_NOT_FOUND"}})")
                             << QStringLiteral("CHAT_NOT_FOUND");
        QTest::newRow("403") << 403 << QByteArray(R"({"error":{"code":"NOT_A_MEMBER"}})")
                             << QStringLiteral("NOT_A_MEMBER");
        QTest::newRow("429") << 429 << QByteArray(R"({"error":{"code":"RATE_LIMITED"}})")
                             << QStringLiteral("RATE_LIMITED");
        QTest::newRow("503") << 503 << QByteArray("{}") << QString();
    }
    // A fault answers the prefs call in place of the server, and the client has to turn status,
    // code and retry time into one ApiError of kind http.
    void refusals() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, code);
        World w;
        devserver::Fault fault = answerFault("PUT", "/v1/chats/*/prefs", status, body);
        fault.times = -1;
        fault.retryAfter = QByteArray("12");
        w.h.server().faults().add(fault);
        const ApiError error = failureOf([&] { run(w.api->putPrefs(w.room, true, {}, {})); });
        QCOMPARE(error.kind(), ApiErrorKind::http);
        QCOMPARE(error.status(), std::optional<int>(status));
        // The body of the 503 row has no error object, so the error carries no code. value_or()
        // maps that to the empty string the row expects.
        QCOMPARE(error.code().value_or(QString()), code);
        if (status == 429) {
            QCOMPARE(error.retryAfter(), std::optional<std::chrono::seconds>(12));
        }
    }

    void unreadableRepliesAndElements() {
        World w;
        // The status is 200 for every answer, so whatever fails below fails in reading the body
        // and not in the request.
        auto answer = [&](const char* method, const char* path, QByteArray body) {
            w.h.server().faults().add(answerFault(method, path, 200, std::move(body)));
        };
        // One bad element of a page is skipped; the page stands.
        answer("GET", "/v1/chats/*/messages",
               "{\"messages\":[" + messageJson("m1", 1) + R"(,{"id":5},7,)" + messageJson("m3", 3) +
                   "]}");
        // Of the four elements, {"id":5} and 7 are no messages. m1 and m3 remain, in their order.
        const auto page = run(w.api->afterPage(w.room, 0));
        QCOMPARE(page.size(), size_t(2));
        QCOMPARE(page[1].id, QStringLiteral("m3"));
        // A number where the format says text: that room fails, the list stands.
        answer("GET", "/v1/chats",
               R"({"rooms":[{"id":1,"kind":1,"lastSeq":0,"unread":0,"peerLastReadSeq":0},
                   {"id":2,"kind":"GROUP","lastSeq":5,"unread":1,"peerLastReadSeq":0},
                   {"id":3,"lastSeq":-9223372036854775807,"unread":9,"peerLastReadSeq":0}]})");
        // Room 1 has a number as its kind. Room 3 has no kind and a lastSeq next to the lowest
        // 64-bit value. Only room 2 is left.
        const auto rooms = run(w.api->listRooms());
        QCOMPARE(rooms.size(), size_t(1));
        QCOMPARE(rooms[0].id, 2);
        // Replies without their list or object are unreadable as a whole.
        answer("GET", "/v1/chats/*/messages", R"({"messages":5})");
        QCOMPARE(failureOf([&] { run(w.api->afterPage(w.room, 0)); }).kind(),
                 ApiErrorKind::unknown);
        answer("GET", "/v1/chats/*", R"({"chat":{}})");
        const ApiError noRoom = failureOf([&] { run(w.api->getRoom(w.room)); });
        QCOMPARE(noRoom.kind(), ApiErrorKind::unknown);
        // The HTTP exchange itself succeeded, so the error has no status that could be taken for a
        // refusal.
        QVERIFY(!noRoom.status());
        answer("PUT", "/v1/chats/*/mute", R"({})");
        // The same call returns an empty optional when the room is unmuted. A reply without the
        // field must therefore be an error, or an unreadable reply would pass for "not muted".
        QCOMPARE(failureOf([&] { run(w.api->mute(w.room, std::nullopt)); }).kind(),
                 ApiErrorKind::unknown);
        // A reaction reply without "reactions" carries none; a bad list is unreadable.
        answer("PUT", "/v1/chats/*/messages/*/reaction", R"({})");
        QVERIFY(!run(w.api->putReaction(w.room, QStringLiteral("m1"), QStringLiteral("x"))));
        answer("PUT", "/v1/chats/*/messages/*/reaction", R"({"reactions":3})");
        QCOMPARE(failureOf([&] {
                     run(w.api->putReaction(w.room, QStringLiteral("m1"), QStringLiteral("x")));
                 }).kind(),
                 ApiErrorKind::unknown);
    }

    // A room the parser refuses, one with a text past its limit or one too large to parse is
    // dropped alone and logged by its id, as a room of a wrong type is.
    void oneBadRoomDropsOnlyItself_data() {
        QTest::addColumn<QByteArray>("room");
        QTest::addColumn<QString>("error");
        const QString syntax = QStringLiteral("JsonSyntaxError");
        // 1e400 is valid JSON grammar but beyond the range of a double, which ends near 1.8e308,
        // so the parser itself refuses it.
        QTest::newRow("number out of range") << roomJson(2, "1e400") << syntax;
        // Read as a float, which is no sequence number.
        QTest::newRow("lastSeq of 2^64")
            << roomJson(2, "18446744073709551616") << QStringLiteral("JsonTypeError");
        // The byte C3 opens a two-byte UTF-8 sequence, and "(" cannot be its second byte. The
        // escape ends there only because "(" is no hex digit.
        QTest::newRow("invalid UTF-8") << roomJson(2, "5", textMember("name", "a\xC3(")) << syntax;
        QTest::newRow("lone surrogate")
            << roomJson(2, "5", textMember("name", "\\ud800")) << syntax;
        QTest::newRow("name past its limit")
            << roomJson(2, "5", textMember("name", QByteArray(chats::kMaxRoomNameLength + 1, 'a')))
            << QStringLiteral("JsonTypeError");
        // The description alone takes 524288 bytes, and the other members come on top of that.
        QTest::newRow("room past its size")
            << roomJson(2, "5", textMember("description", QByteArray(512 * 1024, 'a')))
            << QStringLiteral("ElementTooLarge");
    }
    void oneBadRoomDropsOnlyItself() {
        QFETCH(QByteArray, room);
        QFETCH(QString, error);
        World w;
        // The bad room stands between two good ones, so the test sees both that reading goes on
        // after it and that what came before is kept.
        w.h.server().faults().add(answerFault("GET", "/v1/chats", 200,
                                              "{\"rooms\":[" +
                                                  roomJson(1, "5", textMember("name", "one")) +
                                                  "," + room + "," + roomJson(3) + "]}"));
        const EnableDebugLines lines("orbelin.chats");
        // Has to be set before the call that logs. QtTest fails the test if the line never comes,
        // so this also checks the log. The id 2 is expected even where the room does not parse.
        QTest::ignoreMessage(
            QtDebugMsg,
            qPrintable(QStringLiteral("chats: unreadable element 2 skipped (%1)").arg(error)));
        const auto rooms = run(w.api->listRooms());
        QCOMPARE(rooms.size(), size_t(2));
        QCOMPARE(rooms[0].id, 1);
        QCOMPARE(rooms[0].name, std::optional<QString>(QStringLiteral("one")));
        QCOMPARE(rooms[1].id, 3);
    }

    // The other lists of the client read element by element too.
    void oneBadElementOfOtherListsDropsOnlyItself() {
        World w;
        const EnableDebugLines lines("orbelin.chats");
        w.h.server().faults().add(
            answerFault("GET", "/v1/chats/*/messages", 200,
                        R"({"messages":[{"id":"m1","deletedAt":"2024-05-01T10:00:00Z","n":1e400},)"
                        R"({"id":"m2","deletedAt":"2024-05-01T10:00:00Z"}]})"));
        // The overflowing member "n" has no meaning for a deletion, yet it costs the element: the
        // whole text of an element must parse.
        QTest::ignoreMessage(QtDebugMsg,
                             "deleted messages: unreadable element m1 skipped (JsonSyntaxError)");
        const auto deleted = run(w.api->deletedPage(w.room, chats::deltaCursor(std::nullopt)));
        QCOMPARE(deleted.size(), size_t(1));
        QCOMPARE(deleted[0].id, QStringLiteral("m2"));

        w.h.server().faults().add(answerFault(
            "GET", "/v1/chats/*/messages/*/reactions", 200,
            "{\"items\":[{\"userId\":4,\"emoji\":\"\xC3(\",\"createdAt\":\"2024-05-01T10:00:00Z\"},"
            "{\"userId\":5,\"emoji\":\"x\",\"createdAt\":\"2024-05-01T10:00:00Z\"}]}"));
        // Reaction entries have no "id", so the log line names none.
        QTest::ignoreMessage(QtDebugMsg, "reactions: unreadable element skipped (JsonSyntaxError)");
        const auto reactions = run(w.api->reactionsList(w.room, QStringLiteral("m1")));
        QCOMPARE(reactions.size(), size_t(1));
        QCOMPARE(reactions[0].userId, 5);
    }

    // One link that is not https drops its whole item, whether it is the media itself or only its
    // thumbnail.
    void mediaLinksMustBeHttps() {
        World w;
        auto item = [](const char* id, const char* url) {
            return Json{{"id", id},  {"kind", "IMAGE"},     {"url", url},
                        {"size", 1}, {"mime", "image/png"}, {"expiresAt", "2030-01-01T00:00:00Z"}};
        };
        // The main link of this item is fine. Only the thumbnail's file link is not, and that
        // alone has to be enough to drop it.
        Json badThumb = item("c",
                             "https:"
                             "//cdn.example/c");
        badThumb["thumbUrl"] =
            "file:"
            "///etc/passwd";
        const Json reply{{"media",
                          {item("a",
                                "https:"
                                "//cdn.example/a"),
                           item("b",
                                "http:"
                                "//cdn.example/b"),
                           badThumb, item("d", "javascript:alert(1)")}}};
        w.h.server().faults().add(
            answerFault("POST", "/v1/chats/*/media-urls", 200, core::json::dumpBytes(reply)));
        // The fault's answer holds four items whatever ids are asked for. Only "a" has nothing but
        // https links.
        const auto media =
            run(w.api->mediaLinks(w.room, {QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(media.size(), size_t(1));
        QCOMPARE(media[0].id, QStringLiteral("a"));
        // The dev server answers only for media of the room's own messages.
        QVERIFY(run(w.api->mediaLinks(w.room, {QStringLiteral("md1")})).empty());
    }

    // The id contains "/", "..", "?" and "#". Put into the URL as it is, it would change the path,
    // start a query or cut the rest off as a fragment.
    void idsArePercentEncoded() {
        World w;
        const ApiError error = failureOf(
            [&] { run(w.api->hideMessage(w.room, QStringLiteral("../../v1/me?x=1#y"))); });
        // The request still reaches the hide route, where no message has this id.
        QCOMPARE(error.status(), std::optional<int>(404));
        const auto requests = w.h.server().requests().all();
        // The server sees the id whole and followed by "/hide", so nothing of it was taken for a
        // query or a fragment.
        QVERIFY(requests.back().path.endsWith(QStringLiteral("/messages/../../v1/me?x=1#y/hide")));
    }
};

// Runs on a QCoreApplication, as no window is needed. The moc include has to follow because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestChatApi)
#include "tst_chat_api.moc"
