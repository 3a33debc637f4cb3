// Platform labels, "last seen" texts and session subtitles in both languages.
#include "core/l10n/app_localizations.h"
#include "features/auth/sessions/session_labels.h"

#include <QtTest/QtTest>

#include <ctime>

// Declared before the data tables first use it, as Qt requires.
Q_DECLARE_METATYPE(orbelin::core::Timestamp)

using namespace orbelin;

namespace {

// 09:00 on 10 March 2025 in the test's zone (UTC+8).
const core::Timestamp kNow =
    *core::Timestamp::parseIso(QStringLiteral("2025-03-10T09:00:00+08:00"));

// Reads a wall-clock time with the +08:00 offset attached, so the moment doesn't depend on the
// zone of the machine. The text must be valid, as the result is dereferenced unchecked.
core::Timestamp at(const char* localIso) {
    return *core::Timestamp::parseIso(QLatin1String(localIso) + QStringLiteral("+08:00"));
}

// The static objects live until the program ends, so the returned reference stays valid. The cast
// gives both sides of the conditional a common type.
const core::AppLocalizations& language(bool mongolian) {
    static const core::EnglishTexts english;
    static const core::MongolianTexts mn;
    return mongolian ? static_cast<const core::AppLocalizations&>(mn) : english;
}

}  // namespace

// The labels are compared against the fixed kNow and not the real time, so the results are the
// same on any day. The tables set the limits between the texts.
class TestSessionLabels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before the other test functions, so the zone is set before any label is
    // worked out.
    void initTestCase() {
        // A fixed local zone without daylight saving (POSIX sign: UTC+8).
        qputenv("TZ", "UTC-8");
        // Makes the C library take up the changed TZ variable.
        tzset();
    }

    // Known names get their proper spelling, and "web" is translated. An unknown platform is
    // passed through unchanged, so a new one still shows something readable.
    void platformLabels_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("mongolian");
        QTest::addColumn<QString>("label");
        QTest::newRow("android") << "android" << false << "Android";
        QTest::newRow("ios") << "ios" << true << "iOS";
        QTest::newRow("windows") << "windows" << false << "Windows";
        QTest::newRow("macos") << "macos" << false << "macOS";
        QTest::newRow("linux") << "linux" << false << "Linux";
        QTest::newRow("web") << "web" << false << "Web";
        QTest::newRow("web mn") << "web" << true << "Вэб";
        QTest::newRow("other as is") << "BeOS" << false << "BeOS";
    }
    void platformLabels() {
        QFETCH(QString, platform);
        QFETCH(bool, mongolian);
        QFETCH(QString, label);
        QCOMPARE(auth::platformLabel(language(mongolian), platform), label);
    }

    // Under a day the age is counted in whole units, rounded down; further back the local calendar
    // day decides. Dates of this year leave out the year.
    void lastSeen_data() {
        QTest::addColumn<core::Timestamp>("seen");
        QTest::addColumn<bool>("mongolian");
        QTest::addColumn<QString>("text");
        QTest::newRow("30 s") << at("2025-03-10T08:59:30") << false << "Just now";
        QTest::newRow("30 s mn") << at("2025-03-10T08:59:30") << true << "Дөнгөж сая";
        QTest::newRow("17 min") << at("2025-03-10T08:43:00") << false << "17 min";
        // 59 minutes and 30 seconds must not be rounded up to an hour.
        QTest::newRow("59 min mn") << at("2025-03-10T08:00:30") << true << "59 мин";
        // 8.5 hours give "8 h". In UTC this moment falls on the day before kNow, so the row also
        // shows that days are counted in local time.
        QTest::newRow("8 h, after midnight") << at("2025-03-10T00:30:00") << false << "8 h";
        QTest::newRow("3 h mn") << at("2025-03-10T06:00:00") << true << "3 цаг";
        // Only 13 hours ago, yet on the previous local day, so the day wins over the hours.
        QTest::newRow("yesterday 20:00") << at("2025-03-09T20:00:00") << false << "Yesterday";
        // The first moment of the previous day, 33 hours back, still counts as yesterday.
        QTest::newRow("yesterday 00:00 mn") << at("2025-03-09T00:00:00") << true << "Өчигдөр";
        QTest::newRow("this year") << at("2025-03-03T12:00:00") << false << "03.03";
        // One hour before the local new year, so the year is written out.
        QTest::newRow("earlier year") << at("2024-12-31T23:00:00") << false << "2024.12.31";
    }
    void lastSeen() {
        QFETCH(core::Timestamp, seen);
        QFETCH(bool, mongolian);
        QFETCH(QString, text);
        QCOMPARE(auth::lastSeenAgo(language(mongolian), seen, kNow), text);
    }

    // The text is the platform label, a dot and a state. The state is picked in order: this
    // device, active now, last seen.
    void subtitles_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("current");
        QTest::addColumn<core::Timestamp>("seen");
        QTest::addColumn<bool>("mongolian");
        QTest::addColumn<QString>("text");
        // Seen more than two months ago, but being the current session outweighs the time.
        QTest::newRow("this device")
            << "windows" << true << at("2025-01-01T00:00:00") << false << "Windows · This device";
        QTest::newRow("this device mn")
            << "windows" << true << kNow << true << "Windows · Энэ төхөөрөмж";
        QTest::newRow("15 min: active")
            << "android" << false << at("2025-03-10T08:45:00") << false << "Android · Active now";
        // The last minute that still counts as active; the next row, one minute older, turns to
        // "last seen".
        QTest::newRow("16 min: active")
            << "android" << false << at("2025-03-10T08:44:00") << true << "Android · Одоо идэвхтэй";
        QTest::newRow("17 min") << "ios" << false << at("2025-03-10T08:43:00") << false
                                << "iOS · Last seen 17 min";
        QTest::newRow("yesterday mn")
            << "web" << false << at("2025-03-09T20:00:00") << true << "Вэб · Сүүлд Өчигдөр";
    }
    void subtitles() {
        QFETCH(QString, platform);
        QFETCH(bool, current);
        QFETCH(core::Timestamp, seen);
        QFETCH(bool, mongolian);
        QFETCH(QString, text);
        // The id and name are filled in but don't appear in the expected texts: the subtitle is
        // built from the platform, the current mark and the time.
        auth::SessionInfo session;
        session.id = QStringLiteral("1");
        session.name = QStringLiteral("Device");
        session.platform = platform;
        session.current = current;
        session.lastSeenAt = seen;
        QCOMPARE(auth::sessionSubtitle(language(mongolian), session, kNow), text);
    }
};

// Only texts are tested, so no GUI is started.
QTEST_GUILESS_MAIN(TestSessionLabels)
#include "tst_session_labels.moc"
