// Readers of the identity provider's answers, the error reduction and the code mapping.
#include "features/auth/identity/firebase_rest_exception.h"
#include "features/auth/identity/guard_identity_call.h"
#include "features/auth/identity/identity_readers.h"

#include "../support/async_test.h"

#include <QtTest/QtTest>

using namespace orbelin;
using auth::AuthFailureCode;
using core::Json;

// Makes the enum known to Qt's meta type system, so that it can serve as a test data column. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(AuthFailureCode)

namespace {

// Only provider exceptions are turned into a code. The marker returned when nothing was thrown
// differs from every code expected here, so a missing failure shows up in the comparison.
QString failureCodeOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const auth::FirebaseRestException& error) {
        return error.code();
    }
    return QStringLiteral("<no failure>");
}

// Builds the failure of a server that did answer, with a status and a body to reduce. The failures
// in noAnswerIsNetwork set only the kind.
core::TransportFailure answered(int status, QByteArray body) {
    core::TransportFailure failure;
    failure.kind = core::TransportFailureKind::badResponse;
    failure.status = status;
    failure.body = std::move(body);
    return failure;
}

}  // namespace

class TestIdentityReaders : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row follows one body through two steps: first to the provider's code, then to the app's
    // own failure code.
    void errorReduction_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<AuthFailureCode>("failure");
        // The two raw strings are joined into one JSON text. The code ends before the colon, and
        // the blank in front of the colon is dropped too.
        QTest::newRow("too many attempts with explanation")
            << QByteArray(R"({"error":{"code":400,"message":"TOO_MANY_ATTEMPTS_TRY_LATER : Access )"
                          R"(to this account has been temporarily disabled"}})")
            << 400 << QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER")
            << AuthFailureCode::tooManyAttempts;
        QTest::newRow("weak password")
            << QByteArray(R"({"error":{"code":400,"message":"WEAK_PASSWORD : Password should be )"
                          R"(at least 6 characters"}})")
            << 400 << QStringLiteral("WEAK_PASSWORD") << AuthFailureCode::weakPassword;
        // The cut is made at the colon itself and needs no blanks around it: EMAIL_EXISTS:x gives
        // EMAIL_EXISTS.
        QTest::newRow("colon without blank")
            << QByteArray(R"({"error":{"message":"EMAIL_EXISTS:x"}})") << 400
            << QStringLiteral("EMAIL_EXISTS") << AuthFailureCode::emailInUse;
        QTest::newRow("invalid login credentials")
            << QByteArray(R"({"error":{"message":"INVALID_LOGIN_CREDENTIALS"}})") << 400
            << QStringLiteral("INVALID_LOGIN_CREDENTIALS") << AuthFailureCode::invalidCredentials;
        QTest::newRow("federated id linked")
            << QByteArray(R"({"error":{"message":"FEDERATED_USER_ID_ALREADY_LINKED"}})") << 400
            << QStringLiteral("FEDERATED_USER_ID_ALREADY_LINKED")
            << AuthFailureCode::accountConflict;
        QTest::newRow("503 html") << QByteArray("<html>down</html>") << 503
                                  << QStringLiteral("HTTP_503") << AuthFailureCode::signInFailed;
        // An empty message counts as no message, so the code falls back to the status: 400 gives
        // HTTP_400.
        QTest::newRow("empty message")
            << QByteArray(R"({"error":{"message":""}})") << 400 << QStringLiteral("HTTP_400")
            << AuthFailureCode::signInFailed;
        // A text directly under error is not taken as the code, even when it looks like one; only
        // error.message is read.
        QTest::newRow("error not an object")
            << QByteArray(R"({"error":"EMAIL_EXISTS"})") << 400 << QStringLiteral("HTTP_400")
            << AuthFailureCode::signInFailed;
        // A code the mapping has no entry for is kept as it is by the reduction and becomes
        // signInFailed only in the second step.
        QTest::newRow("unknown provider code")
            << QByteArray(R"({"error":{"message":"OPERATION_NOT_ALLOWED"}})") << 400
            << QStringLiteral("OPERATION_NOT_ALLOWED") << AuthFailureCode::signInFailed;
    }
    void errorReduction() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(AuthFailureCode, failure);
        const QString reduced = auth::identityErrorCode(answered(status, body));
        QCOMPARE(reduced, code);
        // The mapping gets the reduced code, not the raw message, so both steps are tested as a
        // chain. Comparing the text forms makes a mismatch readable in the test output.
        QCOMPARE(auth::toString(auth::mapIdentityErrorCode(reduced)), auth::toString(failure));
    }

    void noAnswerIsNetwork_data() {
        QTest::addColumn<core::TransportFailureKind>("kind");
        QTest::newRow("refused") << core::TransportFailureKind::connectionError;
        QTest::newRow("connect time-out") << core::TransportFailureKind::connectTimeout;
        QTest::newRow("receive time-out") << core::TransportFailureKind::receiveTimeout;
    }
    // Refused connections and both time-outs end in the same code, because none of them leaves an
    // answer to read.
    void noAnswerIsNetwork() {
        QFETCH(core::TransportFailureKind, kind);
        core::TransportFailure failure;
        failure.kind = kind;
        QCOMPARE(auth::identityErrorCode(failure), QStringLiteral("network"));
        QVERIFY(auth::mapIdentityErrorCode(QStringLiteral("network")) == AuthFailureCode::network);
    }

    void identityTokens_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("failure");  // empty = reads
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("verified");
        QTest::newRow("full") << QByteArray(R"({"idToken":"i","refreshToken":"r","email":"a@b.c",)"
                                            R"("emailVerified":true})")
                              << QString() << QStringLiteral("a@b.c") << true;
        // The two optional fields are missing or wrong here, yet the answer still reads: the email
        // stays empty, and the text "true" does not count as verified because only a JSON boolean
        // does.
        QTest::newRow("no email, verified as text")
            << QByteArray(R"({"idToken":"i","refreshToken":"r","emailVerified":"true"})")
            << QString() << QString() << false;
        // An empty token is treated like a missing one, as the next row shows with the id token
        // left out.
        QTest::newRow("empty refresh token")
            << QByteArray(R"({"idToken":"i","refreshToken":""})") << QStringLiteral("BAD_RESPONSE")
            << QString() << false;
        QTest::newRow("missing id token") << QByteArray(R"({"refreshToken":"r"})")
                                          << QStringLiteral("BAD_RESPONSE") << QString() << false;
        // A missing email is accepted, but one of the wrong type makes the whole answer unusable.
        QTest::newRow("email not a text")
            << QByteArray(R"({"idToken":"i","refreshToken":"r","email":5})")
            << QStringLiteral("BAD_RESPONSE") << QString() << false;
    }
    void identityTokens() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, failure);
        QFETCH(QString, email);
        QFETCH(bool, verified);
        const Json json = core::json::parse(answer);
        // Rows that expect a failure stop here, so their email and verified columns are not
        // compared.
        if (!failure.isEmpty()) {
            QCOMPARE(failureCodeOf([&] { auth::parseIdentityTokens(json); }), failure);
            return;
        }
        const auth::IdentityTokens tokens = auth::parseIdentityTokens(json);
        QCOMPARE(tokens.idToken, QStringLiteral("i"));
        QCOMPARE(tokens.refreshToken, QStringLiteral("r"));
        // A null and an empty QString compare equal, so this check does not tell which of the two
        // the reader returns for a missing email.
        QCOMPARE(tokens.email, email);
        QCOMPARE(tokens.emailVerified, verified);
    }

    void lookup_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QStringList>("providers");
        QTest::addColumn<bool>("verified");
        // An empty list, no list at all and a first entry that is not an object all mean that
        // there is no account to read, and share one code.
        QTest::newRow("no users") << QByteArray(R"({"users":[]})")
                                  << QStringLiteral("USER_NOT_FOUND") << QStringList() << false;
        QTest::newRow("users missing")
            << QByteArray(R"({})") << QStringLiteral("USER_NOT_FOUND") << QStringList() << false;
        QTest::newRow("first not an object")
            << QByteArray(R"({"users":[1]})") << QStringLiteral("USER_NOT_FOUND") << QStringList()
            << false;
        // Entries that cannot be used are skipped without failing the answer: 5 is not an object
        // and the providerId 7 is not a text, so only google.com remains.
        QTest::newRow("providers filtered")
            << QByteArray(R"({"users":[{"emailVerified":true,"providerUserInfo":)"
                          R"([{"providerId":"google.com"},5,{"providerId":7}]}]})")
            << QString() << QStringList{QStringLiteral("google.com")} << true;
        QTest::newRow("no provider list") << QByteArray(R"({"users":[{"displayName":"Ann"}]})")
                                          << QString() << QStringList() << false;
        // A display name of the wrong type fails the whole answer, unlike a bad provider entry.
        // The row above shows that a missing provider list is fine.
        QTest::newRow("display name not a text")
            << QByteArray(R"({"users":[{"displayName":3}]})") << QStringLiteral("BAD_RESPONSE")
            << QStringList() << false;
    }
    void lookup() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, failure);
        QFETCH(QStringList, providers);
        QFETCH(bool, verified);
        const Json json = core::json::parse(answer);
        if (!failure.isEmpty()) {
            QCOMPARE(failureCodeOf([&] { auth::parseAccountInfo(json); }), failure);
            // Both codes used in these rows, USER_NOT_FOUND and BAD_RESPONSE, map to the general
            // sign-in failure.
            QVERIFY(auth::mapIdentityErrorCode(failure) == AuthFailureCode::signInFailed);
            return;
        }
        const auth::IdentityAccountInfo info = auth::parseAccountInfo(json);
        QCOMPARE(info.providerIds, providers);
        QCOMPARE(info.emailVerified, verified);
    }

    // The refresh answer names its fields id_token and refresh_token, unlike the idToken and
    // refreshToken of a sign-in. Both are required: an id token alone is refused.
    void refreshAnswer() {
        const auto pair = auth::parseRefreshedIdToken(
            core::json::parse(std::string_view(R"({"id_token":"i2","refresh_token":"r2"})")));
        QCOMPARE(pair.idToken, QStringLiteral("i2"));
        QCOMPARE(pair.refreshToken, QStringLiteral("r2"));
        QCOMPARE(failureCodeOf([] {
                     auth::parseRefreshedIdToken(
                         core::json::parse(std::string_view(R"({"id_token":"i2"})")));
                 }),
                 QStringLiteral("BAD_RESPONSE"));
    }

    void textForms() {
        QCOMPARE(auth::FirebaseRestException(QStringLiteral("EMAIL_EXISTS")).toString(),
                 QStringLiteral("FirebaseRestException(EMAIL_EXISTS)"));
    }

    void guardMapsOnlyProviderFailures() {
        // The guard takes a function that starts the call, not a running task. The inner lambda
        // captures nothing, so its coroutine does not depend on a closure that is gone once the
        // outer function returns.
        auto failing = [] {
            return []() -> QCoro::Task<int> {
                throw auth::FirebaseRestException(QStringLiteral("EMAIL_EXISTS"));
                // This line is not reached, but it makes the lambda a coroutine. Without it the
                // exception would leave the call itself and not come out of the awaited task.
                co_return 0;
            }();
        };
        try {
            test::await(auth::guardIdentityCall(failing));
            QFAIL("no failure");
        } catch (const auth::AuthFailure& failure) {
            QVERIFY(failure.code() == AuthFailureCode::emailInUse);
            // The provider exception carries only a code, so the resulting failure has no waiting
            // time.
            QVERIFY(!failure.retryAfter());
        }
        auto other = [] {
            return []() -> QCoro::Task<void> {
                throw std::runtime_error("x");
                co_return;
            }();
        };
        // An exception of another type passes through the guard unchanged, so a programming error
        // is not reported as a failed sign-in. This task returns void, which the guard has to
        // accept as well.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::await(auth::guardIdentityCall(other)));
        auto fine = [] {
            return []() -> QCoro::Task<int> {
                co_return 7;
            }();
        };
        QCOMPARE(test::await(auth::guardIdentityCall(fine)), 7);
    }
};

QTEST_GUILESS_MAIN(TestIdentityReaders)
#include "tst_identity_readers.moc"
