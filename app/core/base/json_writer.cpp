/*
 * Appends JSON to one output string as the calls come, with no tree in between. Values, keys and
 * opening brackets first call separate(), then leave in `follows_` whether the next item comes
 * after a finished one. The caller keeps the order right: brackets in pairs, and a key before each
 * value in an object.
 */
#include "core/base/json_writer.h"

#include <charconv>

namespace orbelin::core::json {

JsonWriter& JsonWriter::open(char bracket) {
    separate();
    out_.push_back(bracket);
    follows_ = false;
    return *this;
}

// No separate() here: a closing bracket takes no comma before it. The closed container then counts
// as a finished value.
JsonWriter& JsonWriter::close(char bracket) {
    out_.push_back(bracket);
    follows_ = true;
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    separate();
    escaped(name);
    out_.push_back(':');
    // The value after the colon belongs to this key and must not be set off from it.
    follows_ = false;
    return *this;
}

JsonWriter& JsonWriter::string(QStringView text) {
    const char16_t* in = text.utf16();
    const auto size = static_cast<std::size_t>(text.size());
    // The OR of all units reaches 0x80 exactly when one of them does: `a` (0x61) with U+00E9 gives
    // 0xE9.
    char16_t any = 0;
    for (std::size_t i = 0; i < size; ++i) {
        any |= in[i];
    }
    if (any >= 0x80) {
        const QByteArray bytes = text.toUtf8();
        // Returns before separate() below, as the overload makes that call itself.
        return string(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }
    // ASCII: each unit is its byte.
    separate();
    out_.push_back('"');
    const std::size_t start = out_.size();
    out_.resize(start + size);
    bool plain = true;
    for (std::size_t i = 0; i < size; ++i) {
        const char16_t c = in[i];
        // Gathered without a branch while copying, as few strings are expected to need the slow
        // path below.
        plain &= c >= 0x20 && c != '"' && c != '\\';
        out_[start + i] = static_cast<char>(c);
    }
    if (!plain) {
        const std::string raw = out_.substr(start);
        // Takes back the opening quote too, since escaped() writes both quotes.
        out_.resize(start - 1);
        escaped(raw);
    } else {
        out_.push_back('"');
    }
    follows_ = true;
    return *this;
}

JsonWriter& JsonWriter::string(std::string_view utf8) {
    separate();
    escaped(utf8);
    follows_ = true;
    return *this;
}

// As nlohmann's dump escapes without ensure_ascii: the two-letter escapes, other control
// characters as \u00xx in lower case, everything else (`/`, DEL, non-ASCII) as it is.
void JsonWriter::escaped(std::string_view utf8) {
    static constexpr char kHex[] = "0123456789abcdef";
    out_.push_back('"');
    const char* run = utf8.data();
    const char* const end = utf8.data() + utf8.size();
    for (const char* p = run; p != end; ++p) {
        // Unsigned, so that bytes of 0x80 and above do not compare as below 0x20.
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        // Copies the plain bytes before this one together; the backslash then starts every escape
        // the switch completes.
        out_.append(run, p);
        run = p + 1;
        out_.push_back('\\');
        switch (c) {
            case '"':
            case '\\':
                out_.push_back(static_cast<char>(c));
                break;
            case '\b':
                out_.push_back('b');
                break;
            case '\t':
                out_.push_back('t');
                break;
            case '\n':
                out_.push_back('n');
                break;
            case '\f':
                out_.push_back('f');
                break;
            case '\r':
                out_.push_back('r');
                break;
            default:
                out_.append("u00");
                out_.push_back(kHex[c >> 4]);
                out_.push_back(kHex[c & 0xF]);
        }
    }
    out_.append(run, end);
    out_.push_back('"');
}

JsonWriter& JsonWriter::integer(std::int64_t value) {
    separate();
    // The longest value, INT64_MIN, takes 20 characters, so to_chars cannot run out of room.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, result.ptr);
    follows_ = true;
    return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
    separate();
    out_.append(value ? "true" : "false");
    follows_ = true;
    return *this;
}

JsonWriter& JsonWriter::null() {
    separate();
    out_.append("null");
    follows_ = true;
    return *this;
}

JsonWriter& JsonWriter::value(const Json& value) {
    separate();
    out_.append(dump(value));
    follows_ = true;
    return *this;
}

}  // namespace orbelin::core::json
