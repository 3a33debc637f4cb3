/*
 * Checks how a language tag becomes the app's language and what follows from that choice. Tags are
 * reduced to a canonical code, the system's list is resolved to en or mn, and the delegate loads
 * the matching text set or throws. A language set in AppSettings comes before the system's list.
 * The last slot covers the names of the theme modes, which are independent of language. The slots
 * share no state, so each can run alone.
 */
#include "core/l10n/app_localizations.h"
#include "core/l10n/app_localizations_delegate.h"
#include "core/l10n/app_settings.h"
#include "core/l10n/language_codes.h"

#include <QtTest/QtTest>

using namespace orbelin::core;

class TstLanguages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void canonicalLanguageCode_data() {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("code");
        // Pairs of a tag and the expected code. Old codes are replaced, region and script are
        // dropped, and both _ and - separate the parts: iw_IL gives he, and mo-Cyrl-MD gives ro.
        // Note that drh becomes khk, and khk stays khk rather than turning into mn.
        const char* const rows[][2] = {
            {"in", "id"},    {"iw", "he"},    {"ji", "yi"},    {"jw", "jv"},
            {"mo", "ro"},    {"iw_IL", "he"}, {"in-ID", "id"}, {"mo-Cyrl-MD", "ro"},
            {"drh", "khk"},  {"tlw", "weo"},  {"aam", "aas"},  {"yuu", "yug"},
            {"kzj", "dtp"},  {"mn", "mn"},    {"mn_MN", "mn"}, {"mn-Cyrl-MN", "mn"},
            {"en-US", "en"}, {"de", "de"},    {"he", "he"},    {"khk", "khk"},
            {"", ""},        {"ç", "ç"},
        };
        for (const auto& row : rows) {
            // UTF-8 matters for ç, whose two bytes Latin-1 would read as two characters.
            QTest::newRow(row[0]) << QString::fromUtf8(row[0]) << QString::fromUtf8(row[1]);
        }
    }
    void canonicalLanguageCode() {
        QFETCH(QString, tag);
        QFETCH(QString, code);
        // The slot has the same name as the function under test, so an unqualified call would find
        // the slot, which takes no argument, and fail to compile.
        QCOMPARE(orbelin::core::canonicalLanguageCode(tag), code);
    }

    void resolveAppLocale_data() {
        QTest::addColumn<QStringList>("system");
        QTest::addColumn<QString>("locale");
        auto list = [](std::initializer_list<const char*> tags) {
            QStringList out;
            for (const char* t : tags) {
                out << QString::fromLatin1(t);
            }
            return out;
        };
        QTest::newRow("none") << QStringList() << "en";
        QTest::newRow("Mongolian first") << list({"mn-MN", "en-US"}) << "mn";
        QTest::newRow("Mongolian script form") << list({"mn_Cyrl_MN"}) << "mn";
        QTest::newRow("only the first counts") << list({"de-DE", "mn-MN"}) << "en";
        // iw-IL stands for he, which is not supported, and the mn after it is not consulted, so
        // the answer is the default, en.
        QTest::newRow("deprecated Hebrew") << list({"iw-IL", "mn"}) << "en";
        QTest::newRow("deprecated Indonesian") << list({"in"}) << "en";
        QTest::newRow("Darkhat is not mn") << list({"drh"}) << "en";
        QTest::newRow("English") << list({"en-GB"}) << "en";
    }
    void resolveAppLocale() {
        QFETCH(QStringList, system);
        QFETCH(QString, locale);
        QCOMPARE(orbelin::core::resolveAppLocale(system), locale);
    }

    void delegateLoadsBothLanguages() {
        const AppLocalizationsDelegate delegate;
        QVERIFY(delegate.isSupported(u"en"));
        QVERIFY(delegate.isSupported(u"mn_MN"));
        QVERIFY(delegate.isSupported(u"en-US"));
        QVERIFY(!delegate.isSupported(u"de"));
        QVERIFY(!delegate.isSupported(u"iw"));
        QVERIFY(!delegate.shouldReload());

        const auto mn = delegate.load(u"mn_MN");
        QVERIFY(isMongolian(*mn));
        QVERIFY(dynamic_cast<const MongolianTexts*>(mn.get()));
        // The loaded set reports the bare language: mn_MN went in, mn comes out.
        QCOMPARE(mn->localeName(), QStringLiteral("mn"));
        const auto en = delegate.load(u"en");
        QVERIFY(!isMongolian(*en));
        QVERIFY(dynamic_cast<const EnglishTexts*>(en.get()));
        QCOMPARE(en->localeName(), QStringLiteral("en"));

        QCOMPARE(pickText(*mn, QStringLiteral("Language"), QStringLiteral("Хэл")),
                 QStringLiteral("Хэл"));
        QCOMPARE(pickText(*en, QStringLiteral("Language"), QStringLiteral("Хэл")),
                 QStringLiteral("Language"));
    }

    void delegateRefusesOtherLanguages() {
        const AppLocalizationsDelegate delegate;
        try {
            (void)delegate.load(u"de_DE");
            // Reached only if load() returned; without this line a delegate that accepted de_DE
            // would pass unnoticed.
            QFAIL("expected UnsupportedLocaleError");
        } catch (const UnsupportedLocaleError& e) {
            const QString message = QString::fromStdString(e.what());
            // The message quotes the tag as it was passed, de_DE with its region, not the reduced
            // code.
            QVERIFY(message.startsWith(QStringLiteral(
                "AppLocalizations.delegate failed to load unsupported locale \"de_DE\". This is "
                "likely an issue with the localizations generation tool.")));
            QVERIFY(message.contains(QStringLiteral("gen-l10n configuration")));
        }
    }

    void settingsDecideBeforeTheSystem_data() {
        QTest::addColumn<QString>("setting");  // empty: follow the system
        QTest::addColumn<QString>("systemFirst");
        QTest::addColumn<QString>("active");
        QTest::newRow("en on a Mongolian system") << "en"
                                                  << "mn-MN"
                                                  << "en";
        QTest::newRow("mn on an English system") << "mn"
                                                 << "en-US"
                                                 << "mn";
        QTest::newRow("follow a Mongolian system") << ""
                                                   << "mn-MN"
                                                   << "mn";
        QTest::newRow("follow a German system") << ""
                                                << "de-DE"
                                                << "en";
    }
    void settingsDecideBeforeTheSystem() {
        QFETCH(QString, setting);
        QFETCH(QString, systemFirst);
        QFETCH(QString, active);
        AppSettings settings;
        // An empty column leaves language at its default, which the next check expects to be
        // unset: appLocaleOf() then gives nullopt and the system's first language decides.
        if (!setting.isEmpty()) {
            settings.language = setting;
        }
        QCOMPARE(appLocaleOf(settings),
                 setting.isEmpty() ? std::nullopt : std::optional<QString>(setting));
        QCOMPARE(activeLanguageCode(settings, {systemFirst}), active);
    }

    void themeModeNames() {
        QCOMPARE(toString(AppThemeMode::system), QStringLiteral("system"));
        QCOMPARE(toString(AppThemeMode::light), QStringLiteral("light"));
        QCOMPARE(toString(AppThemeMode::dark), QStringLiteral("dark"));
        QCOMPARE(parseAppThemeMode(QStringLiteral("dark")), std::optional(AppThemeMode::dark));
        // Parsing minds the case: "dark" is a mode, "Dark" is not.
        QVERIFY(!parseAppThemeMode(QStringLiteral("Dark")));
        QVERIFY(!parseAppThemeMode(QString()));
    }
};

QTEST_GUILESS_MAIN(TstLanguages)
#include "tst_languages.moc"
