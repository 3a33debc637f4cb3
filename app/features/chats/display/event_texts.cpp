/*
 * Builds the one-line texts a chat shows for typing, disappearing-message timers, group events and
 * calls. A group event goes through a chain: the kinds that need more than names (creation, calls,
 * timers) are handled first, the rest are looked up in a sentence table, and an unknown kind gets
 * a general sentence. Call events branch again into group calls and one-to-one calls, where who
 * started the call changes the wording. The functions keep no state; language, room and viewer
 * come in as arguments.
 */
#include "features/chats/display/event_texts.h"

#include "core/l10n/app_localizations.h"
#include "features/chats/display/room_names.h"
#include "ui/formats/time_formats.h"

#include <QtCore/QStringList>

#include <algorithm>
#include <cmath>

namespace orbelin::chats {

namespace {

// These units are in seconds, as are the timer lengths they are compared with.
constexpr qint64 kMinute = 60;
constexpr qint64 kHour = 3600;
constexpr qint64 kDay = 86400;
constexpr qint64 kMaxGroupCallMinutes = 1'048'576;

// One row per event type whose sentence needs only the actor and the targets. Both languages must
// keep %1 ahead of %2, because fill() relies on that order.
struct EventSentence {
    const char16_t* type;
    const char16_t* english;
    const char16_t* mongolian;
};

// %1 is the actor, %2 the targets.
constexpr EventSentence kSentences[] = {
    {u"added", u"%1 added %2", u"%1 нэмлээ: %2"},
    {u"removed", u"%1 removed %2", u"%1 хаслаа: %2"},
    {u"left", u"%1 left the group", u"%1 группээс гарлаа"},
    {u"renamed", u"%1 renamed the group", u"%1 группийн нэрийг солилоо"},
    {u"photo", u"%1 changed the group photo", u"%1 группийн зургийг солилоо"},
    {u"admin", u"%1 made %2 an admin", u"%1 админ болголоо: %2"},
    {u"unadmin", u"%1 removed %2 as admin", u"%1 админаас буулгалаа: %2"},
    {u"owner", u"%1 now owns the group", u"%1 группийн эзэн боллоо"},
    {u"pinned", u"%1 pinned a message", u"%1 мессеж тогтоолоо"},
    {u"unpinned", u"%1 unpinned a message", u"%1 мессежийн тогтоолтыг цуцаллаа"},
    {u"description", u"%1 changed the group description", u"%1 группийн тайлбарыг өөрчиллөө"},
    {u"post_admins", u"%1 let only admins send messages", u"%1 зөвхөн админ бичдэг болголоо"},
    {u"post_all", u"%1 let all members send messages", u"%1 бүх гишүүн бичдэг болголоо"},
    {u"add_admins", u"%1 let only admins add members", u"%1 зөвхөн админ гишүүн нэмдэг болголоо"},
    {u"add_all", u"%1 let all members add members", u"%1 бүх гишүүн гишүүн нэмдэг болголоо"},
};

// Plain replacement, so a name holding "%1" stays as it is.
QString fill(QString pattern, const QString& actor, const QString& targets) {
    // The targets go in first, while the pattern holds no names yet, so an actor called "%2" is
    // never taken for the placeholder.
    const qsizetype at = pattern.indexOf(QLatin1String("%2"));
    if (at >= 0) {
        pattern.replace(at, 2, targets);
    }
    const qsizetype actorAt = pattern.indexOf(QLatin1String("%1"));
    // The actor is filled only where %1 stands before the spot the targets took. With targets
    // "%1x", "%1 added %2" becomes "%1 added %1x", and only the leading %1 is replaced. A pattern
    // with %1 after %2 would keep its %1 unfilled.
    if (actorAt >= 0 && (at < 0 || actorAt < at)) {
        pattern.replace(actorAt, 2, actor);
    }
    return pattern;
}

}  // namespace

// A direct room gets the plain text whatever the ids are, since the other person is the only one
// who can be meant. A group with an empty list ends at the same plain text.
QString typingText(const core::AppLocalizations& texts, const ChatRoom& room,
                   const std::vector<qint64>& typingIds) {
    if (room.kind != ChatKind::direct && typingIds.size() == 1) {
        const QString name = senderDisplayName(texts, room, typingIds.front());
        return name + core::pickText(texts, QStringLiteral(" is typing…"),
                                     QStringLiteral(" бичиж байна…"));
    }
    if (room.kind != ChatKind::direct && typingIds.size() > 1) {
        const QString n = QString::number(typingIds.size());
        return core::pickText(texts, QStringLiteral("%1 people are typing…").arg(n),
                              QStringLiteral("%1 хүн бичиж байна…").arg(n));
    }
    return core::pickText(texts, QStringLiteral("typing…"), QStringLiteral("бичиж байна…"));
}

QString disappearAfterLabel(const core::AppLocalizations& texts, qint64 seconds) {
    // The exact lengths come first because the general branches below have only plural English
    // forms: one hour or one day would read "1 hours" or "1 days" there.
    switch (seconds) {
        case kHour:
            return core::pickText(texts, QStringLiteral("1 hour"), QStringLiteral("1 цаг"));
        case kDay:
            return core::pickText(texts, QStringLiteral("1 day"), QStringLiteral("1 өдөр"));
        case 7 * kDay:
            return core::pickText(texts, QStringLiteral("7 days"), QStringLiteral("7 хоног"));
        case 30 * kDay:
            return core::pickText(texts, QStringLiteral("30 days"), QStringLiteral("30 хоног"));
        default:
            break;
    }
    // Must stay ahead of the remainder tests: 0 divides evenly by a day and would read "0 days".
    if (seconds <= 0) {
        return core::pickText(texts, QStringLiteral("Off"), QStringLiteral("Унтраалттай"));
    }
    // A timer set elsewhere (another client, an older server) still names its length.
    if (seconds % kDay == 0) {
        // Days are tried before hours so the largest whole unit wins: 1209600 s reads 14 days,
        // while 129600 s is no whole number of days and reads 36 hours.
        const QString n = QString::number(seconds / kDay);
        return core::pickText(texts, QStringLiteral("%1 days").arg(n),
                              QStringLiteral("%1 хоног").arg(n));
    }
    if (seconds % kHour == 0) {
        const QString n = QString::number(seconds / kHour);
        return core::pickText(texts, QStringLiteral("%1 hours").arg(n),
                              QStringLiteral("%1 цаг").arg(n));
    }
    // Rounds to the nearest minute, halves up, and never below 1: 89 s gives 1, 90 s gives 2, and
    // 20 s would give 0 but is raised to 1.
    const QString n = QString::number(std::max<qint64>(1, (seconds + kMinute / 2) / kMinute));
    return core::pickText(texts, QStringLiteral("%1 min").arg(n), QStringLiteral("%1 мин").arg(n));
}

// Actor and target names are resolved for this viewer before the type is looked at. Several
// targets are joined with commas into one string, which takes the place of a single %2.
QString systemEventText(const core::AppLocalizations& texts, const ChatRoom& room,
                        const SystemEvent& event, qint64 myUserId) {
    const QString actor = eventActorName(texts, room, myUserId, event.actor);
    QStringList names;
    for (const qint64 id : event.targets) {
        names.append(eventActorName(texts, room, myUserId, id));
    }
    const QString targets = names.join(QStringLiteral(", "));
    const QString& type = event.type;
    if (type == u"created") {
        if (room.kind == ChatKind::channel) {
            return fill(core::pickText(texts, u"%1 created the channel", u"%1 суваг үүсгэлээ"),
                        actor, {});
        }
        return fill(core::pickText(texts, u"%1 created the group", u"%1 групп үүсгэлээ"), actor,
                    {});
    }
    // A call summary has a wording of its own, so the names resolved above are not used for it.
    if (type == u"call") {
        return callEventText(texts, event, myUserId);
    }
    if (type == u"disappear") {
        // A missing timer and one of 0 or less both mean switched off. With 604800 the label is "7
        // days", and it fills %2 in place of target names.
        if (event.disappearAfter && *event.disappearAfter > 0) {
            const QString label = disappearAfterLabel(texts, *event.disappearAfter);
            return fill(core::pickText(texts, u"%1 set messages to disappear after %2",
                                       u"%1 мессежийг %2-ийн дараа устгадаг болголоо"),
                        actor, label);
        }
        return fill(core::pickText(texts, u"%1 turned off disappearing messages",
                                   u"%1 алга болдог мессежийг унтраалаа"),
                    actor, {});
    }
    // The first row with an equal type wins. Sentences without %2 simply ignore the targets, as
    // fill() finds nowhere to put them.
    for (const EventSentence& sentence : kSentences) {
        if (type == QStringView(sentence.type)) {
            return fill(core::pickText(texts, sentence.english, sentence.mongolian), actor,
                        targets);
        }
    }
    return fill(core::pickText(texts, u"%1 changed the group", u"%1 группийг өөрчиллөө"), actor,
                {});
}

// The duration is used only for an answered call, and only the missed and answered texts tell
// video from voice; the other outcomes read the same for both.
QString callOutcomeText(const core::AppLocalizations& texts, CallOutcome outcome, bool video,
                        qint64 durationS) {
    switch (outcome) {
        case CallOutcome::missed:
            return video ? core::pickText(texts, QStringLiteral("Missed video call"),
                                          QStringLiteral("Аваагүй видео дуудлага"))
                         : core::pickText(texts, QStringLiteral("Missed call"),
                                          QStringLiteral("Аваагүй дуудлага"));
        case CallOutcome::noAnswer:
            return core::pickText(texts, QStringLiteral("Call, no answer"),
                                  QStringLiteral("Хариу өгөөгүй дуудлага"));
        case CallOutcome::cancelled:
            return core::pickText(texts, QStringLiteral("Cancelled call"),
                                  QStringLiteral("Цуцалсан дуудлага"));
        case CallOutcome::busy:
            return core::pickText(texts, QStringLiteral("Call, busy"),
                                  QStringLiteral("Завгүй байсан дуудлага"));
        case CallOutcome::declined:
            return core::pickText(texts, QStringLiteral("Declined call"),
                                  QStringLiteral("Татгалзсан дуудлага"));
        case CallOutcome::answered:
            // Leaves the switch for the text with a duration below.
            break;
    }
    const QString duration = ui::formatCallDuration(std::chrono::seconds(durationS));
    return (video ? core::pickText(texts, QStringLiteral("Video call · "),
                                   QStringLiteral("Видео дуудлага · "))
                  : core::pickText(texts, QStringLiteral("Voice call · "),
                                   QStringLiteral("Дуут дуудлага · "))) +
           duration;
}

// The stored end reason is the same for both sides, so the viewer's side decides the wording:
// MISSED reads as no answer to the caller and as a missed call to the other person. An event
// without call details is shown as an answered voice call of zero length.
QString callEventText(const core::AppLocalizations& texts, const SystemEvent& event,
                      qint64 myUserId) {
    const std::optional<CallEvent>& call = event.call;
    const bool video = call && call->kind == u"VIDEO";
    const bool mine = event.actor == myUserId;
    if (call && call->group) {
        // For a group call, only these two reasons count as answered; any other, DECLINED
        // included, takes the unanswered wording.
        const bool answered = call->endReason == u"HANGUP" || call->endReason == u"FAILED";
        return groupCallEventText(texts, answered, call->durationS, mine, call->people, video);
    }
    // Stays in force for every reason not matched below, HANGUP and FAILED among them.
    CallOutcome outcome = CallOutcome::answered;
    if (call) {
        const QString& reason = call->endReason;
        const bool unanswered = reason == u"MISSED" || reason == u"CANCELLED" || reason == u"BUSY";
        // Has to come before the single reasons: for the person called, CANCELLED and BUSY also
        // read as a missed call, and only the caller sees them told apart. DECLINED is not in this
        // set, so both sides read it as declined.
        if (unanswered && !mine) {
            outcome = CallOutcome::missed;
        } else if (reason == u"MISSED") {
            outcome = CallOutcome::noAnswer;
        } else if (reason == u"CANCELLED") {
            outcome = CallOutcome::cancelled;
        } else if (reason == u"BUSY") {
            outcome = CallOutcome::busy;
        } else if (reason == u"DECLINED") {
            outcome = CallOutcome::declined;
        }
    }
    return callOutcomeText(texts, outcome, video, call ? call->durationS : 0);
}

// Duration and people matter only when the call was answered; otherwise the text depends on who
// started it. The length is shown in whole minutes, at least 1: 20 s rounds to 0 and is raised to
// 1, 89 s gives 1, and 90 s gives 2.
QString groupCallEventText(const core::AppLocalizations& texts, bool answered, qint64 durationS,
                           bool startedByMe, qint64 people, bool video) {
    const bool mn = core::isMongolian(texts);
    if (!answered && startedByMe) {
        if (mn) {
            return video ? QStringLiteral("Групп видео дуудлага · хариугүй")
                         : QStringLiteral("Групп дуудлага · хариугүй");
        }
        return video ? QStringLiteral("Group video call · no answer")
                     : QStringLiteral("Group call · no answer");
    }
    if (!answered) {
        if (mn) {
            return video ? QStringLiteral("Аваагүй групп видео дуудлага")
                         : QStringLiteral("Аваагүй групп дуудлага");
        }
        return video ? QStringLiteral("Missed group video call")
                     : QStringLiteral("Missed group call");
    }
    // std::llround rounds halves away from zero.
    const qint64 minutes = std::clamp<qint64>(std::llround(static_cast<double>(durationS) / 60.0),
                                              1, kMaxGroupCallMinutes);
    // A count of 0 or less is raised to 1, so the text reads "1 person".
    const qint64 n = std::max<qint64>(people, 1);
    const QString m = QString::number(minutes);
    // The Mongolian noun stays the same after any number, so only the English text below needs a
    // separate singular.
    if (mn) {
        return (video ? QStringLiteral("Групп видео дуудлага · ")
                      : QStringLiteral("Групп дуудлага · ")) +
               m + QStringLiteral(" мин · ") + QString::number(n) + QStringLiteral(" хүн");
    }
    return (video ? QStringLiteral("Group video call · ") : QStringLiteral("Group call · ")) + m +
           QStringLiteral(" min · ") +
           (n == 1 ? QStringLiteral("1 person") : QString::number(n) + QStringLiteral(" people"));
}

}  // namespace orbelin::chats
