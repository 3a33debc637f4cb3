/*
 * Turns JSON values into row texts and row texts back into JSON, for stored values and for columns
 * read in place. A value that holds UTF-8 is wrapped as a ColumnRef and sent to the overload for
 * that type, while a QString is converted to UTF-8 and parsed directly. The strict functions
 * report bad content through columnFail with the column name; the soft ones return none instead.
 */
#include "features/chats/data/codec/column_json.h"

namespace orbelin::chats::detail {

void columnFail(std::string_view column, const std::string& what) {
    throw RowFormatError("column " + std::string(column) + ": " + what);
}

RowValue jsonText(const Json& value, TextForm form) {
    return formText(core::json::dump(value), form);
}

std::optional<Json> parseColumn(const RowValue& value, std::string_view column) {
    if (isNull(value)) {
        return std::nullopt;
    }
    if (const auto* utf8 = std::get_if<Utf8Text>(&value)) {
        return parseColumn(ColumnRef{ColumnRef::Type::text, 0, 0, utf8->bytes}, column);
    }
    const auto* text = std::get_if<QString>(&value);
    if (!text) {
        columnFail(column, "is not a text");
    }
    const QByteArray utf8 = text->toUtf8();
    std::optional<Json> parsed = core::json::tryParse(utf8);
    if (!parsed) {
        columnFail(column, "does not hold valid JSON");
    }
    return parsed;
}

std::optional<Json> tryParseColumn(const RowValue& value) {
    if (const auto* utf8 = std::get_if<Utf8Text>(&value)) {
        return tryParseColumn(ColumnRef{ColumnRef::Type::text, 0, 0, utf8->bytes});
    }
    // NULL fails this check too, so the soft form needs no separate NULL test.
    const auto* text = std::get_if<QString>(&value);
    if (!text) {
        return std::nullopt;
    }
    return core::json::tryParse(text->toUtf8());
}

namespace {

// Parsed straight from the stored bytes; bytes that are not UTF-8 get the reading the text
// form gives them (invalid sequences replaced), so both paths agree.
std::optional<Json> parseBytes(std::string_view bytes) {
    if (std::optional<Json> parsed = core::json::tryParse(bytes)) {
        return parsed;
    }
    const QByteArray repaired =
        QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toUtf8();
    // Equal bytes mean the input was already valid UTF-8, so the JSON itself is broken and a
    // second parse would fail the same way. A stray 0xFF byte becomes the three bytes EF BF BD, so
    // the sizes differ and the repaired text is tried. Sizes are compared first because the view
    // spans bytes.size() bytes of the repaired buffer.
    if (repaired.size() == static_cast<qsizetype>(bytes.size()) &&
        std::string_view(repaired.constData(), bytes.size()) == bytes) {
        return std::nullopt;
    }
    return core::json::tryParse(repaired);
}

}  // namespace

std::optional<Json> parseColumn(const ColumnRef& value, std::string_view column) {
    if (value.isNull()) {
        return std::nullopt;
    }
    if (!value.isText()) {
        columnFail(column, "is not a text");
    }
    auto parsed = parseBytes(value.bytes);
    if (!parsed) {
        columnFail(column, "does not hold valid JSON");
    }
    return parsed;
}

std::optional<Json> tryParseColumn(const ColumnRef& value) {
    if (!value.isText()) {
        return std::nullopt;
    }
    return parseBytes(value.bytes);
}

}  // namespace orbelin::chats::detail
