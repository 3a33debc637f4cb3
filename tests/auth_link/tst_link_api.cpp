// The four device-link calls against the dev server.
#include "auth_link/link_harness.h"

#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::test;
using core::ApiErrorKind;

// Each test that talks to the server builds its own LinkHarness and then reads back what the dev
// server recorded for it. The last test calls the reading functions directly and needs no server.
class TestLinkApi : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startSendsTheDeviceWithoutBearer() {
        LinkHarness h;
        h.signInPhone();  // a held token must still not be sent
        const auth::LinkStart start = await(h.link->start(testDevice()));
        QVERIFY(start.code.contains(u'.'));
        // The part before the first dot has the length of a UUID written with its hyphens: 32
        // digits + 4 = 36.
        QCOMPARE(start.code.section(u'.', 0, 0).size(), 36);
        QVERIFY(!start.pollSecret.isEmpty());
        // Code and poll secret together are what poll() takes to fetch the session, so the
        // printable form must give away neither and show the expiry instead.
        QVERIFY(!start.toString().contains(start.code));
        QVERIFY(!start.toString().contains(start.pollSecret));
        QVERIFY(start.toString().startsWith(QStringLiteral("LinkStart(expiresAt: ")));

        // The start call was awaited, so its request is the newest one recorded.
        const auto request = h.server().requests().all().last();
        QVERIFY(!request.hasAuthorization);
        const auto body = core::json::parse(request.body);
        QCOMPARE(core::json::dump(body.at("device")), core::json::dump(testDevice().toJson()));
    }

    void pollFollowsTheCodeToApproval() {
        LinkHarness h;
        const qint64 user = h.signInPhone();
        const auth::LinkStart start = await(h.link->start(testDevice()));
        QVERIFY(std::holds_alternative<auth::LinkPending>(
            await(h.link->poll(start.code, start.pollSecret))));

        const auth::LinkRequestInfo info = await(h.link->inspect(start.code));
        QVERIFY(info.kind == core::SessionKind::desktop);
        QCOMPARE(info.name, QStringLiteral("Windows computer"));
        QCOMPARE(info.platform, QStringLiteral("windows"));
        await(h.link->approve(start.code));
        // Unlike start and poll, these two act for the signed-in phone and must carry its token.
        // The seen flag guards against a loop that matches no request and so checks nothing.
        for (const char* path : {"/v1/auth/link/inspect", "/v1/auth/link/approve"}) {
            QVERIFY(h.dev.server().requests().all().size() > 0);
            bool seen = false;
            for (const auto& r : h.server().requests().all()) {
                if (r.path == QLatin1String(path)) {
                    QVERIFY(r.hasAuthorization);
                    seen = true;
                }
            }
            QVERIFY(seen);
        }

        const auto result = await(h.link->poll(start.code, start.pollSecret));
        // get_if gives null for any other alternative; the check returns from the test before the
        // pointer is used.
        const auto* approved = std::get_if<auth::LinkApproved>(&result);
        QVERIFY(approved);
        QCOMPARE(approved->session.userId, user);
        QVERIFY(!approved->session.accessToken.isEmpty());
        // Both polls so far, the pending and the approved one, must have gone out without a token
        // although the phone is signed in.
        for (const auto& r : h.server().requests().all()) {
            if (r.path == QLatin1String("/v1/auth/link/poll")) {
                QVERIFY(!r.hasAuthorization);
            }
        }
        // The approved code is spent: asking again is an unknown code.
        QCOMPARE(apiErrorOf([&] { await(h.link->poll(start.code, start.pollSecret)); }).status(),
                 std::optional(404));
        // The new session carries the computer's device.
        const auto sessions = h.server().auth().activeSessions(user);
        // One session is the phone's from signInPhone, the other came from the approval; the
        // newest is last.
        QCOMPARE(sessions.size(), std::size_t(2));
        QCOMPARE(sessions.back().device->name, QStringLiteral("Windows computer"));
    }

    void expiredAndUnknownCodes() {
        LinkHarness h;
        h.signInPhone();
        const auth::LinkStart start = await(h.link->start(testDevice()));
        // A wrong secret looks the same as an unknown code, 404. This runs while the code is still
        // live, so expiry can't be the cause.
        QCOMPARE(
            apiErrorOf([&] { await(h.link->poll(start.code, QStringLiteral("wrong"))); }).status(),
            std::optional(404));
        h.server().links().expire(start.code);
        // With the right secret poll reports expiry as a result, while inspect and approve below
        // answer 404 for the same code.
        QVERIFY(std::holds_alternative<auth::LinkExpired>(
            await(h.link->poll(start.code, start.pollSecret))));
        QCOMPARE(apiErrorOf([&] { await(h.link->inspect(start.code)); }).status(),
                 std::optional(404));
        QCOMPARE(apiErrorOf([&] { await(h.link->approve(start.code)); }).status(),
                 std::optional(404));
    }

    // Each row pairs a path with a body that lacks a needed field or holds a wrong type or time.
    // The test sends them with status 200, so what fails is the reading of the body.
    void unreadableAnswersAreUnknown_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("start without secret")
            << "/v1/auth/link/start"
            << QByteArray(R"({"code":"c","expiresAt":"2025-03-07T09:05:00Z"})");
        QTest::newRow("start with a bad time")
            << "/v1/auth/link/start"
            << QByteArray(R"({"code":"c","pollSecret":"s","expiresAt":"soon"})");
        QTest::newRow("start not an object") << "/v1/auth/link/start" << QByteArray("[]");
        QTest::newRow("approved without session")
            << "/v1/auth/link/poll" << QByteArray(R"({"status":"approved"})");
        QTest::newRow("inspect without name")
            << "/v1/auth/link/inspect"
            << QByteArray(
                   R"({"kind":"desktop","platform":"windows","createdAt":"2025-03-07T09:05:00Z"})");
    }
    void unreadableAnswersAreUnknown() {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        LinkHarness h;
        h.signInPhone();
        h.server().faults().add(answerFault("POST", path.toLatin1().constData(), 200, body));
        const auto error = apiErrorOf([&] {
            // The path's ending picks the call. Anything not ending in start or poll goes to
            // inspect, so a row for a fourth endpoint needs a branch of its own.
            if (path.endsWith(QLatin1String("start"))) {
                await(h.link->start(testDevice()));
            } else if (path.endsWith(QLatin1String("poll"))) {
                await(h.link->poll(QStringLiteral("c"), QStringLiteral("s")));
            } else {
                await(h.link->inspect(QStringLiteral("c")));
            }
        });
        // A success status with an unreadable body must still surface as an API error, and not as
        // a half-filled result.
        QCOMPARE(error.kind(), ApiErrorKind::unknown);
    }

    void pollStatusesAndKinds() {
        // Anything but "expired" and "approved" is still pending; unknown kinds are desktops.
        QVERIFY(std::holds_alternative<auth::LinkPending>(auth::readLinkPollResult(
            core::json::parse(std::string_view(R"({"status":"waiting"})")))));
        QVERIFY(std::holds_alternative<auth::LinkPending>(
            auth::readLinkPollResult(core::json::parse(std::string_view("{}")))));
        QVERIFY(auth::sessionKindOfText(QStringLiteral("phone")) == core::SessionKind::phone);
        QVERIFY(auth::sessionKindOfText(QStringLiteral("web")) == core::SessionKind::web);
        QVERIFY(auth::sessionKindOfText(QStringLiteral("tablet")) == core::SessionKind::desktop);
    }
};

// The awaited network calls need an event loop but no GUI, hence the QCoreApplication main.
QTEST_GUILESS_MAIN(TestLinkApi)
#include "tst_link_api.moc"
