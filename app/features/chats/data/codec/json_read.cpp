/*
 * Reads typed fields out of JSON objects for the chat codecs. The keyed readers look the value up
 * through member(), so an explicit null counts as absent, then check the type and convert.
 * Required readers throw on an absent value, optional ones return none or a default, and the
 * tolerant ones also accept a wrong type as none. Failures go through fail(), which does not
 * return, so the lines after a check can use the pointer.
 */
#include "features/chats/data/codec/json_read.h"

namespace orbelin::chats::detail {

void fail(std::string_view key, const char* what) {
    throw core::JsonTypeError("JSON key \"" + std::string(key) + "\" " + what);
}

const Json& requireObject(const Json& value, const char* record) {
    if (!value.is_object()) {
        throw core::JsonTypeError(std::string(record) + " JSON is not an object");
    }
    return value;
}

QString reqText(const Json& obj, std::string_view key) {
    const Json* v = member(obj, key);
    if (!v) {
        // A null value ends up here too, because member() gives nullptr for it.
        fail(key, "is missing");
    }
    if (!v->is_string()) {
        fail(key, "is not a text");
    }
    return textOf(*v);
}

std::optional<QString> optText(const Json& obj, std::string_view key) {
    const Json* v = member(obj, key);
    if (!v) {
        return std::nullopt;
    }
    if (!v->is_string()) {
        fail(key, "is not a text");
    }
    return textOf(*v);
}

qint64 numberOf(const Json& value, std::string_view key) {
    switch (value.type()) {
        case Json::value_t::number_integer:
            return value.get<std::int64_t>();
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            // The error from toInt is caught and thrown again so that the message names the key.
            // An unsigned 2^63, for example, is one past the largest qint64.
            try {
                return core::json::toInt(value);
            } catch (const core::JsonTypeError&) {
                fail(key, "is out of the 64-bit range");
            }
        default:
            fail(key, "is not a number");
    }
}

qint64 reqNumber(const Json& obj, std::string_view key) {
    const Json* v = member(obj, key);
    if (!v) {
        fail(key, "is missing");
    }
    return numberOf(*v, key);
}

std::optional<qint64> optNumber(const Json& obj, std::string_view key) {
    const Json* v = member(obj, key);
    if (!v) {
        return std::nullopt;
    }
    return numberOf(*v, key);
}

double reqReal(const Json& obj, std::string_view key) {
    const Json* v = member(obj, key);
    if (!v) {
        fail(key, "is missing");
    }
    if (!v->is_number()) {
        fail(key, "is not a number");
    }
    // A whole number is accepted as well: 5 comes back as 5.0.
    return v->get<double>();
}

bool optFlag(const Json& obj, std::string_view key) {
    const Json* v = member(obj, key);
    if (!v) {
        return false;
    }
    if (!v->is_boolean()) {
        fail(key, "is not a boolean");
    }
    return v->get<bool>();
}

core::Timestamp reqTime(const Json& obj, std::string_view key) {
    const Json* v = member(obj, key);
    if (!v) {
        fail(key, "is missing");
    }
    if (!v->is_string()) {
        fail(key, "is not a text");
    }
    const auto time = core::Timestamp::parseIso(std::string_view(v->get_ref<const std::string&>()));
    if (!time) {
        fail(key, "is not an ISO-8601 time");
    }
    return *time;
}

std::optional<core::Timestamp> timeIfText(const Json& obj, std::string_view key) {
    const Json* v = member(obj, key);
    if (!v || !v->is_string()) {
        return std::nullopt;
    }
    // reqTime looks the key up again and throws if the text is not a valid time, so only absent
    // and non-text values are forgiven here.
    return reqTime(obj, key);
}

std::optional<core::Timestamp> tolerantTime(const Json& obj, std::string_view key) {
    const Json* v = member(obj, key);
    if (!v || !v->is_string()) {
        return std::nullopt;
    }
    // A text that fails to parse gives none, where timeIfText would throw.
    return core::Timestamp::parseIso(std::string_view(v->get_ref<const std::string&>()));
}

std::string_view enumText(const Json& obj, std::string_view key) {
    const Json* v = member(obj, key);
    if (!v || !v->is_string()) {
        return {};
    }
    // The view points into the string held by obj, so it is valid only while obj lives and that
    // value is unchanged.
    return v->get_ref<const std::string&>();
}

std::vector<qint64> numberList(const Json& obj, std::string_view key) {
    std::vector<qint64> out;
    const Json* list = member(obj, key);
    if (!list) {
        return out;
    }
    if (!list->is_array()) {
        fail(key, "is not a list");
    }
    out.reserve(list->size());
    for (const Json& element : *list) {
        // A null element is not skipped: it reaches the default case of numberOf and throws.
        // Errors name the key of the list, not the position of the element.
        out.push_back(numberOf(element, key));
    }
    return out;
}

}  // namespace orbelin::chats::detail
