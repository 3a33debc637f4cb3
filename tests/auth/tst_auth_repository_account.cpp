// The account calls against the dev server.
#include "api/api_harness.h"
#include "features/auth/auth_repository.h"

#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::test;
using core::ApiErrorKind;

class TestAuthRepositoryAccount : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fetchAccount() {
        ApiHarness h;
        h.signIn();
        // The repository works through the harness's API object, so `h` is declared first and
        // destroyed last.
        auth::AuthRepository repository(*h.api);
        const auth::Account account = await(repository.fetchAccount());
        QCOMPARE(account.id, h.userId);
        QCOMPARE(account.displayName, std::optional(QStringLiteral("Ann")));
        QVERIFY(h.requestsTo("/v1/me").first().hasAuthorization);
    }

    void unreadableAccountIsUnknown_data() {
        // Each body comes with status 200, so the error must arise from reading the answer: a list
        // in place of an object, an object without its id, and no JSON at all.
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("list") << QByteArray("[{\"id\":1}]");
        QTest::newRow("no id") << QByteArray("{\"displayName\":\"Ann\"}");
        QTest::newRow("empty") << QByteArray();
    }
    void unreadableAccountIsUnknown() {
        QFETCH(QByteArray, body);
        ApiHarness h;
        h.signIn();
        h.server().faults().add(answerFault("GET", "/v1/me", 200, body));
        auth::AuthRepository repository(*h.api);
        // The await sits inside the lambda so that its exception surfaces within apiErrorOf, which
        // hands it back for the check.
        QCOMPARE(apiErrorOf([&] { await(repository.fetchAccount()); }).kind(),
                 ApiErrorKind::unknown);
    }

    void updateDisplayNameSendsTheTrimmedName() {
        ApiHarness h;
        h.signIn();
        auth::AuthRepository repository(*h.api);
        // Two leading spaces and the trailing space and tab go, while the two spaces inside the
        // name stay.
        const auth::Account account = await(repository.updateDisplayName(
            QStringLiteral("  Ann  Lee \t"), core::CancelToken::create()));
        QCOMPARE(account.displayName, std::optional(QStringLiteral("Ann  Lee")));
        // The sent body is checked as well as the answer, since a server that trims would hide an
        // untrimmed request.
        const auto sent = core::json::parse(h.requestsTo("/v1/me").last().body);
        QCOMPARE(core::json::reqString(sent, "displayName"), QStringLiteral("Ann  Lee"));
    }

    void updateDisplayNameIsCancellable() {
        ApiHarness h;
        h.signIn();
        auth::AuthRepository repository(*h.api);
        auto token = core::CancelToken::create();
        // Cancelled before the call starts, so the token has to be noticed ahead of sending.
        token->cancel(QStringLiteral("profile-name closed"));
        QCOMPARE(apiErrorOf([&] {
                     await(repository.updateDisplayName(QStringLiteral("Bo"), token));
                 }).kind(),
                 ApiErrorKind::cancelled);
        // This covers the whole request log, so it also relies on signIn() sending nothing.
        QCOMPARE(h.server().requests().all().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestAuthRepositoryAccount)
#include "tst_auth_repository_account.moc"
