/*
 * Exercises how mentions live through the typing of a chat message: finding the edited range
 * between two texts, shifting or dropping mentions around it, putting a picked name in place of an
 * @ query, and choosing which mentions count on sending or editing. Texts, carets and offsets go
 * straight into free functions, so no widget takes part. Offsets are QString positions, that is
 * UTF-16 units, and range ends are exclusive. One rule runs through the cases: a mention holds
 * only while its label stands at its offset as a whole word.
 */
#include "features/chats/room/room/composer_mentions.h"

#include <QtTest/QtTest>

using namespace orbelin::chats;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(std::vector<ComposerMention>)

namespace {

// Base and extent are equal, so the selection is collapsed to a caret. The tables pass -1 for a
// text field that reports no caret.
ComposerValue caretAt(const QString& text, int caret) {
    return ComposerValue{text, caret, caret};
}

// The label includes the "@", so a mention covers start up to start plus label length: "@Ann" at 3
// ends at 7.
ComposerMention m(qint64 id, const char* label, int start) {
    return {id, QString::fromUtf8(label), start};
}

}  // namespace

// Qt Test runs a slot once per row of the slot with the same name plus "_data"; sendingAndEditing
// has no such partner and runs once.
class TstComposerMentions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The expected triple says that old [prefix, oldEnd) became new [prefix, newEnd). The text
    // after the caret is matched against the end of the old text first: for "ab" to "xab" with the
    // caret at 1, the tail "ab" gives oldEnd 0 and newEnd 1.
    void changeRange_data() {
        QTest::addColumn<QString>("oldText");
        QTest::addColumn<QString>("newText");
        QTest::addColumn<int>("caret");
        QTest::addColumn<int>("prefix");
        QTest::addColumn<int>("oldEnd");
        QTest::addColumn<int>("newEnd");
        QTest::newRow("append") << u"ab"_s << u"abc"_s << 3 << 2 << 2 << 3;
        QTest::newRow("insert at start") << u"ab"_s << u"xab"_s << 1 << 0 << 0 << 1;
        // Typing "a" after the first of "aaa": the caret says where, not the first change.
        QTest::newRow("repeated, caret anchors") << u"aaa"_s << u"aaaa"_s << 2 << 1 << 1 << 2;
        QTest::newRow("repeated, caret at end") << u"aaa"_s << u"aaaa"_s << 4 << 3 << 3 << 4;
        QTest::newRow("delete middle") << u"abcd"_s << u"acd"_s << 1 << 1 << 2 << 1;
        // With the caret at the end the tail is empty, so both ends are 11 and the shared "hello "
        // sets the prefix to 6.
        QTest::newRow("replace range")
            << u"hello world"_s << u"hello there"_s << 11 << 6 << 11 << 11;
        // Without a caret the common tail "c" alone bounds the change: old 2 to 2, new 2 to 3.
        QTest::newRow("no valid caret") << u"abc"_s << u"abxc"_s << -1 << 2 << 2 << 3;
        // A caret whose tail the old text does not end with falls back to the common tail.
        QTest::newRow("tail not in old") << u"abc"_s << u"abXYc"_s << 3 << 2 << 2 << 4;
        // The emoji takes two UTF-16 units, so one typed character moves newEnd from 1 to 3.
        QTest::newRow("surrogate pair typed")
            << u"ab"_s << QStringLiteral("a\U0001F600b") << 3 << 1 << 1 << 3;
        QTest::newRow("cleared") << u"abc"_s << u""_s << 0 << 0 << 3 << 0;
    }
    void changeRange() {
        QFETCH(QString, oldText);
        QFETCH(QString, newText);
        QFETCH(int, caret);
        const TextChange c = textChangeRange(oldText, newText, caretAt(newText, caret));
        QFETCH(int, prefix);
        QFETCH(int, oldEnd);
        QFETCH(int, newEnd);
        QCOMPARE(c, (TextChange{prefix, oldEnd, newEnd}));
    }

    void tracking_data() {
        QTest::addColumn<QString>("oldText");
        QTest::addColumn<QString>("newText");
        QTest::addColumn<int>("caret");
        QTest::addColumn<std::vector<ComposerMention>>("before");
        QTest::addColumn<std::vector<ComposerMention>>("after");
        // In "hi @Ann" the mention covers 3 to 7; the rows below edit before, inside, at the edges
        // of and after that range.
        const std::vector<ComposerMention> one{m(7, "@Ann", 3)};
        QTest::newRow("typing before shifts")
            << u"hi @Ann"_s << u"ohi @Ann"_s << 1 << one << std::vector{m(7, "@Ann", 4)};
        QTest::newRow("typing after keeps") << u"hi @Ann"_s << u"hi @Ann !"_s << 9 << one << one;
        // The insertion at 7 touches no character of the label, yet the mention goes because a
        // letter now follows it. The comma row has the same range and keeps it.
        QTest::newRow("letter glued after drops")
            << u"hi @Ann"_s << u"hi @Anna"_s << 8 << one << std::vector<ComposerMention>{};
        QTest::newRow("comma after keeps") << u"hi @Ann"_s << u"hi @Ann,"_s << 8 << one << one;
        QTest::newRow("deleting inside drops")
            << u"hi @Ann"_s << u"hi @An"_s << 6 << one << std::vector<ComposerMention>{};
        QTest::newRow("typing inside drops")
            << u"hi @Ann"_s << u"hi @Axnn"_s << 6 << one << std::vector<ComposerMention>{};
        // The space at 2 is replaced, which ends exactly where the mention begins. Lack of overlap
        // is not enough: the character before the "@" counts too.
        QTest::newRow("letter glued before drops")
            << u"hi @Ann"_s << u"hix@Ann"_s << 3 << one << std::vector<ComposerMention>{};
        const std::vector<ComposerMention> three{m(1, "@A", 0), m(2, "@B", 3), m(3, "@C", 6)};
        // The tail " @C" puts the change at old 3 to 5 and new 3 to 14, a growth of 9, so the
        // third mention moves from 6 to 15 while the one inside goes.
        QTest::newRow("paste over the middle one")
            << u"@A @B @C"_s << u"@A pasted text @C"_s << 14 << three
            << std::vector{m(1, "@A", 0), m(3, "@C", 15)};
        // Two units for the emoji and one for the space move the start from 0 to 3.
        QTest::newRow("surrogate pair before shifts by two")
            << u"@Ann"_s << QStringLiteral("\U0001F600 @Ann") << 3 << std::vector{m(7, "@Ann", 0)}
            << std::vector{m(7, "@Ann", 3)};
        // Both mentions carry the same user id, so they must be followed by position: only the one
        // at 4 has become "@Box".
        QTest::newRow("same name twice, typing in the second")
            << u"@Bo @Bo"_s << u"@Bo @Box"_s << 8 << std::vector{m(5, "@Bo", 0), m(5, "@Bo", 4)}
            << std::vector{m(5, "@Bo", 0)};
        // Tracking only carries mentions over; text that happens to spell a label does not create
        // one.
        QTest::newRow("retyping a dropped name is not a mention")
            << u"hi @An"_s << u"hi @Ann"_s << 7 << std::vector<ComposerMention>{}
            << std::vector<ComposerMention>{};
    }
    void tracking() {
        QFETCH(QString, oldText);
        QFETCH(QString, newText);
        QFETCH(int, caret);
        QFETCH(std::vector<ComposerMention>, before);
        QFETCH(std::vector<ComposerMention>, after);
        QVERIFY(trackMentions(before, oldText, caretAt(newText, caret)) == after);
    }

    void insert_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("result");  // "" when nothing happens
        QTest::addColumn<int>("newCaret");
        QTest::addColumn<int>("start");
        // The "@" at 4 and the query up to the caret are replaced by "@Anna ", so the caret lands
        // at 4 + 5 + 1 = 10, past the added space.
        QTest::newRow("query replaced")
            << u"hey @an"_s << 7 << u"Anna"_s << u"hey @Anna "_s << 10 << 4;
        QTest::newRow("bare at") << u"@"_s << 1 << u"Bo"_s << u"@Bo "_s << 4 << 0;
        // The space is added even when punctuation follows, and the text after the caret is left
        // as it was.
        QTest::newRow("text after caret kept")
            << u"@a, ok"_s << 2 << u"Ann"_s << u"@Ann , ok"_s << 5 << 0;
        QTest::newRow("all") << u"x @"_s << 3 << u"all"_s << u"x @all "_s << 7 << 2;
        QTest::newRow("no caret: end") << u"hi @b"_s << -1 << u"Bo"_s << u"hi @Bo "_s << 7 << 3;
        QTest::newRow("no at before caret") << u"hello"_s << 5 << u"Ann"_s << u""_s << 0 << 0;
        // The search looks back from the caret, so the "@" at 3 is not found from 2.
        QTest::newRow("at only after caret") << u"ab @c"_s << 2 << u"Ann"_s << u""_s << 0 << 0;
    }
    void insert() {
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(QString, label);
        QFETCH(QString, result);
        const auto inserted = insertMention(caretAt(text, caret), 9, label);
        // Rows with an empty result return here, so their zeros for newCaret and start are never
        // compared.
        if (result.isEmpty()) {
            QVERIFY(!inserted);
            return;
        }
        QVERIFY(inserted);
        QCOMPARE(inserted->value.text, result);
        QFETCH(int, newCaret);
        QFETCH(int, start);
        QCOMPARE(inserted->value.selectionBase, newCaret);
        QCOMPARE(inserted->mention.start, start);
        // The caller passes the bare name; the stored label gains the "@".
        QCOMPARE(inserted->mention.label, QStringLiteral("@") + label);
        QVERIFY(mentionStands(inserted->value.text, inserted->mention));
    }

    void query_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("query");  // "<none>" for none
        QTest::newRow("letters") << u"hi @An"_s << 6 << u"An"_s;
        QTest::newRow("bare at start") << u"@"_s << 1 << u""_s;
        QTest::newRow("bare after space") << u"hi @"_s << 4 << u""_s;
        // An "@" right after a letter opens no query, which keeps addresses from bringing up
        // suggestions.
        QTest::newRow("e-mail") << u"me@host"_s << 7 << u"<none>"_s;
        QTest::newRow("space ends it") << u"hi @An "_s << 7 << u"<none>"_s;
        // The query stops at the caret and not at the end of the word.
        QTest::newRow("caret inside") << u"@Anna x"_s << 3 << u"An"_s;
        QTest::newRow("second at") << u"@a@b"_s << 4 << u"<none>"_s;
        QTest::newRow("after newline") << u"x\n@Bo"_s << 5 << u"Bo"_s;
        QTest::newRow("no caret: end") << u"ok @z"_s << -1 << u"z"_s;
    }
    void query() {
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(QString, query);
        const auto q = mentionQueryOf(caretAt(text, caret));
        // A bare "@" gives an empty query, which differs from no query at all; the marker keeps
        // the two apart in the comparison.
        QCOMPARE(q.value_or(QStringLiteral("<none>")), query);
    }

    void sendingAndEditing() {
        const QString text = u"@all hi @Ann and @Bo_x @Cy"_s;
        const std::vector<ComposerMention> ms{m(kMentionAllId, "@all", 0), m(1, "@Ann", 8),
                                              m(2, "@Bo", 17), m(3, "@Cy", 23)};
        // "@Bo" is glued to "_x": not a whole word, not sent.
        QCOMPARE(standingMentionIds(text, ms), (std::vector<qint64>{1, 3}));
        QVERIFY(mentionAllPresent(text, ms));
        QVERIFY(!mentionAllPresent(u"@allx"_s, {m(kMentionAllId, "@all", 0)}));
        // An edited message's mentions: two of the same person get two offsets; a name
        // that only stands glued, or not at all, gets none.
        const QString edited = u"@Bo and @Bo, @Annx @Ann"_s;
        // Only ids and bare names go in, so offsets are found by searching the text. The second
        // "Bo" must take 8 instead of 0 again, and "Ann" skips the glued "@Annx" at 13 for 19.
        const auto rebuilt =
            rebuildMentions(edited, {{5, u"Bo"_s}, {5, u"Bo"_s}, {6, u"Ann"_s}, {8, u"Zed"_s}});
        QVERIFY(rebuilt == (std::vector{m(5, "@Bo", 0), m(5, "@Bo", 8), m(6, "@Ann", 19)}));
        // The draft keeps only standing mentions.
        const auto draft = toDraftMentions(u"@Ann @Bob"_s, {m(1, "@Ann", 0), m(2, "@Bo", 5)});
        // "@Bo" at 5 is followed by another "b", so it is no whole word and only the first mention
        // remains.
        QCOMPARE(draft.size(), size_t(1));
        QCOMPARE(draft[0].userId, qint64(1));
    }
};

QTEST_GUILESS_MAIN(TstComposerMentions)
#include "tst_composer_mentions.moc"
