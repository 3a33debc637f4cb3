// The backend's chat rules as the dev server holds them, over real TLS and WebSocket: a block
// between two people stops every write into their direct room from either side and tells
// both; uploads are refused by their normalised type and name, and files come back as
// attachments that are never sniffed; a text's length is counted in code points.
#include "socket_client.h"

#include "devserver/calls/call_backend.h"

#include "support/dev_server_fixture.h"
#include "support/web_client.h"

#include <QtTest/QtTest>

using namespace orbelin;
using devserver::UserSeed;
using Json = nlohmann::json;
using namespace Qt::StringLiterals;
using test::pumpUntil;

// Qt Test runs init and cleanup around each test function and each data row, so every run has its
// own server, people, tokens and room. Tests act as a client through web_ and sockets, and set up
// or inspect state directly through server(), which is a live object in this process.
class TestChatRules : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::DevServerFixture> dev_;
    test::WebClient web_;
    qint64 ann_ = 0;
    qint64 bob_ = 0;
    qint64 room_ = 0;
    QByteArray annToken_;
    QByteArray bobToken_;

    devserver::DevServer& server() { return dev_->server(); }
    QUrl at(const QString& path) const { return dev_->baseUrl().resolved(QUrl(path)); }
    // An id other than Ann's gets Bob's token, so pass only ann_ or bob_.
    QByteArray tokenOf(qint64 user) const { return user == ann_ ? annToken_ : bobToken_; }
    // Stops the whole run when the socket is not ready, since QVERIFY contains a plain return and
    // cannot be used in a function that returns a value.
    std::unique_ptr<test::SocketClient> socketOf(qint64 user) {
        auto socket = std::make_unique<test::SocketClient>(dev_->baseUrl(),
                                                           QString::fromLatin1(tokenOf(user)));
        if (!socket->ready) {
            qFatal("the chat socket did not become ready");
        }
        return socket;
    }
    test::WebResponse call(const QByteArray& method, const QString& path, const Json& body,
                           qint64 user) {
        return web_.send(method, at(path), QByteArray::fromStdString(body.dump()), tokenOf(user));
    }
    QString roomPath(const QString& rest = {}) const { return u"/v1/chats/%1"_s.arg(room_) + rest; }
    // Asks the server anew on each call, with that user's token, because the two sides of one
    // block read different values: "me" for the one who blocked, "them" for the other, null
    // without a block.
    Json blockedAsSeenBy(qint64 user) {
        return web_.get(at(roomPath()), tokenOf(user)).json()["room"]["blocked"];
    }
    // Looks in the server's own message list and compares whole texts, so an edited message no
    // longer matches its old text.
    bool hasText(const QString& text) {
        for (const auto& m : server().chats().state().room(room_)->messages) {
            if (m.text == text) {
                return true;
            }
        }
        return false;
    }

private Q_SLOTS:
    // The order matters: sessions and the direct room need the ids of both users. The room is open
    // before a test blocks anyone, so the tests cover a block laid over an existing room.
    void init() {
        dev_ = std::make_unique<test::DevServerFixture>();
        auto& auth = server().auth();
        ann_ = auth.createUser(UserSeed{u"ann@example.test"_s, u"Ann"_s, {}, {}});
        bob_ = auth.createUser(UserSeed{u"bob@example.test"_s, u"Bob"_s, {}, {}});
        annToken_ = auth.createSession(ann_).accessToken.toUtf8();
        bobToken_ = auth.createSession(bob_).accessToken.toUtf8();
        room_ = server().chats().openDirect(ann_, bob_);
    }
    // Sockets are locals of the test functions, so they are already gone when the server is
    // destroyed here.
    void cleanup() { dev_.reset(); }

    // Bob writes in every way a client can; the block is his own or Ann's.
    void writesIntoABlockedRoomAreRefused_data() {
        QTest::addColumn<bool>("annBlocks");
        QTest::newRow("Ann blocked Bob") << true;
        QTest::newRow("Bob blocked Ann") << false;
    }
    void writesIntoABlockedRoomAreRefused() {
        QFETCH(bool, annBlocks);
        auto& chats = server().chats();
        // One message from each side: Ann's is the target for Bob's reaction and pin, and Bob's
        // own is the target for his edit.
        const QString annMessage = chats.post(ann_, room_, u"hello"_s);
        const QString bobMessage = chats.post(bob_, room_, u"mine"_s);
        // Bob is the author of the poll, so the later vote and close requests concern his own poll
        // and are refused because of the block.
        const QString poll =
            chats.state()
                .send(bob_, Json{{"type", "send"},
                                 {"clientId", "poll"},
                                 {"roomId", room_},
                                 {"poll", {{"question", "Tea?"}, {"options", {"yes", "no"}}}}})
                .message->id;
        const auto bob = socketOf(bob_);
        const Json early{
            {"type", "send"}, {"clientId", "early"}, {"roomId", room_}, {"text", "early"}};
        bob->send(early);
        QVERIFY(bob->waitFor("message", "clientId", "early"));
        // Read after the echo of "early", so that message is already counted. The comparison at
        // the end then shows whether a later write took a new sequence number.
        const qint64 lastSeq = chats.state().room(room_)->lastSeq;

        // The blocker makes the request and names the other person: in the first row Ann sends
        // Bob's id, in the second Bob sends Ann's. Bob is the writer in both.
        const qint64 blocker = annBlocks ? ann_ : bob_;
        QCOMPARE(
            call("POST", u"/v1/blocks"_s, {{"userId", annBlocks ? bob_ : ann_}}, blocker).status,
            200);

        // A message accepted before the block is echoed again on a resend, not refused.
        bob->send(early);
        // Two is the echo from before the block plus the one for the resend. waitFor would return
        // at once with the first echo and prove nothing.
        QVERIFY(pumpUntil([&] { return bob->count("message") == 2; }));
        // A clientId not used before makes this a new message, unlike the resend of "early" above,
        // so it has to be refused.
        bob->send({{"type", "send"}, {"clientId", "late"}, {"roomId", room_}, {"text", "late"}});
        const auto refused = bob->waitFor("error", "clientId", "late");
        QVERIFY(refused);
        QCOMPARE((*refused)["code"], "BLOCKED");
        bob->send({{"type", "edit"},
                   {"clientId", "edit"},
                   {"roomId", room_},
                   {"messageId", bobMessage.toStdString()},
                   {"text", "changed"}});
        const auto editRefused = bob->waitFor("error", "clientId", "edit");
        QVERIFY(editRefused);
        QCOMPARE((*editRefused)["code"], "BLOCKED");

        // Bob never reacted to the message, so the DELETE has nothing to remove, yet it must
        // answer 403 as the others do. The call at the end names the room in its body, not in its
        // path.
        const struct {
            QByteArray method;
            QString path;
            Json body;
        } writes[] = {
            {"PUT", roomPath(u"/messages/"_s + annMessage + u"/reaction"_s), {{"emoji", "👍"}}},
            {"DELETE", roomPath(u"/messages/"_s + annMessage + u"/reaction"_s), Json::object()},
            {"PUT", roomPath(u"/messages/"_s + poll + u"/vote"_s), {{"options", {0}}}},
            {"POST", roomPath(u"/messages/"_s + poll + u"/close"_s), Json::object()},
            {"PUT", roomPath(u"/pins/"_s + annMessage), Json::object()},
            {"POST", u"/v1/calls"_s, {{"roomId", room_}, {"kind", "VOICE"}}},
        };
        for (const auto& write : writes) {
            const auto answer = call(write.method, write.path, write.body, bob_);
            // The loop has no data row to name the failing case, so the message carries the
            // method, path, status and error code.
            QVERIFY2(
                answer.status == 403 && answer.errorCode() == u"BLOCKED"_s,
                qPrintable(QString::fromLatin1(write.method) + u' ' + write.path + u" answered "_s +
                           QString::number(answer.status) + u' ' + answer.errorCode()));
        }
        // A refusal alone does not prove that nothing was stored, so the state is checked too: no
        // new sequence number, no "late" text, no pin and no call.
        const auto& room = *chats.state().room(room_);
        QCOMPARE(room.lastSeq, lastSeq);
        QVERIFY(!hasText(u"late"_s));
        QVERIFY(hasText(u"mine"_s));  // the edit did not land
        QVERIFY(room.pins.empty());
        QVERIFY(server().calls().calls().empty());
    }

    // Both sides fetch the room again on a block and on its end, and read the block as each
    // of them sees it; after the end Bob writes again.
    void blockAndUnblockTellBothSides() {
        // Both sockets are open before the block, so each can receive the room frame that the
        // block sends.
        const auto ann = socketOf(ann_);
        const auto bob = socketOf(bob_);
        QCOMPARE(call("POST", u"/v1/blocks"_s, {{"userId", bob_}}, ann_).status, 200);
        QVERIFY(ann->waitFor("room", "roomId", room_));
        QVERIFY(bob->waitFor("room", "roomId", room_));
        QCOMPARE(blockedAsSeenBy(bob_), "them");
        QCOMPARE(blockedAsSeenBy(ann_), "me");

        QCOMPARE(call("DELETE", u"/v1/blocks/%1"_s.arg(bob_), Json::object(), ann_).status, 200);
        // waitFor would find the frame from the block again. Two on each side means one for the
        // block and one for its end.
        QVERIFY(pumpUntil([&] { return ann->count("room") == 2 && bob->count("room") == 2; }));
        QVERIFY(blockedAsSeenBy(bob_).is_null());
        QVERIFY(blockedAsSeenBy(ann_).is_null());
        bob->send({{"type", "send"}, {"clientId", "again"}, {"roomId", room_}, {"text", "again"}});
        QVERIFY(ann->waitFor("message", "clientId", "again"));
    }

    // Typing and read positions of the blocked room reach nobody on the other side. Frames
    // to one socket keep their order, so Ann's own prefs frame comes after anything Bob's
    // frames would have pushed to her.
    void typingAndReadsStayOnTheReadersSide() {
        // Gives the room a message, so that Bob has something to mark as read.
        server().chats().post(ann_, room_, u"before the block"_s);
        const auto ann = socketOf(ann_);
        const auto bob = socketOf(bob_);
        QCOMPARE(call("POST", u"/v1/blocks"_s, {{"userId", bob_}}, ann_).status, 200);
        bob->send({{"type", "typing"}, {"roomId", room_}});
        bob->send({{"type", "read"}, {"roomId", room_}, {"seq", 1}});
        // Typing was sent first on the same socket, so once this answer is back the server has
        // handled both of Bob's frames. Only then does Ann's prefs request go out.
        QVERIFY(bob->waitFor("read"));  // his own devices still learn of it
        QCOMPARE(call("PUT", roomPath(u"/prefs"_s), {{"markedUnread", true}}, ann_).status, 200);
        QVERIFY(ann->waitFor("prefs"));
        // These zeros mean something only after the prefs frame has arrived; checked earlier, they
        // could pass while a frame was still on its way.
        QCOMPARE(ann->count("typing"), 0);
        QCOMPARE(ann->count("read"), 0);
        // Unlike the writes in the blocked room, typing and reading bring Bob no error.
        QCOMPARE(bob->count("error"), 0);
    }

    // Refused whatever case, parameters, spacing, trailing dots or hidden characters say;
    // the name is UTF-8 bytes (a NUL can sit inside).
    void uploadRefusals_data() {
        QTest::addColumn<QByteArray>("mime");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("code");  // empty: accepted
        QTest::addColumn<QString>("signedType");
        const QString notAllowed = u"FILE_NOT_ALLOWED"_s;
        QTest::newRow("type in upper case")
            << QByteArray("Text/HTML") << QByteArray("page") << notAllowed << QString();
        QTest::newRow("type with parameters") << QByteArray("text/html; charset=utf-8")
                                              << QByteArray("page") << notAllowed << QString();
        QTest::newRow("svg type") << QByteArray("image/svg+xml") << QByteArray("drawing")
                                  << notAllowed << QString();
        QTest::newRow("xhtml type")
            << QByteArray("application/xhtml+xml") << QByteArray("page") << notAllowed << QString();
        QTest::newRow("script type in spaces")
            << QByteArray(" text/javascript ") << QByteArray("x") << notAllowed << QString();
        QTest::newRow("name with a trailing space")
            << QByteArray("text/plain") << QByteArray("a.html ") << notAllowed << QString();
        QTest::newRow("name with a trailing dot")
            << QByteArray("text/plain") << QByteArray("a.html.") << notAllowed << QString();
        // The length is needed: five bytes of "a.exe", the NUL and four of ".jpg" make 10. Without
        // it QByteArray would stop at the NUL and the row would test plain "a.exe".
        QTest::newRow("name cut by a NUL")
            << QByteArray("image/jpeg") << QByteArray("a.exe\0.jpg", 10) << notAllowed << QString();
        // The three escaped bytes are U+200B in UTF-8; without them the name reads "setup.exe".
        // The x that follows is not a hex digit, so the last escape ends at 8B.
        QTest::newRow("zero-width space in the extension")
            << QByteArray("application/octet-stream") << QByteArray("setup.e\xE2\x80\x8Bxe")
            << notAllowed << QString();
        QTest::newRow("svg name in upper case")
            << QByteArray("image/png") << QByteArray("LOGO.SVG") << notAllowed << QString();
        // A malformed type has its own code, INVALID_MEDIA, apart from FILE_NOT_ALLOWED for a
        // well-formed type or a name that is refused.
        QTest::newRow("type with a header after it")
            << QByteArray("text/plain\r\nX-Evil: 1") << QByteArray("a.txt") << u"INVALID_MEDIA"_s
            << QString();
        QTest::newRow("type without a subtype")
            << QByteArray("text") << QByteArray("a.txt") << u"INVALID_MEDIA"_s << QString();
        // Accepted types are normalised as well: "Image/JPEG; q=0.9" is signed as "image/jpeg", in
        // lower case and without the parameter.
        QTest::newRow("photo type with parameters")
            << QByteArray("Image/JPEG; q=0.9") << QByteArray("photo.jpg") << QString()
            << u"image/jpeg"_s;
        QTest::newRow("archive with two dots")
            << QByteArray("application/gzip") << QByteArray("archive.tar.gz") << QString()
            << u"application/gzip"_s;
    }
    void uploadRefusals() {
        QFETCH(QByteArray, mime);
        QFETCH(QByteArray, name);
        QFETCH(QString, code);
        QFETCH(QString, signedType);
        // The size is only declared; no file bytes are sent in this test. toStdString keeps a NUL
        // inside the name, so the row's bytes reach the JSON whole.
        const Json body{{"kind", "FILE"},
                        {"mime", mime.toStdString()},
                        {"size", 4},
                        {"name", name.toStdString()}};
        const auto answer = web_.postJson(at(u"/v1/media"_s), body, annToken_);
        if (!code.isEmpty()) {
            QCOMPARE(answer.status, 400);
            QCOMPARE(answer.errorCode(), code);
            return;
        }
        QCOMPARE(answer.status, 200);
        QCOMPARE(QString::fromStdString(
                     answer.json()["uploadHeaders"]["Content-Type"].get<std::string>()),
                 signedType);
    }

    // Stored files come back from the API's origin as downloads under their plain type.
    void downloadsAreAttachmentsNeverSniffed_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QByteArray>("served");
        QTest::newRow("plain") << u"text/plain"_s << QByteArray("text/plain");
        QTest::newRow("with parameters")
            << u"Text/Plain; charset=utf-8"_s << QByteArray("text/plain");
        QTest::newRow("no type") << u"not a type"_s << QByteArray("application/octet-stream");
    }
    void downloadsAreAttachmentsNeverSniffed() {
        QFETCH(QString, stored);
        QFETCH(QByteArray, served);
        auto& state = server().chats().state();
        // Stored straight into the state and not through POST /v1/media, so the test covers only
        // how a file is served. The content is markup on purpose, the kind a browser might render
        // if it guessed the type.
        const QString id =
            state
                .storeMedia(ann_, Json{{"kind", "FILE"}, {"mime", stored.toStdString()}},
                            QByteArrayLiteral("<b>hi</b>"))
                .id;
        const Json item = state.mediaItemJson(id, dev_->baseUrl().toString());
        const auto file = web_.get(QUrl(QString::fromStdString(item["url"].get<std::string>())));
        QCOMPARE(file.status, 200);
        QCOMPARE(file.body, QByteArrayLiteral("<b>hi</b>"));
        QCOMPARE(file.header("Content-Type"), served);
        // Attachment tells a browser to save the file instead of showing it, and nosniff keeps it
        // to the declared type. Both must be there whatever type was stored.
        QCOMPARE(file.header("Content-Disposition"), QByteArray("attachment"));
        QCOMPARE(file.header("X-Content-Type-Options"), QByteArray("nosniff"));
    }

    // As clients count it: an emoji of two UTF-16 units is one character of the 4000.
    void textLimitCountsCodePoints_data() {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("4000 letters") << u"a"_s << 4000 << true;
        QTest::newRow("4001 letters") << u"a"_s << 4001 << false;
        QTest::newRow("4000 emoji") << u"😀"_s << 4000 << true;
        QTest::newRow("4001 emoji") << u"😀"_s << 4001 << false;
    }
    void textLimitCountsCodePoints() {
        QFETCH(QString, unit);
        QFETCH(int, count);
        QFETCH(bool, accepted);
        const Json frame{{"type", "send"},
                         {"clientId", "long"},
                         {"roomId", room_},
                         {"text", unit.repeated(count).toStdString()}};
        // The frame goes directly to the state, so a refusal arrives as a C++ exception. Each path
        // checks `accepted`, so a wrong acceptance and a wrong refusal both fail.
        try {
            server().chats().state().send(ann_, frame);
            QVERIFY(accepted);
        } catch (const devserver::ChatRefusal& refusal) {
            QVERIFY(!accepted);
            QCOMPARE(QByteArray(refusal.code()), QByteArray("INVALID_TEXT"));
        }
    }
};

QTEST_GUILESS_MAIN(TestChatRules)
#include "tst_chat_rules.moc"
