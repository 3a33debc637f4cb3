#pragma once

#include "core/base/json.h"

#include <QtCore/QStringView>

#include <cstdint>
#include <string>
#include <string_view>

namespace orbelin::core::json {

// Writes compact JSON text straight onto a byte string, byte for byte as dump() writes the
// same value, without building the value: the store encodes its JSON columns by the
// thousand. Keys and values come in their written order; the writer only places the commas.
class JsonWriter {
public:
    // Appends to `out`, whose storage is reused when the caller clears it first.
    explicit JsonWriter(std::string& out) : out_(out) {}

    JsonWriter& beginObject() { return open('{'); }
    JsonWriter& endObject() { return close('}'); }
    JsonWriter& beginArray() { return open('['); }
    JsonWriter& endArray() { return close(']'); }
    JsonWriter& key(std::string_view name);
    JsonWriter& string(QStringView text);
    // `utf8` must be valid UTF-8 (dump() would replace what is not).
    JsonWriter& string(std::string_view utf8);
    JsonWriter& integer(std::int64_t value);
    JsonWriter& boolean(bool value);
    JsonWriter& null();
    // Any other value (a float, say) as dump() writes it.
    JsonWriter& value(const Json& value);

private:
    JsonWriter& open(char bracket);
    JsonWriter& close(char bracket);
    void separate() {
        if (follows_) {
            out_.push_back(',');
        }
    }
    void escaped(std::string_view utf8);

    std::string& out_;
    bool follows_ = false;  // a value came before in the open list or object
};

}  // namespace orbelin::core::json
