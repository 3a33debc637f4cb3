/*
 * Checks how an Account is read from and written to JSON, how parseMeResponse reports a bad body,
 * and how CachedUserStore keeps the account as text in the preferences. Two reference accounts
 * serve most tests: minimal() has nothing but an id, full() has every field set. The written form
 * is compared byte for byte and read back, and the cache tests build on those same bytes. Some
 * tests also expect debug messages, which depends on initTestCase switching them on first.
 */
#include "core/api/api_error.h"
#include "core/base/json.h"
#include "core/base/log.h"
#include "core/files/preferences.h"
#include "features/auth/account.h"
#include "features/auth/account_cache.h"
#include "support/test_paths.h"

#include "support/async_test.h"

#include <QtCore/QFile>
#include <QtTest/QtTest>

using namespace orbelin;
using auth::Account;
using auth::AccountStats;
using auth::CachedUserStore;
using core::Json;
using core::Timestamp;
using test::await;

namespace {

Json parse(const QByteArray& text) {
    return core::json::parse(text);
}

// A file that cannot be opened gives empty bytes, so the failure shows up where the caller parses
// them, not here.
QByteArray fixture(const char* name) {
    QFile file(orbelin::test::fixtureFile(QStringLiteral("auth_account/") + QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Takes the parsed value without a check, so it must be given valid ISO text.
Timestamp at(const char* iso) {
    return *Timestamp::parseIso(std::string_view(iso));
}

// The other fields keep their defaults, and the tests rely on them: showPresence is true and the
// optional fields have no value.
Account minimal(std::int64_t id) {
    Account account;
    account.id = id;
    return account;
}

// Has to agree with me_full.json and with the bytes in writesEveryKeyInOrder; a change here needs
// the same change in both.
Account full() {
    Account account;
    // This is 2^53 + 1, the first positive integer that a double cannot hold. If the id passed
    // through a double on its way, it would come out ending in 992.
    account.id = 9007199254740993;
    account.email = QStringLiteral("ann@example.org");
    account.contactPhone = QStringLiteral("+97688112233");
    // The blanks around the name are deliberate: reading and writing must keep them.
    account.displayName = QStringLiteral(" Ann ");
    account.bio = QStringLiteral("Сайн байна уу");
    account.avatar = media::ImageRef{QStringLiteral("m-1"),
                                     QStringLiteral("https://media.example.org/a/m-1?sig=x"),
                                     at("2025-01-02T03:04:05Z")};
    account.showPresence = false;
    account.stats = AccountStats{3, 12, 0};
    account.createdAt = at("2024-05-01T10:00:00.123Z");
    return account;
}

QByteArray dumped(const Account& account) {
    return core::json::dumpBytes(account.toJson());
}

}  // namespace

// Needed for Account to be a column type in the tables and to be fetched by QFETCH.
Q_DECLARE_METATYPE(Account)

class TstAccount : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this slot before the others. With debug messages off, a line announced through
    // ignoreMessage would never arrive, and Qt Test would fail the test waiting for it. The cast
    // is needed because lcAuth() gives a const category and setEnabled is not const.
    void initTestCase() {
        // The suite switches debug lines off; the log lines are part of what is tested here.
        const_cast<QLoggingCategory&>(lcAuth()).setEnabled(QtDebugMsg, true);
    }

    void reads_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Account>("expected");
        QTest::newRow("id alone") << QByteArray(R"({"id":7})") << minimal(7);
        QTest::newRow("id as real") << QByteArray(R"({"id":7.0})") << minimal(7);
        // An explicit null means the same as a missing key, also for showPresence, which falls
        // back to true.
        QTest::newRow("all null") << QByteArray(
                                         R"({"id":7,"email":null,"contactPhone":null,)"
                                         R"("displayName":null,"bio":null,"avatar":null,)"
                                         R"("showPresence":null,"stats":null,"createdAt":null})")
                                  << minimal(7);
        // The largest signed 64-bit value; it has to survive digit for digit.
        QTest::newRow("64-bit id exact")
            << QByteArray(R"({"id":9223372036854775807})") << minimal(9223372036854775807);
        Account hidden = minimal(7);
        hidden.showPresence = false;
        QTest::newRow("presence off") << QByteArray(R"({"id":7,"showPresence":false})") << hidden;
        // Counters missing from a stats object become 0, whereas a missing stats object leaves the
        // whole field unset.
        Account partialStats = minimal(7);
        partialStats.stats = AccountStats{3, 0, 0};
        QTest::newRow("stats defaults")
            << QByteArray(R"({"id":7,"stats":{"friends":3}})") << partialStats;
        // A counter given as a real loses its fraction, so 2.9 gives 2 and is not rounded to 3; a
        // null counter gives 0.
        Account realStats = minimal(7);
        realStats.stats = AccountStats{2, 0, 5};
        QTest::newRow("stats reals and nulls")
            << QByteArray(R"({"id":7,"stats":{"friends":2.9,"posts":null,"saved":5}})")
            << realStats;
        Account named = minimal(7);
        named.displayName = QStringLiteral("Bat");
        // Text that is not a date costs only createdAt; the name beside it must still be read. A
        // number in its place is refused, see rejects_data.
        QTest::newRow("bad createdAt forgiven")
            << QByteArray(R"({"id":7,"displayName":"Bat","createdAt":"yesterday"})") << named;
        QTest::newRow("empty createdAt") << QByteArray(R"({"id":7,"createdAt":""})") << minimal(7);
        QTest::newRow("full fixture") << fixture("me_full.json") << full();
    }
    void reads() {
        QFETCH(QByteArray, body);
        QFETCH(Account, expected);
        const Account actual = Account::fromJson(parse(body));
        // Passes the account as JSON for the message, since a failed comparison would otherwise
        // not show which field differs.
        QVERIFY2(actual == expected, dumped(actual).constData());
    }

    // The counterpart of reads_data: a value of the wrong type is an error, not a reason to use
    // the default. Only the id is required, so the other rows carry a valid id where the fault is
    // elsewhere.
    void rejects_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("id as text") << QByteArray(R"({"id":"7"})");
        QTest::newRow("no id") << QByteArray(R"({"email":"a@b.c"})");
        QTest::newRow("null id") << QByteArray(R"({"id":null})");
        // A number, but far above the 64-bit limit of about 9.2e18; it must be refused, not
        // clipped.
        QTest::newRow("id too big") << QByteArray(R"({"id":1e30})");
        QTest::newRow("number for email") << QByteArray(R"({"id":7,"email":5})");
        QTest::newRow("bool for bio") << QByteArray(R"({"id":7,"bio":true})");
        // Text that spells a boolean is not converted.
        QTest::newRow("text for showPresence") << QByteArray(R"({"id":7,"showPresence":"true"})");
        QTest::newRow("list for stats") << QByteArray(R"({"id":7,"stats":[]})");
        QTest::newRow("text counter") << QByteArray(R"({"id":7,"stats":{"friends":"3"}})");
        QTest::newRow("text for avatar") << QByteArray(R"({"id":7,"avatar":"m-1"})");
        // The avatar may be missing as a whole, but once present it needs its url.
        QTest::newRow("avatar without url")
            << QByteArray(R"({"id":7,"avatar":{"id":"m","expiresAt":"2025-01-02T03:04:05Z"}})");
        QTest::newRow("numeric createdAt") << QByteArray(R"({"id":7,"createdAt":5})");
        QTest::newRow("list body") << QByteArray(R"([{"id":7}])");
        QTest::newRow("empty object") << QByteArray("{}");
    }
    // Sends each body through both layers: fromJson throws the JSON error itself, while
    // parseMeResponse turns it into an ApiError and logs only the error's type, not the content.
    void rejects() {
        QFETCH(QByteArray, body);
        QVERIFY_THROWS_EXCEPTION(core::JsonTypeError, Account::fromJson(parse(body)));
        // Must stand before the call, because it announces a message that is still to come.
        QTest::ignoreMessage(QtDebugMsg, "me: unexpected response (JsonTypeError)");
        try {
            auth::parseMeResponse(parse(body));
            // Reached only when nothing was thrown. An exception of another type passes the catch
            // below and fails the test as well.
            QFAIL("parsed");
        } catch (const core::ApiError& e) {
            QCOMPARE(e.kind(), core::ApiErrorKind::unknown);
        }
    }

    // The account is the body itself, not a member of some outer object.
    void parseMeResponseReadsTheBodyItself() {
        QVERIFY(auth::parseMeResponse(parse(fixture("me_full.json"))) == full());
    }

    // A name counts as missing when it is absent, empty or nothing but white space. Blanks around
    // real text do not matter.
    void needsName_data() {
        QTest::addColumn<std::optional<QString>>("displayName");
        QTest::addColumn<bool>("needsName");
        QTest::newRow("none") << std::optional<QString>() << true;
        QTest::newRow("empty") << std::optional<QString>(QString()) << true;
        QTest::newRow("blanks") << std::optional<QString>(QStringLiteral("   ")) << true;
        QTest::newRow("tabs and breaks") << std::optional<QString>(QStringLiteral("\t\n ")) << true;
        QTest::newRow("padded name") << std::optional<QString>(QStringLiteral(" Ann ")) << false;
        QTest::newRow("name") << std::optional<QString>(QStringLiteral("Ann")) << false;
    }
    void needsName() {
        QFETCH(std::optional<QString>, displayName);
        QFETCH(bool, needsName);
        Account account = minimal(7);
        account.displayName = displayName;
        QCOMPARE(account.needsName(), needsName);
    }

    void writesEveryKeyInOrder() {
        // Fields without a value are written as null, not left out, so the set of keys is the same
        // for every account.
        QCOMPARE(dumped(minimal(7)),
                 QByteArray(R"({"id":7,"email":null,"contactPhone":null,"displayName":null,)"
                            R"("bio":null,"avatar":null,"showPresence":true,"stats":null,)"
                            R"("createdAt":null})"));
        // The expiry was given without a fraction and is written with ".000". Cyrillic text goes
        // out as plain UTF-8, not as escapes, and the id keeps all its digits.
        QCOMPARE(dumped(full()),
                 QByteArray(R"({"id":9007199254740993,"email":"ann@example.org",)"
                            R"("contactPhone":"+97688112233","displayName":" Ann ",)"
                            R"("bio":"Сайн байна уу","avatar":{"id":"m-1",)"
                            R"("url":"https://media.example.org/a/m-1?sig=x",)"
                            R"("expiresAt":"2025-01-02T03:04:05.000Z"},"showPresence":false,)"
                            R"("stats":{"friends":3,"posts":12,"saved":0},)"
                            R"("createdAt":"2024-05-01T10:00:00.123Z"})"));
    }

    void writtenFormReadsBackEqual() {
        for (const Account& account : {minimal(7), full()}) {
            const QByteArray text = dumped(account);
            const Account back = Account::fromJson(parse(text));
            QVERIFY2(back == account, text.constData());
            // Writing the account again must give the same bytes, so repeated saving and loading
            // cannot drift.
            QCOMPARE(dumped(back), text);
        }
    }

    void cachedUserStoreRoundTrip() {
        auto prefs = core::Preferences::inMemory();
        CachedUserStore store(*prefs);
        QCOMPARE(store.key(), QStringLiteral("auth.me"));
        QVERIFY(!store.read());
        await(store.write(full()));
        // The preference holds exactly the text of the account's JSON, with nothing wrapped around
        // it.
        QCOMPARE(prefs->getString(QStringLiteral("auth.me")), QString::fromUtf8(dumped(full())));
        QVERIFY(store.read() == full());
        await(store.clear());
        // Clearing removes the key itself instead of leaving empty text, which read() would log as
        // unreadable.
        QVERIFY(!prefs->contains(QStringLiteral("auth.me")));
        QVERIFY(!store.read());
    }

    void cachedUserStoreUnreadable_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("logged");
        // Cut off in the middle, so the text is not JSON at all. The next two rows are valid JSON
        // of the wrong shape and are logged under another type name.
        QTest::newRow("not json") << QStringLiteral("{\"id\":")
                                  << QStringLiteral("JsonSyntaxError");
        QTest::newRow("list") << QStringLiteral("[{\"id\":7}]") << QStringLiteral("JsonTypeError");
        QTest::newRow("bad field")
            << QStringLiteral("{\"id\":\"7\"}") << QStringLiteral("JsonTypeError");
        // Empty text under an existing key is a syntax error, while a missing key is simply no
        // account.
        QTest::newRow("empty") << QString() << QStringLiteral("JsonSyntaxError");
    }
    void cachedUserStoreUnreadable() {
        QFETCH(QString, stored);
        QFETCH(QString, logged);
        auto prefs = core::Preferences::inMemory();
        await(prefs->setString(QStringLiteral("auth.me"), stored));
        CachedUserStore store(*prefs);
        const QByteArray line = "cached user unreadable (" + logged.toUtf8() + ")";
        QTest::ignoreMessage(QtDebugMsg, line.constData());
        // An unreadable entry counts as no cached user; the error is logged and does not reach the
        // caller.
        QVERIFY(!store.read());
        QCOMPARE(prefs->getString(QStringLiteral("auth.me")), stored);  // left as it is
        // A later write replaces the damaged text, so the cache recovers without a call to
        // clear().
        await(store.write(minimal(7)));
        QVERIFY(store.read() == minimal(7));
    }

    void cachedUserStoreNonTextPreference() {
        auto prefs = core::Preferences::inMemory();
        // A preference of another type must end the same way as bad text: one log line and no
        // account.
        await(prefs->setBool(QStringLiteral("auth.me"), true));
        CachedUserStore store(*prefs);
        QTest::ignoreMessage(QtDebugMsg, "cached user unreadable (JsonTypeError)");
        QVERIFY(!store.read());
    }
};

QTEST_GUILESS_MAIN(TstAccount)
#include "tst_account.moc"
