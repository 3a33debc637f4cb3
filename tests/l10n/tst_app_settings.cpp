/*
 * Checks how the language and theme settings travel between a Preferences store and the
 * AppSettingsNotifier built on it. The notifier takes its state from the store when constructed,
 * so the tests fill the store first. A setter writes the store, then changes the state and emits
 * changed; a write that throws leaves the state alone and emits nothing. Values the notifier does
 * not know are read as "follow the system".
 */
#include "core/files/preferences.h"
#include "core/l10n/app_settings_notifier.h"
#include "support/async_test.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

using namespace orbelin::core;
using orbelin::core::Preferences;
using orbelin::core::PreferencesError;
using orbelin::test::await;

namespace {

const QString kLanguage = QStringLiteral("settings.language");
const QString kTheme = QStringLiteral("settings.theme");

}  // namespace

class TstAppSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsTheStore_data() {
        QTest::addColumn<QString>("language");  // "-" leaves the key out
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("expectedLanguage");  // empty: follow the system
        QTest::addColumn<int>("expectedTheme");
        // The theme columns hold int, which QtTest can store and print without the enum being
        // registered as a metatype.
        const int system = int(AppThemeMode::system);
        QTest::newRow("empty store") << "-"
                                     << "-"
                                     << "" << system;
        QTest::newRow("mn and dark") << "mn"
                                     << "dark"
                                     << "mn" << int(AppThemeMode::dark);
        QTest::newRow("en and light") << "en"
                                      << "light"
                                      << "en" << int(AppThemeMode::light);
        // A value outside the known set is dropped rather than kept: "de" gives no language at
        // all.
        QTest::newRow("unknown language") << "de"
                                          << "system"
                                          << "" << system;
        QTest::newRow("language case counts") << "MN"
                                              << "-"
                                              << "" << system;
        QTest::newRow("theme case counts") << "-"
                                           << "Dark"
                                           << "" << system;
        QTest::newRow("unknown theme") << "-"
                                       << "sepia"
                                       << "" << system;
    }
    void readsTheStore() {
        QFETCH(QString, language);
        QFETCH(QString, theme);
        QFETCH(QString, expectedLanguage);
        QFETCH(int, expectedTheme);
        auto prefs = Preferences::inMemory();
        // Skipping the write tests a missing key, which is not the same as a key holding an empty
        // string.
        if (language != u"-") {
            await(prefs->setString(kLanguage, language));
        }
        if (theme != u"-") {
            await(prefs->setString(kTheme, theme));
        }
        const AppSettingsNotifier notifier(*prefs);
        // An absent language is nullopt, not an empty string, so the empty column value has to be
        // translated before comparing.
        QCOMPARE(notifier.state().language,
                 expectedLanguage.isEmpty() ? std::nullopt : std::optional(expectedLanguage));
        QCOMPARE(int(notifier.state().themeMode), expectedTheme);
    }

    void settersWriteThenPublish() {
        auto prefs = Preferences::inMemory();
        // Starts with an unsupported language, so the store holds "de" while the state holds none.
        // The first setter call then has to change both.
        await(prefs->setString(kLanguage, QStringLiteral("de")));
        AppSettingsNotifier notifier(*prefs);
        QSignalSpy changed(&notifier, &AppSettingsNotifier::changed);
        // Published only after the store holds the value.
        connect(&notifier, &AppSettingsNotifier::changed, this,
                [&] { QCOMPARE(prefs->getString(kLanguage), notifier.state().language); });

        await(notifier.setLanguage(QStringLiteral("en")));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(notifier.state().language, std::optional(QStringLiteral("en")));

        // "System" (or anything but mn/en) removes the key.
        await(notifier.setLanguage(QStringLiteral("system")));
        QCOMPARE(changed.count(), 2);
        QVERIFY(!notifier.state().language);
        QVERIFY(!prefs->contains(kLanguage));

        await(notifier.setLanguage(QStringLiteral("mn")));
        await(notifier.setThemeMode(AppThemeMode::dark));
        // Two more after the earlier two: one for the language and one for the theme.
        QCOMPARE(changed.count(), 4);
        QCOMPARE(prefs->getString(kTheme), std::optional(QStringLiteral("dark")));
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // argument.
        QVERIFY((notifier.state() == AppSettings{QStringLiteral("mn"), AppThemeMode::dark}));

        // nullopt has the same effect as "system": the key goes, and the theme set before stays.
        await(notifier.setLanguage(std::nullopt));
        QVERIFY(!prefs->contains(kLanguage));
        QVERIFY(notifier.state().themeMode == AppThemeMode::dark);

        // A new holder (a restart) reads the same state back.
        const AppSettingsNotifier again(*prefs);
        QVERIFY(again.state() == notifier.state());
    }

    void failedWriteKeepsTheState() {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString folder = root.filePath(QStringLiteral("support"));
        QVERIFY(QDir().mkpath(folder));
        // No preferences file exists yet, so the notifier starts from the defaults that the last
        // check compares with.
        auto prefs = Preferences::load(folder + QStringLiteral("/prefs.json"));
        AppSettingsNotifier notifier(*prefs);
        QSignalSpy changed(&notifier, &AppSettingsNotifier::changed);

        // The folder turns into a file, so the preferences file cannot be written.
        QVERIFY(QDir(folder).removeRecursively());
        // A plain file where the folder was blocks the path for any user, whereas removed write
        // permission would not stop a test run as root.
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        // The failure reaches the caller as an exception out of await, so a caller can tell that
        // nothing was saved.
        QVERIFY_THROWS_EXCEPTION(PreferencesError,
                                 await(notifier.setLanguage(QStringLiteral("en"))));
        QVERIFY_THROWS_EXCEPTION(PreferencesError,
                                 await(notifier.setThemeMode(AppThemeMode::light)));
        // Neither failed call may announce a change, or listeners would show a setting that is
        // lost at the next start.
        QCOMPARE(changed.count(), 0);
        QVERIFY(notifier.state() == AppSettings{});
    }
};

QTEST_GUILESS_MAIN(TstAppSettings)
#include "tst_app_settings.moc"
