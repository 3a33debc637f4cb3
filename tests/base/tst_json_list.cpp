// Lists of a reply read element by element: what one bad element costs (only itself), what
// breaks the reply as a whole, and the ids read out of elements for the log.
#include "core/base/json.h"
#include "core/base/json_list.h"

#include <QtTest/QtTest>

using namespace orbelin;
using core::Json;

namespace {

// The outcome stays "ok" unless the read throws, so bad elements don't change it: they show up in
// `unparsed` instead.
struct ListRead {
    QByteArray outcome = "ok";  // "syntax", "type"
    std::vector<Json> parsed;
    QStringList unparsed;  // each one's id, "-" without one
};

ListRead readList(const QByteArray& text, std::size_t maxElementBytes = std::size_t(-1)) {
    ListRead out;
    try {
        core::json::forEachListElement(
            std::string_view(text.constData(), static_cast<size_t>(text.size())), "rooms",
            [&](const Json& element) { out.parsed.push_back(element); },
            [&](std::string_view element) {
                // The "-" keeps one entry for a failed element without a readable id, so the
                // length of the list is still the number of failures.
                out.unparsed << core::json::elementId(element).value_or(QStringLiteral("-"));
            },
            maxElementBytes);
    } catch (const core::JsonSyntaxError&) {
        // Replacing the whole struct drops elements collected before the throw, so a broken reply
        // compares as 0 parsed however far the reading got.
        out = ListRead{"syntax", {}, {}};
    } catch (const core::JsonTypeError&) {
        out = ListRead{"type", {}, {}};
    }
    return out;
}

QByteArray rooms(const QByteArray& elements) {
    return R"({"rooms":[)" + elements + "]}";
}

}  // namespace

class TestJsonList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void oneBadElementCostsOnlyItself_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("outcome");
        QTest::addColumn<int>("parsed");
        QTest::addColumn<QStringList>("unparsed");
        // `unparsed`: the ids of the elements not parsed, comma-separated.
        const auto row = [](const char* name, const QByteArray& text, const char* outcome,
                            int parsed, const char* unparsed = "") {
            // Splitting an empty string would give a list of one empty string, which differs from
            // the empty list that readList returns when nothing failed.
            const QString ids = QString::fromLatin1(unparsed);
            QTest::newRow(name) << text << QByteArray(outcome) << parsed
                                << (ids.isEmpty() ? QStringList() : ids.split(QLatin1Char(',')));
        };
        const QByteArray good = R"({"id":1,"name":"a"})";
        row("usual list", rooms(good + "," + good), "ok", 2);
        row("empty list", rooms({}), "ok", 0);
        row("white space and a byte order mark", "\xEF\xBB\xBF { \"rooms\" : [ " + good + " ] } ",
            "ok", 1);
        row("elements of every kind", rooms(R"(1,"x",null,[2],{"id":3})"), "ok", 5);
        // 1e400 is above the largest double, about 1.8e308, so the middle element fails while the
        // ones on both sides are still read.
        row("number out of range", rooms(good + R"(,{"id":7,"n":1e400},)" + good), "ok", 2, "7");
        // 2^64 is one more than an unsigned 64-bit integer holds, but a double holds it exactly,
        // so unlike 1e400 it doesn't cost the element.
        row("2^64 reads as a float", rooms(R"({"id":8,"n":18446744073709551616})"), "ok", 1);
        row("invalid UTF-8", rooms("{\"id\":9,\"name\":\"a\xC3(\"}," + good), "ok", 1, "9");
        // The id stands after the broken member here, so finding it means reading past the bad
        // string.
        row("lone surrogate", rooms(R"({"name":"\ud800","id":"r10"},)" + good), "ok", 1, "r10");
        row("control character in a string", rooms("{\"id\":11,\"name\":\"a\x01\"}"), "ok", 0,
            "11");
        row("bad word", rooms(R"({"id":12,"x":tru},)" + good), "ok", 1, "12");
        row("bad punctuation inside an element", rooms(R"({"id":13,,"x":1},)" + good), "ok", 1,
            "13");
        row("scalar element out of range", rooms("1e999," + good), "ok", 1, "-");
        // The brackets balance, 300 of each, so the end of the element can be found even though
        // its depth keeps it from being parsed.
        row("nested too deep",
            rooms("{\"id\":14,\"x\":" + QByteArray(300, '[') + QByteArray(300, ']') + "}," + good),
            "ok", 1, "14");
        // This NUL stands after the element's closing brace, so the text ends with the list still
        // open. In the next row it stands before the brace and costs just that element.
        row("NUL in an element", rooms(QByteArray("{\"id\":15,\"x\":1}") + '\0' + "," + good),
            "syntax", 0);
        row("NUL inside the brackets", rooms(QByteArray("{\"id\":15,\"x\":1") + '\0' + "}"), "ok",
            0, "15");
        // As for the parser, a NUL byte ends the text.
        row("NUL after the reply", rooms(good) + '\0' + "x", "ok", 1);
        // The rest of the reply is passed over unread.
        row("other members", R"({"a":{"b":[1,2]},"rooms":[)" + good + R"(],"z":1e999})", "ok", 1);
        row("a second list replaces the first", R"({"rooms":[1,2],"rooms":[3]})", "ok", 1);
        row("escaped key", R"({"r\u006foms":[1]})", "ok", 1);
        row("other escaped key", R"({"r\u006fom":[1],"rooms":[]})", "ok", 0);
        // The reply's own punctuation must hold.
        row("no text", "", "syntax", 0);
        row("unclosed list", R"({"rooms":[)" + good, "syntax", 0);
        row("unclosed element", R"({"rooms":[{"id":1])", "syntax", 0);
        row("unclosed string", "{\"rooms\":[{\"id\":\"1}]}", "syntax", 0);
        row("trailing comma", rooms(good + ","), "syntax", 0);
        row("missing comma", rooms(good + good), "syntax", 0);
        row("text after the reply", rooms(good) + "x", "syntax", 0);
        row("key without a colon", R"({"rooms" [1]})", "syntax", 0);
        row("unquoted key", R"({rooms:[1]})", "syntax", 0);
        // A reply without the list.
        row("reply a list", "[1]", "type", 0);
        row("no list", R"({"chats":[]})", "type", 0);
        row("list null", R"({"rooms":null})", "type", 0);
        row("list an object", R"({"rooms":{}})", "type", 0);
        // The last "rooms" counts even when it isn't a list, so the elements of the first don't
        // save the reply.
        row("list then null", R"({"rooms":[1],"rooms":null})", "type", 0);
    }
    void oneBadElementCostsOnlyItself() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, outcome);
        QFETCH(int, parsed);
        QFETCH(QStringList, unparsed);
        const ListRead read = readList(text);
        QCOMPARE(read.outcome, outcome);
        QCOMPARE(int(read.parsed.size()), parsed);
        QCOMPARE(read.unparsed, unparsed);
    }

    // Where the whole text is JSON, the elements are exactly the parser's, in order.
    void validRepliesReadAsTheParserReadsThem() {
        // The texts reach for spots where two readers could differ: the smallest signed and
        // largest unsigned 64-bit integers, escapes, repeated keys, and NUL bytes after the end.
        const QList<QByteArray> texts{
            R"({"rooms":[{"id":1,"name":"Сайн","n":1.5e3,"x":[true,null,{"y":"\u00e9\n"}]}]})",
            "{\"z\":0,\"rooms\":[-9223372036854775808,18446744073709551615,\"a\\\"b\",[]],\"q\":{}"
            "}",
            R"({"rooms":[{"id":1,"id":2}],"rooms":[{"k":"last"}]})",
            QByteArray(R"({"rooms":[{}]})") + '\0' + '\0',
        };
        for (const QByteArray& text : texts) {
            const Json whole = core::json::parse(text);
            const ListRead read = readList(text);
            QCOMPARE(read.outcome, QByteArray("ok"));
            // QCOMPARE leaves the function on a mismatch, so the loop below indexes both lists
            // within their size.
            QCOMPARE(read.parsed.size(), whole["rooms"].size());
            for (size_t i = 0; i < read.parsed.size(); ++i) {
                QVERIFY2(read.parsed[i] == whole["rooms"][i], text.constData());
            }
        }
    }

    void elementsAboveTheLimitAreNotParsed() {
        // 17 bytes before the letters, 1000 letters and 2 bytes after them make 1019, above the
        // limit of 1000. The id 21 is still read from the unparsed text.
        const QByteArray big = "{\"id\":21,\"name\":\"" + QByteArray(1000, 'a') + "\"}";
        const ListRead read = readList(rooms(big + R"(,{"id":22})"), 1000);
        QCOMPARE(read.parsed.size(), size_t(1));
        QCOMPARE(read.unparsed, QStringList{QStringLiteral("21")});
        // The limit is inclusive: an element of 1019 bytes passes a limit of 1019.
        QCOMPARE(readList(rooms(big), big.size()).parsed.size(), size_t(1));
    }

    void idsForTheLog_data() {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<QString>("id");  // empty: none
        // 1e999 keeps this element from parsing, so only the reading from text is checked here.
        QTest::newRow("integer") << QByteArray(R"({"id":42,"x":1e999})") << QStringLiteral("42");
        QTest::newRow("negative") << QByteArray(R"({"id":-3})") << QStringLiteral("-3");
        QTest::newRow("text") << QByteArray(R"({ "id" : "m-1" })") << QStringLiteral("m-1");
        // Ids 1 and 2 belong to nested objects; only a member of the element itself counts.
        QTest::newRow("after a nested member")
            << QByteArray(R"({"x":{"id":1,"y":[{"id":2}]},"id":3})") << QStringLiteral("3");
        QTest::newRow("after a broken member")
            << QByteArray(R"({"x":"\ud800","id":4})") << QStringLiteral("4");
        QTest::newRow("none") << QByteArray(R"({"x":1})") << QString();
        QTest::newRow("not an object") << QByteArray("[1]") << QString();
        QTest::newRow("fraction") << QByteArray(R"({"id":1.5})") << QString();
        QTest::newRow("beyond 64 bits")
            << QByteArray(R"({"id":123456789012345678901})") << QString();
        // The text is valid JSON, but an id with an escape in it counts as none instead of being
        // decoded, and so does the non-ASCII one in the next row.
        QTest::newRow("escaped text") << QByteArray("{\"id\":\"a\\\"b\"}") << QString();
        QTest::newRow("text not ASCII") << QByteArray("{\"id\":\"\xC3\xA9\"}") << QString();
        QTest::newRow("text too long")
            << QByteArray(R"({"id":")" + QByteArray(65, 'a') + R"("})") << QString();
        // Unlike a bad value, a missing colon ends the search, and the id 5 behind it isn't found.
        QTest::newRow("broken before the id") << QByteArray(R"({"x" 1,"id":5})") << QString();
    }
    void idsForTheLog() {
        QFETCH(QByteArray, element);
        QFETCH(QString, id);
        const std::optional<QString> read = core::json::elementId(
            std::string_view(element.constData(), static_cast<size_t>(element.size())));
        QCOMPARE(read.value_or(QString()), id);
        // The same from a value, where the element parses.
        if (const std::optional<Json> value = core::json::tryParse(element)) {
            QCOMPARE(core::json::elementId(*value).value_or(QString()), id);
        }
    }
};

QTEST_GUILESS_MAIN(TestJsonList)
#include "tst_json_list.moc"
