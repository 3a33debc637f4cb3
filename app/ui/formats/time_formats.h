#pragma once

#include "core/base/timestamp.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QTimeZone>

#include <chrono>
#include <optional>

namespace orbelin::core {
class AppLocalizations;
}

namespace orbelin::ui {

// A numeric date pattern; digits are zero-padded to the pattern's width, hours 00 to 23.
struct DatePattern {
    const char* pattern;
    QString format(const QDateTime& localTime) const;
};

inline constexpr DatePattern clockFormat{"HH:mm"};
inline constexpr DatePattern monthDayClockFormat{"MM.dd HH:mm"};
inline constexpr DatePattern monthDayFormat{"MM.dd"};
inline constexpr DatePattern fullDateFormat{"yyyy.MM.dd"};

// The instant as wall time in `zone` (the device's zone unless a test names one).
QDateTime toLocalTime(core::Timestamp time, const QTimeZone& zone = QTimeZone::systemTimeZone());
// A time already in `zone` is returned unchanged.
QDateTime toLocalTime(const QDateTime& time, const QTimeZone& zone = QTimeZone::systemTimeZone());

// An ISO-8601 date-time as the backend sends it; none when the text is not one.
std::optional<core::Timestamp> tryParseDateTime(const QString& text);

// List rows: "HH:mm" today, "MM.dd" earlier this year, "yyyy.MM.dd" before that.
QString formatListTimestamp(core::Timestamp time, core::Timestamp now,
                            const QTimeZone& zone = QTimeZone::systemTimeZone());

// The chat room's stamp: "HH:mm" today, "dd.MM HH:mm" this year, "<year>.MM.dd HH:mm" before.
QString formatMessageStamp(core::Timestamp time, core::Timestamp now,
                           const QTimeZone& zone = QTimeZone::systemTimeZone());

// "m:ss" under an hour, "h:mm:ss" from an hour on; fractions dropped, negatives as 0.
QString formatCallDuration(std::chrono::microseconds duration);

// "last seen Mar 7 at 09:05" / "сүүлд онлайн: 3 сарын 7, 09:05"; month 1 to 12, the clock
// text already formatted with clockFormat.
QString presenceLastSeenText(const core::AppLocalizations& texts, int month, int day,
                             const QString& clockText);

}  // namespace orbelin::ui
