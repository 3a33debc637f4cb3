#include "features/chats/data/codec/column_json.h"

namespace orbelin::chats::detail {

void columnFail(std::string_view column, const std::string& what) {
    throw RowFormatError("column " + std::string(column) + ": " + what);
}

RowValue jsonText(const Json& value) {
    return QString::fromStdString(core::json::dump(value));
}

std::optional<Json> parseColumn(const RowValue& value, std::string_view column) {
    if (isNull(value)) {
        return std::nullopt;
    }
    const auto* text = std::get_if<QString>(&value);
    if (!text) {
        columnFail(column, "is not a text");
    }
    const QByteArray utf8 = text->toUtf8();
    Json parsed = Json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
    if (parsed.is_discarded()) {
        columnFail(column, "does not hold valid JSON");
    }
    return parsed;
}

std::optional<Json> tryParseColumn(const RowValue& value) {
    const auto* text = std::get_if<QString>(&value);
    if (!text) {
        return std::nullopt;
    }
    const QByteArray utf8 = text->toUtf8();
    Json parsed = Json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    return parsed;
}

}  // namespace orbelin::chats::detail
