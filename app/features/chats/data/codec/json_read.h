#pragma once

// Reading and writing helpers shared by the chat JSON codecs.
#include "core/base/json.h"
#include "core/base/timestamp.h"

#include <QtCore/QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbelin::chats::detail {

using core::Json;

[[noreturn]] void fail(std::string_view key, const char* what);
const Json& requireObject(const Json& value, const char* record);

// The value under `key`, or nullptr when absent or null.
inline const Json* member(const Json& obj, std::string_view key) {
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

inline QString textOf(const Json& value) {
    const auto& s = value.get_ref<const std::string&>();
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Required text / text? (absent or null gives none; another type throws).
QString reqText(const Json& obj, std::string_view key);
std::optional<QString> optText(const Json& obj, std::string_view key);
// Required number / number?: any JSON number, integer part kept.
qint64 reqNumber(const Json& obj, std::string_view key);
std::optional<qint64> optNumber(const Json& obj, std::string_view key);
qint64 numberOf(const Json& value, std::string_view key);
// Required real number.
double reqReal(const Json& obj, std::string_view key);
// flag (== true): true only for the JSON value true.
inline bool flag(const Json& obj, std::string_view key) {
    const Json* v = member(obj, key);
    return v && v->is_boolean() && v->get<bool>();
}
// bool?: true, false, or absent/null (false); another type throws.
bool optFlag(const Json& obj, std::string_view key);
// Required strict time.
core::Timestamp reqTime(const Json& obj, std::string_view key);
// Strict time when the value is a text; any other value gives none.
std::optional<core::Timestamp> timeIfText(const Json& obj, std::string_view key);
// Tolerant time: a text that parses, else none.
std::optional<core::Timestamp> tolerantTime(const Json& obj, std::string_view key);
// A text the enum readers can match: the text itself, or empty for anything else.
std::string_view enumText(const Json& obj, std::string_view key);

// List of numbers: absent/null gives empty; each element must be a number.
std::vector<qint64> numberList(const Json& obj, std::string_view key);

// List of objects read with `read`: absent/null gives empty; each element must be an object.
template <typename Read>
auto objectList(const Json& obj, std::string_view key, Read read)
    -> std::vector<decltype(read(obj))> {
    std::vector<decltype(read(obj))> out;
    const Json* list = member(obj, key);
    if (!list) {
        return out;
    }
    if (!list->is_array()) {
        fail(key, "is not a list");
    }
    out.reserve(list->size());
    for (const Json& element : *list) {
        if (!element.is_object()) {
            fail(key, "holds a non-object element");
        }
        out.push_back(read(element));
    }
    return out;
}

// map or null: absent/null gives none, an object is read, another type throws.
template <typename Read>
auto mapOrNull(const Json& obj, std::string_view key, Read read)
    -> std::optional<decltype(read(obj))> {
    const Json* v = member(obj, key);
    if (!v) {
        return std::nullopt;
    }
    if (!v->is_object()) {
        fail(key, "is not an object");
    }
    return read(*v);
}

// map or none: an object is read, anything else gives none.
template <typename Read>
auto mapOrNone(const Json& obj, std::string_view key, Read read)
    -> std::optional<decltype(read(obj))> {
    const Json* v = member(obj, key);
    if (!v || !v->is_object()) {
        return std::nullopt;
    }
    return read(*v);
}

// Writers.
inline Json textJson(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return Json(std::string(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}
inline Json textJson(const std::optional<QString>& text) {
    return text ? textJson(*text) : Json(nullptr);
}
inline Json numberListJson(const std::vector<qint64>& values) {
    Json list = Json::array();
    for (const qint64 v : values) {
        list.push_back(static_cast<std::int64_t>(v));
    }
    return list;
}

}  // namespace orbelin::chats::detail
