#pragma once

#include "core/base/json.h"
#include "core/base/timestamp.h"

#include <QtCore/QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orbelin::core::json {

// As tryParse(), for a value found `outerDepth` levels deep in a larger text (an element of a
// list in an object: 2), whose nesting counts from the outer text: what a cursor over that
// text leaves to the parser.
std::optional<Json> tryParseNested(std::string_view text, int outerDepth);

// Reads a JSON text this program wrote, step by step in its written order, without building
// values: the store reads such columns by the thousand. Each step takes exactly what it
// expects (compact text, keys in their written order, strings without \u escapes, integers
// without fraction or exponent) and anything else ends the reading: ok() is false from then
// on, and the caller reads the text the general way, which has the last word on every text.
// What a step takes reads as parse() and the record readers read it. Texts from elsewhere
// are read the same way with skipSpace() between the steps and peek() to choose the next one.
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

    // JSON white space, as the parser skips it between tokens.
    void skipSpace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) {
            ++p_;
        }
    }
    // The next byte, or 0 at the end.
    char peek() const { return p_ != end_ ? *p_ : '\0'; }
    const char* at() const { return p_; }
    const char* end() const { return end_; }
    // Moves on to `to`, a place between at() and end() the caller found by scanning.
    void skipTo(const char* to) { p_ = to; }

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
