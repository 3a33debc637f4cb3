/*
 * Turns timestamps into the day and time wording of chats, in English or Mongolian. Each function
 * first converts its moments to one time zone, then compares calendar dates rather than spans of
 * hours, except that a last-seen text under an hour old goes by elapsed time. The relative
 * wordings are tried before the dated ones, so the order of the tests decides the result near
 * midnight and New Year.
 */
#include "features/chats/display/day_texts.h"

#include "core/l10n/app_localizations.h"
#include "ui/formats/time_formats.h"

namespace orbelin::chats {

namespace {

// Noon of the day before `now`'s local day; QDate::addDays crosses months and years.
QDateTime yesterdayNoon(const QDateTime& now) {
    // Noon is used because some zones skip midnight when clocks change; callers look only at the
    // date.
    return QDateTime(now.date().addDays(-1), QTime(12, 0), now.timeZone());
}

// Compares the dates as each value's own zone shows them, so both must already be in the same
// zone.
bool sameDay(const QDateTime& a, const QDateTime& b) {
    return a.date() == b.date();
}

}  // namespace

bool isSameLocalDay(core::Timestamp a, core::Timestamp b, const QTimeZone& zone) {
    return sameDay(ui::toLocalTime(a, zone), ui::toLocalTime(b, zone));
}

// Yesterday is tested before the year, so 31 December seen on 1 January reads "Yesterday" and not
// a full date.
QString dayLabel(const core::AppLocalizations& texts, core::Timestamp time, core::Timestamp now,
                 const QTimeZone& zone) {
    const QDateTime local = ui::toLocalTime(time, zone);
    const QDateTime today = ui::toLocalTime(now, zone);
    if (sameDay(local, today)) {
        return core::pickText(texts, QStringLiteral("Today"), QStringLiteral("Өнөөдөр"));
    }
    if (sameDay(local, yesterdayNoon(today))) {
        return core::pickText(texts, QStringLiteral("Yesterday"), QStringLiteral("Өчигдөр"));
    }
    if (local.date().year() == today.date().year()) {
        return ui::monthDayFormat.format(local);
    }
    return ui::fullDateFormat.format(local);
}

QString formatClockTime(core::Timestamp time, const QTimeZone& zone) {
    return ui::clockFormat.format(ui::toLocalTime(time, zone));
}

QString lastSeenText(const core::AppLocalizations& texts, core::Timestamp lastSeenAt,
                     core::Timestamp now, const QTimeZone& zone) {
    const auto elapsed = now - lastSeenAt;
    // A last-seen time ahead of `now` gives a negative span and also lands here.
    if (elapsed < std::chrono::seconds(60)) {
        return core::pickText(texts, QStringLiteral("last seen just now"),
                              QStringLiteral("сүүлд онлайн: саяхан"));
    }
    if (elapsed < std::chrono::minutes(60)) {
        // The cast drops the seconds: 119 s reads 1 min, and this branch yields 1 to 59. It comes
        // before the day tests, so 23:50 seen at 00:20 reads 30 min ago, not yesterday.
        const QString m =
            QString::number(std::chrono::duration_cast<std::chrono::minutes>(elapsed).count());
        return core::pickText(texts, QStringLiteral("last seen %1 min ago").arg(m),
                              QStringLiteral("сүүлд онлайн: %1 минутын өмнө").arg(m));
    }
    const QDateTime seen = ui::toLocalTime(lastSeenAt, zone);
    const QDateTime today = ui::toLocalTime(now, zone);
    const QString t = ui::clockFormat.format(seen);
    if (sameDay(seen, today)) {
        return core::pickText(texts, QStringLiteral("last seen today at ") + t,
                              QStringLiteral("сүүлд онлайн: өнөөдөр ") + t);
    }
    if (sameDay(seen, yesterdayNoon(today))) {
        return core::pickText(texts, QStringLiteral("last seen yesterday at ") + t,
                              QStringLiteral("сүүлд онлайн: өчигдөр ") + t);
    }
    if (seen.date().year() == today.date().year()) {
        return ui::presenceLastSeenText(texts, seen.date().month(), seen.date().day(), t);
    }
    // For another year only the date is shown, without the clock time.
    const QString date = ui::fullDateFormat.format(seen);
    return core::pickText(texts, QStringLiteral("last seen ") + date,
                          QStringLiteral("сүүлд онлайн: ") + date);
}

}  // namespace orbelin::chats
