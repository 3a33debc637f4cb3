// Bodies and headers a hostile or broken client can send, against every route
// that reads them: the dev server answers as for any malformed request and stays up.
#include "support/dev_server_fixture.h"
#include "support/web_client.h"

#include <QtTest/QtTest>

using namespace orbelin;
using devserver::DevServerOptions;
using devserver::SessionTokens;
using devserver::UserSeed;
using Json = nlohmann::json;

namespace {

// ~200 KB: an object holding an array nested 100,000 deep, then another key.
QByteArray deepBody(int depth) {
    // Well-formed JSON, so its depth is the one ground for refusing it. With depth 100,000 it is 5
    // + 200,000 + 7 = 200,012 bytes.
    return "{\"a\":" + QByteArray(depth, '[') + QByteArray(depth, ']') + ",\"b\":1}";
}

QString identityQuery() {
    // Taken from default options. It matches the running server because init() changes nothing but
    // testApi.
    return QStringLiteral("?key=") + DevServerOptions{}.identityApiKey;
}

}  // namespace

class TestHostileInput : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::DevServerFixture> dev_;
    test::WebClient web_;
    // Belongs to the server that init() has just built; a token from an earlier row would mean
    // nothing to the next one.
    SessionTokens tokens_;

    QUrl at(const QString& pathAndQuery) const {
        return dev_->baseUrl().resolved(QUrl(pathAndQuery));
    }

    bool stillAnswers() {
        // Needs a valid bearer, so a 200 shows both that the server is up and that the session
        // survived. After the logout row this is what proves that nothing was signed out.
        const auto me = web_.get(at(QStringLiteral("/v1/me")), tokens_.accessToken.toUtf8());
        return me.status == 200;
    }

private Q_SLOTS:
    void init() {
        DevServerOptions options;
        // Needed for the /test/ rows and for the /test/requests listing.
        options.testApi = true;
        dev_ = std::make_unique<test::DevServerFixture>(options);
        auto& auth = dev_->server().auth();
        // User and session are made directly on the server object, not over HTTP, so the first
        // request in the log is the one a test sends.
        tokens_ = auth.createSession(auth.createUser(
            UserSeed{QStringLiteral("ann@example.test"), QStringLiteral("Ann"), {}, {}}));
    }
    void cleanup() { dev_.reset(); }

    // Every route that reads a JSON body, with and without a bearer, the test API included.
    void deepJsonIsMalformed_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("bearer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");  // error.code, or error.message for the identity API

        const auto backend = [](const char* name, const char* method, const char* path,
                                bool bearer) {
            QTest::newRow(name) << QByteArray(method) << QString::fromLatin1(path) << bearer << 400
                                << QStringLiteral("INVALID_REQUEST");
        };
        backend("refresh", "POST", "/v1/auth/refresh", false);
        backend("link start", "POST", "/v1/auth/link/start", false);
        backend("link poll", "POST", "/v1/auth/link/poll", false);
        backend("link inspect", "POST", "/v1/auth/link/inspect", true);
        backend("link approve", "POST", "/v1/auth/link/approve", true);
        backend("firebase exchange", "POST", "/v1/auth/firebase", false);
        backend("patch me", "PATCH", "/v1/me", true);
        backend("open direct chat", "POST", "/v1/chats/direct", true);
        backend("create media", "POST", "/v1/media", true);
        // A logout with an unreadable body changes nothing and says so.
        QTest::newRow("logout") << QByteArray("POST") << QStringLiteral("/v1/auth/logout") << false
                                << 200 << QString();
        // Each name serves as the row's name and as the end of the path, as in
        // /v1/accounts:lookup. This API puts its error text in error.message, hence the different
        // expected string.
        for (const char* call :
             {"signUp", "signInWithPassword", "signInWithIdp", "lookup", "sendOobCode"}) {
            QTest::newRow(call)
                << QByteArray("POST")
                << QStringLiteral("/v1/accounts:") + QLatin1String(call) + identityQuery() << false
                << 400 << QStringLiteral("INVALID_ARGUMENT : Invalid JSON payload received");
        }
        for (const char* control : {"users",
                                    "sessions",
                                    "expire-access-tokens",
                                    "end-session",
                                    "banned",
                                    "deleted",
                                    "faults",
                                    "reset-connections",
                                    "links/approve",
                                    "links/expire",
                                    "clock",
                                    "identity-users",
                                    "identity-email-verified",
                                    "google-account",
                                    "apple-account",
                                    "oauth-error",
                                    "refuse-device-names",
                                    "chats/rooms",
                                    "chats/messages",
                                    "chats/close-sockets",
                                    "chats/socket-faults"}) {
            QTest::newRow(control)
                << QByteArray("POST") << QStringLiteral("/test/") + QLatin1String(control) << false
                << 400 << QStringLiteral("INVALID_REQUEST");
        }
    }

    void deepJsonIsMalformed() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(bool, bearer);
        QFETCH(int, status);
        QFETCH(QString, code);

        const QByteArray body = deepBody(100000);
        // Guards the generator: a body that came out short would let the rows pass without testing
        // depth.
        QVERIFY(body.size() > 200000);
        const auto answer =
            web_.send(method, at(path), body, bearer ? tokens_.accessToken.toUtf8() : QByteArray());
        QCOMPARE(answer.status, status);
        // Empty for the logout row alone, which answers 200 and has no error to look into.
        if (!code.isEmpty()) {
            const Json error = answer.json().at("error");
            // Two error shapes share this check. Where error.code is a string it is the name to
            // compare, such as INVALID_REQUEST; otherwise the name is in error.message. Both
            // shapes must have a code, since at() throws on a missing key.
            const Json named =
                error.at("code").is_string() ? error.at("code") : error.at("message");
            QCOMPARE(QString::fromStdString(named.get<std::string>()), code);
        }
        QVERIFY(stillAnswers());
    }

    // Nesting is counted outside strings only, up to 256 levels with the object itself.
    void nestingLimit_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("code");

        // The surrounding object is a level of its own, so n arrays make n + 1 levels: 255 gives
        // 256, the deepest that is read, and 256 gives 257.
        const auto nested = [](int arrays) {
            return "{\"bio\":" + QByteArray(arrays, '[') + QByteArray(arrays, ']') + "}";
        };
        // INVALID_BIO means that the body was parsed and its bio then refused, while
        // INVALID_REQUEST means that parsing never got that far.
        QTest::newRow("256 levels are read") << nested(255) << QStringLiteral("INVALID_BIO");
        QTest::newRow("257 levels are malformed")
            << nested(256) << QStringLiteral("INVALID_REQUEST");
        // 300 brackets would be over the limit if they counted. They sit inside a string, so the
        // answer must still be about the bio.
        QTest::newRow("brackets in a text")
            << "{\"bio\":\"" + QByteArray(300, '[') + "\"}" << QStringLiteral("INVALID_BIO");
        // The text starts with an escaped quote. A scanner that took it for the end of the string
        // would count the 300 braces after it and answer INVALID_REQUEST.
        QTest::newRow("brackets after an escaped quote")
            << "{\"bio\":\"\\\"" + QByteArray(300, '{') + "\"}" << QStringLiteral("INVALID_BIO");
    }

    void nestingLimit() {
        QFETCH(QByteArray, body);
        QFETCH(QString, code);

        const auto answer =
            web_.send("PATCH", at(QStringLiteral("/v1/me")), body, tokens_.accessToken.toUtf8());
        // The status is 400 in every row, so the code below is what separates a refused bio from
        // an unread body.
        QCOMPARE(answer.status, 400);
        QCOMPARE(answer.errorCode(), code);
    }

    // Bytes that are not UTF-8 stay exact in the log and do not break its listing.
    void nonUtf8RequestIsListed() {
        // The bytes FF and FE never occur in UTF-8, and the lone E9 in the header below is not a
        // complete sequence either.
        const QByteArray body("{\"refreshToken\":\"\xff\xfe\"}");
        const auto refused = web_.send("POST", at(QStringLiteral("/v1/auth/refresh")), body, {},
                                       {{"X-Device-Name", "caf\xe9"}});
        QCOMPARE(refused.status, 400);

        for (int i = 0; i < 2; ++i) {  // a broken listing once stayed broken until cleared
            const auto listing = web_.get(at(QStringLiteral("/test/requests")));
            QCOMPARE(listing.status, 200);
            // A copy of its own, because listing.json() may be a temporary; the reference taken
            // from it below stays valid for the round.
            const Json requests = listing.json().at("requests");
            // 1 in the first round, the refused refresh; 2 in the second, which also has the first
            // round's /v1/me.
            QCOMPARE(requests.size(), std::size_t(1 + i));
            const Json& recorded = requests.at(0);
            // The readable body has U+FFFD, bytes EF BF BD, in place of each bad byte: two bytes
            // in, two replacements out. The exact bytes are recovered from bodyBase64 below.
            QCOMPARE(recorded.at("body").get<std::string>(),
                     std::string("{\"refreshToken\":\"\xef\xbf\xbd\xef\xbf\xbd\"}"));
            QCOMPARE(QByteArray::fromBase64(
                         QByteArray::fromStdString(recorded.at("bodyBase64").get<std::string>())),
                     body);
            bool headerSeen = false;
            // Each header is a pair, the name at 0 and the value at 1.
            for (const Json& header : recorded.at("headers")) {
                if (header.at(0).get<std::string>() == "X-Device-Name") {
                    QCOMPARE(header.at(1).get<std::string>(), std::string("caf\xef\xbf\xbd"));
                    headerSeen = true;
                }
            }
            // Without this the loop would pass when the header is missing from the listing
            // altogether.
            QVERIFY(headerSeen);
            // The listing itself is not logged; each round adds the /v1/me check only.
            QVERIFY(stillAnswers());
        }
        // The log is read in process here, past the JSON conversion, so body and header must equal
        // the bytes sent with no replacement.
        const auto in = dev_->server().requests().all();
        QCOMPARE(in.at(0).body, body);
        QCOMPARE(in.at(0).header("X-Device-Name"), QByteArray("caf\xe9"));
    }
};

QTEST_GUILESS_MAIN(TestHostileInput)
#include "tst_hostile_input.moc"
