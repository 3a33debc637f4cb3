#pragma once

// Scanning JSON text a word at a time, for the readers and the checks that run over whole
// texts: string contents are most of a text's bytes.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orbelin::core::json {

namespace scan {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;

// The high bit of each byte of `word` equal to `c`. Bits above the first hit may be false
// ones (borrows), so only the lowest set bit counts.
constexpr std::uint64_t equalTo(std::uint64_t word, unsigned char c) {
    const std::uint64_t x = word ^ (kOnes * c);
    return (x - kOnes) & ~x & kHigh;
}

// The same for bytes below `n` (at most 0x80), and for bytes of 0x80 and above.
constexpr std::uint64_t below(std::uint64_t word, unsigned char n) {
    return (word - kOnes * n) & ~word & kHigh;
}
constexpr std::uint64_t nonAscii(std::uint64_t word) {
    return word & kHigh;
}

// The first position from `at` whose byte `hits` marks, or `end`.
template <typename Hits>
const char* first(const char* at, const char* end, Hits hits) {
    if constexpr (std::endian::native == std::endian::little) {
        while (end - at >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, at, 8);
            if (const std::uint64_t mask = hits(word); mask != 0) {
                return at + std::countr_zero(mask) / 8;
            }
            at += 8;
        }
    }
    while (at != end) {
        std::uint64_t word = static_cast<unsigned char>(*at);
        if (hits(word) & 0x80) {
            return at;
        }
        ++at;
    }
    return end;
}

}  // namespace scan

// Where the string whose contents start at `from` ends: the position of its closing quote,
// or text.size() when it is not closed. A backslash escapes the character after it.
inline std::size_t stringEnd(std::string_view text, std::size_t from) {
    const char* const end = text.data() + text.size();
    const char* at = text.data() + from;
    while (at < end) {
        at = scan::first(at, end, [](std::uint64_t w) {
            return scan::equalTo(w, '"') | scan::equalTo(w, '\\');
        });
        if (at == end) {
            break;
        }
        if (*at == '"') {
            return static_cast<std::size_t>(at - text.data());
        }
        at += 2;  // the backslash and what it escapes
    }
    return text.size();
}

// Where the value nested in an object or array ends: `from` is just after its opening
// bracket, the result just after the bracket that closes it (any closing bracket closes
// any level), or text.size() when none does. Strings are skipped, with their escapes.
inline std::size_t nestedEnd(std::string_view text, std::size_t from) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* at = begin + from;
    int depth = 1;
    bool inString = false;
    bool escaped = false;  // the byte at `at` is escaped
    const auto step = [&](char c) {
        if (escaped) {
            escaped = false;
        } else if (inString) {
            if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    };
#if defined(__SSE2__)
    // Sixteen bytes at a time; only the marked ones are looked at.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i openBrace = _mm_set1_epi8('{');
    const __m128i closeBrace = _mm_set1_epi8('}');
    const __m128i openBracket = _mm_set1_epi8('[');
    const __m128i closeBracket = _mm_set1_epi8(']');
    while (end - at >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i marks = _mm_or_si128(
            _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)),
                _mm_or_si128(_mm_cmpeq_epi8(block, openBrace), _mm_cmpeq_epi8(block, closeBrace))),
            _mm_or_si128(_mm_cmpeq_epi8(block, openBracket), _mm_cmpeq_epi8(block, closeBracket)));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(marks));
        if (escaped) {
            mask |= 1;  // the escaped byte is passed over whatever it is
        }
        while (mask != 0) {
            const int bit = std::countr_zero(mask);
            mask &= mask - 1;
            step(at[bit]);
            if (depth == 0) {
                return static_cast<std::size_t>(at + bit + 1 - begin);
            }
            if (escaped && bit < 15) {
                mask |= 1u << (bit + 1);  // visited whatever it is; past the block: carried
            }
        }
        at += 16;
    }
#endif
    for (; at != end; ++at) {
        step(*at);
        if (depth == 0) {
            return static_cast<std::size_t>(at + 1 - begin);
        }
    }
    return text.size();
}

}  // namespace orbelin::core::json
