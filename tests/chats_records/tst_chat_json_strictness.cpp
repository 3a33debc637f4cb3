// Server values of the wrong JSON type fail the read; only a badly formed time text is
// forgiven; a room whose read mark would leave the 64-bit range is refused.
#include "core/base/json.h"
#include "features/chats/data/records/chat_message.h"
#include "features/chats/data/records/chat_room.h"

#include <QtTest/QtTest>

using namespace orbelin;
using core::Json;

namespace {

// A fixed clock keeps the room reads independent of when the test runs; fromJson takes the present
// time as an argument.
const core::Timestamp kNow = core::Timestamp::fromMillis(1'700'000'000'000);

// Splices extra in just before the closing brace, so a non-empty extra must begin with its own
// comma, as in ,"kind":1; an empty one leaves the plain room.
Json room(const char* extra) {
    return core::json::parse(std::string(R"({"id":1,"lastSeq":5,"unread":1,"peerLastReadSeq":0)") +
                             extra + "}");
}

}  // namespace

// Each test slot is paired with a _data slot of the same name plus _data. Qt Test runs the slot
// once per row, and QFETCH finds a column by the name of the local variable, so the two names must
// stay equal.
class TestChatJsonStrictness : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roomReads_data() {
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<bool>("reads");
        QTest::newRow("plain") << QByteArray() << true;
        QTest::newRow("kind text") << QByteArray(R"(,"kind":"GROUP")") << true;
        // An unknown text is still of the right JSON type and must read, so a new kind on the
        // server does not fail the room. A number or an object in the same place must throw.
        QTest::newRow("kind unknown text") << QByteArray(R"(,"kind":"SPACE")") << true;
        QTest::newRow("kind null") << QByteArray(R"(,"kind":null)") << true;
        QTest::newRow("kind number") << QByteArray(R"(,"kind":1)") << false;
        QTest::newRow("kind object") << QByteArray(R"(,"kind":{})") << false;
        // The type decides: "soon" is a text that is no time and is forgiven, while 5 is no text
        // at all and throws.
        QTest::newRow("pinnedAt bad text") << QByteArray(R"(,"pinnedAt":"soon")") << true;
        QTest::newRow("pinnedAt number") << QByteArray(R"(,"pinnedAt":5)") << false;
        QTest::newRow("last message kind number")
            << QByteArray(
                   R"(,"lastMessage":{"seq":1,"senderId":2,"kind":3,"createdAt":"2024-01-01T00:00:00Z"})")
            << false;
    }
    void roomReads() {
        QFETCH(QByteArray, extra);
        QFETCH(bool, reads);
        const Json value = room(extra.constData());
        if (reads) {
            // There is nothing to compare here: the row passes when the call returns without
            // throwing.
            chats::ChatRoom::fromJson(value, kNow);
        } else {
            QVERIFY_THROWS_EXCEPTION(core::JsonTypeError, chats::ChatRoom::fromJson(value, kNow));
        }
    }

    // The read mark is lastSeq minus unread, so 10 - 3 gives 7. The rows marked false put that
    // difference outside the signed 64-bit range; their myLastRead of 0 is never looked at.
    void extremeReadMarks_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<qint64>("myLastRead");
        QTest::newRow("ordinary") << QByteArray(
                                         R"({"id":1,"lastSeq":10,"unread":3,"peerLastReadSeq":0})")
                                  << true << qint64(7);
        // The lowest 64-bit value less 1 has no representation, so the subtraction has to be
        // checked before it is made: signed overflow is undefined in C++.
        QTest::newRow("lowest minus one")
            << QByteArray(
                   R"({"id":1,"lastSeq":-9223372036854775808,"unread":1,"peerLastReadSeq":0})")
            << false << qint64(0);
        // Taking away -1 adds 1, which passes the highest value; a negative unread can therefore
        // overflow upwards.
        QTest::newRow("highest minus negative")
            << QByteArray(
                   R"({"id":1,"lastSeq":9223372036854775807,"unread":-1,"peerLastReadSeq":0})")
            << false << qint64(0);
        // 0 minus the lowest value would be 2^63, one more than the highest signed value.
        QTest::newRow("lowest unread")
            << QByteArray(
                   R"({"id":1,"lastSeq":0,"unread":-9223372036854775808,"peerLastReadSeq":0})")
            << false << qint64(0);
        // Large operands alone are no reason to refuse: the highest value less itself is 0, which
        // fits.
        QTest::newRow("extremes that fit")
            << QByteArray(
                   R"({"id":1,"lastSeq":9223372036854775807,"unread":9223372036854775807,"peerLastReadSeq":0})")
            << true << qint64(0);
    }
    void extremeReadMarks() {
        QFETCH(QByteArray, body);
        QFETCH(bool, reads);
        QFETCH(qint64, myLastRead);
        const Json value = core::json::parse(body);
        if (reads) {
            QCOMPARE(chats::ChatRoom::fromJson(value, kNow).myLastReadSeq, myLastRead);
        } else {
            QVERIFY_THROWS_EXCEPTION(core::JsonTypeError, chats::ChatRoom::fromJson(value, kNow));
        }
    }

    void messageAndMediaKinds_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("reads");
        // Left without its closing brace so that rows can add members; each row has to close the
        // object itself.
        const QByteArray base =
            R"({"id":"m","seq":1,"senderId":2,"clientId":"c","createdAt":"2024-01-01T00:00:00Z")";
        // Leaves both the media element and its list open, so a row that uses it ends in }]} to
        // close element, list and message in that order.
        const QByteArray media =
            R"(,"media":[{"id":"a","url":"u","size":1,"mime":"m","expiresAt":"2030-01-01T00:00:00Z")";
        QTest::newRow("kind text") << base + R"(,"kind":"POLL"})" << true;
        QTest::newRow("kind absent") << base + "}" << true;
        QTest::newRow("kind number") << base + R"(,"kind":2})" << false;
        QTest::newRow("kind bool") << base + R"(,"kind":true})" << false;
        QTest::newRow("media kind text") << base + media + R"(,"kind":"IMAGE"}]})" << true;
        QTest::newRow("media kind number") << base + media + R"(,"kind":0}]})" << false;
    }
    void messageAndMediaKinds() {
        QFETCH(QByteArray, body);
        QFETCH(bool, reads);
        const Json value = core::json::parse(body);
        if (reads) {
            chats::ChatMessage::fromJson(value, 1);
        } else {
            QVERIFY_THROWS_EXCEPTION(core::JsonTypeError, chats::ChatMessage::fromJson(value, 1));
        }
    }
};

// Runs the tests under a QCoreApplication without any GUI. The moc include after it is needed
// because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestChatJsonStrictness)
#include "tst_chat_json_strictness.moc"
