// The session calls and the sessions list against the dev server.
#include "auth_link/link_harness.h"
#include "features/auth/sessions/sessions_api.h"
#include "features/auth/sessions/sessions_list.h"

#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::test;
using core::ApiErrorKind;

namespace {

// The name goes into both the second and the third field, so computers with different names also
// differ in their install text: "Laptop" gives "install-Laptop". QLatin1String reads one byte as
// one character, so pass plain ASCII names.
devserver::DeviceInfo computer(const char* name) {
    return {QStringLiteral("desktop"), QStringLiteral("install-") + QLatin1String(name),
            QLatin1String(name), QStringLiteral("windows")};
}

}  // namespace

// No test leans on another: each one builds its own LinkHarness, signs a phone in and makes a
// SessionsApi from the harness's client. The harness is declared first, so it outlives the api
// built on it.
class TestSessionsApi : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listsTheAccountsSessions() {
        LinkHarness h;
        const qint64 user = h.signInPhone();
        // Three sessions exist on the server when the list is asked for: the signed-in phone, this
        // laptop and Bo's computer. The answer must hold the first two, with the phone in front.
        const auto laptop = h.server().auth().createSession(user, computer("Laptop"));
        // Pins the last-seen time so that it can be compared exactly below. This text has ".000"
        // and the expected one does not; they match because the comparison is between parsed
        // times, not texts.
        h.server().auth().setSessionLastSeen(laptop.sessionId,
                                             QStringLiteral("2025-03-01T08:00:00.000Z"));
        const qint64 other = h.server().auth().createUser(
            {QStringLiteral("bo@example.com"), QStringLiteral("Bo"), {}, {}});
        h.server().auth().createSession(other, computer("Not mine"));

        auth::SessionsApi api(*h.api);
        const auto sessions = await(api.list());
        QCOMPARE(sessions.size(), std::size_t(2));
        QVERIFY(sessions[0].kind == core::SessionKind::phone);
        QCOMPARE(sessions[0].name, QStringLiteral("Pixel 8"));
        QVERIFY(sessions[0].current);
        QCOMPARE(sessions[1].id, QString::number(laptop.sessionId));
        QVERIFY(sessions[1].kind == core::SessionKind::desktop);
        QCOMPARE(sessions[1].platform, QStringLiteral("windows"));
        QCOMPARE(sessions[1].lastSeenAt,
                 *core::Timestamp::parseIso(QStringLiteral("2025-03-01T08:00:00Z")));
        QVERIFY(!sessions[1].current);
        QVERIFY(h.server().requests().all().last().hasAuthorization);
    }

    void unreadableListIsUnknown_data() {
        QTest::addColumn<QByteArray>("body");
        // The test serves these bodies with status 200, so the error has to come from reading the
        // body. The two long rows spoil a single field of a session: a numeric 1 where the id
        // should be the text "1", and "x" where a time should be.
        QTest::newRow("not a list") << QByteArray(R"({"sessions":{}})");
        QTest::newRow("element not an object") << QByteArray(R"({"sessions":[1]})");
        QTest::newRow("id a number") << QByteArray(
            R"({"sessions":[{"id":1,"kind":"phone","name":"a","platform":"ios","createdAt":"2025-01-01T00:00:00Z","lastSeenAt":"2025-01-01T00:00:00Z"}]})");
        QTest::newRow("bad createdAt") << QByteArray(
            R"({"sessions":[{"id":"1","kind":"phone","name":"a","platform":"ios","createdAt":"x","lastSeenAt":"2025-01-01T00:00:00Z"}]})");
        QTest::newRow("no sessions") << QByteArray("{}");
    }
    void unreadableListIsUnknown() {
        QFETCH(QByteArray, body);
        LinkHarness h;
        h.signInPhone();
        h.server().faults().add(answerFault("GET", "/v1/sessions", 200, body));
        auth::SessionsApi api(*h.api);
        // The await belongs inside the lambda: the call fails while it is awaited, and that is
        // where apiErrorOf picks the error up.
        QCOMPARE(apiErrorOf([&] { await(api.list()); }).kind(), ApiErrorKind::unknown);
    }

    void endsOneSessionAndOnlyOwnOnes() {
        LinkHarness h;
        const qint64 user = h.signInPhone();
        const auto laptop = h.server().auth().createSession(user, computer("Laptop"));
        const qint64 other = h.server().auth().createUser(
            {QStringLiteral("bo@example.com"), QStringLiteral("Bo"), {}, {}});
        const auto foreign = h.server().auth().createSession(other, computer("Bo's"));
        auth::SessionsApi api(*h.api);

        await(api.endSession(QString::number(laptop.sessionId)));
        QVERIFY(h.server().auth().session(laptop.sessionId)->ended);
        // These two checks read the latest request, so they have to come before the next call on
        // the api.
        QCOMPARE(h.server().requests().all().last().method, QStringLiteral("DELETE"));
        QCOMPARE(h.server().requests().all().last().path,
                 QStringLiteral("/v1/sessions/%1").arg(laptop.sessionId));

        // The status alone would not show that Bo's session was left running, so the server's own
        // record is checked after it.
        QCOMPARE(
            apiErrorOf([&] { await(api.endSession(QString::number(foreign.sessionId))); }).status(),
            std::optional(404));
        QVERIFY(!h.server().auth().session(foreign.sessionId)->ended);
        // An id that is not one segment as written never reaches another route.
        QCOMPARE(apiErrorOf([&] { await(api.endSession(QStringLiteral("1/../2"))); }).status(),
                 std::optional(404));
    }

    // Four sessions are active before the call: the caller's phone, the laptop, the browser and
    // the tablet. Ending the desktop one and the web one leaves 4 - 2 = 2.
    void endAllLinkedKeepsPhones() {
        LinkHarness h;
        const qint64 user = h.signInPhone();
        const auto laptop = h.server().auth().createSession(user, computer("Laptop"));
        const auto browser = h.server().auth().createSession(
            user, {QStringLiteral("web"), QStringLiteral("i-web"), QStringLiteral("Browser"),
                   QStringLiteral("web")});
        // A second session of kind "phone" that is not the caller's. It shows that the kind keeps
        // a session alive, not just being the current one.
        const auto tablet = h.server().auth().createSession(
            user, {QStringLiteral("phone"), QStringLiteral("i-tab"), QStringLiteral("Tab"),
                   QStringLiteral("android")});
        auth::SessionsApi api(*h.api);
        await(api.endAllLinkedSessions());
        QVERIFY(h.server().auth().session(laptop.sessionId)->ended);
        QVERIFY(h.server().auth().session(browser.sessionId)->ended);
        QVERIFY(!h.server().auth().session(tablet.sessionId)->ended);
        QCOMPARE(h.server().auth().activeSessions(user).size(), std::size_t(2));
    }

    void rejectLinkEndsTheCallersSession() {
        LinkHarness h;
        const qint64 user = h.signInPhone();
        // Read before the call, because an ended session no longer counts among the active ones.
        // One phone has signed in, so front() is the caller's session.
        const auto before = h.server().auth().activeSessions(user);
        auth::SessionsApi api(*h.api);
        await(api.rejectLink());
        QVERIFY(h.server().requests().all().last().hasAuthorization);
        QVERIFY(h.server().requests().all().last().body.isEmpty());
        QVERIFY(h.server().auth().session(before.front().id)->ended);
    }

    void sessionsListLoadsOnce() {
        LinkHarness h;
        h.signInPhone();
        auth::SessionsApi api(*h.api);
        auth::SessionsList list(api);
        // The load is already under way when the constructor returns, and it finishes while
        // pumpUntil runs the event loop. Connecting after construction therefore still catches its
        // one change.
        QVERIFY(list.isLoading());
        int changes = 0;
        connect(&list, &auth::SessionsList::changed, this, [&] { ++changes; });
        QVERIFY(pumpUntil([&] { return !list.isLoading(); }));
        QCOMPARE(changes, 1);
        QCOMPARE(std::get<auth::SessionsLoaded>(list.state()).sessions.size(), std::size_t(1));

        // Added after the first list has its answer, so the 404 meets the second list.
        h.server().faults().add(answerFault("GET", "/v1/sessions", 404, "{}"));
        auth::SessionsList failing(api);
        QVERIFY(pumpUntil([&] { return !failing.isLoading(); }));
        QVERIFY(std::holds_alternative<auth::SessionsFailed>(failing.state()));
    }
};

QTEST_GUILESS_MAIN(TestSessionsApi)
#include "tst_sessions_api.moc"
