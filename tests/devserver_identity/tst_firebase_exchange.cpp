// POST /v1/auth/firebase: an identity id token of the dev server for a backend session.
#include "support/dev_server_fixture.h"
#include "support/web_client.h"

#include <QtTest/QtTest>

using namespace orbelin;
using devserver::DevServerOptions;
using Json = nlohmann::json;

namespace {

// Creates an identity user, signs in for an id token and trades that token for a backend session,
// then checks the status, the error code and the fields of the answer. idTokenOf() and exchange()
// are the two halves, and the tests chain them. init() runs for each table row as well, so a ban,
// a fault or refused names set in one row do not reach the next. The refusal table may name a
// setup step, which refusals() turns into a changed token or server before the exchange it checks.
const QString kPassword = QStringLiteral("secret1");

// A description the exchange accepts as it is; rows of the refusal table spoil one field of it at
// a time.
Json desktopDevice(const std::string& name = "Ann's laptop") {
    return Json{{"kind", "desktop"},
                {"installId", "6f1c2d9e-4b7a-4c1e-9a51-0d3f5e7b8c21"},
                {"name", name},
                {"platform", "windows"}};
}

}  // namespace

// Lets a test table have a Json column, whose values QTest keeps by meta type. The macro has to
// stand outside the anonymous namespace and before the first addColumn<Json>().
Q_DECLARE_METATYPE(Json)

class TestFirebaseExchange : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::DevServerFixture> dev_;
    test::WebClient web_;

    QUrl at(const char* path) const { return dev_->baseUrl().resolved(QUrl(QLatin1String(path))); }

    // A fresh id token of an identity user made with that verification state.
    QString idTokenOf(const QString& email, bool verified) {
        // Made on the server object, where the verification state is a plain argument; only the
        // sign-in goes over HTTP.
        dev_->server().identity().createUser(email, kPassword, verified);
        QUrl url = at("/v1/accounts:signInWithPassword");
        // init() starts the server with default options, so the key of a default-made
        // DevServerOptions is the one it expects.
        url.setQuery(QStringLiteral("key=") + DevServerOptions{}.identityApiKey);
        const auto answer = web_.postJson(url, Json{{"email", email.toStdString()},
                                                    {"password", kPassword.toStdString()},
                                                    {"returnSecureToken", true}});
        // at() throws when there is no idToken, so a failed sign-in stops the test here and not
        // later as a confusing refusal.
        return QString::fromStdString(answer.json().at("idToken").get<std::string>());
    }

    test::WebResponse exchange(const QString& idToken, const Json& device = nullptr) {
        Json body{{"idToken", idToken.toStdString()}};
        // Without a device the key is left out of the body altogether; it is not sent as null.
        if (!device.is_null()) {
            body["device"] = device;
        }
        return web_.postJson(at("/v1/auth/firebase"), body);
    }

private Q_SLOTS:
    void init() { dev_ = std::make_unique<test::DevServerFixture>(); }
    void cleanup() { dev_.reset(); }

    void verifiedTokenGivesAUsableSession() {
        const QString idToken = idTokenOf(QStringLiteral("ann@example.test"), true);
        const auto first = exchange(idToken, desktopDevice());
        QCOMPARE(first.status, 200);
        const Json session = first.json();
        const auto accessToken = session.at("accessToken").get<std::string>();
        QVERIFY(!session.at("refreshToken").get<std::string>().empty());
        const qint64 userId = session.at("userId").get<qint64>();

        // Uses the access token for a real request, which shows that it works and belongs to the
        // user the exchange named.
        const auto account = web_.get(at("/v1/me"), QByteArray::fromStdString(accessToken));
        QCOMPARE(account.status, 200);
        QCOMPARE(account.json().at("id").get<qint64>(), userId);
        QCOMPARE(account.json().at("email").get<std::string>(), std::string("ann@example.test"));

        // The same identity finds the same backend user again, with a new session.
        const auto second = exchange(idToken);
        // The id token is not used up by the first exchange, and this one goes without a device.
        QCOMPARE(second.status, 200);
        QCOMPARE(second.json().at("userId").get<qint64>(), userId);
        QVERIFY(second.json().at("accessToken").get<std::string>() != accessToken);
    }

    // An empty setup means that the device alone causes the refusal. The row that succeeds has
    // status 200 and an empty code.
    void refusals_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<Json>("device");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::newRow("unverified") << QStringLiteral("unverified") << Json(nullptr) << 403
                                    << QStringLiteral("EMAIL_NOT_VERIFIED");
        QTest::newRow("forged token") << QStringLiteral("forged") << Json(nullptr) << 401
                                      << QStringLiteral("INVALID_ID_TOKEN");
        Json device = desktopDevice();
        device["kind"] = "tablet";
        QTest::newRow("unknown kind")
            << QString() << device << 400 << QStringLiteral("INVALID_DEVICE");
        // Starts from a good description again; otherwise "tablet" would carry over and hide the
        // fault this row is about.
        device = desktopDevice();
        device["installId"] = "";
        QTest::newRow("empty install id")
            << QString() << device << 400 << QStringLiteral("INVALID_DEVICE");
        device = desktopDevice();
        device.erase("platform");
        QTest::newRow("no platform")
            << QString() << device << 400 << QStringLiteral("INVALID_DEVICE");
        QTest::newRow("name too long") << QString() << desktopDevice(std::string(65, 'n')) << 400
                                       << QStringLiteral("INVALID_DEVICE");
        QTest::newRow("name refused") << QStringLiteral("refuseNames") << desktopDevice() << 400
                                      << QStringLiteral("INVALID_DEVICE");
        // Same switch as in the row above, only the name differs: the default name must pass where
        // "Ann's laptop" is refused.
        QTest::newRow("default name kept") << QStringLiteral("refuseNames")
                                           << desktopDevice("Windows computer") << 200 << QString();
        QTest::newRow("banned") << QStringLiteral("banned") << Json(nullptr) << 403
                                << QStringLiteral("ACCOUNT_BANNED");
        QTest::newRow("deleted") << QStringLiteral("deleted") << Json(nullptr) << 403
                                 << QStringLiteral("ACCOUNT_DELETED");
    }

    void refusals() {
        QFETCH(QString, setup);
        QFETCH(Json, device);
        QFETCH(int, status);
        QFETCH(QString, code);
        // Only the "unverified" row gets an unproved address, so that refusal cannot hide the one
        // another row expects.
        QString idToken =
            idTokenOf(QStringLiteral("bo@example.test"), setup != QLatin1String("unverified"));
        if (setup == QLatin1String("forged")) {
            idToken = QStringLiteral("oid_forged");
        } else if (setup == QLatin1String("refuseNames")) {
            dev_->server().identity().setRefuseDeviceNames(true);
        } else if (setup == QLatin1String("banned") || setup == QLatin1String("deleted")) {
            // Bans and deletions act on the backend user, who comes into being with the first
            // exchange. One good exchange therefore runs first to learn the id, and the same id
            // token is tried again below.
            const qint64 userId = exchange(idToken).json().at("userId").get<qint64>();
            if (setup == QLatin1String("banned")) {
                dev_->server().auth().setBanned(userId, true);
            } else {
                dev_->server().auth().setDeleted(userId, true);
            }
        }
        const auto answer = exchange(idToken, device);
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.errorCode(), code);
        if (status != 200) {
            // A refusal must not hand out a session next to its error.
            QVERIFY(!answer.json().contains("accessToken"));
        }
    }

    void faultsApplyToTheExchange() {
        devserver::Fault limit;
        limit.path = QStringLiteral("/v1/auth/firebase");
        limit.status = 429;
        limit.body = R"({"error":{"code":"RATE_LIMITED","message":"Slow down"}})";
        limit.retryAfter = QByteArray("30");
        // Added before the sign-in, which is not affected because it goes to another path and does
        // not use the fault up.
        dev_->server().faults().add(limit);
        const QString idToken = idTokenOf(QStringLiteral("cy@example.test"), true);
        // The first matching request takes the fault and gets 429; the same call right after it
        // gets through with 200.
        QCOMPARE(exchange(idToken).status, 429);
        QCOMPARE(exchange(idToken).status, 200);
    }
};

QTEST_GUILESS_MAIN(TestFirebaseExchange)
#include "tst_firebase_exchange.moc"
