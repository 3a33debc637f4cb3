/*
 * Turns instants, call lengths and last-seen dates into the short texts the screens show. The
 * stamp functions first move both the time and `now` into one zone, then compare calendar dates to
 * choose how much of the date to print. The current time is always a parameter, so the results
 * depend on no hidden clock, only on the zone, which defaults to the system's.
 */
#include "ui/formats/time_formats.h"

#include "core/l10n/app_localizations.h"

namespace orbelin::ui {

namespace {

QString twoDigits(int value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

}  // namespace

QString DatePattern::format(const QDateTime& localTime) const {
    // QDateTime::toString(format) uses the C locale, so the digits are the same everywhere.
    return localTime.toString(QString::fromLatin1(pattern));
}

QDateTime toLocalTime(core::Timestamp time, const QTimeZone& zone) {
    return QDateTime::fromMSecsSinceEpoch(time.millis(), zone);
}

QDateTime toLocalTime(const QDateTime& time, const QTimeZone& zone) {
    // A Qt::LocalTime value carries no zone of its own, so it counts as being in `zone` only when
    // that is the system's. Anything else is converted, which keeps the instant and changes the
    // wall time.
    const bool inZone = time.timeSpec() == Qt::TimeZone ? time.timeZone() == zone
                                                        : time.timeSpec() == Qt::LocalTime &&
                                                              zone == QTimeZone::systemTimeZone();
    if (inZone) {
        return time;
    }
    return time.toTimeZone(zone);
}

std::optional<core::Timestamp> tryParseDateTime(const QString& text) {
    return core::Timestamp::parseIso(text);
}

QString formatListTimestamp(core::Timestamp time, core::Timestamp now, const QTimeZone& zone) {
    const QDateTime local = toLocalTime(time, zone);
    const QDate day = local.date();
    // "Today" is a calendar day in `zone`, not the last 24 hours: at 00:10 on 8 March, a time from
    // 23:50 the evening before gives "03.07".
    const QDate today = toLocalTime(now, zone).date();
    if (day == today) {
        return clockFormat.format(local);
    }
    // The year is compared, not the distance: on 1 January, the day before already shows its full
    // date, such as "2023.12.31".
    if (day.year() == today.year()) {
        return monthDayFormat.format(local);
    }
    return fullDateFormat.format(local);
}

QString formatMessageStamp(core::Timestamp time, core::Timestamp now, const QTimeZone& zone) {
    const QDateTime local = toLocalTime(time, zone);
    const QDate day = local.date();
    const QDate today = toLocalTime(now, zone).date();
    const QString clock =
        twoDigits(local.time().hour()) + QLatin1Char(':') + twoDigits(local.time().minute());
    if (day == today) {
        return clock;
    }
    // Here the day comes before the month, unlike in the list rows: 7 March at 09:05 gives "07.03
    // 09:05", and "2023.03.07 09:05" once the year has changed.
    if (day.year() == today.year()) {
        return twoDigits(day.day()) + QLatin1Char('.') + twoDigits(day.month()) + QLatin1Char(' ') +
               clock;
    }
    return QString::number(day.year()) + QLatin1Char('.') + twoDigits(day.month()) +
           QLatin1Char('.') + twoDigits(day.day()) + QLatin1Char(' ') + clock;
}

QString formatCallDuration(std::chrono::microseconds duration) {
    // Whole seconds only: 3,725,900,000 µs gives 3725, hence 1 hour, 125 / 60 = 2 minutes and 5
    // seconds, shown as "1:02:05". 65 seconds give "1:05".
    const std::int64_t total = duration.count() > 0 ? duration.count() / 1'000'000 : 0;
    const std::int64_t hours = total / 3600;
    const int minutes = static_cast<int>(total % 3600 / 60);
    const int seconds = static_cast<int>(total % 60);
    if (hours == 0) {
        return QString::number(minutes) + QLatin1Char(':') + twoDigits(seconds);
    }
    return QString::number(hours) + QLatin1Char(':') + twoDigits(minutes) + QLatin1Char(':') +
           twoDigits(seconds);
}

QString presenceLastSeenText(const core::AppLocalizations& texts, int month, int day,
                             const QString& clockText) {
    if (core::isMongolian(texts)) {
        return QStringLiteral("сүүлд онлайн: ") + QString::number(month) +
               QStringLiteral(" сарын ") + QString::number(day) + QStringLiteral(", ") + clockText;
    }
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The range check guards the array index; a month outside 1 to 12 is printed as its number.
    const QString name =
        month >= 1 && month <= 12 ? QLatin1String(kMonths[month - 1]) : QString::number(month);
    return QStringLiteral("last seen ") + name + QLatin1Char(' ') + QString::number(day) +
           QStringLiteral(" at ") + clockText;
}

}  // namespace orbelin::ui
