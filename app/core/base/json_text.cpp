/*
 * Reads JSON by hand in two ways that share one set of lexical steps. readCommonJson walks a whole
 * text recursively and builds a Json tree, while the JsonCursor methods take single values from a
 * text in the order the caller asks for them. Both move a current pointer towards an end pointer
 * and note trouble in a flag, so a value read counts only while that flag is good. Strings take
 * the same path in either case, which checks their UTF-8 while it looks for the closing quote.
 */
#include "core/base/json_text.h"

#include "core/base/json_cursor.h"
#include "core/base/json_scan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orbelin::core::json::detail {

namespace {

// The lexical parts both readers share: white space, words, strings.
class Scanner {
public:
    // Keeps pointers into the caller's bytes, which must outlive the scanner and any view it gives
    // into them.
    explicit Scanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

protected:
    void skipSpace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) {
            ++p_;
        }
    }

    // `p_` moves only on a match. What follows the word is not looked at: of `truex` it takes
    // `true`, and the caller then fails on the `x`.
    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() ||
            std::string_view(p_, word.size()) != word) {
            return false;
        }
        p_ += word.size();
        return true;
    }

    // The defaults are the range of an ordinary continuation byte. sequence() narrows it for the
    // second byte, where some lead bytes allow less.
    static bool continuation(unsigned char c, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return c >= low && c <= high;
    }

    // The length of the well-formed UTF-8 sequence at `p_` (RFC 3629, as nlohmann checks
    // it), or 0.
    std::size_t sequence() const {
        // Past the end this gives 0, which lies in no continuation range, so a sequence cut short
        // by the end of the text counts as ill-formed.
        const auto at = [this](std::ptrdiff_t i) {
            return p_ + i < end_ ? static_cast<unsigned char>(p_[i]) : 0;
        };
        const unsigned char c = at(0);
        // C0 and C1 could only begin overlong forms of ASCII, and 80 to BF cannot begin a
        // sequence: all of them fall through to 0.
        if (c >= 0xC2 && c <= 0xDF) {
            return continuation(at(1)) ? 2 : 0;
        }
        if (c >= 0xE0 && c <= 0xEF) {
            // After E0 a second byte below A0 would be overlong; after ED one above 9F would give
            // a surrogate. ED A0 80 (U+D800) is therefore refused.
            const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
            const unsigned char high = c == 0xED ? 0x9F : 0xBF;
            return continuation(at(1), low, high) && continuation(at(2)) ? 3 : 0;
        }
        if (c >= 0xF0 && c <= 0xF4) {
            // F0 needs at least 90 to reach U+10000, and F4 at most 8F to stay within U+10FFFF: F4
            // 90 80 80 is refused.
            const unsigned char low = c == 0xF0 ? 0x90 : 0x80;
            const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
            return continuation(at(1), low, high) && continuation(at(2)) && continuation(at(3)) ? 4
                                                                                                : 0;
        }
        return 0;
    }

    // A string at its opening quote; \u escapes are left to nlohmann.
    bool string(std::string& out) {
        std::string_view text;
        if (!string(out, &text)) {
            return false;
        }
        // With an escape the view is of `out` itself, already filled; without one it points into
        // the source and still has to be copied.
        if (text.data() != out.data()) {
            out.assign(text);
        }
        return true;
    }

    // The same, giving its bytes in place when it holds no escape (`buffer` holds them
    // otherwise): `text` is valid while both are.
    bool string(std::string& buffer, std::string_view* text) {
        // The caller has already seen the quote at `p_`; it is stepped over without a check.
        ++p_;  // '"'
        const char* const first = p_;
        // `run` is the first byte not yet copied to `buffer`. It matters only once an escape has
        // been met.
        const char* run = p_;
        bool escaped = false;
        while (p_ != end_) {
            // Stops at a quote, a backslash, a control character or a non-ASCII byte; other bytes
            // need no look of their own.
            p_ = scan::first(p_, end_, [](std::uint64_t w) {
                return scan::equalTo(w, '"') | scan::equalTo(w, '\\') | scan::below(w, 0x20) |
                       scan::nonAscii(w);
            });
            if (p_ == end_) {
                break;
            }
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                if (escaped) {
                    buffer.append(run, p_);
                    *text = buffer;
                } else {
                    *text = std::string_view(first, static_cast<std::size_t>(p_ - first));
                }
                ++p_;
                return true;
            }
            if (c == '\\') {
                // Cleared at the first escape only: old contents of a reused buffer go, and a
                // string without escapes never touches it.
                if (!escaped) {
                    buffer.clear();
                    escaped = true;
                }
                // Copies what lies between two escapes in one go. For `ab\ncd` this appends `ab`,
                // the switch adds the line feed, `run` restarts at `c`, and `cd` follows at the
                // closing quote.
                buffer.append(run, p_);
                // A backslash as the last byte has nothing after it, and `p_[1]` would read past
                // the end.
                if (end_ - p_ < 2) {
                    return false;
                }
                switch (p_[1]) {
                    case '"':
                        buffer.push_back('"');
                        break;
                    case '\\':
                        buffer.push_back('\\');
                        break;
                    case '/':
                        buffer.push_back('/');
                        break;
                    case 'b':
                        buffer.push_back('\b');
                        break;
                    case 'f':
                        buffer.push_back('\f');
                        break;
                    case 'n':
                        buffer.push_back('\n');
                        break;
                    case 'r':
                        buffer.push_back('\r');
                        break;
                    case 't':
                        buffer.push_back('\t');
                        break;
                    default:
                        return false;
                }
                p_ += 2;
                run = p_;
            } else if (c < 0x20) {
                return false;
            } else {
                // A valid sequence is only stepped over: it stays part of the current run and is
                // copied with it.
                const std::size_t length = sequence();
                if (length == 0) {
                    return false;
                }
                p_ += length;
            }
        }
        return false;
    }

    const char* p_;
    const char* end_;
};

// A cursor's position with the shared scanner's steps.
class CursorScan : public Scanner {
public:
    CursorScan(const char* at, const char* end)
        : Scanner(std::string_view(at, static_cast<std::size_t>(end - at))) {}
    using Scanner::string;
    // After a successful string() this is just past the closing quote, where the cursor goes on.
    const char* at() const { return p_; }
};

// A reader over the bytes that builds the values as it goes, without nlohmann's lexer: the
// stored rooms and the wire bodies are parsed by the thousand. Any doubt ends the reading
// (`ok_` false), and the caller falls back to nlohmann's parser.
class Reader : Scanner {
public:
    explicit Reader(std::string_view text) : Scanner(text) {}

    std::optional<Json> document() {
        // A byte order mark (which nlohmann skips) or no text: left to nlohmann.
        if (p_ == end_ || static_cast<unsigned char>(*p_) == 0xEF) {
            return std::nullopt;
        }
        Json value = this->value(0);
        skipSpace();
        // `ok_` has to be tested as well: fail() puts `p_` at the end, which alone would look like
        // a text read to its last byte.
        if (!ok_ || p_ != end_) {
            return std::nullopt;
        }
        return value;
    }

private:
    // Moving `p_` to the end leaves nothing for later steps to read. The null returned is a
    // placeholder that only `ok_` tells from a null in the text.
    Json fail() {
        ok_ = false;
        p_ = end_;
        return Json();
    }

    // `depth` counts the containers around this value, so the outermost object or array is at
    // depth 1.
    Json value(int depth) {
        skipSpace();
        if (p_ == end_) {
            return fail();
        }
        switch (*p_) {
            case '{':
                return object(depth + 1);
            case '[':
                return array(depth + 1);
            case '"': {
                std::string text;
                if (!string(text)) {
                    return fail();
                }
                return Json(std::move(text));
            }
            case 't':
                return literal("true") ? Json(true) : fail();
            case 'f':
                return literal("false") ? Json(false) : fail();
            case 'n':
                return literal("null") ? Json(nullptr) : fail();
            // Any other byte goes to number(), which fails unless it finds a minus or a digit.
            default:
                return number();
        }
    }

    Json object(int depth) {
        // Tested before going deeper, which bounds the recursion whatever the text holds.
        if (depth > kMaxDepth) {
            return fail();
        }
        ++p_;  // '{'
        Json out(Json::value_t::object);
        skipSpace();
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            return out;
        }
        // Members gather on a stack shared by every level, then move into the object at
        // once: its vector is sized once and its keys (const there) are never copied.
        const std::size_t first = pending_.size();
        while (ok_) {
            skipSpace();
            std::string key;
            // A key is required after each comma, so `{"a":1,}` fails here.
            if (p_ == end_ || *p_ != '"' || !string(key)) {
                return fail();
            }
            skipSpace();
            if (p_ == end_ || *p_ != ':') {
                return fail();
            }
            ++p_;
            // Objects inside this value push their own members onto `pending_` and remove them
            // before returning, so this object's members again end the stack afterwards. The push
            // may reallocate: hold no iterator or reference into `pending_` across this call.
            Json item = value(depth);
            if (!ok_) {
                return fail();
            }
            // As nlohmann: a repeated key keeps its first place and takes the last value.
            auto same =
                std::find_if(pending_.begin() + static_cast<std::ptrdiff_t>(first), pending_.end(),
                             [&key](const auto& m) { return m.first == key; });
            if (same != pending_.end()) {
                // `{"a":1,"b":2,"a":3}` gives `a` 3, then `b` 2.
                same->second = std::move(item);
            } else {
                pending_.emplace_back(std::move(key), std::move(item));
            }
            skipSpace();
            if (p_ == end_) {
                return fail();
            }
            if (*p_ == '}') {
                ++p_;
                auto& members = *out.get_ptr<Json::object_t*>();
                members.reserve(pending_.size() - first);
                for (std::size_t m = first; m < pending_.size(); ++m) {
                    members.emplace_back(std::move(pending_[m].first),
                                         std::move(pending_[m].second));
                }
                // Drops the moved-from entries, leaving the enclosing objects' members, which lie
                // below `first`, on top again.
                pending_.resize(first);
                return out;
            }
            if (*p_ != ',') {
                return fail();
            }
            ++p_;
        }
        return fail();
    }

    Json array(int depth) {
        if (depth > kMaxDepth) {
            return fail();
        }
        ++p_;  // '['
        Json out(Json::value_t::array);
        auto& items = *out.get_ptr<Json::array_t*>();
        skipSpace();
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            return out;
        }
        while (ok_) {
            // After a comma a value must come: in `[1,]` the bracket reaches number() and fails
            // the text.
            items.push_back(value(depth));
            if (!ok_) {
                return fail();
            }
            skipSpace();
            if (p_ == end_) {
                return fail();
            }
            if (*p_ == ']') {
                ++p_;
                return out;
            }
            if (*p_ != ',') {
                return fail();
            }
            ++p_;
        }
        return fail();
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    Json number() {
        const char* start = p_;
        const bool negative = *p_ == '-';
        if (negative) {
            ++p_;
        }
        if (p_ == end_ || !digit(*p_)) {
            return fail();
        }
        // No digit is taken after a leading zero. `01` reads as 0, and the `1` left over fails the
        // caller's check of what comes next.
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ != end_ && digit(*p_)) {
                ++p_;
            }
        }
        // A fraction or exponent makes the value a float even when it is whole: `1e2` becomes
        // 100.0, not the integer 100.
        bool decimal = false;
        if (p_ != end_ && *p_ == '.') {
            decimal = true;
            ++p_;
            if (p_ == end_ || !digit(*p_)) {
                return fail();
            }
            while (p_ != end_ && digit(*p_)) {
                ++p_;
            }
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            decimal = true;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) {
                ++p_;
            }
            if (p_ == end_ || !digit(*p_)) {
                return fail();
            }
            while (p_ != end_ && digit(*p_)) {
                ++p_;
            }
        }
        if (decimal) {
            double d = 0;
            const auto [rest, error] = std::from_chars(start, p_, d);
            // Out of range (nlohmann then reads 0 or fails): left to nlohmann.
            if (error != std::errc() || rest != p_ || !std::isfinite(d)) {
                return fail();
            }
            return Json(static_cast<Json::number_float_t>(d));
        }
        // Integers as nlohmann reads them: signed only with a minus; too long for 64 bits
        // (nlohmann reads a float then) is left to nlohmann.
        std::uint64_t magnitude = 0;
        for (const char* d = start + (negative ? 1 : 0); d != p_; ++d) {
            const auto figure = static_cast<std::uint64_t>(*d - '0');
            // Tests before multiplying, so `magnitude` cannot wrap. With 1844674407370955161 read
            // so far, a 5 still fits (the largest 64-bit value) and a 6 fails.
            if (magnitude > (UINT64_MAX - figure) / 10) {
                return fail();
            }
            magnitude = magnitude * 10 + figure;
        }
        if (!negative) {
            return Json(static_cast<Json::number_unsigned_t>(magnitude));
        }
        // The negative side reaches one further than INT64_MAX. That last magnitude,
        // 9223372036854775808, is mapped to INT64_MIN by name, as negating it as a signed number
        // would overflow.
        if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) {
            return fail();
        }
        return Json(static_cast<Json::number_integer_t>(
            magnitude == static_cast<std::uint64_t>(INT64_MAX) + 1
                ? INT64_MIN
                : -static_cast<std::int64_t>(magnitude)));
    }

    bool ok_ = true;
    std::vector<std::pair<std::string, Json>> pending_;  // members of the open objects
};

}  // namespace

// Each text gets a new Reader, since `ok_` and `pending_` are not reset after a failure.
std::optional<Json> readCommonJson(std::string_view text) {
    return Reader(text).document();
}

}  // namespace orbelin::core::json::detail

namespace orbelin::core::json {

using detail::CursorScan;

// `p_` stays put without a match, so a caller can try one word after another, as boolean() does.
bool JsonCursor::take(std::string_view bytes) {
    if (static_cast<std::size_t>(end_ - p_) < bytes.size() ||
        std::string_view(p_, bytes.size()) != bytes) {
        return false;
    }
    p_ += bytes.size();
    return true;
}

// Reads through `d` and moves `p_` only on success. The 0 given on failure is no value: the caller
// must look at the cursor's state.
std::int64_t JsonCursor::integer() {
    const bool negative = p_ != end_ && *p_ == '-';
    const char* d = negative ? p_ + 1 : p_;
    const char* const first = d;
    std::uint64_t magnitude = 0;
    for (; d != end_ && *d >= '0' && *d <= '9'; ++d) {
        const auto figure = static_cast<std::uint64_t>(*d - '0');
        if (magnitude > (UINT64_MAX - figure) / 10) {
            fail();
            return 0;
        }
        magnitude = magnitude * 10 + figure;
    }
    // A leading zero, a fraction or an exponent: read the general way.
    const bool plain = d != first && (*first != '0' || d == first + 1) &&
                       (d == end_ || (*d != '.' && *d != 'e' && *d != 'E'));
    // One more is allowed below zero: -9223372036854775808 passes, 9223372036854775808 fails.
    const std::uint64_t limit = static_cast<std::uint64_t>(INT64_MAX) + (negative ? 1 : 0);
    if (!plain || magnitude > limit) {
        fail();
        return 0;
    }
    p_ = d;
    if (!negative) {
        return static_cast<std::int64_t>(magnitude);
    }
    return magnitude == limit ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
}

// False is also the result when neither word is there; only the cursor's state tells the two
// apart.
bool JsonCursor::boolean() {
    if (take("true")) {
        return true;
    }
    if (!take("false")) {
        fail();
    }
    return false;
}

// The view points into the source, or into `buffer_` when the string holds an escape. The next
// string with an escape overwrites that buffer, so use or copy the view before reading on.
std::string_view JsonCursor::text() {
    if (p_ == end_ || *p_ != '"') {
        fail();
        return {};
    }
    // The scan moves its own pointer; `p_` takes it over only once the whole string has been read.
    CursorScan scan(p_, end_);
    std::string_view out;
    if (!scan.string(buffer_, &out)) {
        fail();
        return {};
    }
    p_ = scan.at();
    return out;
}

QString JsonCursor::string() {
    const std::string_view bytes = text();
    return ok_ ? QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())) : QString();
}

// Only the word null gives an empty optional. A failed read gives one holding an empty QString, so
// test the cursor's state, not the optional.
std::optional<QString> JsonCursor::stringOrNull() {
    if (take("null")) {
        return std::nullopt;
    }
    return string();
}

Timestamp JsonCursor::time() {
    const std::optional<Timestamp> parsed = Timestamp::parseIso(text());
    // Covers both a string that could not be read and one that is not a time; `ok_` is looked at
    // after text() has run.
    if (!ok_ || !parsed) {
        fail();
        return {};
    }
    return *parsed;
}

std::optional<Timestamp> JsonCursor::timeOrNull() {
    if (take("null")) {
        return std::nullopt;
    }
    return time();
}

}  // namespace orbelin::core::json
