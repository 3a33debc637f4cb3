/*
 * Turns JSON text into values, reads members out of them with checked types, and writes values
 * back as text. parse() and tryParse() first offer the text to readCommonJson; when that declines,
 * they check the nesting and run nlohmann's parser. The member readers share one lookup,
 * present(), for which null counts as absent. Strict readers reach it through presentStrict() and
 * throw JsonTypeError on a wrong type, loose ones through presentLoose() and report nothing found.
 * Pointers, references and views handed out point into the caller's Json, so they hold as long as
 * it lives unchanged.
 */
#include "core/base/json.h"

#include "core/base/json_cursor.h"
#include "core/base/json_scan.h"
#include "core/base/json_text.h"

#include <QtCore/QByteArray>

#include <cmath>
#include <limits>

namespace orbelin::core::json {

namespace {

std::string keyText(std::string_view key) {
    return std::string(key);
}

[[noreturn]] void typeError(std::string_view key, const char* expected) {
    throw JsonTypeError("JSON key \"" + keyText(key) + "\" is not " + expected);
}

const Json& requireObject(const Json& obj) {
    if (!obj.is_object()) {
        throw JsonTypeError("JSON value is not an object");
    }
    return obj;
}

// The value under `key`, or nullptr when absent or null. The object's own find makes a string
// of the key and compares every member in full; records read a few dozen keys per object.
const Json* present(const Json& obj, std::string_view key) {
    // An empty key has no first byte for the loop below to compare, so it goes through find(), as
    // does a non-object, for which find() returns end().
    if (!obj.is_object() || key.empty()) {
        const auto it = obj.find(keyText(key));
        return it == obj.end() || it->is_null() ? nullptr : &*it;
    }
    for (const auto& [name, value] : obj.get_ref<const Json::object_t&>()) {
        if (name.size() == key.size() && name[0] == key[0] &&
            std::char_traits<char>::compare(name.data(), key.data(), key.size()) == 0) {
            return value.is_null() ? nullptr : &value;
        }
    }
    return nullptr;
}

const Json* presentStrict(const Json& obj, std::string_view key) {
    return present(requireObject(obj), key);
}

const Json* presentLoose(const Json& obj, std::string_view key) {
    return obj.is_object() ? present(obj, key) : nullptr;
}

// The value must already be known to be a string: get_ref otherwise throws nlohmann's own
// type_error, not JsonTypeError. Passing the length keeps text that follows an embedded NUL.
QString stringOf(const Json& value) {
    const auto& text = value.get_ref<const std::string&>();
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The integer part of any JSON number; nullopt when it does not fit 64 bits.
std::optional<std::int64_t> integerPart(const Json& value) {
    switch (value.type()) {
        case Json::value_t::number_integer:
            return value.get<std::int64_t>();
        case Json::value_t::number_unsigned: {
            const auto u = value.get<std::uint64_t>();
            // nlohmann's parser stores non-negative integers as unsigned, so 7 arrives here and is
            // converted, while 9223372036854775808, one above the signed maximum, gives nullopt.
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return std::nullopt;
            }
            return static_cast<std::int64_t>(u);
        }
        case Json::value_t::number_float: {
            // Truncation goes toward zero, so 7.9 gives 7 and -7.9 gives -7. The range test must
            // come before the cast, because converting a double outside the target range is
            // undefined behaviour.
            const double d = std::trunc(value.get<double>());
            // 2^63 is exactly representable; anything at or above it does not fit.
            if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
                return std::nullopt;
            }
            return static_cast<std::int64_t>(d);
        }
        // looseInt() relies on this branch: it passes its value on without testing the type first.
        default:
            return std::nullopt;
    }
}

// Whether brackets outside strings nest deeper than kMaxDepth. Checked on the bytes before
// any value is built; malformed text is left to the parser.
bool nestsTooDeep(std::string_view text, int outerDepth = 0) {
    // The count starts at the levels around the text: with outerDepth 2 and the limit of 256, 254
    // nested brackets pass and the 255th makes 257.
    int depth = outerDepth;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            // Lands on the closing quote, and the loop's own increment steps past it, so brackets
            // inside the string are not counted.
            i = stringEnd(text, i + 1);
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) {
                return true;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

std::string_view viewOf(const QByteArray& text) {
    return std::string_view(text.constData(), static_cast<std::size_t>(text.size()));
}

}  // namespace

Json parse(std::string_view text) {
    // An empty result means that this reader declined, not that the text is malformed; the steps
    // below decide that.
    if (std::optional<Json> read = detail::readCommonJson(text)) {
        return std::move(*read);
    }
    if (nestsTooDeep(text)) {
        throw JsonSyntaxError("JSON nests deeper than " + std::to_string(kMaxDepth) + " levels");
    }
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        // A parse error, or a number too large for a double (an out_of_range of its own).
        throw JsonSyntaxError(e.what());
    }
}

Json parse(const QByteArray& text) {
    return parse(viewOf(text));
}

// Takes the same steps in the same order as parse(), so the two agree on what is malformed. With
// exceptions off, nlohmann reports a failure as a discarded value.
std::optional<Json> tryParse(std::string_view text) {
    if (std::optional<Json> read = detail::readCommonJson(text)) {
        return read;
    }
    if (nestsTooDeep(text)) {
        return std::nullopt;
    }
    Json parsed = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    return std::optional<Json>(std::move(parsed));
}

std::optional<Json> tryParse(const QByteArray& text) {
    return tryParse(viewOf(text));
}

// The depth has to be checked here with outerDepth, since the check in tryParse() counts from zero
// and would pass a value that is too deep within the outer text.
std::optional<Json> tryParseNested(std::string_view text, int outerDepth) {
    // nlohmann's parser takes a NUL byte for the end of its input: alone, the value would
    // read as the text before it, where the outer text ends there unfinished.
    if (text.find('\0') != std::string_view::npos || nestsTooDeep(text, outerDepth)) {
        return std::nullopt;
    }
    return tryParse(text);
}

std::string dump(const Json& value) {
    // Invalid UTF-8 cannot come from our own parser or from QString; replace rather than throw.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

QByteArray dumpBytes(const Json& value) {
    const std::string text = dump(value);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

void assignUtf8(std::string& out, QStringView text) {
    // Two passes without an early exit, so the compiler vectorises both.
    const char16_t* in = text.utf16();
    const size_t size = static_cast<size_t>(text.size());
    char16_t any = 0;
    for (size_t i = 0; i < size; ++i) {
        any |= in[i];
    }
    // OR-ing the units keeps a high bit from any of them: 0x61 with 0xE9 gives 0xE9, which takes
    // the conversion. Below 0x80 every unit is ASCII, so one unit makes one byte and the sizes
    // match.
    if (any >= 0x80) {
        const QByteArray bytes = text.toUtf8();
        out.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
        return;
    }
    // An empty text comes here with any still 0, and the resize clears what out held before.
    out.resize(size);
    for (size_t i = 0; i < size; ++i) {
        out[i] = static_cast<char>(in[i]);
    }
}

std::string utf8(QStringView text) {
    std::string out;
    assignUtf8(out, text);
    return out;
}

Json fromQString(const QString& text) {
    return Json(utf8(text));
}

Json fromQString(const std::optional<QString>& text) {
    return text ? fromQString(*text) : Json(nullptr);
}

// Starting from an array makes an empty vector come out as [] and not as null.
Json fromIntList(const std::vector<qint64>& values) {
    Json list = Json::array();
    for (const qint64 v : values) {
        list.push_back(static_cast<std::int64_t>(v));
    }
    return list;
}

const Json* member(const Json& obj, std::string_view key) {
    return presentLoose(obj, key);
}

void keyError(std::string_view key, const char* what) {
    throw JsonTypeError("JSON key \"" + keyText(key) + "\" " + what);
}

const Json& requireObject(const Json& value, const char* record) {
    if (!value.is_object()) {
        throw JsonTypeError(std::string(record) + " JSON is not an object");
    }
    return value;
}

QString toQString(const Json& stringValue) {
    if (!stringValue.is_string()) {
        throw JsonTypeError("JSON value is not a string");
    }
    return stringOf(stringValue);
}

std::optional<QString> optString(const Json& obj, std::string_view key) {
    const Json* v = presentStrict(obj, key);
    if (!v) {
        return std::nullopt;
    }
    if (!v->is_string()) {
        typeError(key, "a string");
    }
    return stringOf(*v);
}

std::optional<bool> optBool(const Json& obj, std::string_view key) {
    const Json* v = presentStrict(obj, key);
    if (!v) {
        return std::nullopt;
    }
    if (!v->is_boolean()) {
        typeError(key, "a boolean");
    }
    return v->get<bool>();
}

// The two checks give different messages: a string under the key is not a number, while 1e30 is a
// number but does not pass integerPart().
std::optional<std::int64_t> optInt(const Json& obj, std::string_view key) {
    const Json* v = presentStrict(obj, key);
    if (!v) {
        return std::nullopt;
    }
    if (!v->is_number()) {
        typeError(key, "a number");
    }
    const auto value = integerPart(*v);
    if (!value) {
        typeError(key, "a 64-bit integer");
    }
    return value;
}

// Integers are converted too; beyond 2^53 in magnitude the resulting double may differ from the
// number as written.
std::optional<double> optDouble(const Json& obj, std::string_view key) {
    const Json* v = presentStrict(obj, key);
    if (!v) {
        return std::nullopt;
    }
    if (!v->is_number()) {
        typeError(key, "a number");
    }
    return v->get<double>();
}

const Json* optObject(const Json& obj, std::string_view key) {
    const Json* v = presentStrict(obj, key);
    if (v && !v->is_object()) {
        typeError(key, "an object");
    }
    return v;
}

const Json* optArray(const Json& obj, std::string_view key) {
    const Json* v = presentStrict(obj, key);
    if (v && !v->is_array()) {
        typeError(key, "an array");
    }
    return v;
}

namespace {

// Absent and null both arrive as an empty optional, so a null member is reported as missing too.
template <typename T>
T required(std::optional<T> value, std::string_view key) {
    if (!value) {
        throw JsonTypeError("JSON key \"" + keyText(key) + "\" is missing");
    }
    return std::move(*value);
}

const Json& requiredRef(const Json* value, std::string_view key) {
    if (!value) {
        throw JsonTypeError("JSON key \"" + keyText(key) + "\" is missing");
    }
    return *value;
}

}  // namespace

QString reqString(const Json& obj, std::string_view key) {
    return required(optString(obj, key), key);
}
bool reqBool(const Json& obj, std::string_view key) {
    return required(optBool(obj, key), key);
}
std::int64_t reqInt(const Json& obj, std::string_view key) {
    return required(optInt(obj, key), key);
}
const Json& reqObject(const Json& obj, std::string_view key) {
    return requiredRef(optObject(obj, key), key);
}
const Json& reqArray(const Json& obj, std::string_view key) {
    return requiredRef(optArray(obj, key), key);
}
double reqDouble(const Json& obj, std::string_view key) {
    return required(optDouble(obj, key), key);
}

// Looks the member up directly and not through optString(), so the stored UTF-8 is parsed in place
// without building a QString.
Timestamp reqTime(const Json& obj, std::string_view key) {
    const Json& v = requiredRef(presentStrict(obj, key), key);
    if (!v.is_string()) {
        typeError(key, "a string");
    }
    const auto time = Timestamp::parseIso(std::string_view(v.get_ref<const std::string&>()));
    if (!time) {
        typeError(key, "an ISO-8601 time");
    }
    return *time;
}

// The loose lookup decides whether there is a string at all; reqTime() then finds it again and
// throws if it does not parse, where looseTime() would give nullopt.
std::optional<Timestamp> timeIfString(const Json& obj, std::string_view key) {
    const Json* v = presentLoose(obj, key);
    if (!v || !v->is_string()) {
        return std::nullopt;
    }
    return reqTime(obj, key);
}

// One bad element fails the whole list: [1, 2.9] gives 1 and 2, but [1, null] throws, as null is
// not a number.
std::vector<qint64> intList(const Json& obj, std::string_view key) {
    std::vector<qint64> out;
    const Json* list = optArray(obj, key);
    if (!list) {
        return out;
    }
    out.reserve(list->size());
    for (const Json& element : *list) {
        if (!element.is_number()) {
            typeError(key, "a list of numbers");
        }
        const auto value = integerPart(element);
        if (!value) {
            typeError(key, "a list of 64-bit integers");
        }
        out.push_back(*value);
    }
    return out;
}

std::optional<QString> looseString(const Json& obj, std::string_view key) {
    const Json* v = presentLoose(obj, key);
    if (!v || !v->is_string()) {
        return std::nullopt;
    }
    return stringOf(*v);
}

std::optional<bool> looseBool(const Json& obj, std::string_view key) {
    const Json* v = presentLoose(obj, key);
    if (!v || !v->is_boolean()) {
        return std::nullopt;
    }
    return v->get<bool>();
}

std::optional<std::int64_t> looseInt(const Json& obj, std::string_view key) {
    const Json* v = presentLoose(obj, key);
    return v ? integerPart(*v) : std::nullopt;
}

std::optional<double> looseDouble(const Json& obj, std::string_view key) {
    const Json* v = presentLoose(obj, key);
    if (!v || !v->is_number()) {
        return std::nullopt;
    }
    return v->get<double>();
}

std::optional<Timestamp> looseTime(const Json& obj, std::string_view key) {
    const Json* v = presentLoose(obj, key);
    if (!v || !v->is_string()) {
        return std::nullopt;
    }
    return Timestamp::parseIso(std::string_view(v->get_ref<const std::string&>()));
}

bool isTrue(const Json& obj, std::string_view key) {
    const Json* v = presentLoose(obj, key);
    return v && v->is_boolean() && v->get<bool>();
}

// The view points at the string held in obj. An absent member and an empty string look alike to
// the caller.
std::string_view enumText(const Json& obj, std::string_view key) {
    const Json* v = presentLoose(obj, key);
    if (!v || !v->is_string()) {
        return {};
    }
    return v->get_ref<const std::string&>();
}

// optString() runs for its type check. Its QString is a local copy, so the view is taken from obj
// through enumText() and stays valid after the return.
std::string_view strictEnumText(const Json& obj, std::string_view key) {
    const std::optional<QString> present = optString(obj, key);  // throws on another type
    return present ? enumText(obj, key) : std::string_view();
}

// The strict read throws on a wrong type first, so looseTime() is left with a string and gives
// nullopt when that does not parse.
std::optional<Timestamp> textTime(const Json& obj, std::string_view key) {
    if (!optString(obj, key)) {
        return std::nullopt;
    }
    return looseTime(obj, key);
}

// Follows the number rules of optInt(), but there is no notion of absence here: null throws like
// any other non-number.
std::int64_t toInt(const Json& number) {
    if (!number.is_number()) {
        throw JsonTypeError("JSON value is not a number");
    }
    const auto value = integerPart(number);
    if (!value) {
        throw JsonTypeError("JSON number does not fit 64 bits");
    }
    return *value;
}

bool isNumber(const Json& value) {
    return value.is_number();
}

// An empty optional becomes null, which the readers above treat as absent, so it reads back as
// empty.
Json optionalValue(const std::optional<QString>& value) {
    return value ? fromQString(*value) : Json(nullptr);
}

Json optionalValue(const std::optional<std::int64_t>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json optionalValue(const std::optional<bool>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json optionalTime(const std::optional<Timestamp>& value) {
    return value ? Json(value->toIso()) : Json(nullptr);
}

}  // namespace orbelin::core::json
