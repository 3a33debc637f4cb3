// The home shell's logic: the chats badge over a room list, and the bars' texts.
#include "core/l10n/app_localizations.h"
#include "features/chats/data/records/chat_room.h"
#include "frame/shell/home_badges.h"
#include "frame/shell/home_texts.h"

#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::core;
using namespace orbelin::frame;

namespace {

const Timestamp kNow = *Timestamp::parseIso(QStringLiteral("2026-03-01T12:00:00Z"));

struct RoomSpec {
    qint64 lastSeq = 0;
    qint64 read = 0;
    bool markedUnread = false;
    std::optional<QString> mutedUntil;
    bool archived = false;
};

chats::ChatRoom room(const RoomSpec& spec) {
    chats::ChatRoom r;
    r.lastSeq = spec.lastSeq;
    r.myLastReadSeq = spec.read;
    r.markedUnread = spec.markedUnread;
    r.mutedUntil = spec.mutedUntil;
    if (spec.archived) {
        r.archivedAt = kNow;
    }
    return r;
}

}  // namespace

Q_DECLARE_METATYPE(std::vector<RoomSpec>)

class HomeLogicTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void chatsBadge_data();
    void chatsBadge();
    void destinationsInBothLanguages();
    void semantics();
    void profileName();
};

void HomeLogicTest::chatsBadge_data() {
    QTest::addColumn<std::vector<RoomSpec>>("rooms");
    QTest::addColumn<int>("badge");
    const QString later = QStringLiteral("2026-03-01T13:00:00Z");
    const QString earlier = QStringLiteral("2026-03-01T11:00:00Z");
    QTest::newRow("no rooms") << std::vector<RoomSpec>{} << 0;
    QTest::newRow("10 of which 7 read adds 3") << std::vector<RoomSpec>{{10, 7}} << 3;
    QTest::newRow("marked unread with unread messages still 3")
        << std::vector<RoomSpec>{{10, 7, true}} << 3;
    QTest::newRow("all read but marked unread adds 1") << std::vector<RoomSpec>{{5, 5, true}} << 1;
    QTest::newRow("read marker ahead counts nothing") << std::vector<RoomSpec>{{5, 9}} << 0;
    QTest::newRow("muted forever, marked unread")
        << std::vector<RoomSpec>{{10, 7, true, QStringLiteral("forever")}} << 0;
    QTest::newRow("muted until later") << std::vector<RoomSpec>{{10, 7, false, later}} << 0;
    QTest::newRow("mute ended") << std::vector<RoomSpec>{{10, 7, false, earlier}} << 3;
    QTest::newRow("unreadable mute time mutes nothing")
        << std::vector<RoomSpec>{{2, 0, false, QStringLiteral("soon")}} << 2;
    QTest::newRow("archived") << std::vector<RoomSpec>{{10, 0, true, std::nullopt, true}} << 0;
    QTest::newRow("sum")
        << std::vector<RoomSpec>{{10, 7}, {4, 4, true}, {3, 0}, {9, 0, false, later}} << 7;
}

void HomeLogicTest::chatsBadge() {
    QFETCH(std::vector<RoomSpec>, rooms);
    QFETCH(int, badge);
    std::vector<chats::ChatRoom> list;
    for (const RoomSpec& spec : rooms) {
        list.push_back(room(spec));
    }
    QCOMPARE(chatsBadgeCount(list, kNow), badge);
}

void HomeLogicTest::destinationsInBothLanguages() {
    const EnglishTexts en;
    const MongolianTexts mn;
    QStringList english;
    QStringList mongolian;
    for (const auto& d : homeDestinations(en, 4)) {
        english.append(d.label);
    }
    for (const auto& d : homeDestinations(mn, 4)) {
        mongolian.append(d.label);
    }
    QCOMPARE(english, (QStringList{QStringLiteral("Chats"), QStringLiteral("Feed"),
                                   QStringLiteral("Calls"), QStringLiteral("Me")}));
    QCOMPARE(mongolian, (QStringList{QStringLiteral("Чат"), QStringLiteral("Мэдээ"),
                                     QStringLiteral("Дуудлага"), QStringLiteral("Би")}));
    const auto destinations = homeDestinations(en, 4);
    QCOMPARE(destinations[0].badge, std::optional<int>(4));
    QVERIFY(!destinations[1].badge && !destinations[2].badge && !destinations[3].badge);
    QCOMPARE(sidebarProfileText(mn), QStringLiteral("Профайл"));
    QCOMPARE(sidebarSearchText(mn), QStringLiteral("Хайх"));
    QCOMPARE(sidebarNotificationsText(mn), QStringLiteral("Мэдэгдэл"));
    QCOMPARE(sidebarSettingsText(mn), QStringLiteral("Тохиргоо"));
}

void HomeLogicTest::semantics() {
    const EnglishTexts en;
    const MongolianTexts mn;
    QCOMPARE(navItemSemantics(en, QStringLiteral("Chats"), 3, 0, 4),
             QStringLiteral("Chats, 3 unread, Tab 1 of 4"));
    QCOMPARE(navItemSemantics(en, QStringLiteral("Feed"), 0, 1, 4),
             QStringLiteral("Feed, Tab 2 of 4"));
    QVERIFY(navItemSemantics(mn, QStringLiteral("Чат"), 2, 0, 4)
                .startsWith(QStringLiteral("Чат, 2 уншаагүй, ")));
    QCOMPARE(sidebarItemSemantics(en, QStringLiteral("Notifications"), 5),
             QStringLiteral("Notifications, 5 unread"));
    QCOMPARE(sidebarItemSemantics(en, QStringLiteral("Search"), 0), QStringLiteral("Search"));
}

void HomeLogicTest::profileName() {
    const EnglishTexts en;
    const MongolianTexts mn;
    QCOMPARE(sidebarProfileName(en, QStringLiteral("  Saraa  ")), QStringLiteral("Saraa"));
    QCOMPARE(sidebarProfileName(en, QStringLiteral("   ")), QStringLiteral("Profile"));
    QCOMPARE(sidebarProfileName(mn, std::nullopt), QStringLiteral("Профайл"));
}

QTEST_GUILESS_MAIN(HomeLogicTest)
#include "tst_home_logic.moc"
