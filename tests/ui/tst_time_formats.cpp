/*
 * Pins the time texts of the UI to fixed instants and explicit zones, so the expected strings do
 * not depend on the machine's clock or zone. Instants are parsed from ISO text, moved into a zone
 * by toLocalTime() or by the stamp formatters, and compared as text. The tables cover chat list
 * and message stamps and call durations, while the single tests cover the patterns, the last-seen
 * line and the parsing of server times.
 */
#include "core/l10n/app_localizations.h"
#include "ui/formats/time_formats.h"

#include <QtTest/QtTest>

using orbelin::core::Timestamp;
using namespace orbelin::ui;

namespace {

// The result is dereferenced unchecked, so the argument has to be a valid ISO time.
Timestamp at(const char* iso) {
    return *Timestamp::parseIso(std::string_view(iso));
}

const QTimeZone kUtc = QTimeZone::utc();
const QTimeZone kEast(8 * 3600);  // Ulaanbaatar's offset, without depending on tz data
const QTimeZone kWest(-5 * 3600);

}  // namespace

class TstTimeFormats : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void localTimeCrossesTheYear() {
        // 23:30 UTC plus 8 hours is 07:30 on the next day, which here is also the next year.
        const QDateTime local = toLocalTime(at("2024-12-31T23:30:00Z"), kEast);
        QCOMPARE(local.date(), QDate(2025, 1, 1));
        QCOMPARE(local.time(), QTime(7, 30));
        QCOMPARE(fullDateFormat.format(local), QStringLiteral("2025.01.01"));

        const QDateTime already = local;
        QCOMPARE(toLocalTime(already, kEast), already);
        // Going back to UTC gives the old date again: the conversion changes the zone and keeps
        // the instant.
        QCOMPARE(toLocalTime(local, kUtc).date(), QDate(2024, 12, 31));
        const QDateTime deviceTime = QDateTime::currentDateTime();
        // Without a zone argument the result is in the device's local time.
        QCOMPARE(toLocalTime(deviceTime).timeSpec(), Qt::LocalTime);
    }

    void patterns() {
        const QDateTime local = toLocalTime(at("2025-03-07T01:05:00Z"), kEast);
        QCOMPARE(clockFormat.format(local), QStringLiteral("09:05"));
        QCOMPARE(monthDayClockFormat.format(local), QStringLiteral("03.07 09:05"));
        QCOMPARE(monthDayFormat.format(local), QStringLiteral("03.07"));
        QCOMPARE(fullDateFormat.format(local), QStringLiteral("2025.03.07"));
        // An afternoon time shows that the clock counts 24 hours.
        QCOMPARE(clockFormat.format(toLocalTime(at("2025-03-07T15:45:00Z"), kUtc)),
                 QStringLiteral("15:45"));
    }

    // Both stamps show the bare clock for today and put the year first for another year. In
    // between they differ: the list shows month.day, the message day.month with the clock. "Today"
    // and "this year" are judged in the given zone.
    void listAndMessageStamps_data() {
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("now");
        QTest::addColumn<int>("offsetHours");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("message");
        QTest::newRow("today") << "2025-03-07T01:05:00Z"
                               << "2025-03-07T10:00:00Z" << 8 << "09:05"
                               << "09:05";
        // Just 12.5 hours lie between the two, but in the zone it is 20:30 on the 6th against
        // 09:00 on the 7th. The calendar day decides, not the elapsed time.
        QTest::newRow("yesterday evening") << "2025-03-06T12:30:00Z"
                                           << "2025-03-07T01:00:00Z" << 8 << "03.06"
                                           << "06.03 20:30";
        QTest::newRow("same year, day first in the room") << "2025-03-07T01:05:00Z"
                                                          << "2025-06-20T01:00:00Z" << 8 << "03.07"
                                                          << "07.03 09:05";
        // Thirteen days apart, yet the year differs, so both stamps carry it.
        QTest::newRow("last December in January") << "2024-12-20T10:00:00Z"
                                                  << "2025-01-02T10:00:00Z" << 8 << "2024.12.20"
                                                  << "2024.12.20 18:00";
        // 23:30 UTC on New Year's Eve is already the next year east of UTC ...
        QTest::newRow("new year east") << "2024-12-31T23:30:00Z"
                                       << "2025-01-01T10:00:00Z" << 8 << "07:30"
                                       << "07:30";
        // ... and still the old year in UTC.
        QTest::newRow("new year in UTC") << "2024-12-31T23:30:00Z"
                                         << "2025-01-01T10:00:00Z" << 0 << "2024.12.31"
                                         << "2024.12.31 23:30";
        // 03:00 UTC minus 5 hours is 22:00 on the 6th, while now is 07:00 on the 7th.
        QTest::newRow("west of UTC") << "2025-03-07T03:00:00Z"
                                     << "2025-03-07T12:00:00Z" << -5 << "03.06"
                                     << "06.03 22:00";
        QTest::newRow("year 999 is not padded in the room")
            << "0999-03-07T09:05:00Z"
            << "2025-03-07T09:05:00Z" << 0 << "0999.03.07"
            << "999.03.07 09:05";
    }
    void listAndMessageStamps() {
        QFETCH(QString, time);
        QFETCH(QString, now);
        QFETCH(int, offsetHours);
        QFETCH(QString, list);
        QFETCH(QString, message);
        const QTimeZone zone = offsetHours == 0 ? kUtc : QTimeZone(offsetHours * 3600);
        const Timestamp t = *Timestamp::parseIso(time);
        const Timestamp n = *Timestamp::parseIso(now);
        QCOMPARE(formatListTimestamp(t, n, zone), list);
        QCOMPARE(formatMessageStamp(t, n, zone), message);
    }

    void callDuration_data() {
        // 64 bits are needed: an hour is 3'600'000'000 microseconds, more than a 32-bit int holds.
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0:00";
        // 7.9 seconds stay 7, since a running call counts completed seconds.
        QTest::newRow("fraction dropped") << qint64(7'900'000) << "0:07";
        QTest::newRow("59 s") << qint64(59'000'000) << "0:59";
        QTest::newRow("60 s") << qint64(60'000'000) << "1:00";
        QTest::newRow("12:30") << qint64(750'000'000) << "12:30";
        QTest::newRow("just under an hour") << qint64(3'599'999'999) << "59:59";
        // The hour part appears from 3600 seconds on, and the minutes then take two digits.
        QTest::newRow("3600 s") << qint64(3'600'000'000) << "1:00:00";
        QTest::newRow("3661 s") << qint64(3'661'000'000) << "1:01:01";
        QTest::newRow("1:02:09") << qint64(3'729'000'000) << "1:02:09";
        // 90'000 seconds are 25 hours; hours run on past 24 and do not turn into days.
        QTest::newRow("over a day") << qint64(90'000'000'000) << "25:00:00";
        QTest::newRow("negative") << qint64(-5'000'000) << "0:00";
        // Less than a second below zero must not leave a minus sign, as in "-0:00".
        QTest::newRow("negative fraction") << qint64(-500'000) << "0:00";
    }
    void callDuration() {
        QFETCH(qint64, micros);
        QFETCH(QString, text);
        QCOMPARE(formatCallDuration(std::chrono::microseconds(micros)), text);
    }

    void lastSeen() {
        const orbelin::core::EnglishTexts en;
        const orbelin::core::MongolianTexts mn;
        // Month and day come in as numbers and the clock as finished text. English turns the month
        // into a short name, Mongolian keeps the number.
        QCOMPARE(presenceLastSeenText(en, 3, 7, QStringLiteral("09:05")),
                 QStringLiteral("last seen Mar 7 at 09:05"));
        QCOMPARE(presenceLastSeenText(en, 12, 31, QStringLiteral("23:59")),
                 QStringLiteral("last seen Dec 31 at 23:59"));
        QCOMPARE(presenceLastSeenText(en, 1, 1, QStringLiteral("00:00")),
                 QStringLiteral("last seen Jan 1 at 00:00"));
        QCOMPARE(presenceLastSeenText(mn, 3, 7, QStringLiteral("09:05")),
                 QStringLiteral("сүүлд онлайн: 3 сарын 7, 09:05"));
    }

    void parsesServerTimes() {
        QVERIFY(!tryParseDateTime(QString()));
        QVERIFY(!tryParseDateTime(QStringLiteral("yesterday")));
        // Well formed, but February has no 30th: the date is refused, not rolled over into March.
        QVERIFY(!tryParseDateTime(QStringLiteral("2025-02-30T00:00:00Z")));
        const auto t = tryParseDateTime(QStringLiteral("2025-03-07T09:05:00.120Z"));
        QVERIFY(t.has_value());
        // The fraction .120 has to survive as 120 milliseconds.
        QCOMPARE(t->toQDateTime(), QDateTime(QDate(2025, 3, 7), QTime(9, 5, 0, 120), Qt::UTC));
    }
};

QTEST_GUILESS_MAIN(TstTimeFormats)
#include "tst_time_formats.moc"
