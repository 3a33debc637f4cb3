#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orbelin::core {

// An instant in UTC with microsecond resolution, remembering how many fractional digits
// (0..6) it was read with, so that a time read from the server or the store is written
// back in the same form. Comparison looks at the instant only.
class Timestamp {
public:
    constexpr Timestamp() = default;

    static Timestamp fromMicros(std::int64_t micros, int precision = 6);
    static Timestamp fromMillis(std::int64_t millis);       // precision 3
    static Timestamp fromQDateTime(const QDateTime& time);  // precision 3
    static Timestamp now();                                 // system clock, precision 6

    // ISO-8601 date-time: "2025-03-07T09:05:00Z", with 0..9 fractional digits (more than 6
    // are cut to 6), "Z" or a "+hh:mm"/"-hh:mm"/"+hhmm" offset; a missing zone means UTC.
    // Lower-case "t"/"z" and a blank in place of "T" are accepted. nullopt when malformed.
    static std::optional<Timestamp> parseIso(std::string_view text);
    static std::optional<Timestamp> parseIso(const QString& text);

    std::int64_t micros() const { return micros_; }
    std::int64_t millis() const;  // floor division
    int precision() const { return precision_; }

    // UTC with "Z"; fractional digits as read (none when 0).
    std::string toIso() const;
    std::string toIso(int fractionalDigits) const;
    // The same text in `out`, reusing its storage.
    void assignIso(std::string& out, int fractionalDigits) const;
    QString toIsoString() const { return QString::fromStdString(toIso()); }
    QDateTime toQDateTime() const;  // UTC, milliseconds

    Timestamp plus(std::chrono::microseconds delta) const;
    std::chrono::microseconds operator-(const Timestamp& other) const {
        return std::chrono::microseconds(micros_ - other.micros_);
    }

    friend bool operator==(const Timestamp& a, const Timestamp& b) {
        return a.micros_ == b.micros_;
    }
    friend std::strong_ordering operator<=>(const Timestamp& a, const Timestamp& b) {
        return a.micros_ <=> b.micros_;
    }

private:
    std::int64_t micros_ = 0;
    int precision_ = 0;
};

}  // namespace orbelin::core
