#pragma once

#include "core/base/timestamp.h"

#include <QtCore/QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orbelin::core {

// Ordered: written key order is part of the wire and store formats.
using Json = nlohmann::ordered_json;

// Malformed JSON text.
class JsonSyntaxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A key present with the wrong type, a required key missing, or a value out of range.
class JsonTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace json {

// The one way JSON text becomes a value. Nesting deeper than kMaxDepth is malformed: deep
// values are copied and dumped recursively, so a hostile body would exhaust the stack.
inline constexpr int kMaxDepth = 256;
Json parse(std::string_view text);   // throws JsonSyntaxError
Json parse(const QByteArray& text);  // throws JsonSyntaxError
// nullopt where parse() would throw.
std::optional<Json> tryParse(std::string_view text);
std::optional<Json> tryParse(const QByteArray& text);
std::string dump(const Json& value);  // compact, UTF-8, keys in insertion order
QByteArray dumpBytes(const Json& value);

// The UTF-8 of `text` as QString::toStdString() gives it; ASCII is copied over directly,
// without the QByteArray that call makes first. assignUtf8 reuses the storage of `out`.
void assignUtf8(std::string& out, QStringView text);
std::string utf8(QStringView text);
Json fromQString(const QString& text);
Json fromQString(const std::optional<QString>& text);  // nullopt becomes null
Json fromIntList(const std::vector<qint64>& values);
QString toQString(const Json& stringValue);  // the value must be a JSON string

// The value under `key`, or nullptr when absent or null (or when `obj` is not an object).
const Json* member(const Json& obj, std::string_view key);
// Throws JsonTypeError("JSON key \"<key>\" <what>"), e.g. keyError("options", "is missing").
[[noreturn]] void keyError(std::string_view key, const char* what);
// `value` itself when it is an object; else JsonTypeError("<record> JSON is not an object").
const Json& requireObject(const Json& value, const char* record);

// Strict readers: absent or null gives nullopt; present with another type throws
// JsonTypeError. `obj` must be an object (otherwise JsonTypeError).
std::optional<QString> optString(const Json& obj, std::string_view key);
std::optional<bool> optBool(const Json& obj, std::string_view key);
// Any JSON number, the integer part kept (7.9 -> 7); out of the 64-bit range throws.
std::optional<std::int64_t> optInt(const Json& obj, std::string_view key);
std::optional<double> optDouble(const Json& obj, std::string_view key);
const Json* optObject(const Json& obj, std::string_view key);  // nullptr when absent/null
const Json* optArray(const Json& obj, std::string_view key);

// Required forms: absent or null throws JsonTypeError.
QString reqString(const Json& obj, std::string_view key);
bool reqBool(const Json& obj, std::string_view key);
std::int64_t reqInt(const Json& obj, std::string_view key);
const Json& reqObject(const Json& obj, std::string_view key);
const Json& reqArray(const Json& obj, std::string_view key);
double reqDouble(const Json& obj, std::string_view key);
// An ISO-8601 text; another type or a text that does not parse throws.
Timestamp reqTime(const Json& obj, std::string_view key);
// Read as reqTime when the value is a text; any other value (or none) gives nullopt.
std::optional<Timestamp> timeIfString(const Json& obj, std::string_view key);
// Numbers as optInt reads them: absent or null gives an empty list, another type throws.
std::vector<qint64> intList(const Json& obj, std::string_view key);

// Objects read with `read`: absent or null gives an empty list; another type, or an
// element that is not an object, throws JsonTypeError.
template <typename Read>
auto objectList(const Json& obj, std::string_view key, Read read)
    -> std::vector<decltype(read(obj))> {
    std::vector<decltype(read(obj))> out;
    const Json* list = optArray(obj, key);
    if (!list) {
        return out;
    }
    out.reserve(list->size());
    for (const Json& element : *list) {
        if (!element.is_object()) {
            keyError(key, "holds a non-object element");
        }
        out.push_back(read(element));
    }
    return out;
}

// An object read with `read`; absent or null gives nullopt, another type throws.
template <typename Read>
auto optObjectOf(const Json& obj, std::string_view key, Read read)
    -> std::optional<decltype(read(obj))> {
    const Json* v = optObject(obj, key);
    if (!v) {
        return std::nullopt;
    }
    return read(*v);
}

// Tolerant readers: a value of another type (or an unreadable one) counts as absent.
std::optional<QString> looseString(const Json& obj, std::string_view key);
std::optional<bool> looseBool(const Json& obj, std::string_view key);
std::optional<std::int64_t> looseInt(const Json& obj, std::string_view key);
std::optional<double> looseDouble(const Json& obj, std::string_view key);
// An ISO-8601 text that parses; anything else is absent.
std::optional<Timestamp> looseTime(const Json& obj, std::string_view key);
// true only for the JSON value true.
bool isTrue(const Json& obj, std::string_view key);
// A text as enum readers match it: the text itself, or empty for anything else.
std::string_view enumText(const Json& obj, std::string_view key);
// The same for an enumeration a format types as text: absent or null gives empty (the
// reader's default), another type throws JsonTypeError.
std::string_view strictEnumText(const Json& obj, std::string_view key);
// A time typed as text: absent, null or a text that does not parse gives nullopt (a
// badly formed time is forgiven); another type throws JsonTypeError.
std::optional<Timestamp> textTime(const Json& obj, std::string_view key);
// An object read with `read`; anything that is not an object gives nullopt.
template <typename Read>
auto looseObjectOf(const Json& obj, std::string_view key, Read read)
    -> std::optional<decltype(read(obj))> {
    const Json* v = member(obj, key);
    if (!v || !v->is_object()) {
        return std::nullopt;
    }
    return read(*v);
}

// Value-level helpers for array elements.
std::int64_t toInt(const Json& number);  // any number, integer part; else JsonTypeError
bool isNumber(const Json& value);

// Writers of optional values: nullopt becomes null.
Json optionalValue(const std::optional<QString>& value);
Json optionalValue(const std::optional<std::int64_t>& value);
Json optionalValue(const std::optional<bool>& value);
Json optionalTime(const std::optional<Timestamp>& value);  // Timestamp::toIso()

}  // namespace json
}  // namespace orbelin::core
