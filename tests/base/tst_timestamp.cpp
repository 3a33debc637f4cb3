/*
 * Checks how Timestamp reads ISO 8601 text, holds an instant as microseconds since 1970 UTC and
 * writes it back. Beside the instant a value carries a precision, the number of fraction digits to
 * write, which comes from the text or from the factory used. The main table compares both parts
 * and then parses the written form again, so reading and writing are held against each other.
 * Other tests cover malformed text, digits cut off, years outside four digits, QDateTime and
 * arithmetic.
 */
#include "core/base/timestamp.h"

#include <QtTest/QtTest>

using orbelin::core::Timestamp;

namespace {

// 2025-03-07T09:05:00Z
constexpr std::int64_t kBase = 1'741'338'300'000'000;

}  // namespace

class TstTimestamp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parsesAndWritesBack_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<int>("precision");
        QTest::addColumn<QString>("iso");

        QTest::newRow("whole seconds")
            << "2025-03-07T09:05:00Z" << qint64(kBase) << 0 << "2025-03-07T09:05:00Z";
        QTest::newRow("millis") << "2025-03-07T09:05:00.120Z" << qint64(kBase + 120'000) << 3
                                << "2025-03-07T09:05:00.120Z";
        QTest::newRow("micros") << "2025-03-07T09:05:00.000001Z" << qint64(kBase + 1) << 6
                                << "2025-03-07T09:05:00.000001Z";
        // The precision is the count of digits read, so .5 is 500,000 microseconds and is written
        // back as .5, not .500.
        QTest::newRow("one digit")
            << "2025-03-07T09:05:00.5Z" << qint64(kBase + 500'000) << 1 << "2025-03-07T09:05:00.5Z";
        // Nine digits are read but six kept: 123,456,789 nanoseconds become 123,456 microseconds,
        // and the 789 is dropped.
        QTest::newRow("nanos cut to micros")
            << "2025-03-07T09:05:00.123456789Z" << qint64(kBase + 123'456) << 6
            << "2025-03-07T09:05:00.123456Z";
        // Local time less the offset gives UTC: 12:05 less 3:00 is 09:05, and for the western
        // offset below 01:05 plus 8:00 is 09:05.
        QTest::newRow("offset east")
            << "2025-03-07T12:05:00+03:00" << qint64(kBase) << 0 << "2025-03-07T09:05:00Z";
        QTest::newRow("offset west, no colon")
            << "2025-03-07T01:05:00.250-0800" << qint64(kBase + 250'000) << 3
            << "2025-03-07T09:05:00.250Z";
        QTest::newRow("offset crosses the year")
            << "2025-01-01T02:30:00+03:00" << qint64(1'735'687'800'000'000) << 0
            << "2024-12-31T23:30:00Z";
        QTest::newRow("no zone is UTC, blank separator")
            << "2025-03-07 09:05:00" << qint64(kBase) << 0 << "2025-03-07T09:05:00Z";
        QTest::newRow("lower-case t and z")
            << "2025-03-07t09:05:00z" << qint64(kBase) << 0 << "2025-03-07T09:05:00Z";
        QTest::newRow("epoch") << "1970-01-01T00:00:00Z" << qint64(0) << 0
                               << "1970-01-01T00:00:00Z";
        QTest::newRow("before the epoch")
            << "1969-12-31T23:59:59.500Z" << qint64(-500'000) << 3 << "1969-12-31T23:59:59.500Z";
        QTest::newRow("leap day") << "2024-02-29T00:00:00Z" << qint64(1'709'164'800'000'000) << 0
                                  << "2024-02-29T00:00:00Z";
    }
    void parsesAndWritesBack() {
        QFETCH(QString, text);
        QFETCH(qint64, micros);
        QFETCH(int, precision);
        QFETCH(QString, iso);

        const auto parsed = Timestamp::parseIso(text);
        // Must come before the dereferences below: QVERIFY leaves the function when nothing was
        // parsed.
        QVERIFY(parsed.has_value());
        QCOMPARE(parsed->micros(), micros);
        QCOMPARE(parsed->precision(), precision);
        QCOMPARE(parsed->toIsoString(), iso);
        // The written form reads back to the same instant and precision.
        const auto again = Timestamp::parseIso(parsed->toIso());
        QVERIFY(again.has_value());
        QCOMPARE(again->micros(), micros);
        QCOMPARE(again->precision(), precision);
    }

    void rejectsMalformed_data() {
        QTest::addColumn<QString>("text");
        // Many of these are one step away from a text that is read: ten fraction digits where nine
        // pass, an offset hour of one digit, February 29 in 2023, which is no leap year. Second 60
        // is refused too, so a leap second isn't read.
        const char* const bad[] = {
            "",
            "not a time",
            "2025-03-07",
            "2025-03-07T09:05",
            "2025-3-07T09:05:00Z",
            "2025-03-07X09:05:00Z",
            "2025-02-30T00:00:00Z",
            "2023-02-29T00:00:00Z",
            "2025-13-01T00:00:00Z",
            "2025-00-10T00:00:00Z",
            "2025-03-07T24:00:00Z",
            "2025-03-07T09:60:00Z",
            "2025-03-07T09:05:60Z",
            "2025-03-07T09:05:00.Z",
            "2025-03-07T09:05:00.1234567890Z",
            "2025-03-07T09:05:00+3:00",
            "2025-03-07T09:05:00+24:00",
            "2025-03-07T09:05:00+03",
            "2025-03-07T09:05:00ZZ",
            "2025-03-07T09:05:00Z ",
            " 2025-03-07T09:05:00Z",
            "2025-03-07T09:05:00UTC",
        };
        for (const char* text : bad) {
            QTest::newRow(text) << QString::fromUtf8(text);
        }
    }
    void rejectsMalformed() {
        QFETCH(QString, text);
        QVERIFY(!Timestamp::parseIso(text).has_value());
    }

    void writesChosenDigitsByTruncation() {
        const Timestamp t = Timestamp::fromMicros(kBase + 999'999);
        QCOMPARE(t.precision(), 6);
        QCOMPARE(QString::fromStdString(t.toIso()), QStringLiteral("2025-03-07T09:05:00.999999Z"));
        // Rounding would carry .999999 up to 09:05:01.000; cutting leaves the second alone.
        QCOMPARE(QString::fromStdString(t.toIso(3)), QStringLiteral("2025-03-07T09:05:00.999Z"));
        QCOMPARE(QString::fromStdString(t.toIso(0)), QStringLiteral("2025-03-07T09:05:00Z"));
        // Before the epoch the fraction still counts forward from the whole second below.
        const Timestamp before = Timestamp::fromMicros(-1);
        QCOMPARE(QString::fromStdString(before.toIso()),
                 QStringLiteral("1969-12-31T23:59:59.999999Z"));
        // One microsecond before the epoch is -0.001 ms, which goes down to -1; cutting toward
        // zero would give 0, a time after the instant.
        QCOMPARE(before.millis(), qint64(-1));
    }

    // Every field is written with its own width, whatever the year.
    void writesEveryYearWithItsWidth_data() {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<int>("digits");
        QTest::addColumn<QString>("iso");
        constexpr qint64 day = 86'400'000'000;
        // 12 microseconds are .000012, and five digits of that are .00001.
        QTest::newRow("leap day") << qint64(951'782'400'000'012) << 5
                                  << QStringLiteral("2000-02-29T00:00:00.00001Z");
        QTest::newRow("one digit")
            << qint64{kBase + 100'000} << 1 << QStringLiteral("2025-03-07T09:05:00.1Z");
        QTest::newRow("year 1") << qint64(-62'135'596'800'000'000) << 0
                                << QStringLiteral("0001-01-01T00:00:00Z");
        QTest::newRow("year 0") << qint64(-62'135'596'800'000'000 - day) << 0
                                << QStringLiteral("0000-12-31T00:00:00Z");
        // The large number is the start of year 0, and a day less falls in year -1. The sign takes
        // one of the four places, which gives -001.
        QTest::newRow("before year 0") << qint64(-62'167'219'200'000'000 - day) << 3
                                       << QStringLiteral("-001-12-31T00:00:00.000Z");
        // This row and the next are one microsecond apart, where the year grows from four
        // characters to five.
        QTest::newRow("last of 9999") << qint64(253'402'300'799'999'999) << 6
                                      << QStringLiteral("9999-12-31T23:59:59.999999Z");
        QTest::newRow("year 10000")
            << qint64(253'402'300'800'000'000) << 0 << QStringLiteral("10000-01-01T00:00:00Z");
    }
    void writesEveryYearWithItsWidth() {
        QFETCH(qint64, micros);
        QFETCH(int, digits);
        QFETCH(QString, iso);
        // The digits argument overrides the value's own precision, which is 6 for a timestamp made
        // from microseconds.
        QCOMPARE(QString::fromStdString(Timestamp::fromMicros(micros).toIso(digits)), iso);
    }

    void convertsMillisAndQDateTime() {
        const Timestamp t = Timestamp::fromMillis(1'741'338'300'123);
        QCOMPARE(t.precision(), 3);
        QCOMPARE(t.micros(), kBase + 123'000);
        QCOMPARE(t.toIsoString(), QStringLiteral("2025-03-07T09:05:00.123Z"));

        const QDateTime qt = t.toQDateTime();
        QCOMPARE(qt.timeSpec(), Qt::UTC);
        QCOMPARE(qt.toMSecsSinceEpoch(), qint64(1'741'338'300'123));
        // The round trip is exact because the value is whole milliseconds, the finest step a
        // QDateTime holds.
        QCOMPARE(Timestamp::fromQDateTime(qt), t);

        // 12:05 at UTC+3 is 09:05 UTC. The expected text ends in .000 because a timestamp made
        // from a QDateTime has precision 3.
        const QDateTime local =
            QDateTime(QDate(2025, 3, 7), QTime(12, 5), QTimeZone(3 * 3600));  // UTC+3
        QCOMPARE(Timestamp::fromQDateTime(local).toIsoString(),
                 QStringLiteral("2025-03-07T09:05:00.000Z"));
    }

    void comparesInstantsAndKeepsPrecision() {
        // The same instant is written once without a fraction and once with six digits, to show
        // that equality ignores precision.
        const Timestamp a = *Timestamp::parseIso(std::string_view("2025-03-07T09:05:00Z"));
        const Timestamp b = *Timestamp::parseIso(std::string_view("2025-03-07T09:05:00.000000Z"));
        QVERIFY(a == b);
        QVERIFY(a.precision() != b.precision());
        const Timestamp later = a.plus(std::chrono::seconds(5));
        QVERIFY(later > a);
        QCOMPARE(later - a, std::chrono::microseconds(5'000'000));
        // plus() keeps the precision of the value it starts from, here 0, so no fraction appears
        // in the text.
        QCOMPARE(later.precision(), 0);
        QCOMPARE(later.toIsoString(), QStringLiteral("2025-03-07T09:05:05Z"));
        QCOMPARE(Timestamp::now().precision(), 6);
    }
};

QTEST_GUILESS_MAIN(TstTimestamp)
#include "tst_timestamp.moc"
