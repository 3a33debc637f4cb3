// The dev server over real TLS with a plain QNetworkAccessManager that trusts only the
// development CA: what the app's client will meet.
#include "devserver/http/path_pattern.h"
#include "support/dev_server_fixture.h"
#include "support/web_client.h"

#include <QtCore/QDateTime>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QtTest>

#include <nlohmann/json.hpp>

using orbelin::devserver::Fault;
using orbelin::devserver::SessionTokens;
using orbelin::devserver::UserSeed;
using Json = nlohmann::json;

namespace {

// What a test needs from a finished reply, copied out so that it outlives the QNetworkReply. A
// status of 0 means no HTTP answer came, and `error` then tells why.
struct Response {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QByteArray contentType;
    QByteArray retryAfter;

    // Parses without exceptions: a body that is not JSON, such as an HTML error page, gives a
    // discarded value, on which contains() is false.
    Json json() const { return Json::parse(body.constBegin(), body.constEnd(), nullptr, false); }
    // The error code of a refusal, or an empty string for a success or a body that is not JSON.
    // Data rows that expect success can therefore compare with "".
    std::string code() const {
        const Json j = json();
        return j.contains("error") ? j["error"].value("code", "") : "";
    }
};

}  // namespace

// Each test and data row gets a new server and a new network manager. Tests mostly arrange
// accounts, sessions and faults through fixture_->server(), then send requests over TLS and
// compare the answers, going back to the server object for the request log and session details.
class DevServerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void refreshRotatesTokens();
    void refreshRefusals_data();
    void refreshRefusals();
    void logoutEndsSession();
    void authenticatedRouteRefusals_data();
    void authenticatedRouteRefusals();
    void meReadsTheAccount();
    void patchMe_data();
    void patchMe();
    void faultAnswersHtml500ThenRouteAnswers();
    void faultOnPathWithoutRoute();
    void faultDropsConnection();
    void resetConnectionsFailsNextConnect();
    void requestLogRecordsEveryRequest();
    void pathPatterns_data();
    void pathPatterns();
    void faultByPatternAppliesItsCount();
    void controlsOverTheTestApi();

private:
    Response send(const QByteArray& method, const QString& path, const QByteArray& body = {},
                  const QString& accessToken = {},
                  const QList<std::pair<QByteArray, QByteArray>>& headers = {});
    Response refresh(const QString& refreshToken, const Json& extra = Json::object());
    SessionTokens signedInUser(const QString& displayName = QStringLiteral("Ann"));

    std::unique_ptr<orbelin::test::DevServerFixture> fixture_;
    std::unique_ptr<QNetworkAccessManager> network_;
    QSslConfiguration tls_;
};

void DevServerTest::init() {
    fixture_ = std::make_unique<orbelin::test::DevServerFixture>();
    network_ = std::make_unique<QNetworkAccessManager>();
    tls_ = QSslConfiguration::defaultConfiguration();
    // Replaces the system's authorities instead of adding to them, so only a certificate signed by
    // the dev CA passes.
    tls_.setCaCertificates(
        QSslCertificate::fromPath(orbelin::test::DevServerFixture::caCertificatePath()));
    // With an empty list every handshake would fail for an unclear reason. A failure in init keeps
    // the test function from running.
    QVERIFY(!tls_.caCertificates().isEmpty());
}

// The client side goes first, so its connections are closed before the server they lead to.
void DevServerTest::cleanup() {
    network_.reset();
    fixture_.reset();
}

// Sends one request and blocks in a local event loop until the reply ends or the time is up. It
// returns refusals and network failures as a Response and leaves judging them to the test.
Response DevServerTest::send(const QByteArray& method, const QString& path, const QByteArray& body,
                             const QString& accessToken,
                             const QList<std::pair<QByteArray, QByteArray>>& headers) {
    QUrl url = fixture_->baseUrl();
    // setPath would encode a question mark as part of the path, so the text is split here:
    // "/v1/no-such-area?limit=5" becomes the path "/v1/no-such-area" and the query "limit=5".
    const qsizetype question = path.indexOf(QLatin1Char('?'));
    url.setPath(question < 0 ? path : path.left(question));
    if (question >= 0) {
        url.setQuery(path.mid(question + 1));
    }
    QNetworkRequest request(url);
    request.setSslConfiguration(tls_);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // An empty token leaves the header out altogether, which is how tests send a request without
    // signing in.
    if (!accessToken.isEmpty()) {
        request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    }
    // Applied last, so a header given by the caller replaces one of the same name set above.
    for (const auto& [name, value] : headers) {
        request.setRawHeader(name, value);
    }
    QNetworkReply* reply = network_->sendCustomRequest(request, method, body);
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);  // a safety net, not a measurement
    // The loop must not start for a reply that is already finished, since its signal would not
    // come again and only the timer would end the wait.
    if (!reply->isFinished()) {
        loop.exec();
    }
    Response response;
    // The timer ended the loop. abort() would leave a cancellation error on the reply, so the
    // timeout is recorded by hand.
    if (!reply->isFinished()) {
        reply->abort();
        response.error = QNetworkReply::TimeoutError;
    } else {
        response.error = reply->error();
    }
    // Without an HTTP answer the attribute is an invalid QVariant and toInt() gives 0.
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.body = reply->readAll();
    response.contentType = reply->rawHeader("Content-Type");
    response.retryAfter = reply->rawHeader("Retry-After");
    reply->deleteLater();
    return response;
}

// Fields in `extra`, such as a device, travel beside the token. The token is written last and wins
// over a refreshToken in `extra`.
Response DevServerTest::refresh(const QString& refreshToken, const Json& extra) {
    Json body = extra;
    body["refreshToken"] = refreshToken.toStdString();
    return send("POST", QStringLiteral("/v1/auth/refresh"), QByteArray::fromStdString(body.dump()));
}

// Creates the account and session directly on the server, without HTTP, so the request log stays
// empty. The email and phone are the values meReadsTheAccount expects to read back.
SessionTokens DevServerTest::signedInUser(const QString& displayName) {
    auto& server = fixture_->server();
    const qint64 userId =
        server.auth().createUser(UserSeed{QStringLiteral("ann@example.test"), displayName,
                                          QStringLiteral("+97688112233"), QString()});
    return server.auth().createSession(userId);
}

void DevServerTest::refreshRotatesTokens() {
    const SessionTokens first = signedInUser();
    const Json device = {{"device",
                          {{"kind", "desktop"},
                           {"installId", "1b4e28ba-2fa1-41d2-883f-0016d3cca427"},
                           {"name", "Windows computer"},
                           {"platform", "windows"}}}};

    const Response rotated = refresh(first.refreshToken, device);
    QCOMPARE(rotated.status, 200);
    const Json tokens = rotated.json();
    QCOMPARE(tokens["userId"].get<qint64>(), first.userId);
    const QString access = QString::fromStdString(tokens["accessToken"].get<std::string>());
    const QString second = QString::fromStdString(tokens["refreshToken"].get<std::string>());
    QVERIFY(second != first.refreshToken);
    QCOMPARE(send("GET", QStringLiteral("/v1/me"), {}, access).status, 200);

    // Looked up by the first session's id: rotation replaces the tokens but keeps the session, and
    // the device sent with the refresh is now stored on it.
    const auto session = fixture_->server().auth().session(first.sessionId);
    // Both must hold before the next lines dereference them.
    QVERIFY(session && session->device);
    QCOMPARE(session->device->installId, QStringLiteral("1b4e28ba-2fa1-41d2-883f-0016d3cca427"));
    QCOMPARE(session->device->name, QStringLiteral("Windows computer"));

    // The rotated-away token is refused without a reason; the new one works exactly once.
    const Response old = refresh(first.refreshToken);
    QCOMPARE(old.status, 401);
    QCOMPARE(old.code(), "INVALID_REFRESH_TOKEN");
    QVERIFY(!old.json()["error"].contains("reason"));
    QCOMPARE(refresh(second).status, 200);
    QCOMPARE(refresh(second).status, 401);
}

// `setup` is what happens to the account or session before the request. "end:" followed by text
// ends the session with that text as the reason, while an empty setup leaves everything as it is.
void DevServerTest::refreshRefusals_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QByteArray>("body");  // empty = {"refreshToken": the session's}
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("reason");

    QTest::newRow("ended: phone_changed")
        << "end:phone_changed" << QByteArray() << 401 << "INVALID_REFRESH_TOKEN"
        << "phone_changed";
    QTest::newRow("ended: removed")
        << "end:removed" << QByteArray() << 401 << "INVALID_REFRESH_TOKEN"
        << "removed";
    // Nothing follows the colon, so the session ends with an empty reason and the answer must give
    // none.
    QTest::newRow("ended without reason")
        << "end:" << QByteArray() << 401 << "INVALID_REFRESH_TOKEN"
        << "";
    QTest::newRow("unknown token")
        << "" << QByteArray(R"({"refreshToken":"nope"})") << 401 << "INVALID_REFRESH_TOKEN"
        << "";
    QTest::newRow("banned") << "banned" << QByteArray() << 403 << "ACCOUNT_BANNED"
                            << "";
    QTest::newRow("deleted") << "deleted" << QByteArray() << 403 << "ACCOUNT_DELETED"
                             << "";
    QTest::newRow("not JSON") << "" << QByteArray("refresh please") << 400 << "INVALID_REQUEST"
                              << "";
    QTest::newRow("token not text")
        << "" << QByteArray(R"({"refreshToken":42})") << 400 << "INVALID_REQUEST"
        << "";
    // The token "x" is unknown too, yet the answer is 400 and not 401, so the shape of the body is
    // judged before the token.
    QTest::newRow("device not an object")
        << "" << QByteArray(R"({"refreshToken":"x","device":"pc"})") << 400 << "INVALID_REQUEST"
        << "";
}

void DevServerTest::refreshRefusals() {
    QFETCH(QString, setup);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, code);
    QFETCH(QString, reason);

    auto& server = fixture_->server();
    const SessionTokens tokens = signedInUser();
    if (setup.startsWith(QStringLiteral("end:"))) {
        // Skips the four characters of "end:", so "end:removed" gives the reason "removed" and
        // "end:" gives an empty one.
        server.auth().endSession(tokens.sessionId, setup.mid(4));
    } else if (setup == QStringLiteral("banned")) {
        server.auth().setBanned(tokens.userId, true);
    } else if (setup == QStringLiteral("deleted")) {
        server.auth().setDeleted(tokens.userId, true);
    }

    // Rows without a body use the real token of the session prepared above. The others send their
    // bytes untouched, as some of them are not valid JSON.
    const Response response = body.isEmpty()
                                  ? refresh(tokens.refreshToken)
                                  : send("POST", QStringLiteral("/v1/auth/refresh"), body);
    QCOMPARE(response.status, status);
    QCOMPARE(QString::fromStdString(response.code()), code);
    const Json error = response.json()["error"];
    // A missing reason reads as an empty string, which is what the rows without one expect.
    QCOMPARE(QString::fromStdString(error.value("reason", "")), reason);
    QVERIFY(error["message"].is_string());
}

void DevServerTest::logoutEndsSession() {
    const SessionTokens tokens = signedInUser();
    // The token is pasted between quotes without escaping, so it must hold no character that JSON
    // would need escaped.
    const QByteArray body = R"({"refreshToken":")" + tokens.refreshToken.toUtf8() + R"("})";

    const Response out = send("POST", QStringLiteral("/v1/auth/logout"), body);
    QCOMPARE(out.status, 200);
    QCOMPARE(out.body, QByteArray("{}"));
    // One logout ends both tokens: the refresh token is refused without a reason, and the access
    // token no longer opens /v1/me.
    const Response after = refresh(tokens.refreshToken);
    QCOMPARE(after.status, 401);
    QVERIFY(!after.json()["error"].contains("reason"));
    QCOMPARE(send("GET", QStringLiteral("/v1/me"), {}, tokens.accessToken).status, 401);

    // Logging out again with the same token still answers 200, and so do an unknown token and a
    // body that is not JSON. A client can drop its session without handling an error here.
    QCOMPARE(send("POST", QStringLiteral("/v1/auth/logout"), body).status, 200);
    for (const QByteArray& other : {QByteArray(R"({"refreshToken":"unknown"})"), QByteArray("x")}) {
        QCOMPARE(send("POST", QStringLiteral("/v1/auth/logout"), other).status, 200);
    }
}

// A missing or dead token and an ended session share one 401 code, while a banned or deleted
// account gets a 403 with its own code even though its token was valid.
void DevServerTest::authenticatedRouteRefusals_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");

    QTest::newRow("no token") << "none" << 401 << "UNAUTHORIZED";
    QTest::newRow("unknown token") << "unknown" << 401 << "UNAUTHORIZED";
    QTest::newRow("expired token") << "expired" << 401 << "UNAUTHORIZED";
    QTest::newRow("ended session") << "ended" << 401 << "UNAUTHORIZED";
    QTest::newRow("banned") << "banned" << 403 << "ACCOUNT_BANNED";
    QTest::newRow("deleted") << "deleted" << 403 << "ACCOUNT_DELETED";
}

void DevServerTest::authenticatedRouteRefusals() {
    QFETCH(QString, setup);
    QFETCH(int, status);
    QFETCH(QString, code);

    auto& server = fixture_->server();
    const SessionTokens tokens = signedInUser();
    QString access = tokens.accessToken;
    if (setup == QStringLiteral("none")) {
        // Left empty, the token makes send() omit the Authorization header.
        access.clear();
    } else if (setup == QStringLiteral("unknown")) {
        access = QStringLiteral("oat_made_up");
    } else if (setup == QStringLiteral("expired")) {
        server.auth().expireAccessTokens(tokens.userId);
    } else if (setup == QStringLiteral("ended")) {
        server.auth().endSession(tokens.sessionId, QStringLiteral("removed"));
    } else if (setup == QStringLiteral("banned")) {
        server.auth().setBanned(tokens.userId, true);
    } else if (setup == QStringLiteral("deleted")) {
        server.auth().setDeleted(tokens.userId, true);
    }

    // The body is a valid change of name, so a refused PATCH is refused for the token or the
    // account and not for its content. GET carries the same body, which has no effect on the
    // outcome.
    for (const QByteArray& method : {QByteArray("GET"), QByteArray("PATCH")}) {
        const Response response =
            send(method, QStringLiteral("/v1/me"), R"({"displayName":"Bob"})", access);
        QCOMPARE(response.status, status);
        QCOMPARE(QString::fromStdString(response.code()), code);
    }

    if (setup == QStringLiteral("expired")) {
        // Only the tokens that existed are expired: a refresh gives one that works.
        const Json renewed = refresh(tokens.refreshToken).json();
        const auto fresh = QString::fromStdString(renewed["accessToken"].get<std::string>());
        QCOMPARE(send("GET", QStringLiteral("/v1/me"), {}, fresh).status, 200);
    }
}

void DevServerTest::meReadsTheAccount() {
    const SessionTokens tokens = signedInUser();
    const Response response = send("GET", QStringLiteral("/v1/me"), {}, tokens.accessToken);
    QCOMPARE(response.status, 200);
    // Only the start is compared, so a charset parameter may follow.
    QVERIFY(response.contentType.startsWith("application/json"));
    const Json account = response.json();

    std::vector<std::string> keys;  // parsed into a sorted map
    for (const auto& item : account.items()) {
        keys.push_back(item.key());
    }
    // The comparison is exact, so a field added to or dropped from the account fails here. Keep
    // the names in alphabetical order, because the parsed keys come out sorted.
    const std::vector<std::string> expected{"avatar",    "bio",          "contactPhone",
                                            "createdAt", "displayName",  "email",
                                            "id",        "showPresence", "stats"};
    QVERIFY(keys == expected);
    QCOMPARE(account["id"].get<qint64>(), tokens.userId);
    QCOMPARE(account["email"], Json("ann@example.test"));
    QCOMPARE(account["contactPhone"], Json("+97688112233"));
    QCOMPARE(account["displayName"], Json("Ann"));
    QVERIFY(account["bio"].is_null());
    QVERIFY(account["avatar"].is_null());
    QCOMPARE(account["showPresence"], Json(true));
    QCOMPARE(account["stats"], Json({{"friends", 0}, {"posts", 0}, {"saved", 0}}));
    const QString createdAt = QString::fromStdString(account["createdAt"].get<std::string>());
    // The time must be written in UTC, with the Z, and parse as ISO 8601.
    QVERIFY(createdAt.endsWith(QLatin1Char('Z')));
    const QDateTime created = QDateTime::fromString(createdAt, Qt::ISODateWithMs);
    QVERIFY(created.isValid());
    // An hour either way is loose enough for a slow run and still catches a constant or a time
    // shifted by a zone of an hour or more.
    QVERIFY(qAbs(created.secsTo(QDateTime::currentDateTimeUtc())) < 3600);
}

// The last two columns are the account as read back after the request, not the answer to it.
// Refused rows therefore expect the starting values, "Ann" and a null bio.
void DevServerTest::patchMe_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("displayName");  // after the request
    QTest::addColumn<QString>("bio");          // after the request; "null" = null

    // Each emoji is two UTF-16 units, so the name is 100 units long but 50 characters. It would be
    // refused if the limit of 50 counted units.
    const QByteArray fiftyEmoji = QString(QStringLiteral("\U0001F600")).repeated(50).toUtf8();
    // Spaces are trimmed at the ends only; the double space inside the name stays. In the raw
    // string \t is a JSON escape, so the server receives a real tab.
    QTest::newRow("trimmed name") << QByteArray(R"({"displayName":"  Bob  Lee \t"})") << 200 << ""
                                  << "Bob  Lee"
                                  << "null";
    QTest::newRow("50 emoji are 50 characters")
        << QByteArray(R"({"displayName":")" + fiftyEmoji + R"("})") << 200 << ""
        << QString::fromUtf8(fiftyEmoji) << "null";
    QTest::newRow("name and bio") << QByteArray(R"({"displayName":"Bob","bio":"Hi there"})") << 200
                                  << ""
                                  << "Bob"
                                  << "Hi there";
    // The longest bio accepted; the row of 151 below is one over. The request has no displayName,
    // so the name must stay "Ann".
    QTest::newRow("bio of 150") << QByteArray(R"({"bio":")" + QByteArray(150, 'b') + R"("})") << 200
                                << ""
                                << "Ann" << QString(150, QLatin1Char('b'));
    // Nothing is left of this name after trimming, and an empty name is refused.
    QTest::newRow("blank name") << QByteArray(R"({"displayName":"   "})") << 400
                                << "INVALID_DISPLAY_NAME"
                                << "Ann"
                                << "null";
    QTest::newRow("name of 51") << QByteArray(R"({"displayName":")" + QByteArray(51, 'n') + R"("})")
                                << 400 << "INVALID_DISPLAY_NAME"
                                << "Ann"
                                << "null";
    QTest::newRow("name not text")
        << QByteArray(R"({"displayName":7})") << 400 << "INVALID_DISPLAY_NAME"
        << "Ann"
        << "null";
    // The name alone would be accepted. It must not be saved when the bio beside it is refused: a
    // PATCH applies whole or not at all.
    QTest::newRow("bio of 151 leaves the name too")
        << QByteArray(R"({"displayName":"Bob","bio":")" + QByteArray(151, 'b') + R"("})") << 400
        << "INVALID_BIO"
        << "Ann"
        << "null";
    QTest::newRow("not an object") << QByteArray("[]") << 400 << "INVALID_REQUEST"
                                   << "Ann"
                                   << "null";
}

void DevServerTest::patchMe() {
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, code);
    QFETCH(QString, displayName);
    QFETCH(QString, bio);

    const SessionTokens tokens = signedInUser();
    const Response response = send("PATCH", QStringLiteral("/v1/me"), body, tokens.accessToken);
    QCOMPARE(response.status, status);
    QCOMPARE(QString::fromStdString(response.code()), code);
    if (status == 200) {
        QCOMPARE(response.json()["id"].get<qint64>(), tokens.userId);
    }

    // Reads the account with a second request, so the check covers what was stored and also runs
    // after a refusal.
    const Json account = send("GET", QStringLiteral("/v1/me"), {}, tokens.accessToken).json();
    QCOMPARE(QString::fromStdString(account["displayName"].get<std::string>()), displayName);
    // The text "null" in the column stands for a JSON null, so a row cannot expect a bio that is
    // literally that word.
    if (bio == QStringLiteral("null")) {
        QVERIFY(account["bio"].is_null());
    } else {
        QCOMPARE(QString::fromStdString(account["bio"].get<std::string>()), bio);
    }
}

void DevServerTest::faultAnswersHtml500ThenRouteAnswers() {
    const SessionTokens tokens = signedInUser();
    Fault html;
    html.method = QStringLiteral("GET");
    html.path = QStringLiteral("/v1/me");
    html.status = 500;
    html.body = "<html><body>Bad gateway</body></html>";
    html.contentType = "text/html";
    html.retryAfter = QByteArray("12");
    // No `times` is set, and the fault applies once: the first GET gets the error page and the
    // second reaches the route.
    fixture_->server().faults().add(html);
    // Same path but another method. It stays waiting through the test and must not catch either
    // GET.
    Fault other = html;
    other.method = QStringLiteral("PATCH");
    other.status = 503;
    fixture_->server().faults().add(other);

    const Response faulted = send("GET", QStringLiteral("/v1/me"), {}, tokens.accessToken);
    QCOMPARE(faulted.status, 500);
    QCOMPARE(faulted.body, html.body);
    QCOMPARE(faulted.contentType, QByteArray("text/html"));
    QCOMPARE(faulted.retryAfter, QByteArray("12"));

    QCOMPARE(send("GET", QStringLiteral("/v1/me"), {}, tokens.accessToken).status, 200);
    // Both requests are in the log, the one answered by the fault as well as the one answered by
    // the route.
    QCOMPARE(fixture_->server().requests().count(QStringLiteral("GET"), QStringLiteral("/v1/me")),
             2);
}

void DevServerTest::faultOnPathWithoutRoute() {
    Fault list;
    // No method is set, and the GETs below are still caught. Faults are looked up before routes,
    // so a path that has no route can be given an answer.
    list.path = QStringLiteral("/v1/no-such-area");
    list.status = 200;
    list.body = "[1,2]";
    // -1 sets no limit, so the fault answers until clear() removes it.
    list.times = -1;
    fixture_->server().faults().add(list);

    for (int i = 0; i < 2; ++i) {
        // The query plays no part in matching: the fault's path has none, and this request still
        // meets it.
        const Response response = send("GET", QStringLiteral("/v1/no-such-area?limit=5"));
        QCOMPARE(response.status, 200);
        QCOMPARE(response.body, QByteArray("[1,2]"));
    }
    fixture_->server().faults().clear();
    const Response unrouted = send("GET", QStringLiteral("/v1/no-such-area"));
    QCOMPARE(unrouted.status, 404);
    QCOMPARE(unrouted.code(), "NOT_FOUND");
}

void DevServerTest::faultDropsConnection() {
    Fault drop;
    drop.method = QStringLiteral("POST");
    drop.path = QStringLiteral("/v1/auth/refresh");
    drop.drop = true;
    drop.times = -1;  // the client resends on a closed connection; drop those as well
    fixture_->server().faults().add(drop);

    const Response response = refresh(QStringLiteral("whatever"));
    // The connection closes before any HTTP answer, so there is no status, only the network error.
    QCOMPARE(response.status, 0);
    QCOMPARE(response.error, QNetworkReply::RemoteHostClosedError);
    // At least one, not exactly one, because the client may send the request again and every
    // attempt is logged.
    QVERIFY(fixture_->server().requests().count(QStringLiteral("POST"),
                                                QStringLiteral("/v1/auth/refresh")) >= 1);
}

void DevServerTest::resetConnectionsFailsNextConnect() {
    // A raw socket: the network manager would reconnect on its own and hide the reset.
    fixture_->server().faults().resetNextConnections(1);
    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(fixture_->baseUrl().port()));
    // The TCP connection itself succeeds; the server ends it only afterwards, which the wait below
    // observes.
    QVERIFY(raw.waitForConnected(30000));
    raw.write("GET /v1/me HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(raw.state() == QAbstractSocket::UnconnectedState, 30000);
    // An empty method counts requests of any method. None was logged, because the connection ended
    // before a request was read.
    QCOMPARE(fixture_->server().requests().count(QString(), QStringLiteral("/v1/me")), 0);

    // The reset was for one connection only, so this one gets through. 401 is the route's own
    // answer to a request without a token.
    QCOMPARE(send("GET", QStringLiteral("/v1/me")).status, 401);
}

void DevServerTest::requestLogRecordsEveryRequest() {
    const SessionTokens tokens = signedInUser();
    Fault fault;
    fault.path = QStringLiteral("/v1/auth/link/inspect");
    // The fault answers the inspect request, so the log is seen to record a request that never
    // reaches its route.
    fault.status = 404;
    fault.body = R"({"error":{"code":"NOT_FOUND"}})";
    fixture_->server().faults().add(fault);

    send("GET", QStringLiteral("/v1/auth/link/inspect?code=abc%20d"), {}, tokens.accessToken,
         {{"X-Orbelin-Features", "channels"}});
    send("POST", QStringLiteral("/v1/auth/logout"), R"({"refreshToken":"x"})");

    const auto requests = fixture_->server().requests().all();
    // Only the two sends count, as signedInUser works without HTTP. The check also guards the at()
    // calls below.
    QCOMPARE(requests.size(), 2);
    const auto& inspect = requests.at(0);
    QCOMPARE(inspect.method, QStringLiteral("GET"));
    QCOMPARE(inspect.path, QStringLiteral("/v1/auth/link/inspect"));
    // The query is kept as it was sent, with %20 still encoded.
    QCOMPARE(inspect.query, QByteArray("code=abc%20d"));
    QVERIFY(inspect.hasAuthorization);
    QCOMPARE(inspect.authorization, "Bearer " + tokens.accessToken.toUtf8());
    // The header was sent with capitals and is looked up in lower case: names match without regard
    // to case.
    QCOMPARE(inspect.header("x-orbelin-features"), QByteArray("channels"));
    const auto& logout = requests.at(1);
    QCOMPARE(logout.method, QStringLiteral("POST"));
    QVERIFY(!logout.hasAuthorization);
    QCOMPARE(logout.body, QByteArray(R"({"refreshToken":"x"})"));
    QCOMPARE(fixture_->server().requests().count(QString(), QStringLiteral("/v1/auth/logout")), 1);

    fixture_->server().requests().clear();
    QVERIFY(fixture_->server().requests().all().isEmpty());
}

// A star stands for characters within one segment and never takes in a slash, and the pattern must
// cover the whole path. Faults and request counts use the same kind of pattern.
void DevServerTest::pathPatterns_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("matches");

    const QString messages = QStringLiteral("/v1/rooms/*/messages");
    QTest::newRow("exact") << "/v1/me"
                           << "/v1/me" << true;
    QTest::newRow("exact is whole") << "/v1/me"
                                    << "/v1/me/x" << false;
    QTest::newRow("one segment") << messages << "/v1/rooms/12/messages" << true;
    QTest::newRow("never across a slash") << messages << "/v1/rooms/12/x/messages" << false;
    QTest::newRow("rest of a segment") << "/v1/accounts:*"
                                       << "/v1/accounts:lookup" << true;
    QTest::newRow("trailing star stays in its segment") << "/v1/sessions/*"
                                                        << "/v1/sessions/5/more" << false;
    QTest::newRow("two stars") << "/v1/*/link/*"
                               << "/v1/auth/link/poll" << true;
    // A star that stops at the first b matches "/aab" and leaves "-b" over. The match has to go
    // back and let the star take "ab-", so that the last b ends the path.
    QTest::newRow("backtracking") << "/a*b"
                                  << "/aab-b" << true;
    QTest::newRow("literal tail differs") << messages << "/v1/rooms/12/message" << false;
}

// A direct call to the matcher, with no request sent.
void DevServerTest::pathPatterns() {
    QFETCH(QString, pattern);
    QFETCH(QString, path);
    QFETCH(bool, matches);
    QCOMPARE(orbelin::devserver::pathMatches(pattern, path), matches);
}

void DevServerTest::faultByPatternAppliesItsCount() {
    const SessionTokens tokens = signedInUser();
    auto& faults = fixture_->server().faults();
    Fault busy;
    busy.method = QStringLiteral("DELETE");
    busy.path = QStringLiteral("/v1/sessions/*");
    busy.status = 503;
    busy.times = 2;
    const int id = faults.add(busy);

    // The session's own id is used without ending it: the 503 answers in place of the route, so
    // the same access token still works in the requests that follow.
    const QString first = QStringLiteral("/v1/sessions/") + QString::number(tokens.sessionId);
    QCOMPARE(send("DELETE", first, {}, tokens.accessToken).status, 503);
    // Another method and a path without the last segment, so this passes the fault by and uses up
    // none of its two times.
    QCOMPARE(send("GET", QStringLiteral("/v1/sessions"), {}, tokens.accessToken).status, 200);
    // Another id under the same pattern takes the second and last time.
    QCOMPARE(send("DELETE", QStringLiteral("/v1/sessions/77"), {}, tokens.accessToken).status, 503);
    // Spent: the route answers again.
    QCOMPARE(send("DELETE", QStringLiteral("/v1/sessions/77"), {}, tokens.accessToken).status, 404);
    // Two of the three DELETEs met the fault. The log counts all three, through a pattern in place
    // of a path.
    QCOMPARE(faults.applied(id), 2);
    QCOMPARE(fixture_->server().requests().count(QStringLiteral("DELETE"),
                                                 QStringLiteral("/v1/sessions/*")),
             3);

    faults.clear();
    // Clearing forgets the counts too, so an id from before reads 0.
    QCOMPARE(faults.applied(id), 0);
}

// Scripts reach every area's controls over HTTP.
void DevServerTest::controlsOverTheTestApi() {
    // This test starts a second server with the test API switched on and uses it alone; the one
    // from init is left idle.
    orbelin::devserver::DevServerOptions options;
    options.testApi = true;
    orbelin::test::DevServerFixture dev(options);
    orbelin::test::WebClient web;
    const auto at = [&dev](const char* path) {
        return dev.baseUrl().resolved(QUrl(QLatin1String(path)));
    };

    const qint64 userId =
        web.postJson(at("/test/users"), Json{{"displayName", "Ann"}}).json().at("id").get<qint64>();
    const Json session = web.postJson(at("/test/sessions"), Json{{"userId", userId}}).json();
    const QByteArray bearer =
        QByteArray::fromStdString(session.at("accessToken").get<std::string>());
    QCOMPARE(web.get(at("/v1/me"), bearer).status, 200);

    const Json fault =
        web.postJson(at("/test/faults"), Json{{"path", "/v1/*"}, {"status", 502}, {"times", -1}})
            .json();
    QCOMPARE(web.get(at("/v1/me"), bearer).status, 502);
    // Only one request has met the fault so far, the 502 just above; the earlier GET came before
    // the fault was added.
    QCOMPARE(web.get(at(("/test/faults/" + std::to_string(fault.at("id").get<int>())).c_str()))
                 .json()
                 .at("applied"),
             Json(1));
    QCOMPARE(web.send("DELETE", at("/test/faults")).status, 200);
    // The two GETs of /v1/me, one answered 200 and one 502. Requests to /test/ paths fall outside
    // the pattern.
    QCOMPARE(web.get(at("/test/request-count?method=GET&path=/v1/*")).json().at("count"), Json(2));

    QCOMPARE(web.postJson(at("/test/expire-access-tokens"), Json{{"userId", userId}}).status, 200);
    QCOMPARE(web.get(at("/v1/me"), bearer).status, 401);
    // No user has this id, so the control answers 404 instead of quietly doing nothing.
    QCOMPARE(web.postJson(at("/test/banned"), Json{{"userId", 999}, {"banned", true}}).status, 404);

    const Json device{
        {"kind", "desktop"}, {"installId", "i"}, {"name", "PC"}, {"platform", "linux"}};
    // Linking a device runs in order: start gives a code and a poll secret, the approval names the
    // code and the user, and the poll must present both code and secret. The starting device sends
    // no access token.
    const Json link = web.postJson(at("/v1/auth/link/start"), Json{{"device", device}}).json();
    // Exactly the one code just started; the server is new, so no other link is waiting.
    QCOMPARE(web.get(at("/test/links")).json().at("codes"), Json::array({link.at("code")}));
    QCOMPARE(
        web.postJson(at("/test/links/approve"), Json{{"code", link.at("code")}, {"userId", userId}})
            .status,
        200);
    const Json polled =
        web.postJson(at("/v1/auth/link/poll"),
                     Json{{"code", link.at("code")}, {"pollSecret", link.at("pollSecret")}})
            .json();
    QCOMPARE(polled.at("status"), Json("approved"));
    QCOMPARE(web.postJson(at("/test/links/expire"), Json{{"code", "nope"}}).status, 404);

    QCOMPARE(web.postJson(at("/test/identity-users"),
                          Json{{"email", "bo@example.test"}, {"password", "secret1"}})
                 .status,
             200);
    // The same email a second time is a conflict and answers 409.
    QCOMPARE(web.postJson(at("/test/identity-users"),
                          Json{{"email", "bo@example.test"}, {"password", "secret1"}})
                 .status,
             409);
}

QTEST_MAIN(DevServerTest)
#include "tst_dev_server.moc"
