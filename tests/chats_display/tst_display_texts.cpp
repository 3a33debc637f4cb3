/*
 * Checks the functions that turn chat data into short display texts: room titles, sender names,
 * media and call summaries, typing lines, event sentences, day labels, last-seen lines and avatar
 * specs. Small builders create rooms, events and media with fixed ids, and the table slots combine
 * them into rows with an English and a Mongolian expectation. Qt Test runs each slot ending in
 * _data first, then calls the slot of the same name once per row, which fetches the columns and
 * compares both languages. Slots without a table check their cases directly. The slots share only
 * constants, so they do not depend on one another's order.
 */
#include "core/l10n/app_localizations.h"
#include "features/chats/display/day_texts.h"
#include "features/chats/display/event_texts.h"
#include "features/chats/display/media_summary.h"
#include "features/chats/display/room_avatar_spec.h"
#include "features/chats/display/room_names.h"

#include <QtTest/QtTest>

#include <limits>

using namespace orbelin::chats;
using orbelin::core::AppLocalizations;
using orbelin::core::EnglishTexts;
using orbelin::core::MongolianTexts;
using orbelin::core::Timestamp;

namespace {

const EnglishTexts kEn;
const MongolianTexts kMn;
// The viewer's id in the event and call tests. It equals the id of the member named "Me" in
// group(), so expecting "You" there proves that the viewer's own name is replaced.
constexpr qint64 kMe = 1;
// A fixed offset of 28800 seconds, UTC+8, keeps the results independent of the machine's time zone
// and of daylight saving.
const QTimeZone kUb(8 * 3600);

// Lets one loop cover both languages through the common base type. The returned reference stays
// valid because it refers to a namespace-scope constant.
const AppLocalizations& lang(bool mongolian) {
    if (mongolian) {
        return kMn;
    }
    return kEn;
}

// The literal must be one that parseIso accepts, because the result is dereferenced straight away.
Timestamp at(const char* iso) {
    return *Timestamp::parseIso(std::string_view(iso));
}

// The name is optional, so a row can tell a missing name from a blank one. The flags default to
// false, so a row spells out only what it varies.
PeerUser peer(qint64 id, std::optional<QString> name, bool deleted = false, bool bot = false) {
    PeerUser p;
    p.id = id;
    p.displayName = std::move(name);
    p.deleted = deleted;
    p.bot = bot;
    return p;
}

RoomMember member(qint64 id, std::optional<QString> name, bool left = false, bool deleted = false) {
    RoomMember m;
    m.id = id;
    m.displayName = std::move(name);
    m.left = left;
    m.deleted = deleted;
    return m;
}

// The room id 50 differs from the peer ids used in the rows, which lets avatarCases() show that
// the seed 7 comes from the peer and not from the room. Passing std::nullopt gives a direct room
// with no peer record.
ChatRoom direct(std::optional<PeerUser> p) {
    ChatRoom room;
    room.id = 50;
    room.kind = ChatKind::direct;
    room.peer = std::move(p);
    return room;
}

// Builds groups and channels with the same five members, and the expected texts depend on them: 1
// is the viewer, 2 an ordinary member, 3 has left, 4 is deleted and 5 has a blank name. Changing
// an id or a flag here shifts results in several tables. The room id 60 is also the expected
// avatar seed.
ChatRoom group(std::optional<QString> name, ChatKind kind = ChatKind::group) {
    ChatRoom room;
    room.id = 60;
    room.kind = kind;
    room.name = std::move(name);
    room.members = {member(kMe, QStringLiteral("Me")), member(2, QStringLiteral("Bat")),
                    member(3, QStringLiteral("Saraa"), true),
                    member(4, QStringLiteral("Old"), false, true),
                    member(5, QStringLiteral("   "))};
    return room;
}

// Leaves the call record and the disappear timer at their defaults. The "no call record" row
// relies on this to get an event of type "call" without call data.
SystemEvent sysEvent(QString type, qint64 actor, std::vector<qint64> targets = {}) {
    SystemEvent e;
    e.type = std::move(type);
    e.actor = actor;
    e.targets = std::move(targets);
    return e;
}

SystemEvent callEvent(qint64 actor, QString reason, qint64 seconds, QString kind = {},
                      bool groupCall = false, qint64 people = 0) {
    SystemEvent e = sysEvent(QStringLiteral("call"), actor);
    CallEvent call;
    call.endReason = std::move(reason);
    call.durationS = seconds;
    // An empty kind leaves the field at its default, which the rows expect to read as a voice
    // call. Group rows pass {} here just to reach the later arguments.
    if (!kind.isEmpty()) {
        call.kind = std::move(kind);
    }
    call.group = groupCall;
    call.people = people;
    e.call = call;
    return e;
}

MediaSummary media(ChatMediaKind kind, std::optional<QString> name = {}) {
    return MediaSummary{kind, std::move(name)};
}

}  // namespace

// Makes these types known to Qt's meta-type system so they can be table columns. The macro
// specialises a Qt template, so it has to stand outside the anonymous namespace and use qualified
// names.
Q_DECLARE_METATYPE(orbelin::chats::ChatRoom)
Q_DECLARE_METATYPE(orbelin::chats::SystemEvent)
Q_DECLARE_METATYPE(std::vector<orbelin::chats::MediaSummary>)

class TstDisplayTexts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void titlesAndNames_data() {
        QTest::addColumn<ChatRoom>("room");
        QTest::addColumn<qint64>("user");  // 0: the room title
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("mongolian");
        const ChatRoom g = group(QStringLiteral("  Team  "));
        QTest::newRow("peer name trimmed")
            << direct(peer(7, QStringLiteral(" Anu "))) << qint64(0) << "Anu"
            << "Anu";
        // A name that is blank after trimming counts as no name, and gives the same text as a
        // deleted peer.
        QTest::newRow("blank peer")
            << direct(peer(7, QStringLiteral("  "))) << qint64(0) << "Deleted user"
            << "Устгагдсан хэрэглэгч";
        QTest::newRow("deleted peer with a name")
            << direct(peer(7, QStringLiteral("Anu"), true)) << qint64(0) << "Deleted user"
            << "Устгагдсан хэрэглэгч";
        // With no peer record at all the title falls back to the generic group word, not to
        // "Deleted user", which needs a peer that exists.
        QTest::newRow("direct without peer record") << direct(std::nullopt) << qint64(0) << "Group"
                                                    << "Групп";
        QTest::newRow("group name trimmed") << g << qint64(0) << "Team"
                                            << "Team";
        QTest::newRow("blank group") << group(QStringLiteral("  ")) << qint64(0) << "Group"
                                     << "Групп";
        QTest::newRow("nameless channel")
            << group(std::nullopt, ChatKind::channel) << qint64(0) << "Group"
            << "Групп";
        QTest::newRow("peer as sender")
            << direct(peer(7, QStringLiteral("Anu"))) << qint64(7) << "Anu"
            << "Anu";
        QTest::newRow("member") << g << qint64(2) << "Bat"
                                << "Bat";
        // Old messages still need a sender, so a member who left is found by name here although
        // activeMembers() leaves that member out.
        QTest::newRow("member who left keeps the name") << g << qint64(3) << "Saraa"
                                                        << "Saraa";
        QTest::newRow("deleted member") << g << qint64(4) << "Deleted user"
                                        << "Устгагдсан хэрэглэгч";
        QTest::newRow("blank member") << g << qint64(5) << "Deleted user"
                                      << "Устгагдсан хэрэглэгч";
        // Id 99 matches no member. Such a sender reads "Someone", while a known member who is
        // deleted or has a blank name reads "Deleted user".
        QTest::newRow("stranger") << g << qint64(99) << "Someone"
                                  << "Хэн нэгэн";
        // The angle brackets come back neither stripped nor escaped, so whatever shows the title
        // has to treat it as plain text.
        QTest::newRow("markup stays text")
            << group(QStringLiteral("<b>x</b>")) << qint64(0) << "<b>x</b>"
            << "<b>x</b>";
    }
    // Each row is tried in English first, then in Mongolian. QCOMPARE returns from the slot on a
    // mismatch, so an English failure hides the Mongolian result for that row.
    void titlesAndNames() {
        QFETCH(ChatRoom, room);
        QFETCH(qint64, user);
        QFETCH(QString, english);
        QFETCH(QString, mongolian);
        for (const bool mn : {false, true}) {
            // Zero is the marker for testing the title, so no row can use 0 as a sender id.
            const QString got =
                user == 0 ? roomTitle(lang(mn), room) : senderDisplayName(lang(mn), room, user);
            QCOMPARE(got, mn ? mongolian : english);
        }
    }

    void membersOfARoom() {
        const ChatRoom g = group(QStringLiteral("Team"));
        // Lookup by id covers members who have left: 3 is found here but is absent from the active
        // list below.
        QCOMPARE(g.memberById(3)->displayName, QStringLiteral("Saraa"));
        QVERIFY(!g.memberById(42));
        QList<qint64> active;
        for (const RoomMember& m : g.activeMembers()) {
            active.append(m.id);
        }
        // Only leaving removes a member from the active list. The deleted member 4 and the
        // blank-named 5 stay, and the original order is kept. The extra parentheses stop the macro
        // from splitting the braced list at its commas.
        QCOMPARE(active, (QList<qint64>{kMe, 2, 4, 5}));
    }

    // The rows fix a ranking: audio hides photos, a file hides photos, and only a list of photos
    // and videos is counted. No row mixes audio with a file.
    void mediaSummaries_data() {
        QTest::addColumn<std::vector<MediaSummary>>("items");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("mongolian");
        using K = ChatMediaKind;
        QTest::newRow("none") << std::vector<MediaSummary>{} << ""
                              << "";
        // The audio item is second of four, so the choice depends on its kind and not on its being
        // first.
        QTest::newRow("audio wins")
            << std::vector{media(K::image), media(K::audio), media(K::image), media(K::image)}
            << "🎤 Voice message"
            << "🎤 Дуут мессеж";
        QTest::newRow("file by name")
            << std::vector{media(K::image), media(K::file, QStringLiteral("a.pdf"))} << "📎 a.pdf"
            << "📎 a.pdf";
        QTest::newRow("nameless file") << std::vector{media(K::file)} << "📎 File"
                                       << "📎 Файл";
        // Once photos and videos are mixed, both counts are printed with the plural word, even for
        // a count of one: two images and one video give "2 photos, 1 videos". A lone photo or
        // video drops the number instead.
        QTest::newRow("mixed plural for one video")
            << std::vector{media(K::image), media(K::image), media(K::video)}
            << "📷 2 photos, 1 videos"
            << "📷 2 зураг, 1 видео";
        QTest::newRow("one photo") << std::vector{media(K::image)} << "📷 Photo"
                                   << "📷 Зураг";
        QTest::newRow("photos") << std::vector{media(K::image), media(K::image), media(K::image)}
                                << "📷 3 photos"
                                << "📷 3 зураг";
        QTest::newRow("one video") << std::vector{media(K::video)} << "🎬 Video"
                                   << "🎬 Видео";
        QTest::newRow("videos") << std::vector{media(K::video), media(K::video)} << "🎬 2 videos"
                                << "🎬 2 видео";
    }
    void mediaSummaries() {
        QFETCH(std::vector<MediaSummary>, items);
        QFETCH(QString, english);
        QFETCH(QString, mongolian);
        QCOMPARE(mediaSummaryText(kEn, items), english);
        QCOMPARE(mediaSummaryText(kMn, items), mongolian);
    }

    // Videos and images pass the filter, files and audio do not, and the survivors keep their
    // order in the message: a, b, c, d becomes a, c.
    void visualMediaKeepsOrder() {
        ChatMessage message;
        for (const auto& [id, kind] :
             {std::pair{"a", ChatMediaKind::video}, std::pair{"b", ChatMediaKind::file},
              std::pair{"c", ChatMediaKind::image}, std::pair{"d", ChatMediaKind::audio}}) {
            MediaItem item;
            item.id = QString::fromLatin1(id);
            item.kind = kind;
            message.media.push_back(item);
        }
        const std::vector<MediaItem> visual = visualMediaOf(message);
        // The size is checked before the elements because a failed QCOMPARE leaves the function,
        // so the indexing below never runs on a shorter vector.
        QCOMPARE(visual.size(), size_t(2));
        QCOMPARE(visual[0].id, QStringLiteral("a"));
        QCOMPARE(visual[1].id, QStringLiteral("c"));
    }

    void typingLines_data() {
        QTest::addColumn<ChatRoom>("room");
        QTest::addColumn<QList<qint64>>("ids");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("mongolian");
        const ChatRoom g = group(QStringLiteral("Team"));
        // A direct room ignores the ids: even two of them, one not the peer, give the line without
        // a name.
        QTest::newRow("direct, whoever types")
            << direct(peer(7, QStringLiteral("Anu"))) << QList<qint64>{7, 8} << "typing…"
            << "бичиж байна…";
        // An empty id list is valid and gives the same nameless line as a direct room.
        QTest::newRow("group, nobody") << g << QList<qint64>{} << "typing…"
                                       << "бичиж байна…";
        QTest::newRow("group, one") << g << QList<qint64>{2} << "Bat is typing…"
                                    << "Bat бичиж байна…";
        // Channels follow the group rule, and an unknown id is named as in senderDisplayName().
        QTest::newRow("channel, stranger") << group(QStringLiteral("C"), ChatKind::channel)
                                           << QList<qint64>{99} << "Someone is typing…"
                                           << "Хэн нэгэн бичиж байна…";
        // The number is the length of the id list. Member 3 has left and 5 has a blank name, yet
        // both are counted.
        QTest::newRow("group, three") << g << QList<qint64>{2, 3, 5} << "3 people are typing…"
                                      << "3 хүн бичиж байна…";
    }
    void typingLines() {
        QFETCH(ChatRoom, room);
        QFETCH(QList<qint64>, ids);
        QFETCH(QString, english);
        QFETCH(QString, mongolian);
        // The table keeps the ids in a QList, which Qt can store without a declaration of its own,
        // and they are copied into a vector for the call.
        const std::vector<qint64> list(ids.begin(), ids.end());
        QCOMPARE(typingText(kEn, room, list), english);
        QCOMPARE(typingText(kMn, room, list), mongolian);
    }

    // Zero and below read as off. Other values take the largest unit that divides them exactly:
    // 172800 is 2 × 86400 and gives days, 21600 is 6 × 3600 and gives hours, 300 is 5 × 60 and
    // gives minutes.
    void disappearLabels_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("mongolian");
        QTest::newRow("off") << qint64(0) << "Off"
                             << "Унтраалттай";
        QTest::newRow("negative") << qint64(-5) << "Off"
                                  << "Унтраалттай";
        QTest::newRow("hour") << qint64(3600) << "1 hour"
                              << "1 цаг";
        // Mongolian uses one word for a single day and another for 2, 7 and 30 days, so the two
        // cases cannot share one pattern.
        QTest::newRow("day") << qint64(86400) << "1 day"
                             << "1 өдөр";
        QTest::newRow("week") << qint64(604800) << "7 days"
                              << "7 хоног";
        QTest::newRow("month") << qint64(2592000) << "30 days"
                               << "30 хоног";
        // Timers outside the table never read "Off".
        QTest::newRow("two days") << qint64(172800) << "2 days"
                                  << "2 хоног";
        QTest::newRow("six hours") << qint64(21600) << "6 hours"
                                   << "6 цаг";
        // 90000 seconds is more than a day but not a whole number of days, so it stays in hours:
        // 90000 / 3600 = 25. Rounding to "1 day" would misstate the timer.
        QTest::newRow("25 hours") << qint64(90000) << "25 hours"
                                  << "25 цаг";
        QTest::newRow("five minutes") << qint64(300) << "5 min"
                                      << "5 мин";
        // A timer under a minute shows as one minute, because a result of 0 min would look like no
        // timer.
        QTest::newRow("seconds only") << qint64(10) << "1 min"
                                      << "1 мин";
    }
    void disappearLabels() {
        QFETCH(qint64, seconds);
        QFETCH(QString, english);
        QFETCH(QString, mongolian);
        QCOMPARE(disappearAfterLabel(kEn, seconds), english);
        QCOMPARE(disappearAfterLabel(kMn, seconds), mongolian);
    }

    // Actor and targets are both resolved against the room and the viewer. Member 1 therefore
    // reads "You" or "Та" wherever it appears, as actor or as target.
    void eventSentences_data() {
        QTest::addColumn<ChatRoom>("room");
        QTest::addColumn<SystemEvent>("ev");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("mongolian");
        const ChatRoom g = group(QStringLiteral("Team"));
        const ChatRoom channel = group(QStringLiteral("News"), ChatKind::channel);
        // Takes an optional so that the rows can tell a timer of 0 from a missing one. Both must
        // give the "turned off" sentence.
        auto disappear = [](std::optional<qint64> after) {
            SystemEvent e = sysEvent(QStringLiteral("disappear"), 2);
            e.disappearAfter = after;
            return e;
        };
        QTest::newRow("created group")
            << g << sysEvent(QStringLiteral("created"), kMe) << "You created the group"
            << "Та групп үүсгэлээ";
        // Actor 77 is not among the members. In a channel the sentence then uses the channel's own
        // title instead of "Someone".
        QTest::newRow("created channel by the channel")
            << channel << sysEvent(QStringLiteral("created"), 77) << "News created the channel"
            << "News суваг үүсгэлээ";
        // Targets are joined with a comma in the order given, and member 3 is still named after
        // leaving.
        QTest::newRow("added, me as target")
            << g << sysEvent(QStringLiteral("added"), 2, {kMe, 3}) << "Bat added You, Saraa"
            << "Bat нэмлээ: Та, Saraa";
        QTest::newRow("channel actor without record")
            << channel << sysEvent(QStringLiteral("added"), 77, {2}) << "News added Bat"
            << "News нэмлээ: Bat";
        // An empty target list keeps the sentence pattern, so the space at the end of both
        // expected texts is part of the comparison and must not be trimmed.
        QTest::newRow("no targets") << g << sysEvent(QStringLiteral("removed"), 2) << "Bat removed "
                                    << "Bat хаслаа: ";
        QTest::newRow("admin") << g << sysEvent(QStringLiteral("admin"), kMe, {2})
                               << "You made Bat an admin"
                               << "Та админ болголоо: Bat";
        QTest::newRow("unadmin") << g << sysEvent(QStringLiteral("unadmin"), 2, {5})
                                 << "Bat removed Deleted user as admin"
                                 << "Bat админаас буулгалаа: Устгагдсан хэрэглэгч";
        QTest::newRow("left") << g << sysEvent(QStringLiteral("left"), 3) << "Saraa left the group"
                              << "Saraa группээс гарлаа";
        QTest::newRow("post_admins") << g << sysEvent(QStringLiteral("post_admins"), 2)
                                     << "Bat let only admins send messages"
                                     << "Bat зөвхөн админ бичдэг болголоо";
        QTest::newRow("add_all") << g << sysEvent(QStringLiteral("add_all"), 2)
                                 << "Bat let all members add members"
                                 << "Bat бүх гишүүн гишүүн нэмдэг болголоо";
        // The sentence embeds the text of disappearAfterLabel(), so a change to those labels also
        // changes these rows. In Mongolian a suffix is attached to the label.
        QTest::newRow("disappear on")
            << g << disappear(86400) << "Bat set messages to disappear after 1 day"
            << "Bat мессежийг 1 өдөр-ийн дараа устгадаг болголоо";
        QTest::newRow("disappear outside the table")
            << g << disappear(7200) << "Bat set messages to disappear after 2 hours"
            << "Bat мессежийг 2 цаг-ийн дараа устгадаг болголоо";
        QTest::newRow("disappear 0") << g << disappear(0) << "Bat turned off disappearing messages"
                                     << "Bat алга болдог мессежийг унтраалаа";
        QTest::newRow("disappear without value")
            << g << disappear(std::nullopt) << "Bat turned off disappearing messages"
            << "Bat алга болдог мессежийг унтраалаа";
        // Event types are matched with their case: "Added" is not "added" and falls through to the
        // general sentence.
        QTest::newRow("unknown type")
            << g << sysEvent(QStringLiteral("Added"), 2) << "Bat changed the group"
            << "Bat группийг өөрчиллөө";
        // A name may itself contain placeholders. Chained QString::arg calls would first build "%2
        // %1 added %2" and then put the target into the name's own %1, giving "%2 Bat added %2".
        // The name has to come through untouched.
        QTest::newRow("name with a placeholder")
            << group(QStringLiteral("%2 %1"), ChatKind::channel)
            << sysEvent(QStringLiteral("added"), 77, {2}) << "%2 %1 added Bat"
            << "%2 %1 нэмлээ: Bat";
        // An event of type "call" yields the call summary alone, without the actor's name. 65
        // seconds is 1 minute 5, shown as 1:05.
        QTest::newRow("call") << g << callEvent(2, QStringLiteral("HANGUP"), 65)
                              << "Voice call · 1:05"
                              << "Дуут дуудлага · 1:05";
    }
    void eventSentences() {
        QFETCH(ChatRoom, room);
        QFETCH(SystemEvent, ev);
        QFETCH(QString, english);
        QFETCH(QString, mongolian);
        QCOMPARE(systemEventText(kEn, room, ev, kMe), english);
        QCOMPARE(systemEventText(kMn, room, ev, kMe), mongolian);
    }

    // For one-to-one calls the wording depends on whether the event's actor is the viewer: the
    // same BUSY or MISSED reason reads one way for the caller and as a missed call for the other
    // side. DECLINED reads the same for both.
    void callSummaries_data() {
        QTest::addColumn<SystemEvent>("ev");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("mongolian");
        const QString video = QStringLiteral("VIDEO");
        QTest::newRow("busy, caller") << callEvent(kMe, QStringLiteral("BUSY"), 0) << "Call, busy"
                                      << "Завгүй байсан дуудлага";
        QTest::newRow("busy, callee") << callEvent(2, QStringLiteral("BUSY"), 0) << "Missed call"
                                      << "Аваагүй дуудлага";
        QTest::newRow("missed video, callee")
            << callEvent(2, QStringLiteral("MISSED"), 0, video) << "Missed video call"
            << "Аваагүй видео дуудлага";
        QTest::newRow("missed, caller")
            << callEvent(kMe, QStringLiteral("MISSED"), 0) << "Call, no answer"
            << "Хариу өгөөгүй дуудлага";
        QTest::newRow("cancelled, caller")
            << callEvent(kMe, QStringLiteral("CANCELLED"), 0) << "Cancelled call"
            << "Цуцалсан дуудлага";
        QTest::newRow("declined, caller")
            << callEvent(kMe, QStringLiteral("DECLINED"), 0) << "Declined call"
            << "Татгалзсан дуудлага";
        QTest::newRow("declined, callee")
            << callEvent(2, QStringLiteral("DECLINED"), 0) << "Declined call"
            << "Татгалзсан дуудлага";
        // 3725 = 3600 + 2 × 60 + 5. Minutes get a leading zero only when hours are shown: 1:02:05
        // here, but 1:05 for 65 seconds.
        QTest::newRow("video hang-up over an hour")
            << callEvent(2, QStringLiteral("HANGUP"), 3725, video) << "Video call · 1:02:05"
            << "Видео дуудлага · 1:02:05";
        // An unrecognised reason is treated like a finished call and shows its duration.
        QTest::newRow("unknown reason")
            << callEvent(2, QStringLiteral("WEIRD"), 5) << "Voice call · 0:05"
            << "Дуут дуудлага · 0:05";
        // With no call data, the text falls back to a voice call of zero length instead of
        // failing.
        QTest::newRow("no call record")
            << sysEvent(QStringLiteral("call"), 2) << "Voice call · 0:00"
            << "Дуут дуудлага · 0:00";
        // Group calls show whole minutes and never less than one, so 20 seconds gives 1 min.
        QTest::newRow("group, 20 s, one person")
            << callEvent(2, QStringLiteral("HANGUP"), 20, {}, true, 1)
            << "Group call · 1 min · 1 person"
            << "Групп дуудлага · 1 мин · 1 хүн";
        // Minutes are rounded to the nearest: 150 / 60 = 2.5 gives 3, while the 89 seconds in the
        // next row give 1. A head count of 0 is shown as one person.
        QTest::newRow("group, nobody counted")
            << callEvent(2, QStringLiteral("HANGUP"), 150, {}, true, 0)
            << "Group call · 3 min · 1 person"
            << "Групп дуудлага · 3 мин · 1 хүн";
        QTest::newRow("group failed counts as answered")
            << callEvent(2, QStringLiteral("FAILED"), 89, video, true, 4)
            << "Group video call · 1 min · 4 people"
            << "Групп видео дуудлага · 1 мин · 4 хүн";
        // An unanswered group call shows neither minutes nor people, although 3 people are
        // recorded. The viewer's own call reads "no answer"; someone else's reads as missed, as in
        // the next row.
        QTest::newRow("group, no answer, mine")
            << callEvent(kMe, QStringLiteral("MISSED"), 0, {}, true, 3) << "Group call · no answer"
            << "Групп дуудлага · хариугүй";
        QTest::newRow("group video missed")
            << callEvent(2, QStringLiteral("MISSED"), 0, video, true, 3)
            << "Missed group video call"
            << "Аваагүй групп видео дуудлага";
        // The largest 32-bit value would be about 35791394 minutes. The text stops at 1048576, so
        // an absurd duration still gives a bounded number.
        QTest::newRow("group, huge duration clamped")
            << callEvent(2, QStringLiteral("HANGUP"), std::numeric_limits<qint32>::max(), {}, true,
                         2)
            << "Group call · 1048576 min · 2 people"
            << "Групп дуудлага · 1048576 мин · 2 хүн";
    }
    // No room is passed, since these texts contain no names; only the viewer's id matters.
    void callSummaries() {
        QFETCH(SystemEvent, ev);
        QFETCH(QString, english);
        QFETCH(QString, mongolian);
        QCOMPARE(callEventText(kEn, ev, kMe), english);
        QCOMPARE(callEventText(kMn, ev, kMe), mongolian);
    }

    void days_data() {
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("mongolian");
        // Local time is UTC+8 throughout.
        QTest::newRow("today") << "2025-03-01T00:30:00Z"
                               << "2025-03-01T15:00:00Z"
                               << "Today"
                               << "Өнөөдөр";
        // The difference is taken between calendar dates, so it holds across a month end, where
        // subtracting day numbers (1 - 28) would not.
        QTest::newRow("28 Feb from 1 Mar") << "2025-02-28T03:00:00Z"
                                           << "2025-03-01T03:00:00Z"
                                           << "Yesterday"
                                           << "Өчигдөр";
        // Both instants fall on 1 March in UTC and are two minutes apart, but at UTC+8 they are
        // 23:59 on 1 March and 00:01 on 2 March.
        QTest::newRow("local midnight decides") << "2025-03-01T15:59:00Z"
                                                << "2025-03-01T16:01:00Z"
                                                << "Yesterday"
                                                << "Өчигдөр";
        // "Yesterday" is decided before the year is compared; otherwise this row would read
        // 2024.12.31.
        QTest::newRow("31 Dec from 1 Jan") << "2024-12-31T04:00:00Z"
                                           << "2025-01-01T04:00:00Z"
                                           << "Yesterday"
                                           << "Өчигдөр";
        QTest::newRow("this year") << "2025-01-05T04:00:00Z"
                                   << "2025-03-01T04:00:00Z"
                                   << "01.05"
                                   << "01.05";
        // Month and day match, so only the year tells these dates apart. A date from another year
        // is written out in full.
        QTest::newRow("same day a year earlier") << "2024-03-01T04:00:00Z"
                                                 << "2025-03-01T04:00:00Z"
                                                 << "2024.03.01"
                                                 << "2024.03.01";
    }
    void days() {
        QFETCH(QString, time);
        QFETCH(QString, now);
        QFETCH(QString, english);
        QFETCH(QString, mongolian);
        const Timestamp t = *Timestamp::parseIso(time);
        const Timestamp n = *Timestamp::parseIso(now);
        QCOMPARE(dayLabel(kEn, t, n, kUb), english);
        QCOMPARE(dayLabel(kMn, t, n, kUb), mongolian);
        // Uses the expected English label as the answer for isSameLocalDay(), so the two functions
        // must agree on every row: "Today" exactly when the local dates are equal.
        QCOMPARE(isSameLocalDay(t, n, kUb), english == QStringLiteral("Today"));
    }

    void lastSeen_data() {
        QTest::addColumn<QString>("seen");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("mongolian");
        // now is 2025-03-07 12:00 local (UTC+8).
        QTest::newRow("future") << "2025-03-07T04:05:00Z"
                                << "last seen just now"
                                << "сүүлд онлайн: саяхан";
        QTest::newRow("59 s") << "2025-03-07T03:59:01Z"
                              << "last seen just now"
                              << "сүүлд онлайн: саяхан";
        QTest::newRow("60 s") << "2025-03-07T03:59:00Z"
                              << "last seen 1 min ago"
                              << "сүүлд онлайн: 1 минутын өмнө";
        // Minutes are cut off, not rounded: 3599 seconds is 59 full minutes.
        QTest::newRow("59 min 59 s") << "2025-03-07T03:00:01Z"
                                     << "last seen 59 min ago"
                                     << "сүүлд онлайн: 59 минутын өмнө";
        // Past the hour the text switches from an age to a local clock time: 02:59 UTC is 10:59 at
        // UTC+8.
        QTest::newRow("61 min") << "2025-03-07T02:59:00Z"
                                << "last seen today at 10:59"
                                << "сүүлд онлайн: өнөөдөр 10:59";
        QTest::newRow("yesterday") << "2025-03-06T01:05:00Z"
                                   << "last seen yesterday at 09:05"
                                   << "сүүлд онлайн: өчигдөр 09:05";
        QTest::newRow("this year") << "2025-01-02T01:05:00Z"
                                   << "last seen Jan 2 at 09:05"
                                   << "сүүлд онлайн: 1 сарын 2, 09:05";
        // A date in an earlier year drops the clock time and uses the numeric form.
        QTest::newRow("last year") << "2024-12-30T01:05:00Z"
                                   << "last seen 2024.12.30"
                                   << "сүүлд онлайн: 2024.12.30";
    }
    void lastSeen() {
        QFETCH(QString, seen);
        QFETCH(QString, english);
        QFETCH(QString, mongolian);
        const Timestamp now = at("2025-03-07T04:00:00Z");
        QCOMPARE(lastSeenText(kEn, *Timestamp::parseIso(seen), now, kUb), english);
        QCOMPARE(lastSeenText(kMn, *Timestamp::parseIso(seen), now, kUb), mongolian);
        // This check does not use the row, so it repeats with each one. 15:45 UTC plus 8 hours is
        // 23:45, which also shows the 24-hour format.
        QCOMPARE(formatClockTime(at("2025-03-07T15:45:00Z"), kUb), QStringLiteral("23:45"));
    }

    void avatarCases() {
        ChatRoom bot = direct(peer(7, QStringLiteral("Helper"), false, true));
        QVERIFY(roomAvatarSpec(kEn, bot, true).assistant);
        // Deletion outranks the bot flag: the same peer loses the assistant look and its name, but
        // the seed stays 7, the peer's id.
        bot.peer->deleted = true;
        const RoomAvatarSpec gone = roomAvatarSpec(kEn, bot, true);
        QVERIFY(!gone.assistant);
        QCOMPARE(gone.name, QString());
        QCOMPARE(gone.seed, qint64(7));

        const RoomAvatarSpec person =
            roomAvatarSpec(kEn, direct(peer(7, QStringLiteral("Anu"))), true);
        // The seed is the peer's id 7, not the room's 50, and the online flag passed in is kept
        // for a live peer.
        QCOMPARE(person, (RoomAvatarSpec{false, 7, QStringLiteral("Anu"), std::nullopt, true}));
        // An empty name, not just a missing one, falls back to the localised group word. The seed
        // is the room id 60, and online comes out false although true was passed, because presence
        // applies to a peer.
        const RoomAvatarSpec room = roomAvatarSpec(kMn, group(QString()), true);
        QCOMPARE(room, (RoomAvatarSpec{false, 60, QStringLiteral("Групп"), std::nullopt, false}));
        // A direct room without a peer has nobody to be online, so the flag is dropped here too.
        QCOMPARE(roomAvatarSpec(kEn, direct(std::nullopt), true).online, false);
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The generated .moc must be
// included after the class, because a Q_OBJECT class defined in a .cpp file gets its meta-object
// code from there.
QTEST_GUILESS_MAIN(TstDisplayTexts)
#include "tst_display_texts.moc"
