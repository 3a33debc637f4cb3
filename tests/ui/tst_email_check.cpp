/*
 * Runs one table of inputs through the email check in English and in Mongolian. A row names the
 * input and the message expected in both languages, where an empty message stands for a valid
 * address. The test slot turns these columns into optionals, since the check takes an optional
 * input and answers with an optional error.
 */
#include "core/l10n/app_localizations.h"
#include "ui/formats/email_check.h"

#include <QtTest/QtTest>

using namespace orbelin::ui;

class TstEmailCheck : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void validateEmail_data() {
        QTest::addColumn<bool>("isNone");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("english");  // empty: valid
        QTest::addColumn<QString>("mongolian");
        const QString empty = QStringLiteral("Enter your email");
        const QString emptyMn = QStringLiteral("Имэйлээ оруулна уу");
        const QString bad = QStringLiteral("Enter a valid email");
        const QString badMn = QStringLiteral("Имэйл буруу байна");
        // The value column is ignored here: isNone makes the input nullopt, which must read like
        // an empty field.
        QTest::newRow("none") << true << QString() << empty << emptyMn;
        QTest::newRow("empty") << false << "" << empty << emptyMn;
        // Blanks are trimmed before the empty check, so this asks for an email instead of calling
        // it invalid.
        QTest::newRow("blanks only") << false << " \t\n " << empty << emptyMn;
        QTest::newRow("plain") << false << "bat@example.mn"
                               << ""
                               << "";
        QTest::newRow("trimmed first") << false << "  bat@example.mn \n"
                                       << ""
                                       << "";
        QTest::newRow("subdomain and plus") << false << "b.a+t@mail.example.co"
                                            << ""
                                            << "";
        QTest::newRow("Cyrillic") << false << "бат@жишээ.мн"
                                  << ""
                                  << "";
        QTest::newRow("no dot after @") << false << "bat@example" << bad << badMn;
        // The dot in the domain needs text on both sides; this row and the next take one side
        // away.
        QTest::newRow("dot right after @") << false << "bat@.mn" << bad << badMn;
        QTest::newRow("ends with a dot") << false << "bat@example." << bad << badMn;
        QTest::newRow("no @") << false << "bat.example.mn" << bad << badMn;
        QTest::newRow("two @") << false << "bat@x@example.mn" << bad << badMn;
        QTest::newRow("space inside") << false << "bat @example.mn" << bad << badMn;
        QTest::newRow("no-break space inside")
            << false << QStringLiteral("bat\u00a0x@example.mn") << bad << badMn;
        // Trimming cannot remove this break because text follows it, unlike the trailing one in
        // "trimmed first".
        QTest::newRow("line break inside") << false << "bat@example.mn\nx" << bad << badMn;
        QTest::newRow("nothing before @") << false << "@example.mn" << bad << badMn;
    }
    void validateEmail() {
        QFETCH(bool, isNone);
        QFETCH(QString, value);
        QFETCH(QString, english);
        QFETCH(QString, mongolian);
        const std::optional<QString> input = isNone ? std::nullopt : std::optional(value);
        const auto toExpected = [](const QString& s) {
            return s.isEmpty() ? std::nullopt : std::optional<QString>(s);
        };
        // The full name is needed: inside the class, plain validateEmail finds the slot, which
        // hides the free function.
        QCOMPARE(orbelin::ui::validateEmail(orbelin::core::EnglishTexts(), input),
                 toExpected(english));
        QCOMPARE(orbelin::ui::validateEmail(orbelin::core::MongolianTexts(), input),
                 toExpected(mongolian));
    }
};

QTEST_GUILESS_MAIN(TstEmailCheck)
#include "tst_email_check.moc"
