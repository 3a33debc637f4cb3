/*
 * Builds the texts of a session's row. sessionSubtitle joins the platform's name with a status,
 * and takes the age from lastSeenAgo when the session is neither this one nor recently active. The
 * caller passes the current time in, so the results depend on the arguments, the language and the
 * local time zone.
 */
#include "features/auth/sessions/session_labels.h"

#include "core/l10n/app_localizations.h"
#include "features/auth/platform_names.h"

#include <QtCore/QDateTime>

#include <chrono>

namespace orbelin::auth {

namespace {

using core::pickText;

constexpr std::chrono::seconds kActiveWindow{960};

QDateTime localTime(core::Timestamp time) {
    return time.toQDateTime().toLocalTime();
}

QDateTime localMidnight(const QDate& day) {
    return QDateTime(day, QTime(0, 0), Qt::LocalTime);
}

}  // namespace

QString platformLabel(const core::AppLocalizations& texts, const QString& platform) {
    if (const PlatformNames* names = platformNamesOf(platform)) {
        return QString::fromUtf8(names->label);
    }
    if (platform == QLatin1String("web")) {
        return pickText(texts, QStringLiteral("Web"), QStringLiteral("Вэб"));
    }
    return platform;
}

// The tests run from newest to oldest, and the first match wins. Minutes come before the calendar:
// at 00:10 a session seen at 23:50 reads "20 min", while at 00:30 one seen at 23:00 reads
// "Yesterday". Counts are cut, not rounded, so 12 h 50 min earlier today is "12 h". A time ahead
// of now has a negative age and reads "Just now".
QString lastSeenAgo(const core::AppLocalizations& texts, core::Timestamp time,
                    core::Timestamp now) {
    const auto elapsed = now - time;
    if (elapsed < std::chrono::seconds(60)) {
        return pickText(texts, QStringLiteral("Just now"), QStringLiteral("Дөнгөж сая"));
    }
    if (elapsed < std::chrono::hours(1)) {
        const QString minutes =
            QString::number(std::chrono::duration_cast<std::chrono::minutes>(elapsed).count());
        return minutes + pickText(texts, QStringLiteral(" min"), QStringLiteral(" мин"));
    }
    const QDateTime seen = localTime(time);
    const QDate today = localTime(now).date();
    if (seen >= localMidnight(today)) {
        const QString hours =
            QString::number(std::chrono::duration_cast<std::chrono::hours>(elapsed).count());
        return hours + pickText(texts, QStringLiteral(" h"), QStringLiteral(" цаг"));
    }
    if (seen >= localMidnight(today.addDays(-1))) {
        return pickText(texts, QStringLiteral("Yesterday"), QStringLiteral("Өчигдөр"));
    }
    // The year is compared by calendar, so in January a date from late December already shows its
    // year.
    if (seen.date().year() == today.year()) {
        return seen.toString(QStringLiteral("MM.dd"));
    }
    return seen.toString(QStringLiteral("yyyy.MM.dd"));
}

QString sessionSubtitle(const core::AppLocalizations& texts, const SessionInfo& session,
                        core::Timestamp now) {
    QString status;
    if (session.current) {
        status = pickText(texts, QStringLiteral("This device"), QStringLiteral("Энэ төхөөрөмж"));
    } else if (now - session.lastSeenAt <= kActiveWindow) {
        status = pickText(texts, QStringLiteral("Active now"), QStringLiteral("Одоо идэвхтэй"));
    } else {
        status = pickText(texts, QStringLiteral("Last seen "), QStringLiteral("Сүүлд ")) +
                 lastSeenAgo(texts, session.lastSeenAt, now);
    }
    return platformLabel(texts, session.platform) + QStringLiteral(" · ") + status;
}

}  // namespace orbelin::auth
