// The dev server's clock: every lifetime and every recorded time follows it, so tests move
// time instead of sleeping.
#include "support/dev_server_fixture.h"
#include "support/web_client.h"

#include <QtTest/QtTest>

using namespace orbelin;
using devserver::DevServerOptions;
using devserver::ServerClock;
using devserver::UserSeed;
using Json = nlohmann::json;

namespace {

// 2030-01-02T03:04:05.678Z
constexpr qint64 kStartMs = 1893553445678;

QByteArray text(const Json& value) {
    // get() throws if the value is not a string, so a missing or numeric time fails the test
    // instead of comparing as empty.
    return QByteArray::fromStdString(value.get<std::string>());
}

}  // namespace

class TestServerClock : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::DevServerFixture> dev_;
    test::WebClient web_;

    QUrl at(const QString& pathAndQuery) const {
        return dev_->baseUrl().resolved(QUrl(pathAndQuery));
    }
    QUrl identity(const char* call) const {
        return at(QStringLiteral("/v1/accounts:") + QLatin1String(call) + QStringLiteral("?key=") +
                  DevServerOptions{}.identityApiKey);
    }

    // Starts something with a lifetime and returns the check that it is still good.
    std::function<bool()> start(const QString& kind) {
        // Picks the case by the row's kind. The identity id token has no test of its own and is
        // what remains after the two ifs.
        if (kind == QLatin1String("access token")) {
            auto& auth = dev_->server().auth();
            const QByteArray token =
                auth.createSession(auth.createUser(UserSeed{})).accessToken.toUtf8();
            // The token is captured by value, since the returned check outlives this call and runs
            // again after the clock has moved.
            return [this, token] {
                return web_.get(at(QStringLiteral("/v1/me")), token).status == 200;
            };
        }
        if (kind == QLatin1String("link code")) {
            const Json device{{"kind", "desktop"},
                              {"installId", "6f1c2d9e"},
                              {"name", "Linux computer"},
                              {"platform", "linux"}};
            const Json link =
                web_.postJson(at(QStringLiteral("/v1/auth/link/start")), Json{{"device", device}})
                    .json();
            // The advertised end is the clock's time plus the lifetime.
            if (text(link.at("expiresAt")) != ServerClock::isoOf(kStartMs + 120000).toUtf8()) {
                // A check that always fails, because QVERIFY cannot be used in a function that
                // returns a value. The caller's first QVERIFY then reports the wrong end time.
                return [] {
                    return false;
                };
            }
            const Json poll{{"code", link.at("code")}, {"pollSecret", link.at("pollSecret")}};
            // Nobody approves the code in this test, so the status can stop being pending only
            // because the code ran out.
            return [this, poll] {
                const auto answer = web_.postJson(at(QStringLiteral("/v1/auth/link/poll")), poll);
                return answer.json().at("status") == "pending";
            };
        }
        dev_->server().identity().createUser(QStringLiteral("ann@example.test"),
                                             QStringLiteral("secret1"), true);
        // Signing in while the clock stands at kStartMs starts the token's hour there, and later
        // lookups send that same token.
        const Json signedIn =
            web_.postJson(identity("signInWithPassword"),
                          Json{{"email", "ann@example.test"}, {"password", "secret1"}})
                .json();
        const Json lookup{{"idToken", signedIn.at("idToken")}};
        return [this, lookup] {
            const auto answer = web_.postJson(identity("lookup"), lookup);
            return answer.status == 200;
        };
    }

private Q_SLOTS:
    void init() {
        DevServerOptions options;
        options.testApi = true;
        dev_ = std::make_unique<test::DevServerFixture>(options);
        // Set before anything is created, so every lifetime starts at exactly kStartMs. The clock
        // then stands still until a test advances it, however long the requests take.
        dev_->server().clock().set(kStartMs);
    }
    void cleanup() { dev_.reset(); }

    void lifetimesFollowTheClock_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("lifetimeMs");

        // 900,000 ms; the rows below are 120,000 and 3,600,000.
        QTest::newRow("access token") << QStringLiteral("access token") << qint64(15 * 60 * 1000);
        QTest::newRow("link code") << QStringLiteral("link code") << qint64(120 * 1000);
        QTest::newRow("identity id token")
            << QStringLiteral("identity id token") << qint64(3600 * 1000);
    }

    void lifetimesFollowTheClock() {
        QFETCH(QString, kind);
        QFETCH(qint64, lifetimeMs);

        const auto stillGood = start(kind);
        QVERIFY(stillGood());
        // Stops one millisecond short of the end: for the link code that is 119,999 ms after the
        // start, and it must still be good.
        dev_->server().clock().advance(lifetimeMs - 1);
        QVERIFY(stillGood());
        // Now exactly at the end, 120,000 ms for the link code. The thing must already be over, so
        // the last instant does not belong to the lifetime.
        dev_->server().clock().advance(1);
        QVERIFY(!stillGood());
    }

    void recordedTimesAreTheClocks() {
        auto& server = dev_->server();
        const auto tokens = server.auth().createSession(server.auth().createUser(UserSeed{}));
        const QByteArray bearer = tokens.accessToken.toUtf8();
        // The milliseconds are part of the expected text, so a time cut to whole seconds would
        // fail.
        QCOMPARE(text(web_.get(at(QStringLiteral("/v1/me")), bearer).json().at("createdAt")),
                 QByteArray("2030-01-02T03:04:05.678Z"));

        // Moves 05.678 to 10.678. The only request after this is the session listing, so that
        // request itself must renew lastSeenAt.
        server.clock().advance(5000);
        const Json sessions = web_.get(at(QStringLiteral("/v1/sessions")), bearer).json();
        QCOMPARE(text(sessions.at("sessions").at(0).at("lastSeenAt")),
                 QByteArray("2030-01-02T03:04:10.678Z"));
        // The creation time must stay at the start although the session has been used since.
        QCOMPARE(server.auth().session(tokens.sessionId)->createdAt,
                 QStringLiteral("2030-01-02T03:04:05.678Z"));
    }

    void clockOverTheTestApi() {
        // nowMs is absolute and replaces the start time from init(): 1000 ms is one second after
        // the epoch.
        const auto set = web_.postJson(at(QStringLiteral("/test/clock")), Json{{"nowMs", 1000}});
        QCOMPARE(set.status, 200);
        QCOMPARE(set.json().at("now"), Json("1970-01-01T00:00:01.000Z"));
        // advanceMs is relative to the time just set: 1000 + 500 = 1500.
        const Json advanced =
            web_.postJson(at(QStringLiteral("/test/clock")), Json{{"advanceMs", 500}}).json();
        QCOMPARE(advanced.at("nowMs"), Json(1500));
        QCOMPARE(advanced.at("virtual"), Json(true));
        // The route and the server object must share one clock, so the change made over HTTP is
        // visible here.
        QCOMPARE(dev_->server().clock().nowMs(), qint64(1500));

        // Hands the clock back to real time, after which virtual reads false.
        web_.postJson(at(QStringLiteral("/test/clock")), Json{{"system", true}});
        const Json running = web_.get(at(QStringLiteral("/test/clock"))).json();
        QCOMPARE(running.at("virtual"), Json(false));
        // The two clocks are read at different moments, so a minute of slack is allowed. A clock
        // left at 1500 would be off by decades.
        QVERIFY(qAbs(running.at("nowMs").get<qint64>() - QDateTime::currentMSecsSinceEpoch()) <
                60000);
    }
};

QTEST_GUILESS_MAIN(TestServerClock)
#include "tst_server_clock.moc"
