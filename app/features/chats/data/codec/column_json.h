#pragma once

// Helpers of the row codecs for JSON held in TEXT columns.
#include "core/base/json.h"
#include "core/base/json_writer.h"
#include "features/chats/data/codec/row.h"

#include <optional>
#include <string_view>
#include <vector>

namespace orbelin::chats::detail {

using core::Json;

[[noreturn]] void columnFail(std::string_view column, const std::string& what);

// Compact text of `value`, keys in insertion order.
RowValue jsonText(const Json& value, TextForm form = TextForm::qt);

// The text `write` gives a JsonWriter, in `slot`'s own storage where it already holds
// UTF-8 (the merge makes each row in the storage of the one before).
template <typename Write>
void putJsonText(RowValue& slot, TextForm form, Write write) {
    if (form == TextForm::qt) {
        std::string text;
        core::json::JsonWriter writer(text);
        write(writer);
        slot = QString::fromStdString(text);
        return;
    }
    auto* utf8 = std::get_if<Utf8Text>(&slot);
    if (!utf8) {
        utf8 = &slot.emplace<Utf8Text>();
    }
    utf8->bytes.clear();
    core::json::JsonWriter writer(utf8->bytes);
    write(writer);
}

// A list of records as a JSON array column; NULL when the list is empty.
template <typename T>
RowValue objectListColumn(const std::vector<T>& items, TextForm form = TextForm::qt) {
    if (items.empty()) {
        return {};
    }
    Json list = Json::array();
    for (const T& item : items) {
        list.push_back(item.toJson());
    }
    return jsonText(list, form);
}

// NULL gives none; a text is parsed; another value or broken JSON throws RowFormatError.
std::optional<Json> parseColumn(const RowValue& value, std::string_view column);
// Soft form: anything that is not a text holding valid JSON gives none.
std::optional<Json> tryParseColumn(const RowValue& value);

// The same over a column read in place: the JSON is parsed from its UTF-8 bytes.
std::optional<Json> parseColumn(const ColumnRef& value, std::string_view column);
std::optional<Json> tryParseColumn(const ColumnRef& value);

// Runs a JSON reader, turning its type errors into RowFormatError for `column`.
template <typename Read>
auto readColumnJson(std::string_view column, const Json& json, Read read) -> decltype(read(json)) {
    try {
        return read(json);
    } catch (const core::JsonTypeError& e) {
        columnFail(column, e.what());
    }
}

// A JSON object required when not NULL (`Value`: RowValue or ColumnRef).
template <typename Value, typename Read>
auto objectColumn(const Value& value, std::string_view column, Read read)
    -> std::optional<decltype(read(std::declval<const Json&>()))> {
    const auto json = parseColumn(value, column);
    if (!json) {
        return std::nullopt;
    }
    if (!json->is_object()) {
        columnFail(column, "does not hold a JSON object");
    }
    return readColumnJson(column, *json, read);
}

// A JSON array of objects; NULL gives an empty list.
template <typename Value, typename Read>
auto objectArrayColumn(const Value& value, std::string_view column, Read read)
    -> std::vector<decltype(read(std::declval<const Json&>()))> {
    std::vector<decltype(read(std::declval<const Json&>()))> out;
    const auto json = parseColumn(value, column);
    if (!json) {
        return out;
    }
    if (!json->is_array()) {
        columnFail(column, "does not hold a JSON array");
    }
    out.reserve(json->size());
    for (const Json& element : *json) {
        if (!element.is_object()) {
            columnFail(column, "holds a non-object element");
        }
        out.push_back(readColumnJson(column, element, read));
    }
    return out;
}

// Flags are true only for 1.
inline bool flagColumn(const RowValue& value) {
    const auto* i = std::get_if<std::int64_t>(&value);
    return i && *i == 1;
}
inline bool flagColumn(const ColumnRef& value) {
    return value.type == ColumnRef::Type::integer && value.integer == 1;
}

}  // namespace orbelin::chats::detail
