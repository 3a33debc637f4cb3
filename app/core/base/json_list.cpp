/*
 * Hands out the elements of one list in a JSON object separately, so that an unreadable element
 * does not cost the others. forEachListElement() first lets listElements() walk the whole text and
 * cut the elements out as views; broken punctuation around them throws before the first callback
 * runs. Each element is then parsed by itself and goes to one of two callbacks. The elementId()
 * overloads find an id in either form, parsed or raw. The views point into the caller's text,
 * which must stay alive meanwhile.
 */
#include "core/base/json_list.h"

#include "core/base/json_cursor.h"
#include "core/base/json_scan.h"

#include <utility>
#include <vector>

namespace orbelin::core::json {

namespace {

// Levels around an element of a reply's list: the reply and the list.
constexpr int kElementDepth = 2;
constexpr std::size_t kMaxIdLength = 64;
constexpr std::size_t kNone = std::string_view::npos;

bool isSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

bool isDelimiter(char c) {
    return c == ',' || c == '}' || c == ']' || c == ':' || isSpace(c);
}

// The members and list of a JSON text, walked by their punctuation only: values are cut out
// by their brackets, quotes or delimiters and never parsed here.
class Walk {
public:
    explicit Walk(std::string_view text) : text_(text) {}

    std::size_t at() const { return at_; }
    bool atEnd() const { return at_ >= text_.size(); }
    // Gives 0 at the end, so take() needs no bounds check of its own. A NUL byte in the text looks
    // the same as the end.
    char peek() const { return atEnd() ? '\0' : text_[at_]; }

    void skipSpace() {
        while (!atEnd() && isSpace(text_[at_])) {
            ++at_;
        }
    }
    void skipByteOrderMark() {
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") {
            at_ = 3;
        }
    }
    bool take(char c) {
        if (peek() != c) {
            return false;
        }
        ++at_;
        return true;
    }

    // The value starting here, moved past; empty where none starts or the text ends inside it.
    std::string_view value() {
        // On success the walk stands just past the value; on failure it has not moved, and the
        // empty view is the sign.
        const std::size_t from = at_;
        std::size_t end = kNone;
        const char c = peek();
        if (c == '{' || c == '[') {
            // Any closing bracket closes any level here; a value closed by the text's last
            // byte leaves nothing for the brackets around it, so it counts as unclosed.
            end = nestedEnd(text_, from + 1);
            end = end < text_.size() ? end : kNone;
        } else if (c == '"') {
            const std::size_t quote = stringEnd(text_, from + 1);
            end = quote < text_.size() ? quote + 1 : kNone;
        } else if (c != '\0') {
            // A bare token is cut out but not judged: at 12, it takes 12 and stops on the comma. A
            // delimiter in first place, as after the comma in [1,], counts as no value.
            end = from;
            while (end < text_.size() && !isDelimiter(text_[end]) && text_[end] != '"' &&
                   text_[end] != '{' && text_[end] != '[') {
                ++end;
            }
            end = end > from ? end : kNone;
        }
        if (end == kNone) {
            return {};
        }
        at_ = end;
        return text_.substr(from, end - from);
    }

    // A member's key (its quotes included), moved past it and its colon; empty when the text
    // has none here.
    std::string_view key() {
        if (peek() != '"') {
            return {};
        }
        // For "id" : 7 the result is "id" with its quotes, and the walk stands at 7. If the colon
        // is lacking the walk has already moved, so callers must stop on an empty result.
        const std::string_view quoted = value();
        skipSpace();
        if (quoted.empty() || !take(':')) {
            return {};
        }
        skipSpace();
        return quoted;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

// Whether a quoted key reads as `key`; escapes are left to the parser.
bool keyIs(std::string_view quoted, std::string_view key) {
    const std::string_view inner = quoted.substr(1, quoted.size() - 2);
    if (inner.find('\\') == kNone) {
        return inner == key;
    }
    const std::optional<Json> parsed = tryParse(quoted);
    return parsed && parsed->is_string() && parsed->get_ref<const std::string&>() == key;
}

[[noreturn]] void malformed() {
    throw JsonSyntaxError("JSON reply is malformed outside its list's elements");
}

// The elements of the last `key` list in the object, cut out; throws as forEachListElement.
std::vector<std::string_view> listElements(std::string_view text, std::string_view key) {
    Walk walk(text);
    walk.skipByteOrderMark();
    walk.skipSpace();
    if (!walk.take('{')) {
        // The whole text is parsed here to tell a valid list or scalar, which is a type error,
        // from malformed text.
        if (tryParse(text)) {
            throw JsonTypeError("JSON value is not an object");
        }
        malformed();
    }
    std::vector<std::string_view> elements;
    enum class Found { no, list, other } found = Found::no;
    walk.skipSpace();
    if (!walk.take('}')) {
        while (true) {
            walk.skipSpace();
            const std::string_view name = walk.key();
            if (name.empty()) {
                malformed();
            }
            // A failed take() does not move, so a matching key with another kind of value reaches
            // the branch below with that value still unread.
            if (keyIs(name, key) && walk.take('[')) {
                found = Found::list;
                // The last member with the key decides: {"a":[1],"a":[2]} leaves 2 alone, and a
                // later non-list makes the result an error.
                elements.clear();
                walk.skipSpace();
                if (!walk.take(']')) {
                    while (true) {
                        walk.skipSpace();
                        const std::string_view element = walk.value();
                        if (element.empty()) {
                            malformed();
                        }
                        elements.push_back(element);
                        walk.skipSpace();
                        if (walk.take(']')) {
                            break;
                        }
                        if (!walk.take(',')) {
                            malformed();
                        }
                    }
                }
            } else {
                if (keyIs(name, key)) {
                    found = Found::other;
                }
                if (walk.value().empty()) {
                    malformed();
                }
            }
            walk.skipSpace();
            if (walk.take('}')) {
                break;
            }
            if (!walk.take(',')) {
                malformed();
            }
        }
    }
    walk.skipSpace();
    // The parser takes a NUL byte for the end of the text, and so does this walk.
    if (!walk.atEnd() && walk.peek() != '\0') {
        malformed();
    }
    // Judged after the whole walk, so malformed text is reported ahead of a missing or mistyped
    // key.
    if (found == Found::no) {
        keyError(key, "is missing");
    }
    if (found == Found::other) {
        keyError(key, "is not a list");
    }
    return elements;
}

// Tests the form and the number of digits: -12 passes, while a lone minus, 7.5 and a run of 20
// digits do not.
bool isPlainInteger(std::string_view token) {
    std::size_t digits = token.starts_with('-') ? 1 : 0;
    if (token.size() == digits || token.size() - digits > 19) {
        return false;
    }
    for (; digits < token.size(); ++digits) {
        if (token[digits] < '0' || token[digits] > '9') {
            return false;
        }
    }
    return true;
}

std::optional<QString> printableId(std::string_view text) {
    if (text.empty() || text.size() > kMaxIdLength) {
        return std::nullopt;
    }
    for (const char c : text) {
        // Bytes from 0x80 up fail whether char is signed or not. Refusing the backslash keeps an
        // undecoded escape in raw element text from passing as an id.
        if (c < 0x21 || c > 0x7E || c == '"' || c == '\\') {
            return std::nullopt;
        }
    }
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void forEachListElement(std::string_view text, std::string_view key,
                        const std::function<void(const Json& element)>& parsed,
                        const std::function<void(std::string_view element)>& unparsed,
                        std::size_t maxElementBytes) {
    const std::vector<std::string_view> elements = listElements(text, key);
    for (const std::string_view element : elements) {
        std::optional<Json> value;
        // An element over the limit is not parsed at all; value stays empty and the raw text goes
        // to unparsed.
        if (element.size() <= maxElementBytes) {
            value = tryParseNested(element, kElementDepth);
        }
        if (value) {
            parsed(*value);
        } else {
            unparsed(element);
        }
    }
}

std::optional<QString> elementId(const Json& element) {
    const Json* id = member(element, "id");
    if (!id) {
        return std::nullopt;
    }
    // Holds for signed and unsigned integers, and dump() writes the digits without narrowing, so
    // 18446744073709551615 stays whole. A float such as 7.0 gives no id.
    if (id->is_number_integer()) {
        return QString::fromStdString(id->dump());
    }
    if (id->is_string()) {
        return printableId(id->get_ref<const std::string&>());
    }
    return std::nullopt;
}

// Reads members up to the first "id" and ignores what follows, so {"id":7,"x":? still gives 7.
// Nested values are passed over whole, so an id inside one is not found.
std::optional<QString> elementId(std::string_view elementText) {
    Walk walk(elementText);
    if (!walk.take('{')) {
        return std::nullopt;
    }
    while (true) {
        walk.skipSpace();
        const std::string_view name = walk.key();
        const std::string_view value = name.empty() ? std::string_view() : walk.value();
        if (value.empty()) {
            return std::nullopt;
        }
        if (name == "\"id\"") {
            if (isPlainInteger(value)) {
                return QString::fromLatin1(value.data(), static_cast<qsizetype>(value.size()));
            }
            if (value.size() >= 2 && value.front() == '"') {
                return printableId(value.substr(1, value.size() - 2));
            }
            return std::nullopt;
        }
        walk.skipSpace();
        if (!walk.take(',')) {
            return std::nullopt;
        }
    }
}

}  // namespace orbelin::core::json
