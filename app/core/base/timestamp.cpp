/*
 * Converts between ISO-8601 text and a count of microseconds since the Unix epoch. Parsing moves
 * one position through the text, gives up at the first part that does not fit, and folds date,
 * time and offset into a single UTC count. Formatting takes that count apart again into days,
 * second of the day and fraction, using floor division so that times before 1970 come out right.
 * The factory functions and plus() all end in fromMicros, which keeps the precision within 0 to 6.
 */
#include "core/base/timestamp.h"

#include <date/date.h>

#include <algorithm>
#include <cstdio>

namespace orbelin::core {

namespace {

using std::chrono::microseconds;

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kPowersOfTen[] = {1, 10, 100, 1'000, 10'000, 100'000, 1'000'000};

// Reads exactly `count` ASCII digits at `pos`; advances `pos` on success.
bool readDigits(std::string_view text, std::size_t& pos, int count, int& out) {
    // The whole width is checked first, so the loop cannot read past the end; on failure `pos` and
    // `out` stay as they were.
    if (pos + static_cast<std::size_t>(count) > text.size()) {
        return false;
    }
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char c = text[pos + static_cast<std::size_t>(i)];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    pos += static_cast<std::size_t>(count);
    out = value;
    return true;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

// Writes `value` (not negative) as exactly `count` digits, zeros in front.
void putDigits(char* out, int value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// Rounds down where C++ division cuts towards zero: -1 / 1000 gives 0 with remainder -1, the signs
// differ, so the result becomes -1.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

}  // namespace

Timestamp Timestamp::fromMicros(std::int64_t micros, int precision) {
    Timestamp t;
    t.micros_ = micros;
    t.precision_ = std::clamp(precision, 0, 6);
    return t;
}

Timestamp Timestamp::fromMillis(std::int64_t millis) {
    return fromMicros(millis * 1000, 3);
}

Timestamp Timestamp::fromQDateTime(const QDateTime& time) {
    return fromMillis(time.toMSecsSinceEpoch());
}

Timestamp Timestamp::now() {
    const auto since = std::chrono::duration_cast<microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return fromMicros(since.count(), 6);
}

std::optional<Timestamp> Timestamp::parseIso(std::string_view text) {
    std::size_t pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!readDigits(text, pos, 4, year) || !expect(text, pos, '-') ||
        !readDigits(text, pos, 2, month) || !expect(text, pos, '-') ||
        !readDigits(text, pos, 2, day)) {
        return std::nullopt;
    }
    if (pos >= text.size() || (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' ')) {
        return std::nullopt;
    }
    ++pos;
    if (!readDigits(text, pos, 2, hour) || !expect(text, pos, ':') ||
        !readDigits(text, pos, 2, minute) || !expect(text, pos, ':') ||
        !readDigits(text, pos, 2, second)) {
        return std::nullopt;
    }
    // A leap second written as 60 is refused too.
    if (hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }

    int precision = 0;
    std::int64_t fraction = 0;  // in units of 10^-precision s
    if (expect(text, pos, '.')) {
        int digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // Digits after the sixth are counted but dropped, not rounded: ".1234567" gives
            // fraction 123456 and precision 6.
            if (digits < 6) {
                fraction = fraction * 10 + (text[pos] - '0');
                ++precision;
            }
            ++digits;
            ++pos;
        }
        if (digits == 0 || digits > 9) {
            return std::nullopt;
        }
    }

    int offsetMinutes = 0;
    if (pos < text.size()) {
        const char zone = text[pos++];
        if (zone == 'Z' || zone == 'z') {
            // UTC
        } else if (zone == '+' || zone == '-') {
            int offHours = 0, offMinutes = 0;
            if (!readDigits(text, pos, 2, offHours)) {
                return std::nullopt;
            }
            // The result is not checked because the colon may be missing: "+0530" reads the same
            // as "+05:30".
            expect(text, pos, ':');
            if (!readDigits(text, pos, 2, offMinutes)) {
                return std::nullopt;
            }
            if (offHours > 23 || offMinutes > 59) {
                return std::nullopt;
            }
            offsetMinutes = (offHours * 60 + offMinutes) * (zone == '-' ? -1 : 1);
        } else {
            return std::nullopt;
        }
    }
    if (pos != text.size()) {
        return std::nullopt;
    }

    const date::year_month_day ymd{date::year{year}, date::month{static_cast<unsigned>(month)},
                                   date::day{static_cast<unsigned>(day)}};
    // The digit checks alone let month 13 or 30 February through; they are refused here, before
    // the day count is taken.
    if (!ymd.ok()) {
        return std::nullopt;
    }
    const std::int64_t days = date::sys_days{ymd}.time_since_epoch().count();
    // Local time minus its offset is UTC: 09:05 at +05:30 has offsetMinutes 330 and becomes 03:35.
    const std::int64_t seconds = days * 86'400 + hour * 3'600 + minute * 60 + second -
                                 static_cast<std::int64_t>(offsetMinutes) * 60;
    // Scales the fraction to microseconds: ".25" is 25 at precision 2, times 10^4, which makes
    // 250000.
    const std::int64_t micros = seconds * kMicrosPerSecond + fraction * kPowersOfTen[6 - precision];
    return fromMicros(micros, precision);
}

std::optional<Timestamp> Timestamp::parseIso(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return parseIso(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

std::int64_t Timestamp::millis() const {
    return floorDiv(micros_, 1000);
}

std::string Timestamp::toIso() const {
    return toIso(precision_);
}

std::string Timestamp::toIso(int fractionalDigits) const {
    std::string out;
    assignIso(out, fractionalDigits);
    return out;
}

void Timestamp::assignIso(std::string& out, int fractionalDigits) const {
    const int digits = std::clamp(fractionalDigits, 0, 6);
    const std::int64_t seconds = floorDiv(micros_, kMicrosPerSecond);
    // The second was rounded down, so the rest is never negative: -1 microsecond is second -1 plus
    // 999999, written as 1969-12-31T23:59:59.999999Z.
    const std::int64_t subMicros = micros_ - seconds * kMicrosPerSecond;  // 0..999999
    const std::int64_t days = floorDiv(seconds, 86'400);
    const std::int64_t secondOfDay = seconds - days * 86'400;

    const date::year_month_day ymd{date::sys_days{date::days{days}}};
    const int year = static_cast<int>(ymd.year());
    // putDigits knows neither a sign nor a fifth digit, so these years need snprintf.
    if (year < 0 || year > 9999) {
        char buffer[16];
        const int written = std::snprintf(buffer, sizeof buffer, "%04d", year);
        out.assign(buffer, static_cast<std::size_t>(written));
    } else {
        // Drops the old text but keeps the storage; the four bytes left are all overwritten.
        out.resize(4);
        putDigits(out.data(), year, 4);
    }
    // Written by hand: stores and wire bodies format a time for every row they write.
    char rest[28] = {'-', 0, 0, '-', 0, 0, 'T', 0, 0, ':', 0, 0, ':', 0, 0};
    putDigits(rest + 1, static_cast<int>(static_cast<unsigned>(ymd.month())), 2);
    putDigits(rest + 4, static_cast<int>(static_cast<unsigned>(ymd.day())), 2);
    putDigits(rest + 7, static_cast<int>(secondOfDay / 3'600), 2);
    putDigits(rest + 10, static_cast<int>(secondOfDay % 3'600 / 60), 2);
    putDigits(rest + 13, static_cast<int>(secondOfDay % 60), 2);
    // The month-to-second part takes 15 characters; a dot, six digits and the "Z" bring it to 23
    // at most, which fits the buffer.
    std::size_t length = 15;
    if (digits > 0) {
        rest[length++] = '.';
        // Cuts rather than rounds: 999999 written with 3 digits gives 999, so no carry can reach
        // the seconds.
        putDigits(rest + length, static_cast<int>(subMicros / kPowersOfTen[6 - digits]), digits);
        length += static_cast<std::size_t>(digits);
    }
    rest[length++] = 'Z';
    out.append(rest, length);
}

QDateTime Timestamp::toQDateTime() const {
    return QDateTime::fromMSecsSinceEpoch(millis(), Qt::UTC);
}

// The precision stays that of the original, so a microsecond added to a time of precision 0
// changes the instant but may not show in toIso().
Timestamp Timestamp::plus(std::chrono::microseconds delta) const {
    return fromMicros(micros_ + delta.count(), precision_);
}

}  // namespace orbelin::core
