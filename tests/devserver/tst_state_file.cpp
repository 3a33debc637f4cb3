// The dev server on a state file: what one run wrote (chats, friendships, blocks, media and
// their bytes) is what the next run on the same file answers, and ids go on from there.
// Without a file every server starts empty.
#include "devserver/social/social_state.h"
#include "devserver/state/database.h"
#include "support/dev_server_fixture.h"
#include "support/web_client.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace orbelin;
using devserver::DevServerOptions;
using devserver::SessionTokens;
using devserver::UserSeed;
using Json = nlohmann::json;
using namespace Qt::StringLiterals;

// Drives a dev server over HTTP and through its in-process objects, replaces it with a second one
// on the same database file, and compares what the two answer. init() gives each test a server on
// a fresh file, three users and access tokens for two of them; a test then makes its changes,
// calls restart() and asks again with the same ids and tokens. References taken from a server die
// with restart(), so the tests fetch server() and chats() anew after it. The last two tests leave
// this shared server alone: one builds two servers without a file, the other works on a Database
// directly.
class TestStateFile : public QObject {
    Q_OBJECT

private:
    // One folder serves the whole run, which is why init() has to clear the file in it. It is
    // declared before dev_ and so destroyed after it, when no server uses the file any more.
    QTemporaryDir dir_;
    // Null between cleanup() and the next start(). server(), chats() and at() dereference it
    // unchecked, so they need a started server.
    std::unique_ptr<test::DevServerFixture> dev_;
    test::WebClient web_;
    // The ids and tokens are set by init() and kept over restart(), which lets a test face the
    // second run as the same user. cat_ has no token: what cat does goes through the server's
    // objects.
    qint64 ann_ = 0;
    qint64 bob_ = 0;
    qint64 cat_ = 0;
    QByteArray annToken_;
    QByteArray bobToken_;

    devserver::DevServer& server() { return dev_->server(); }
    devserver::ChatState& chats() { return server().chats().state(); }
    // Built from the base URL at each call and not stored, because the next server has another
    // one.
    QUrl at(const QString& path) const { return dev_->baseUrl().resolved(QUrl(path)); }

    // The path is the same each time, so a second start reads what the first one left. It expects
    // dev_ to be empty: make_unique builds the new fixture before the assignment destroys an old
    // one, which would put two servers on the file at once.
    void start() {
        DevServerOptions options;
        options.databasePath = dir_.filePath(QStringLiteral("state.db"));
        dev_ = std::make_unique<test::DevServerFixture>(options);
    }
    void restart() {
        // The old server must be gone before start() opens its file again.
        dev_.reset();
        start();
    }

    // Returns the whole response, so the caller checks the status itself. Requests without content
    // pass Json::object() and send {}.
    test::WebResponse call(const QByteArray& method, const QString& path, const Json& body,
                           const QByteArray& token) {
        return web_.send(method, at(path), QByteArray::fromStdString(body.dump()), token);
    }
    // Only warns about another status and still returns the parsed body: QCOMPARE leaves its
    // function with a plain return, which does not fit one that has a result. The log then shows
    // path and status next to the comparison that fails.
    Json get(const QString& path, const QByteArray& token) {
        const auto response = web_.get(at(path), token);
        if (response.status != 200) {
            qWarning("GET %s answered %d", qPrintable(path), response.status);
        }
        return response.json();
    }
    Json roomOf(const QByteArray& token, qint64 roomId) {
        return get(QStringLiteral("/v1/chats/%1").arg(roomId), token)["room"];
    }
    // The room's main timeline (or a thread), keyed by message id.
    std::map<std::string, Json> messages(const QByteArray& token, qint64 roomId,
                                         const QString& thread = QStringLiteral("main")) {
        std::map<std::string, Json> out;
        const Json page =
            get(QStringLiteral("/v1/chats/%1/messages?thread=%2").arg(roomId).arg(thread), token);
        for (const Json& m : page["messages"]) {
            // Keyed by id, so a test can pick one message without relying on the page's order, and
            // two maps are equal when ids and contents agree.
            out[m["id"].get<std::string>()] = m;
        }
        return out;
    }
    // As if the user's socket had sent the frame.
    QString send(qint64 user, const Json& frame) { return chats().send(user, frame).message->id; }

private Q_SLOTS:
    void init() {
        QVERIFY(dir_.isValid());
        // The previous test's file is still in the shared folder. Before the first test there is
        // none, and remove() then just returns false, which is ignored.
        QFile::remove(dir_.filePath(QStringLiteral("state.db")));
        start();
        auto& auth = server().auth();
        ann_ = auth.createUser(
            UserSeed{QStringLiteral("ann@example.test"), QStringLiteral("Ann"), {}, {}});
        bob_ = auth.createUser(
            UserSeed{QStringLiteral("bob@example.test"), QStringLiteral("Bob"), {}, {}});
        cat_ = auth.createUser(
            UserSeed{QStringLiteral("cat@example.test"), QStringLiteral("Cat"), {}, {}});
        annToken_ = auth.createSession(ann_).accessToken.toUtf8();
        bobToken_ = auth.createSession(bob_).accessToken.toUtf8();
    }
    // Runs after failed tests too, so the next init() never deletes a file that a server still has
    // open.
    void cleanup() { dev_.reset(); }

    // Every kind of change a room takes, each made the way clients make it.
    void roomsAndMessagesSurviveARestart() {
        // Refers into the first server and must not be used below restart().
        auto& controls = server().chats();
        const qint64 room = controls.openDirect(ann_, bob_);
        const qint64 group = controls.createGroup(QStringLiteral("Team"), ann_, {bob_, cat_});
        const QString edited = controls.post(ann_, room, QStringLiteral("hello"));
        controls.editMessage(ann_, room, edited, QStringLiteral("hello, edited"));
        const QString reacted = controls.post(bob_, room, QStringLiteral("hi Ann"));
        // The last argument puts the reply in the thread under the edited message; it is read back
        // below with that message's id as the thread.
        const QString reply = controls.post(bob_, room, QStringLiteral("in the thread"), edited);
        const QString removed = controls.post(ann_, room, QStringLiteral("oops"));
        const QString poll =
            send(ann_, Json{{"type", "send"},
                            {"clientId", "poll-1"},
                            {"roomId", room},
                            {"poll", {{"question", "Lunch?"}, {"options", {"yes", "no"}}}}});
        controls.post(cat_, group, QStringLiteral("hi team"));
        const QString base = QStringLiteral("/v1/chats/%1").arg(room);
        QCOMPARE(call("PUT", base + u"/messages/"_s + reacted + u"/reaction"_s, {{"emoji", "👍"}},
                      annToken_)
                     .status,
                 200);
        // {1} becomes the JSON array [1], so the body is {"options":[1]}: a list even for a single
        // choice.
        QCOMPARE(
            call("PUT", base + u"/messages/"_s + poll + u"/vote"_s, {{"options", {1}}}, bobToken_)
                .status,
            200);
        QCOMPARE(
            call("POST", base + u"/messages/"_s + poll + u"/close"_s, Json::object(), annToken_)
                .status,
            200);
        QCOMPARE(call("DELETE", base + u"/messages/"_s + removed, Json::object(), annToken_).status,
                 200);
        // Two different pins: this one pins a message and is read back in "pins", the next one
        // pins the room itself and is read back as "pinnedAt".
        QCOMPARE(call("PUT", base + u"/pins/"_s + reacted, Json::object(), annToken_).status, 200);
        QCOMPARE(call("PUT", base + u"/prefs"_s, {{"pinned", true}}, annToken_).status, 200);
        QCOMPARE(call("PUT", base + u"/mute"_s, {{"until", "forever"}}, annToken_).status, 200);
        // Bob hides the message, so the mark is looked for in bob's view; this is why both users'
        // timelines are compared.
        QCOMPARE(
            call("POST", base + u"/messages/"_s + reacted + u"/hide"_s, Json::object(), bobToken_)
                .status,
            200);
        // Comes after the last post, since the check below expects ann to have nothing unread.
        QCOMPARE(
            call("POST", QStringLiteral("/v1/chats/read-all"), Json::object(), annToken_).status,
            200);
        QCOMPARE(call("POST", QStringLiteral("/v1/blocks"), {{"userId", cat_}}, annToken_).status,
                 200);
        // Going online and off again leaves bob a last-seen time. It has to happen before the
        // snapshots, which are checked for it under "peer".
        chats().setOnline(bob_, true);
        chats().setOnline(bob_, false);
        // The four snapshots are plain values, so they outlive the server that answered them.
        const Json roomBefore = roomOf(annToken_, room);
        const auto annBefore = messages(annToken_, room);
        const auto bobBefore = messages(bobToken_, room);
        const auto threadBefore = messages(annToken_, room, edited);

        restart();

        // Sessions were already kept; the same tokens read the same answers.
        QCOMPARE(roomOf(annToken_, room), roomBefore);
        QCOMPARE(messages(annToken_, room), annBefore);
        QCOMPARE(messages(bobToken_, room), bobBefore);
        QCOMPARE(messages(annToken_, room, edited), threadBefore);
        // Spot checks that the answers compared above carry the changes at all.
        QCOMPARE(roomBefore["pins"].size(), size_t(1));
        QVERIFY(!roomBefore["pinnedAt"].is_null());
        QCOMPARE(roomBefore["mutedUntil"], "forever");
        QCOMPARE(roomBefore["unread"], 0);
        QVERIFY(!roomBefore["peer"]["lastSeenAt"].is_null());
        QCOMPARE(annBefore.at(edited.toStdString())["text"], "hello, edited");
        // One reply: "in the thread" is the single post made under this message.
        QCOMPARE(annBefore.at(edited.toStdString())["thread"]["replies"], 1);
        QCOMPARE(annBefore.at(reacted.toStdString())["reactions"][0]["count"], 1);
        // A deleted message stays in the timeline with a mark. Were it dropped, at() would throw
        // here.
        QCOMPARE(annBefore.at(removed.toStdString())["deleted"], true);
        QCOMPARE(annBefore.at(poll.toStdString())["results"]["closed"], true);
        // value() falls back to false when the key is absent, so a lost mark shows up as a failed
        // comparison.
        QCOMPARE(bobBefore.at(reacted.toStdString()).value("hidden", false), true);
        QVERIFY(threadBefore.contains(reply.toStdString()));
        // From here on the answers come from the second server, not from the snapshots.
        const Json blocked = get(QStringLiteral("/v1/blocks"), annToken_)["users"];
        QCOMPARE(blocked.size(), size_t(1));
        QCOMPARE(blocked[0]["id"], cat_);
        const Json rooms = get(QStringLiteral("/v1/chats"), annToken_)["rooms"];
        QCOMPARE(rooms.size(), size_t(2));
        // The group's message is newer than the direct room's last one, yet the group is expected
        // second: ann pinned the direct room.
        QCOMPARE(rooms[1]["lastMessage"]["text"], "hi team");
    }

    // New rooms, messages and media take ids the earlier run never gave out; a client id the
    // earlier run stored is still known, so a resend is not stored twice.
    void idsGoOnAfterARestart() {
        auto& controls = server().chats();
        const qint64 room = controls.openDirect(ann_, bob_);
        const QString first = controls.post(ann_, room, QStringLiteral("before"));
        // The same frame is sent in both runs; its client id "c-1" is what makes the second one a
        // resend.
        const Json resend{
            {"type", "send"}, {"clientId", "c-1"}, {"roomId", room}, {"text", "once"}};
        const QString once = send(ann_, resend);
        const QString mediaBefore =
            chats()
                .storeMedia(ann_, Json{{"kind", "FILE"}, {"mime", "text/plain"}},
                            QByteArrayLiteral("x"))
                .id;

        restart();

        // The second run has to recognise the frame from the file alone: it returns the stored
        // message under its old id and reports it as not fresh.
        const devserver::ChatState::Sent again = chats().send(ann_, resend);
        QVERIFY(!again.fresh);
        QCOMPARE(again.message->id, once);
        const QString after = server().chats().post(bob_, room, QStringLiteral("after"));
        QVERIFY(after != first && after != once);
        // "before" is 1, "once" is 2, the resend adds nothing and "after" is 3. A resend stored
        // twice would make this 4.
        QCOMPARE(chats().room(room)->messages.back().seq, 3);
        const qint64 other = server().chats().openDirect(ann_, cat_);
        QVERIFY(other != room);
        const QString mediaAfter =
            chats()
                .storeMedia(ann_, Json{{"kind", "FILE"}, {"mime", "text/plain"}},
                            QByteArrayLiteral("y"))
                .id;
        QVERIFY(mediaAfter != mediaBefore);
        // Read under the earlier id, so the "y" stored a moment ago must not have landed on it.
        QCOMPARE(chats().mediaBytes(mediaBefore), QByteArray("x"));
    }

    // A finished upload keeps its bytes; a slot made before the restart still takes its PUT.
    void mediaSurvivesARestart() {
        // "hello" and "later", the bodies sent below, are both five bytes, as the size here says;
        // change them together.
        const Json meta{{"kind", "FILE"}, {"mime", "text/plain"}, {"size", 5}, {"name", "a.txt"}};
        // Two slots from the same description: this one is filled and completed before the
        // restart, the pending one only after it.
        const auto finished = web_.postJson(at(QStringLiteral("/v1/media")), meta, annToken_);
        const auto pending = web_.postJson(at(QStringLiteral("/v1/media")), meta, annToken_);
        QCOMPARE(finished.status, 200);
        QCOMPARE(pending.status, 200);
        // The slot's path on the server of the moment (a restart listens on another port).
        const auto put = [this](const Json& slot, const QByteArray& bytes) {
            // The headers handed out with the slot go along with the PUT, which carries no access
            // token.
            QList<std::pair<QByteArray, QByteArray>> headers;
            for (const auto& [name, value] : slot["uploadHeaders"].items()) {
                headers.append({QByteArray::fromStdString(name),
                                QByteArray::fromStdString(value.get<std::string>())});
            }
            // Only the path is kept, as host and port belong to the server that made the slot. A
            // query in the upload URL would be lost here.
            const QUrl url(QString::fromStdString(slot["uploadUrl"].get<std::string>()));
            return web_.send("PUT", at(url.path()), bytes, {}, headers).status;
        };
        QCOMPARE(put(finished.json(), "hello"), 200);
        const QString id = QString::fromStdString(finished.json()["id"].get<std::string>());
        QCOMPARE(web_.postJson(at(u"/v1/media/"_s + id + u"/complete"_s), Json::object(), annToken_)
                     .status,
                 200);
        const qint64 room = server().chats().openDirect(ann_, bob_);
        // Puts the file in the room ann shares with bob, whose token asks for the link below. The
        // nested braces make "media" a list with one object in it.
        send(ann_, Json{{"type", "send"},
                        {"clientId", "m-1"},
                        {"roomId", room},
                        {"media", {{{"id", id.toStdString()}}}}});

        restart();

        // Links are signed per run: the room hands out a fresh one.
        const auto links = call("POST", QStringLiteral("/v1/chats/%1/media-urls").arg(room),
                                {{"ids", {id.toStdString()}}}, bobToken_);
        QCOMPARE(links.status, 200);
        // Used whole and without a token: the link comes from the running server and must be
        // enough by itself.
        const auto file = web_.get(
            QUrl(QString::fromStdString(links.json()["media"][0]["url"].get<std::string>())));
        QCOMPARE(file.status, 200);
        QCOMPARE(file.body, QByteArray("hello"));
        // Slot path and headers both date from the first run; the second run must still accept
        // them.
        QCOMPARE(put(pending.json(), "later"), 200);
        const QString pendingId = QString::fromStdString(pending.json()["id"].get<std::string>());
        QCOMPARE(web_.postJson(at(u"/v1/media/"_s + pendingId + u"/complete"_s), Json::object(),
                               annToken_)
                     .status,
                 200);
        QCOMPARE(chats().mediaBytes(pendingId), QByteArray("later"));
    }

    void friendsAndPostsSurviveARestart() {
        auto& social = server().social();
        social.befriend(ann_, bob_);
        social.request(cat_, ann_);
        const qint64 post = social.addPost(bob_, QStringLiteral("Hello from Bob"));
        const std::vector<qint64> seeded = social.seedFriends(ann_, 2);

        restart();

        const Json friends = get(QStringLiteral("/v1/friends"), annToken_)["users"];
        // Bob and the two seeded friends make three. Cat has only asked, so she is found among the
        // incoming requests instead.
        QCOMPARE(friends.size(), size_t(3));
        QCOMPARE(friends[0]["id"], bob_);
        const Json incoming = get(QStringLiteral("/v1/friends/requests?dir=in"), annToken_);
        QCOMPARE(incoming["users"][0]["id"], cat_);
        const Json feed = get(QStringLiteral("/v1/feed"), annToken_)["posts"];
        QCOMPARE(feed.size(), size_t(1));
        QCOMPARE(feed[0]["id"], post);
        QCOMPARE(feed[0]["text"], "Hello from Bob");
        // Seeded friends go on numbering where the last run stopped.
        const qint64 next = server().social().seedFriends(ann_, 1).front();
        // The first run seeded two friends, so the count goes on with 3 and does not start over at
        // 1.
        QCOMPARE(server().social().profileJson(next)["displayName"], "Friend 0003");
        QVERIFY(next != seeded.back());
    }

    // Tests run on memory: nothing of one server reaches the next.
    void withoutAFileEveryServerStartsEmpty() {
        test::DevServerFixture first;
        auto& auth = first.server().auth();
        const qint64 a =
            auth.createUser({QStringLiteral("a@example.test"), QStringLiteral("A"), {}, {}});
        const qint64 b =
            auth.createUser({QStringLiteral("b@example.test"), QStringLiteral("B"), {}, {}});
        first.server().chats().post(a, first.server().chats().openDirect(a, b),
                                    QStringLiteral("only here"));
        // The first server is still running, so the test also shows that two of them in one
        // process share nothing.
        test::DevServerFixture second;
        QVERIFY(!second.server().chats().state().room(1));
        QVERIFY(second.server().chats().state().roomsOf(a).empty());
    }

    // Each SQL text is prepared once and handed out again: the next use must not see the
    // last one's values or rows, and a use of the same text inside a running one gets its own.
    void aReusedStatementStartsClean() {
        devserver::Database db{QString()};
        db.exec("CREATE TABLE t (n INTEGER)");
        // One text, three values: each run must insert its own n, which the rows read at the end
        // confirm.
        for (qint64 n = 1; n <= 3; ++n) {
            db.prepare("INSERT INTO t (n) VALUES (?1)").bind(1, n).run();
        }
        const char* const byParam = "SELECT ?1";
        // The statement is a temporary and is given up at the end of this line, with 5 as its last
        // bound value.
        QVERIFY(db.prepare(byParam).bind(1, qint64(5)).step());
        {
            // Nothing is bound on purpose: an unbound parameter reads as NULL, so a 5 here would
            // be left over from the use above.
            auto unbound = db.prepare(byParam);
            QVERIFY(unbound.step());
            QVERIFY(unbound.isNull(0));
        }

        const char* const rows = "SELECT n FROM t WHERE n >= ?1 ORDER BY n";
        {
            auto left = db.prepare(rows);
            QVERIFY(left.bind(1, qint64(1)).step());  // dropped with rows still to come
        }
        // Must begin again at the first row, although the use before it stopped after one of
        // three.
        auto outer = db.prepare(rows);
        outer.bind(1, qint64(1));
        QList<qint64> seen;
        while (outer.step()) {
            seen << outer.int64(0);
            // The same text while outer is between two rows. Sharing one statement would rebind
            // outer to 3 and run it to its end.
            auto inner = db.prepare(rows);
            // Only n = 3 satisfies n >= 3, so there is one row and the next step() finds none.
            QVERIFY(inner.bind(1, qint64(3)).step());
            QCOMPARE(inner.int64(0), 3);
            QVERIFY(!inner.step());
        }
        // All three rows in order: outer neither started late nor was disturbed by the inner uses.
        QCOMPARE(seen, (QList<qint64>{1, 2, 3}));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestStateFile)
#include "tst_state_file.moc"
