#pragma once

#include "core/base/timestamp.h"

#include <QtCore/QString>
#include <QtCore/QTimeZone>

namespace orbelin::core {
class AppLocalizations;
}

namespace orbelin::chats {

// Days and clock times in the device's zone unless a test names one.

bool isSameLocalDay(core::Timestamp a, core::Timestamp b,
                    const QTimeZone& zone = QTimeZone::systemTimeZone());

// The day separator of a message list: "Today", "Yesterday", "MM.dd" this year, else
// "yyyy.MM.dd".
QString dayLabel(const core::AppLocalizations& texts, core::Timestamp time, core::Timestamp now,
                 const QTimeZone& zone = QTimeZone::systemTimeZone());

// "HH:mm", 24-hour.
QString formatClockTime(core::Timestamp time, const QTimeZone& zone = QTimeZone::systemTimeZone());

// "last seen just now", "... 5 min ago", "... today at 09:05", "... yesterday at ...",
// "... Mar 7 at ..." this year, else "... 2024.03.07".
QString lastSeenText(const core::AppLocalizations& texts, core::Timestamp lastSeenAt,
                     core::Timestamp now, const QTimeZone& zone = QTimeZone::systemTimeZone());

}  // namespace orbelin::chats
