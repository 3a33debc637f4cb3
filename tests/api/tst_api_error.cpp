/*
 * Checks how failures are turned into ApiError and how an answer is judged to end a session or to
 * report a closed account. Most tests are tables: a _data slot fills rows and the slot of the same
 * name compares one row at a time. The inputs are TransportFailure values built by small helpers,
 * or ApiError objects built directly, so no server, client or event loop takes part. The tables
 * pair plain cases with malformed ones, because odd headers and bodies must give empty fields and
 * not an exception.
 */
#include "core/api/api_error.h"
#include "core/api/session_end.h"

#include <QtTest/QtTest>

using namespace orbelin::core;
using std::chrono::seconds;

using OptSeconds = std::optional<seconds>;
using OptText = std::optional<QString>;

Q_DECLARE_METATYPE(OptSeconds)
Q_DECLARE_METATYPE(OptText)
Q_DECLARE_METATYPE(TransportFailure)
Q_DECLARE_METATYPE(ApiErrorKind)
Q_DECLARE_METATYPE(std::optional<AccountClosed>)

namespace {

// Builds the failure for a server answer with an error status. The body stays raw bytes, so the
// conversion under test has to do all the JSON parsing, including that of broken or foreign
// content.
TransportFailure badResponse(int status, QByteArray body,
                             QList<std::pair<QByteArray, QByteArray>> headers = {}) {
    TransportFailure failure;
    failure.kind = TransportFailureKind::badResponse;
    failure.status = status;
    failure.body = std::move(body);
    failure.headers = std::move(headers);
    return failure;
}

// Leaves every field but the kind at its default, as for a failure without a server answer.
TransportFailure ofKind(TransportFailureKind kind) {
    TransportFailure failure;
    failure.kind = kind;
    return failure;
}

// The result always holds a value, even for "". That keeps an empty text apart from a missing one,
// which the tables write as an empty OptText.
OptText text(const char* value) {
    return QString::fromUtf8(value);
}

}  // namespace

class TestApiError : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // An empty cap means no upper limit. With a cap of 300 s, "900" gives 300 and "12" stays 12;
    // without one, "900" stays 900.
    void parseRetryAfter_data() {
        QTest::addColumn<OptText>("value");
        QTest::addColumn<OptSeconds>("cap");
        QTest::addColumn<OptSeconds>("expected");
        const OptSeconds none;
        const OptSeconds cap = seconds(300);
        QTest::newRow("absent") << OptText() << none << none;
        QTest::newRow("seconds") << text("12") << cap << OptSeconds(seconds(12));
        QTest::newRow("blanks around") << text("  7 ") << none << OptSeconds(seconds(7));
        QTest::newRow("zero") << text("0") << cap << OptSeconds(seconds(0));
        QTest::newRow("over the cap") << text("900") << cap << OptSeconds(seconds(300));
        QTest::newRow("no cap") << text("900") << none << OptSeconds(seconds(900));
        // A negative value counts as unusable and is not raised to zero, while "0" itself is a
        // valid wait.
        QTest::newRow("negative") << text("-5") << cap << none;
        QTest::newRow("word") << text("soon") << cap << none;
        QTest::newRow("fraction") << text("1.5") << cap << none;
        QTest::newRow("empty") << text("") << cap << none;
        // Retry-After may also carry a date, but only whole seconds are read, so this form gives
        // no wait at all.
        QTest::newRow("http date") << text("Wed, 21 Oct 2015 07:28:00 GMT") << cap << none;
        // A number too large to parse gives nothing, although a cap is set: the cap applies only
        // to a value that was read.
        QTest::newRow("beyond 64 bits") << text("99999999999999999999999") << cap << none;
    }
    void parseRetryAfter() {
        QFETCH(OptText, value);
        QFETCH(OptSeconds, cap);
        QFETCH(OptSeconds, expected);
        // The qualified name is needed because this slot has the same name and would hide the free
        // function.
        QCOMPARE(orbelin::core::parseRetryAfter(value, cap), expected);
    }

    // Time-outs and connection errors become network. A bad certificate and an oversized answer
    // become unknown, so callers can tell them from a plain loss of connection.
    void transportKinds_data() {
        QTest::addColumn<TransportFailure>("failure");
        QTest::addColumn<ApiErrorKind>("kind");
        QTest::newRow("connect time-out")
            << ofKind(TransportFailureKind::connectTimeout) << ApiErrorKind::network;
        QTest::newRow("send time-out")
            << ofKind(TransportFailureKind::sendTimeout) << ApiErrorKind::network;
        QTest::newRow("receive time-out")
            << ofKind(TransportFailureKind::receiveTimeout) << ApiErrorKind::network;
        QTest::newRow("connection error")
            << ofKind(TransportFailureKind::connectionError) << ApiErrorKind::network;
        QTest::newRow("bad certificate")
            << ofKind(TransportFailureKind::badCertificate) << ApiErrorKind::unknown;
        QTest::newRow("answer too large")
            << ofKind(TransportFailureKind::tooLarge) << ApiErrorKind::unknown;
        QTest::newRow("cancelled")
            << ofKind(TransportFailureKind::cancelled) << ApiErrorKind::cancelled;
        QTest::newRow("unknown") << ofKind(TransportFailureKind::unknown) << ApiErrorKind::unknown;
    }
    void transportKinds() {
        QFETCH(TransportFailure, failure);
        QFETCH(ApiErrorKind, kind);
        const ApiError error = ApiError::fromTransportError(failure);
        QCOMPARE(error.kind(), kind);
        // Without a server answer there is neither status nor code, and the error must not make
        // one up.
        QCOMPARE(error.status(), std::nullopt);
        QCOMPARE(error.code(), std::nullopt);
    }

    // The two last columns differ only if the wait exceeds the cap. The rows also spell the header
    // name in different cases, since its lookup must ignore case.
    void badResponses_data() {
        QTest::addColumn<TransportFailure>("failure");
        QTest::addColumn<int>("status");
        QTest::addColumn<OptText>("code");
        QTest::addColumn<OptText>("message");
        QTest::addColumn<OptText>("reason");
        QTest::addColumn<OptSeconds>("retryAfter");
        QTest::addColumn<OptSeconds>("retryAfterUncapped");
        const OptText none;
        const OptSeconds noWait;
        QTest::newRow("rate limited")
            << badResponse(429, R"({"error":{"code":"RATE_LIMITED","message":"Slow down"}})",
                           {{"Content-Type", "application/json"}, {"Retry-After", "12"}})
            << 429 << text("RATE_LIMITED") << text("Slow down") << none << OptSeconds(seconds(12))
            << OptSeconds(seconds(12));
        // The header asks for 900 s: retryAfter is cut to 300, while retryAfterUncapped keeps the
        // full 900.
        QTest::newRow("long wait capped")
            << badResponse(429, "{}", {{"retry-after", "900"}}) << 429 << none << none << none
            << OptSeconds(seconds(300)) << OptSeconds(seconds(900));
        // Proxies and crashed servers may answer with something other than JSON. The status must
        // survive while the other fields stay empty.
        QTest::newRow("html 500")
            << badResponse(500, "<html><body><h1>500 Internal Server Error</h1></body></html>",
                           {{"content-type", "text/html"}})
            << 500 << none << none << none << noWait << noWait;
        QTest::newRow("plain text")
            << badResponse(502, "Bad gateway") << 502 << none << none << none << noWait << noWait;
        QTest::newRow("empty body")
            << badResponse(503, "") << 503 << none << none << none << noWait << noWait;
        QTest::newRow("reason beside error")
            << badResponse(401, R"({"error":{"code":"INVALID_REFRESH_TOKEN"},"reason":"removed"})")
            << 401 << text("INVALID_REFRESH_TOKEN") << none << text("removed") << noWait << noWait;
        // With a reason in both places the inner one is taken: "limit", not "removed".
        QTest::newRow("reason inside error wins")
            << badResponse(
                   401, R"({"error":{"code":"SESSION_ENDED","reason":"limit"},"reason":"removed"})")
            << 401 << text("SESSION_ENDED") << none << text("limit") << noWait << noWait;
        // The error value is a string, so there is no code to read, but the reason beside it is
        // still picked up.
        QTest::newRow("error not an object")
            << badResponse(400, R"({"error":"INVALID_REQUEST","reason":"x"})") << 400 << none
            << none << text("x") << noWait << noWait;
        // Values of the wrong type count as missing. They are not converted to text, so the 7 does
        // not become a code and the outer 3 does not stand in for the unusable inner reason.
        QTest::newRow("fields of other types")
            << badResponse(409, R"({"error":{"code":7,"message":null,"reason":["a"]},"reason":3})")
            << 409 << none << none << none << noWait << noWait;
        QTest::newRow("body is a list") << badResponse(404, R"([{"error":{"code":"X"}}])") << 404
                                        << none << none << none << noWait << noWait;
    }
    void badResponses() {
        QFETCH(TransportFailure, failure);
        QFETCH(int, status);
        QFETCH(OptText, code);
        QFETCH(OptText, message);
        QFETCH(OptText, reason);
        QFETCH(OptSeconds, retryAfter);
        QFETCH(OptSeconds, retryAfterUncapped);
        const ApiError error = ApiError::fromTransportError(failure);
        QCOMPARE(error.kind(), ApiErrorKind::http);
        QCOMPARE(error.status(), std::optional<int>(status));
        QCOMPARE(error.code(), code);
        QCOMPARE(error.message(), message);
        QCOMPARE(error.reason(), reason);
        QCOMPARE(error.retryAfter(), retryAfter);
        QCOMPARE(error.retryAfterUncapped(), retryAfterUncapped);
    }

    void textForm() {
        // The text form is compared letter by letter, and missing fields appear as null.
        QCOMPARE(ApiError::invalidRefreshToken().toString(),
                 QStringLiteral("ApiError(ApiErrorKind.http, 401, INVALID_REFRESH_TOKEN)"));
        QCOMPARE(ApiError::network().toString(),
                 QStringLiteral("ApiError(ApiErrorKind.network, null, null)"));
        // The message and reason stay out of logs.
        const ApiError error(ApiErrorKind::http, 403, QStringLiteral("X"), QStringLiteral("secret"),
                             QStringLiteral("why"));
        QCOMPARE(error.toString(), QStringLiteral("ApiError(ApiErrorKind.http, 403, X)"));
    }

    // The ends column says whether the answer ends the session, closed which known reason it
    // names. The two are separate because a session can end for a reason the client does not know.
    void sessionEnd_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<OptText>("code");
        QTest::addColumn<OptText>("reason");
        QTest::addColumn<bool>("ends");
        QTest::addColumn<std::optional<AccountClosed>>("closed");
        const OptText none;
        const std::optional<AccountClosed> noReason;
        QTest::newRow("session ended, known reason")
            << 401 << text("SESSION_ENDED") << text("superseded") << true
            << std::optional(AccountClosed::superseded);
        QTest::newRow("session ended, no reason")
            << 401 << text("SESSION_ENDED") << none << true << noReason;
        QTest::newRow("invalid token, reason")
            << 401 << text("INVALID_REFRESH_TOKEN") << text("phone_changed") << true
            << std::optional(AccountClosed::phoneChanged);
        QTest::newRow("phone signed out")
            << 401 << text("INVALID_REFRESH_TOKEN") << text("phone_signed_out") << true
            << std::optional(AccountClosed::phoneSignedOut);
        // An unknown reason still proves that the server ended the session on purpose, so it ends;
        // only the reason is left empty.
        QTest::newRow("invalid token, unknown reason")
            << 401 << text("INVALID_REFRESH_TOKEN") << text("moon_phase") << true << noReason;
        // INVALID_REFRESH_TOKEN needs a reason that is not empty to count as a session end,
        // whereas SESSION_ENDED is enough by itself.
        QTest::newRow("invalid token, no reason")
            << 401 << text("INVALID_REFRESH_TOKEN") << none << false << noReason;
        QTest::newRow("invalid token, empty reason")
            << 401 << text("INVALID_REFRESH_TOKEN") << text("") << false << noReason;
        // A known reason does not help if the code is another one or, as in the next row, the
        // status is not 401. In both cases the reason is ignored as well.
        QTest::newRow("other 401")
            << 401 << text("UNAUTHORIZED") << text("removed") << false << noReason;
        QTest::newRow("not 401") << 403 << text("SESSION_ENDED") << text("removed") << false
                                 << noReason;
    }
    void sessionEnd() {
        QFETCH(int, status);
        QFETCH(OptText, code);
        QFETCH(OptText, reason);
        QFETCH(bool, ends);
        QFETCH(std::optional<AccountClosed>, closed);
        const ApiError error(ApiErrorKind::http, status, code, std::nullopt, reason);
        QCOMPARE(isSessionEndError(error), ends);
        QCOMPARE(sessionEndReasonOf(error), closed);
        // An error without status and code must be handled too, and losing the connection must
        // never look like the end of a session.
        QVERIFY(!isSessionEndError(ApiError::network()));
    }

    // Status and code must both match: ACCOUNT_DELETED counts with 403 but not with 401, and a 403
    // with another code says nothing about the account.
    void accountClosedAnswers() {
        QCOMPARE(accountClosedAnswerOf(ApiError::http(403, QStringLiteral("ACCOUNT_BANNED"))),
                 std::optional(AccountClosed::banned));
        QCOMPARE(accountClosedAnswerOf(ApiError::http(403, QStringLiteral("ACCOUNT_DELETED"))),
                 std::optional(AccountClosed::deleted));
        QCOMPARE(accountClosedAnswerOf(ApiError::http(401, QStringLiteral("ACCOUNT_DELETED"))),
                 std::nullopt);
        QCOMPARE(accountClosedAnswerOf(ApiError::http(403, QStringLiteral("FORBIDDEN"))),
                 std::nullopt);
        QCOMPARE(toString(AccountClosed::phoneChanged),
                 QStringLiteral("AccountClosed.phoneChanged"));
    }
};

// Starts the tests with a QCoreApplication and no GUI. The moc file is included below because a
// class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestApiError)
#include "tst_api_error.moc"
