#pragma once

#include "core/base/timestamp.h"

#include <QtCore/QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orbelin::core::json {

// Reads a JSON text this program wrote, step by step in its written order, without building
// values: the store reads such columns by the thousand. Each step takes exactly what it
// expects (compact text, keys in their written order, strings without \u escapes, integers
// without fraction or exponent) and anything else ends the reading: ok() is false from then
// on, and the caller reads the text the general way, which has the last word on every text.
// What a step takes reads as parse() and the record readers read it.
class JsonCursor {
public:
    explicit JsonCursor(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    bool ok() const { return ok_; }
    // The whole text was read without a surprise.
    bool done() const { return ok_ && p_ == end_; }
    void fail() {
        ok_ = false;
        p_ = end_;
    }

    // Takes `bytes` when they come next (punctuation and keys: R"(,"seq":)").
    bool take(std::string_view bytes);
    // The same; a surprise when they do not come.
    void expect(std::string_view bytes) {
        if (!take(bytes)) {
            fail();
        }
    }

    std::int64_t integer();  // one that fits 64 bits
    bool boolean();
    // A string's bytes, unescaped; valid until the next step.
    std::string_view text();
    QString string();
    std::optional<QString> stringOrNull();
    Timestamp time();  // an ISO-8601 string
    std::optional<Timestamp> timeOrNull();

private:
    const char* p_;
    const char* end_;
    bool ok_ = true;
    std::string buffer_;  // a string with escapes
};

}  // namespace orbelin::core::json
