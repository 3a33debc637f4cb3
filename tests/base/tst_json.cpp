/*
 * Checks the JSON layer from text to value and back. Reading is held against nlohmann's parser on
 * fixed texts, corpus files and random edits of valid JSON, with a nesting limit tested apart.
 * Writing is checked by building one value as a tree and again through JsonWriter and comparing
 * the bytes. The remaining tests pin down how the field readers treat absent, null, mistyped and
 * out-of-range members: the strict ones throw, the loose ones give nothing. Many of them share one
 * sample value, parsed once and never changed.
 */
#include "core/base/json.h"
#include "core/base/json_writer.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QtTest>

#include <cstring>
#include <limits>
#include <random>

using orbelin::core::Json;
using orbelin::core::JsonSyntaxError;
using orbelin::core::JsonTypeError;
using orbelin::core::Timestamp;
namespace json = orbelin::core::json;

namespace {

const Json& sample() {
    // Parsed on the first call and kept for the whole run. "big" is 2^53 + 1, which a double can't
    // hold, so a reader going through double would return 9007199254740992. "max" is the largest
    // int64 and "over" is one more, which still parses as an unsigned integer but must not be
    // accepted as an int64.
    static const Json value = json::parse(std::string_view(R"({
        "s": "Сайн уу", "b": true, "i": 42, "f": 7.9, "neg": -7.9, "big": 9007199254740993,
        "max": 9223372036854775807, "over": 9223372036854775808, "huge": 1e300,
        "o": {"k": 1}, "a": [1, 2], "n": null, "t": "2025-03-07T09:05:00.120Z", "bad": "x"
    })"));
    return value;
}

// The same value with the same kinds all the way down (nlohmann's == takes 1 and 1u alike).
bool sameJson(const Json& a, const Json& b) {
    // Signed, unsigned and float numbers are separate kinds here, so 1 and 1.0 differ. Past this
    // check both sides have the same kind, which the cases below rely on.
    if (a.type() != b.type()) {
        return false;
    }
    switch (a.type()) {
        case Json::value_t::object: {
            // The loop below tests only a's iterator for the end, so equal sizes are what keep b's
            // iterator in range.
            if (a.size() != b.size()) {
                return false;
            }
            // Members are compared pairwise in their stored order, so {"a":1,"b":2} and
            // {"b":2,"a":1} count as different. Key order is part of what the reader must
            // preserve.
            auto i = a.items().begin();
            auto j = b.items().begin();
            for (; i != a.items().end(); ++i, ++j) {
                if (i.key() != j.key() || !sameJson(i.value(), j.value())) {
                    return false;
                }
            }
            return true;
        }
        case Json::value_t::array:
            if (a.size() != b.size()) {
                return false;
            }
            for (std::size_t k = 0; k < a.size(); ++k) {
                if (!sameJson(a[k], b[k])) {
                    return false;
                }
            }
            return true;
        case Json::value_t::number_float: {
            const double x = a.get<double>();
            const double y = b.get<double>();
            // Comparing the bytes tells -0.0 from 0.0, which == would treat as equal.
            return std::memcmp(&x, &y, sizeof x) == 0;
        }
        // Strings, booleans, integers and null are left; with the kinds already equal, == is exact
        // for them.
        default:
            return a == b;
    }
}

// What json::tryParse and json::parse must give for a text nesting at most 256 deep:
// nlohmann's own reading.
bool readsAsNlohmannDoes(const QByteArray& text) {
    // The length is passed along, so a NUL byte within the text is read as part of it instead of
    // ending it.
    const std::string_view view(text.constData(), std::size_t(text.size()));
    // With exceptions turned off, nlohmann returns a discarded value for a bad text, which serves
    // as the expected refusal.
    const Json expected = Json::parse(view.begin(), view.end(), nullptr, false);
    const std::optional<Json> read = json::tryParse(view);
    // Both entry points must refuse: tryParse by returning nothing, parse by throwing
    // JsonSyntaxError. An exception of another type is not caught here and fails the test.
    if (expected.is_discarded()) {
        if (read) {
            return false;
        }
        try {
            json::parse(view);
            return false;
        } catch (const JsonSyntaxError&) {
            return true;
        }
    }
    // The test of read comes first, so an empty optional is never dereferenced. parse is run
    // separately to show that it agrees with tryParse.
    return read && sameJson(*read, expected) && sameJson(json::parse(view), expected);
}

}  // namespace

// Each private slot is a test, and a slot ending in _data supplies the rows for the slot it is
// named after.
class TstJson : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parsesAndRejectsSyntax() {
        QCOMPARE(json::parse(QByteArray("[1,2]")).size(), std::size_t(2));
        QVERIFY_THROWS_EXCEPTION(JsonSyntaxError, json::parse(std::string_view("{\"a\":")));
        QVERIFY_THROWS_EXCEPTION(JsonSyntaxError, json::parse(std::string_view("")));
        // A complete value followed by anything but whitespace is refused, not cut off after the
        // value.
        QVERIFY_THROWS_EXCEPTION(JsonSyntaxError, json::parse(QByteArray("{} x")));
        // The byte 0xff can't occur in UTF-8, so the string is refused even though its quotes
        // match.
        QVERIFY_THROWS_EXCEPTION(JsonSyntaxError, json::parse(QByteArray("\"\xff\"")));
    }

    void nestingIsLimited_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("accepted");
        // The depth counts the outer object, hence one bracket fewer. Depth 3 with the tail used
        // below gives {"a":[[]],"b":1}: one object and two arrays.
        const auto nested = [](int depth, const char* tail) {
            return "{\"a\":" + QByteArray(depth - 1, '[') + QByteArray(depth - 1, ']') + tail;
        };
        // These two rows fix the limit from both sides: kMaxDepth itself is accepted and one more
        // level is refused.
        QTest::newRow("at the limit") << nested(json::kMaxDepth, ",\"b\":1}") << true;
        QTest::newRow("one deeper") << nested(json::kMaxDepth + 1, ",\"b\":1}") << false;
        // About 200 KB: a deep value followed by another key once overflowed the stack.
        QTest::newRow("100000 deep") << nested(100'000, ",\"b\":1}") << false;
        // Nothing here is ever closed, so the text is bad in any case. It must end in an ordinary
        // refusal and not in exhausted stack space.
        QTest::newRow("unclosed") << "[" + QByteArray(100'000, '{') << false;
        // Brackets within a string don't count as nesting, and the escaped quote doesn't end the
        // string, so the brace after it doesn't count either. The real depth is 2.
        QTest::newRow("brackets inside strings")
            << "{\"a\":\"" + QByteArray(1000, '[') + "\\\"{\",\"b\":[\"]]]\"]}" << true;
        // The backslash before the quote is itself escaped: the string ends there.
        QTest::newRow("deep after an escaped backslash")
            << "{\"a\":\"x\\\\\",\"b\":" + QByteArray(300, '[') + QByteArray(300, ']') + "}"
            << false;
    }
    void nestingIsLimited() {
        QFETCH(QByteArray, text);
        QFETCH(bool, accepted);
        QCOMPARE(json::tryParse(text).has_value(), accepted);
        if (accepted) {
            // Each accepted row has a "b" after the nested or bracket-filled value, so finding it
            // shows that reading went on correctly past that value.
            QVERIFY(json::parse(text).contains("b"));
        } else {
            QVERIFY_THROWS_EXCEPTION(JsonSyntaxError, json::parse(text));
        }
    }

    // Texts are read by our own reader where it can and by nlohmann's otherwise: either
    // way the value (or the refusal) must be nlohmann's.
    void readsEveryTextAsNlohmannDoes_data() {
        QTest::addColumn<QByteArray>("text");
        // Good and bad texts are mixed without a note of which is which, because nlohmann's
        // reading decides. The numbers sit at the edges of int64, uint64 and double:
        // 18446744073709551615 is the last that fits uint64. The raw bytes sit at the edges of
        // UTF-8: c0 80 is an overlong form, ed a0 80 a surrogate, f4 8f bf bf the last code point
        // and f4 90 80 80 one past it.
        const char* const texts[] = {
            "0",
            "-0",
            "7",
            "-7",
            "1.5",
            "-0.0",
            "1e5",
            "1E-5",
            "2.5e+3",
            "1e400",
            "-1e400",
            "1e-400",
            "4.9e-324",
            "01",
            "-01",
            "-",
            "1.",
            ".5",
            "1e",
            "1e+",
            "+1",
            "0x10",
            "18446744073709551615",
            "18446744073709551616",
            "9223372036854775807",
            "9223372036854775808",
            "-9223372036854775808",
            "-9223372036854775809",
            "123456789012345678901234567890",
            "true",
            "false",
            "null",
            "tru",
            "nul",
            "True",
            "\"\"",
            "\"a\\\"b\\\\c\\/d\\be\\ff\\ng\\rh\\ti\"",
            "\"\\u00e9\"",
            "\"\\ud83d\\ude00\"",
            "\"\\ud800\"",
            "\"\\x\"",
            "\"tab\there\"",
            "\"\x7f\"",
            "\"\xd0\xa1\xd0\xb0\xd0\xb9\xd0\xbd\"",
            "\"\xe2\x82\xac\"",
            "\"\xf0\x9f\x98\x80\"",
            "\"\xc0\x80\"",
            "\"\xc1\xbf\"",
            "\"\xe0\x80\x80\"",
            "\"\xe0\xa0\x80\"",
            "\"\xed\xa0\x80\"",
            "\"\xed\x9f\xbf\"",
            "\"\xf0\x80\x80\x80\"",
            "\"\xf4\x8f\xbf\xbf\"",
            "\"\xf4\x90\x80\x80\"",
            "\"\xf5\x80\x80\x80\"",
            "\"\xd0\"",
            "\"\xe2\x82\"",
            "\"\x80\"",
            "\"\xff\"",
            "\"unclosed",
            "{}",
            "[]",
            " { } ",
            "{\"a\":1,\"a\":2,\"b\":3}",
            "{\"b\":[],\"a\":{},\"b\":null}",
            "{\"a\" : [ 1 , { \"b\" : \"c\" } ] }\r\n\t",
            "{\"a\":1,}",
            "[1,]",
            "[,1]",
            "{\"a\"}",
            "{\"a\":}",
            "{a:1}",
            "{\"a\":1 \"b\":2}",
            "[1 2]",
            "[",
            "{",
            "]",
            "",
            " ",
            "\xef\xbb\xbf{}",
            "\xef\xbb{}",
            "{} x",
            "{}{}",
            "[1]\n",
            "/* c */ 1",
        };
        for (const char* text : texts) {
            // The text doubles as the row's name. QByteArray(text) stops at the first NUL, so
            // texts containing one are added below with their length given.
            QTest::newRow(text) << QByteArray(text);
        }
        // The five bytes are quote, a, NUL, b and quote.
        QTest::newRow("nul inside a string") << QByteArray("\"a\0b\"", 5);
        // The length of 4 includes the NUL after the closing bracket; without it this would be a
        // plain [1].
        QTest::newRow("nul after the value") << QByteArray("[1]\0", 4);
    }
    void readsEveryTextAsNlohmannDoes() {
        QFETCH(QByteArray, text);
        QVERIFY(readsAsNlohmannDoes(text));
    }

    void readsCorpusAndMutationsAsNlohmannDoes() {
        QList<QByteArray> texts;
        // The directory is set by the build through a macro that must expand to a string literal.
        const QDir corpus(QStringLiteral(ORBELIN_JSON_CORPUS));
        for (const QString& name : corpus.entryList(QDir::Files)) {
            QFile file(corpus.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            texts.push_back(file.readAll());
        }
        // Listing a missing or empty directory gives no names and no error, so without this check
        // the corpus part could pass having read nothing.
        QVERIFY(texts.size() > 100);
        const QByteArray seed =
            json::dumpBytes(sample()) +
            "[{\"id\":12,\"displayName\":\"\\u0411\\\\\\\"\",\"left\":false},-0.5e2]";
        // The fixed seed makes the edits the same on every run, as the C++ standard defines this
        // generator's output, so a failure can be reproduced.
        std::mt19937 random(17);
        for (int i = 0; i < 20'000; ++i) {
            // One text in four, 5,000 of the 20,000, starts from the dumped sample alone; the
            // others start from the longer seed.
            QByteArray text = i % 4 == 0 ? json::dumpBytes(sample()) : seed;
            // One to three edits keep the text close to its starting point, so errors turn up deep
            // inside it and not just at the beginning.
            const int edits = 1 + int(random() % 3);
            for (int e = 0; e < edits; ++e) {
                // The position is always an existing byte. The text never gets empty, which would
                // make this a division by zero, because at most three bytes are removed from a
                // much longer one.
                const auto at = qsizetype(random() % std::uint32_t(text.size()));
                static constexpr char kBytes[] = "{}[]\",:\\ 0-.eE1\x80\xc3\xff";
                // The minus one leaves out the literal's terminating NUL. The last three bytes of
                // the list are not ASCII and mostly break the UTF-8 where they land.
                const char byte = kBytes[random() % (sizeof kBytes - 1)];
                // Overwrites, inserts or removes one byte, with equal odds.
                switch (random() % 3) {
                    case 0:
                        text[at] = byte;
                        break;
                    case 1:
                        text.insert(at, byte);
                        break;
                    default:
                        text.remove(at, 1);
                        break;
                }
            }
            texts.push_back(text);
        }
        for (const QByteArray& text : texts) {
            if (!readsAsNlohmannDoes(text)) {
                // The text is printed as hex because it may hold bytes that are not valid UTF-8
                // and would not show up readably.
                QFAIL(("read unlike nlohmann: " + text.toHex()).constData());
            }
        }
    }

    void dumpKeepsInsertionOrderCompactly() {
        Json obj = Json::object();
        // The keys are added out of alphabetical order, so a map that sorted them would give
        // another text.
        obj["zeta"] = 1;
        obj["alpha"] = json::fromQString(QStringLiteral("ö"));
        obj["mid"] = nullptr;
        QCOMPARE(QString::fromStdString(json::dump(obj)),
                 QStringLiteral("{\"zeta\":1,\"alpha\":\"ö\",\"mid\":null}"));
        // Parsing then dumping keeps the text's own order.
        const QByteArray text("{\"b\":1,\"a\":{\"y\":2,\"x\":3}}");
        QCOMPARE(json::dumpBytes(json::parse(text)), text);
    }

    void writerWritesAsDump_data() {
        QTest::addColumn<QString>("text");
        QString everyAscii;
        // Includes the control characters from 0x00 to 0x1f, which JSON allows in a string only in
        // escaped form.
        for (char16_t c = 0; c < 0x80; ++c) {
            everyAscii.append(QChar(c));
        }
        QTest::newRow("every ASCII character") << everyAscii;
        QTest::newRow("empty") << QString();
        QTest::newRow("plain") << QStringLiteral("https://media.example/objects/1?sig=ab");
        QTest::newRow("quotes and backslashes") << QStringLiteral("\"\\\"\\\\\"");
        QTest::newRow("non-ASCII with escapes")
            << (QStringLiteral("Сайн уу\n👍\t\"é\"") + QChar(0x01) + QChar(0x2028));
        // The x between them keeps the two halves from forming a pair. Neither has a proper UTF-8
        // form, so the writer and the tree must replace them alike.
        QTest::newRow("lone surrogates") << (QString(QChar(0xd83d)) + u'x' + QChar(0xdc4d));
        QTest::newRow("non-characters") << (QString(QChar(0xfffe)) + QChar(0xffff));
    }

    // Byte for byte the text dump() gives the same value, the commas placed at every level.
    void writerWritesAsDump() {
        QFETCH(QString, text);
        Json tree = Json::object();
        tree["s"] = json::fromQString(text);
        // The text is also used as a key, so escaping is tested there too. No row may be "s",
        // "ints" or "f": the tree would overwrite that member where the writer would write it a
        // second time.
        tree[json::utf8(text)] = Json::array(
            {json::fromQString(text), Json::object(), Json::array(), nullptr, true, false});
        tree["ints"] = Json::array({std::int64_t{0}, std::int64_t{-1},
                                    std::numeric_limits<std::int64_t>::max(),
                                    std::numeric_limits<std::int64_t>::min()});
        // The same numbers are repeated in the loop over w.value below, and the two lists must be
        // kept alike. -0.0 and 3.0 show that the sign of zero and the mark of a float survive.
        tree["f"] = Json::array({7.9, -0.0, 1e300, 47.91846, 3.0});
        // The writer appends to the string it is given. The text already there must still be in
        // front at the end, which the final comparison checks.
        std::string written = "kept:";
        json::JsonWriter w(written);
        w.beginObject().key("s").string(text).key(json::utf8(text)).beginArray();
        // The same text goes in once as a QString and once as UTF-8, so both forms of string()
        // must escape alike. The empty object and array test the commas around containers with
        // nothing in them.
        w.string(json::utf8(text)).beginObject().endObject().beginArray().endArray();
        w.null().boolean(true).boolean(false).endArray();
        w.key("ints").beginArray().integer(0).integer(-1);
        w.integer(std::numeric_limits<std::int64_t>::max());
        w.integer(std::numeric_limits<std::int64_t>::min()).endArray();
        w.key("f").beginArray();
        for (const double d : {7.9, -0.0, 1e300, 47.91846, 3.0}) {
            w.value(d);
        }
        w.endArray().endObject();
        QCOMPARE(QByteArray::fromStdString(written),
                 QByteArray::fromStdString("kept:" + json::dump(tree)));
    }

    void strictReaders() {
        const Json& v = sample();
        QCOMPARE(*json::optString(v, "s"), QStringLiteral("Сайн уу"));
        QCOMPARE(*json::optBool(v, "b"), true);
        QCOMPARE(*json::optInt(v, "i"), std::int64_t(42));
        // Fractions are cut toward zero: 7.9 gives 7 and -7.9 gives -7, where rounding down would
        // give -8.
        QCOMPARE(*json::optInt(v, "f"), std::int64_t(7));
        QCOMPARE(*json::optInt(v, "neg"), std::int64_t(-7));
        QCOMPARE(*json::optInt(v, "big"), std::int64_t(9007199254740993));
        QCOMPARE(*json::optInt(v, "max"), std::numeric_limits<std::int64_t>::max());
        // A whole number is accepted where a double is asked for; the two are both numbers, unlike
        // a boolean.
        QCOMPARE(*json::optDouble(v, "i"), 42.0);
        QCOMPARE(json::optObject(v, "o")->at("k").get<int>(), 1);
        QCOMPARE(json::optArray(v, "a")->size(), std::size_t(2));

        // Absent and null are both absent.
        QVERIFY(!json::optString(v, "missing"));
        QVERIFY(!json::optString(v, "n"));
        QVERIFY(!json::optInt(v, "n"));
        // The object and array readers return a pointer, so absence is nullptr here and not an
        // empty optional.
        QVERIFY(json::optObject(v, "n") == nullptr);
        QVERIFY(json::optArray(v, "missing") == nullptr);

        // Wrong types and out-of-range numbers throw.
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, json::optString(v, "i"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, json::optBool(v, "s"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, json::optInt(v, "b"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, json::optInt(v, "s"));
        // This value is 2^63, one past the int64 maximum. It must throw and not wrap round to a
        // negative number.
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, json::optInt(v, "over"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, json::optInt(v, "huge"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, json::optDouble(v, "s"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, json::optObject(v, "a"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, json::optArray(v, "o"));
        // Asking an array for a named member is a type error, not an absent member; the loose
        // reader gives nothing for the same call.
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, json::optString(Json::array(), "s"));

        // Required forms also throw when absent or null.
        QCOMPARE(json::reqString(v, "s"), QStringLiteral("Сайн уу"));
        QCOMPARE(json::reqInt(v, "big"), std::int64_t(9007199254740993));
        QCOMPARE(json::reqBool(v, "b"), true);
        QCOMPARE(json::reqObject(v, "o").size(), std::size_t(1));
        QCOMPARE(json::reqArray(v, "a").size(), std::size_t(2));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, json::reqString(v, "missing"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, json::reqInt(v, "n"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, json::reqBool(v, "missing"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, json::reqObject(v, "n"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, json::reqArray(v, "s"));
    }

    void looseReaders() {
        const Json& v = sample();
        QCOMPARE(*json::looseString(v, "s"), QStringLiteral("Сайн уу"));
        // Loose reading still cuts fractions as the strict one does. It differs in giving nothing
        // where the strict reader throws, and it doesn't convert between types: 42 is not read as
        // a text.
        QCOMPARE(*json::looseInt(v, "f"), std::int64_t(7));
        QCOMPARE(*json::looseInt(v, "big"), std::int64_t(9007199254740993));
        QCOMPARE(*json::looseBool(v, "b"), true);
        QCOMPARE(*json::looseDouble(v, "f"), 7.9);
        QVERIFY(!json::looseString(v, "i"));
        QVERIFY(!json::looseBool(v, "i"));
        QVERIFY(!json::looseInt(v, "s"));
        // A number out of range gives nothing as well, so a caller can't tell it from a missing
        // one.
        QVERIFY(!json::looseInt(v, "over"));
        QVERIFY(!json::looseDouble(v, "b"));
        QVERIFY(!json::looseString(v, "n"));
        QVERIFY(!json::looseString(Json::array(), "s"));

        const auto t = json::looseTime(v, "t");
        QVERIFY(t.has_value());
        // The precision counts the digits of the fraction as written, so .120 gives 3 although its
        // last digit is zero.
        QCOMPARE(t->precision(), 3);
        QVERIFY(!json::looseTime(v, "bad"));
        QVERIFY(!json::looseTime(v, "i"));
    }

    void valueHelpers() {
        QCOMPARE(json::toInt(Json(7.9)), std::int64_t(7));
        QCOMPARE(json::toInt(Json(std::uint64_t(9007199254740993ULL))),
                 std::int64_t(9007199254740993));
        // A text holding digits is not a number, and neither is a boolean; both throw instead of
        // giving 7 or 1.
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, json::toInt(Json("7")));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, json::toInt(Json(true)));
        QVERIFY(json::isNumber(Json(1.5)));
        QVERIFY(!json::isNumber(Json(false)));
        QCOMPARE(json::toQString(Json("x")), QStringLiteral("x"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, json::toQString(Json(1)));

        Json obj = Json::object();
        // An empty optional is written as null and its key stays in the object; it is not left
        // out.
        obj["s"] = json::optionalValue(std::optional<QString>());
        obj["i"] = json::optionalValue(std::optional<std::int64_t>(9007199254740993));
        // An optional holding false is a value and must come out as false, not as null.
        obj["b"] = json::optionalValue(std::optional<bool>(false));
        // A time without a fraction is written back without one; no .000 is added.
        obj["t"] =
            json::optionalTime(Timestamp::parseIso(std::string_view("2025-03-07T09:05:00Z")));
        obj["u"] = json::optionalTime(std::nullopt);
        QCOMPARE(QString::fromStdString(json::dump(obj)),
                 QStringLiteral("{\"s\":null,\"i\":9007199254740993,\"b\":false,"
                                "\"t\":\"2025-03-07T09:05:00Z\",\"u\":null}"));
    }

    // The helpers the record codecs read and write with.
    void codecHelpers() {
        const Json v = json::parse(std::string_view(R"({
            "t": "2025-03-07T09:05:00.120Z", "bad": "x", "n": 5, "null": null,
            "ids": [1, 2.9, 9007199254740993], "mixed": [1, "2"], "o": {"k": "v"},
            "list": [{"k": "a"}, {"k": "b"}], "holes": [{"k": "a"}, 1], "yes": true, "no": false
        })"));
        // Reads one element for the list and object helpers below. It throws for an element
        // without a text "k".
        const auto k = [](const Json& o) {
            return json::reqString(o, "k");
        };

        QCOMPARE(json::reqTime(v, "t").toIso(), std::string("2025-03-07T09:05:00.120Z"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, json::reqTime(v, "bad"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, json::reqTime(v, "n"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, json::reqTime(v, "null"));
        // There are three outcomes: a readable time is returned, a value that isn't text gives
        // nothing, and text that isn't a time throws.
        QVERIFY(json::timeIfString(v, "t"));
        QVERIFY(!json::timeIfString(v, "n"));  // not a text: none
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, json::timeIfString(v, "bad"));

        // Elements follow the same rule as single integers, so 2.9 becomes 2 and the last one
        // keeps its exact value beyond 2^53.
        QCOMPARE(json::intList(v, "ids"), (std::vector<qint64>{1, 2, 9007199254740993}));
        QVERIFY(json::intList(v, "null").empty());
        // One bad element fails the whole list; it is not skipped, which would silently shorten
        // the result.
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, json::intList(v, "mixed"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, json::intList(v, "o"));
        QCOMPARE(json::dump(json::fromIntList({1, 9007199254740993})),
                 std::string("[1,9007199254740993]"));

        QCOMPARE(json::objectList(v, "list", k),
                 (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b")}));
        QVERIFY(json::objectList(v, "missing", k).empty());
        // The first element is fine and the second is a plain number, so the call throws and
        // returns no partial list.
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, json::objectList(v, "holes", k));
        QCOMPARE(json::optObjectOf(v, "o", k), std::optional(QStringLiteral("v")));
        QCOMPARE(json::optObjectOf(v, "null", k), std::nullopt);
        // A number in place of an object throws here, while looseObjectOf gives nothing for the
        // same member.
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, json::optObjectOf(v, "n", k));
        QCOMPARE(json::looseObjectOf(v, "n", k), std::nullopt);  // tolerant: none

        QVERIFY(json::isTrue(v, "yes"));
        // Only a literal true counts: false, the number 5 and an absent key all give false, and
        // none of them throws.
        QVERIFY(!json::isTrue(v, "no") && !json::isTrue(v, "n") && !json::isTrue(v, "missing"));
        QCOMPARE(json::enumText(v, "bad"), std::string_view("x"));
        // A value that isn't text gives an empty view, so the caller can treat it like an unknown
        // name.
        QCOMPARE(json::enumText(v, "n"), std::string_view());
        QVERIFY(json::member(Json::array(), "k") == nullptr);
        // A member that is present but null is reported as nullptr, like an absent one; callers
        // needn't test for null separately.
        QVERIFY(json::member(v, "null") == nullptr);
        QCOMPARE(json::dump(json::fromQString(std::optional<QString>())), std::string("null"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, json::requireObject(Json::array(), "Poll"));
        // This helper throws by itself, without looking at a value, for checks that the calling
        // code has made on its own.
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, json::keyError("options", "is missing"));
    }
};

// No window or widget is needed here, so this macro starts a QCoreApplication and the test runs
// without a display.
QTEST_GUILESS_MAIN(TstJson)
#include "tst_json.moc"
