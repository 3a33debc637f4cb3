// Fallback texts, checks of special messages, new pending messages and the small record
// operations (prefs, poll results, quotes, enum texts).
#include "features/chats/data/records/chat_message.h"
#include "features/chats/data/records/chat_room.h"
#include "features/chats/data/records/pending_message.h"
#include "features/chats/data/records/validation.h"

#include <QtTest/QtTest>

#include <cmath>
#include <limits>

using namespace orbelin;
using namespace orbelin::chats;

// Test table columns hold their values by metatype, so the optional has to be registered before
// addColumn and QFETCH can carry it. The macro belongs at global scope, which is why the type is
// spelled with its full namespace.
Q_DECLARE_METATYPE(std::optional<orbelin::chats::PollProblem>)

namespace {

// The parse result is dereferenced without a check, so pass well-formed ISO literals; a text that
// does not parse would be undefined behaviour, not a failed test.
core::Timestamp at(const char* iso) {
    return *core::Timestamp::parseIso(std::string_view(iso));
}

// n counts copies of unit, not QChars. One emoji is a surrogate pair, so 100 copies of it give a
// string of size 200, which the length rows below depend on.
QString repeated(const QString& unit, int n) {
    return unit.repeated(n);
}

// Baseline of a message that can be quoted: it has both id and seq, plus text and one named file.
// The tests copy it and take parts away to reach the other states.
ChatMessage sentMessage() {
    ChatMessage m;
    m.id = QStringLiteral("m1");
    m.roomId = 3;
    m.seq = 8;
    m.senderId = 12;
    m.clientId = QStringLiteral("c1");
    m.text = QStringLiteral("hello");
    // The values are positional. The four empty ones between the URL and the file name are the
    // thumbnail URL, width, height and duration; waveform and variant come after the expiry time
    // and keep their defaults.
    m.media = {MediaItem{QStringLiteral("md"), ChatMediaKind::file, QStringLiteral("u"),
                         std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                         QStringLiteral("a.pdf"), 5, QStringLiteral("application/pdf"),
                         at("2025-03-07T10:00:00Z")}};
    m.createdAt = at("2025-03-07T09:05:00Z");
    return m;
}

}  // namespace

// Checks the texts and rules that chat records work out for themselves, with no JSON involved.
// QtTest runs the private slots one by one; where a slot has a partner ending in _data, that
// partner fills a table first and the slot then runs once per row, fetching columns by name. The
// class has no fields, so the slots share no state and can run alone or in any order. Fixtures
// come from the helpers above.
class TstChatFallback : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void coordinates_data();
    void coordinates();
    void locationTexts();
    void contactAndPollTexts();
    void locationValidity_data();
    void locationValidity();
    void polls_data();
    void polls();
    void stickers_data();
    void stickers();
    void pendingMessages();
    void prefs_data();
    void prefs();
    void messageOperations();
    void enumTexts();
};

// The rows fix the format: at most five decimals, no trailing zeros, and no decimal point when
// nothing follows it.
void TstChatFallback::coordinates_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("four decimals") << 47.9184 << QStringLiteral("47.9184");
    QTest::newRow("one decimal") << 106.9 << QStringLiteral("106.9");
    QTest::newRow("whole") << 106.0 << QStringLiteral("106");
    // Guards the removal of zeros: it may eat only those after a decimal point, or 100 would
    // shrink to 1.
    QTest::newRow("ten") << 100.0 << QStringLiteral("100");
    QTest::newRow("zero") << 0.0 << QStringLiteral("0");
    // The sixth decimal is 6, so the fifth goes up from 5 to 6: 47.918456 becomes 47.91846.
    QTest::newRow("rounded") << 47.918456 << QStringLiteral("47.91846");
    QTest::newRow("negative") << -12.5 << QStringLiteral("-12.5");
    // At five decimals -0.000001 rounds to zero but its minus sign stays, giving "-0". The next
    // row, 0.000004, is below half a step and gives a plain "0".
    QTest::newRow("tiny negative keeps sign") << -0.000001 << QStringLiteral("-0");
    QTest::newRow("tiny positive") << 0.000004 << QStringLiteral("0");
}

void TstChatFallback::coordinates() {
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(formatCoordinate(value), text);
}

// The same two numbers are joined in two ways: comma and space for reading, comma alone inside the
// URL. The fallback text is the pin with the label, then the URL on a second line.
void TstChatFallback::locationTexts() {
    const SharedLocation home(47.91846, 106.9, QStringLiteral("Home"));
    QCOMPARE(home.coordinatesText(), QStringLiteral("47.91846, 106.9"));
    QCOMPARE(home.mapsUrl(), QStringLiteral("https://maps.google.com/?q=47.91846,106.9"));
    QCOMPARE(home.fallbackText(),
             QStringLiteral("📍 Home\nhttps://maps.google.com/?q=47.91846,106.9"));
    // A host argument replaces just the host; scheme, path and query stay as they were.
    QCOMPARE(home.mapsUrl(QStringLiteral("maps.example.org")),
             QStringLiteral("https://maps.example.org/?q=47.91846,106.9"));
    // Without a label the text is the same in every language.
    const SharedLocation unnamed(-0.000001, 106.0);
    // A fixed word stands where the label would be. The rounded -0 and the whole 106 reach the URL
    // through the same formatting as the coordinates text.
    QCOMPARE(unnamed.fallbackText(),
             QStringLiteral("📍 Байршил\nhttps://maps.google.com/?q=-0,106"));
    QCOMPARE(unnamed.coordinatesText(), QStringLiteral("-0, 106"));
}

void TstChatFallback::contactAndPollTexts() {
    // The name is trimmed before it is joined to the icon. When it is missing or only spaces, the
    // next two checks expect the icon alone, without a trailing space.
    QCOMPARE((SharedContact{4, QStringLiteral("Bat  "), std::nullopt}).previewText(),
             QStringLiteral("👤 Bat"));
    QCOMPARE((SharedContact{4, std::nullopt, std::nullopt}).previewText(), QStringLiteral("👤"));
    QCOMPARE((SharedContact{4, QStringLiteral("  "), std::nullopt}).previewText(),
             QStringLiteral("👤"));
    // Options are numbered from 1, one per line under the question, and the last line has no
    // newline after it.
    const Poll poll{QStringLiteral("Lunch?"), {QStringLiteral("Pizza"), QStringLiteral("Soup")}};
    QCOMPARE(poll.fallbackText(), QStringLiteral("📊 Lunch?\n1. Pizza\n2. Soup"));
}

// Both ranges include their ends: latitude -90 to 90, longitude -180 to 180. A label may have up
// to 100 code points.
void TstChatFallback::locationValidity_data() {
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lng");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("valid");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QString none;
    QTest::newRow("inside") << 47.9 << 106.9 << none << true;
    QTest::newRow("bounds") << -90.0 << 180.0 << none << true;
    QTest::newRow("other bounds") << 90.0 << -180.0 << none << true;
    // The constructor rounds to five decimals, so 90.00001 is the nearest value past the bound
    // that survives; 90.000001 would become 90 and count as inside.
    QTest::newRow("lat beyond") << 90.00001 << 0.0 << none << false;
    QTest::newRow("lng beyond") << 0.0 << -180.00001 << none << false;
    // Comparisons with NaN are false, so a check that merely rejects values below or above the
    // bounds would let it through.
    QTest::newRow("not a number") << nan << 0.0 << none << false;
    // 100 emoji are 200 UTF-16 units and still pass, so the limit cannot be tested with
    // QString::size(). One emoji more fails.
    QTest::newRow("100 emoji") << 1.0 << 1.0 << repeated(QStringLiteral("😀"), 100) << true;
    QTest::newRow("101 emoji") << 1.0 << 1.0 << repeated(QStringLiteral("😀"), 101) << false;
    QTest::newRow("100 letters") << 1.0 << 1.0 << repeated(QStringLiteral("a"), 100) << true;
}

void TstChatFallback::locationValidity() {
    QFETCH(double, lat);
    QFETCH(double, lng);
    QFETCH(QString, label);
    QFETCH(bool, valid);
    // An empty table cell becomes a missing label, so the rows that pass none check the
    // coordinates alone.
    const SharedLocation location(lat, lng,
                                  label.isEmpty() ? std::nullopt : std::optional<QString>(label));
    QCOMPARE(location.isValid(), valid);
}

// A poll can break several rules at once and validatePoll reports a single problem, so some rows
// break two on purpose to fix which is reported. The question is checked before the options, and
// option length before the number of options.
void TstChatFallback::polls_data() {
    QTest::addColumn<QString>("question");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<std::optional<PollProblem>>("problem");

    const QStringList ab{QStringLiteral("A"), QStringLiteral("B")};
    // An empty optional means that no problem was found.
    const std::optional<PollProblem> valid;
    QTest::newRow("valid") << QStringLiteral("Lunch?") << ab << valid;
    // Blank options are dropped before counting: A, two spaces and B leave two options, which is
    // enough.
    QTest::newRow("blank option skipped")
        << QStringLiteral("Q")
        << QStringList{QStringLiteral("A"), QStringLiteral("  "), QStringLiteral("B")} << valid;
    // Both the question and the options are unusable here. The answer must be noQuestion, not
    // tooFewOptions.
    QTest::newRow("spaces only question, before options")
        << QStringLiteral("   ") << QStringList{} << std::optional(PollProblem::noQuestion);
    QTest::newRow("question 300 code points") << repeated(QStringLiteral("😀"), 300) << ab << valid;
    QTest::newRow("question too long")
        << repeated(QStringLiteral("a"), 301) << ab << std::optional(PollProblem::questionTooLong);
    // 304 characters go in, but trimming leaves exactly 300, the longest question allowed.
    QTest::newRow("question trimmed first")
        << (QStringLiteral("  ") + repeated(QStringLiteral("a"), 300) + QStringLiteral("  ")) << ab
        << valid;
    QTest::newRow("option too long")
        << QStringLiteral("Q")
        << QStringList{QStringLiteral("A"), repeated(QStringLiteral("b"), 101)}
        << std::optional(PollProblem::optionTooLong);
    // A single option of 101 letters is both too long and too few; the length is what gets
    // reported.
    QTest::newRow("long option before count")
        << QStringLiteral("Q") << QStringList{repeated(QStringLiteral("b"), 101)}
        << std::optional(PollProblem::optionTooLong);
    // The null string counts as blank, so one option is left, below the minimum of two.
    QTest::newRow("one option") << QStringLiteral("Q")
                                << QStringList{QStringLiteral("A"), QString()}
                                << std::optional(PollProblem::tooFewOptions);
    // The texts "0" to "10" are all different, so the duplicate rule cannot decide the result of
    // the two count rows.
    QStringList eleven;
    for (int i = 0; i < 11; ++i) {
        eleven << QString::number(i);
    }
    QTest::newRow("eleven options")
        << QStringLiteral("Q") << eleven << std::optional(PollProblem::tooManyOptions);
    // mid(1) drops "0" and leaves "1" to "10", the largest number of options allowed.
    QTest::newRow("ten options") << QStringLiteral("Q") << eleven.mid(1) << valid;
    QTest::newRow("duplicate") << QStringLiteral("Q")
                               << QStringList{QStringLiteral("A"), QStringLiteral("A")}
                               << std::optional(PollProblem::duplicateOption);
    // The raw strings differ, yet both trim to "A", so the comparison has to be made on trimmed
    // options.
    QTest::newRow("duplicate after trimming")
        << QStringLiteral("Q") << QStringList{QStringLiteral("A "), QStringLiteral(" A")}
        << std::optional(PollProblem::duplicateOption);
}

void TstChatFallback::polls() {
    QFETCH(QString, question);
    QFETCH(QStringList, options);
    QFETCH(std::optional<PollProblem>, problem);
    QCOMPARE(validatePoll(question, options), problem);
}

// Accepted names use lower-case letters, digits, underscore and hyphen. The pack rows fix the
// longest length at 32 and refuse an empty name.
void TstChatFallback::stickers_data() {
    QTest::addColumn<QString>("pack");
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << QStringLiteral("cats") << QStringLiteral("wave_2-b") << true;
    QTest::newRow("32 characters")
        << repeated(QStringLiteral("a"), 32) << QStringLiteral("x") << true;
    QTest::newRow("33 characters")
        << repeated(QStringLiteral("a"), 33) << QStringLiteral("x") << false;
    QTest::newRow("upper case") << QStringLiteral("cats") << QStringLiteral("Wave") << false;
    QTest::newRow("empty") << QString() << QStringLiteral("x") << false;
    // This row and the next hold names with a meaning in paths. They are short and not empty, so
    // length alone would not refuse them.
    QTest::newRow("path") << QStringLiteral("..") << QStringLiteral("x") << false;
    QTest::newRow("slash") << QStringLiteral("cats") << QStringLiteral("a/b") << false;
}

void TstChatFallback::stickers() {
    QFETCH(QString, pack);
    QFETCH(QString, id);
    QFETCH(bool, valid);
    QCOMPARE((StickerRef{pack, id}).isValid(), valid);
}

// The three factories take sender, client id and time from the origin, and set the kind and the
// fallback text from the special part they are given.
void TstChatFallback::pendingMessages() {
    // The microseconds matter: createdAt is compared with origin.now below, so a time cut to
    // milliseconds would fail.
    const PendingOrigin origin{7, QStringLiteral("1b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633b"),
                               at("2025-03-07T09:05:00.123456Z")};
    const ChatMessage source = sentMessage();
    const ChatMessage loc = newLocationMessage(
        3, SharedLocation(47.91846, 106.9, QStringLiteral("Home")), origin, &source);
    QCOMPARE(loc.kind, MessageKind::location);
    QCOMPARE(loc.text, QStringLiteral("📍 Home\nhttps://maps.google.com/?q=47.91846,106.9"));
    QCOMPARE(loc.status, MessageStatus::pending);
    // A pending message has neither id nor seq; until then clientId is what identifies it.
    QVERIFY(!loc.id && !loc.seq);
    QCOMPARE(loc.senderId, 7);
    QCOMPARE(loc.clientId, origin.clientId);
    QCOMPARE(loc.createdAt, origin.now);
    // replyTo is read without a check first, which relies on source having an id and so being
    // quotable.
    QCOMPARE(loc.replyTo->id, QStringLiteral("m1"));
    QVERIFY(loc.media.empty() && loc.uploads.empty() && loc.mentions.empty() &&
            loc.reactions.empty());
    QVERIFY(!loc.mentionAll && !loc.deleted && !loc.forwarded);
    QVERIFY(loc.location && !loc.poll && !loc.contact);

    ChatMessage unsent = source;
    // Only the id goes; seq 8 stays. So a missing id is enough to leave the quote out, and the
    // factory returns a message instead of throwing as toReplyPreview does.
    unsent.id.reset();
    const ChatMessage poll = newPollMessage(
        3, Poll{QStringLiteral("Q"), {QStringLiteral("a"), QStringLiteral("b")}}, origin, &unsent);
    QVERIFY(!poll.replyTo);  // an unsent message cannot be quoted
    QCOMPARE(poll.text, QStringLiteral("📊 Q\n1. a\n2. b"));
    QCOMPARE(poll.kind, MessageKind::poll);

    // The quoted message is optional and is left out here. User 12 is the person being shared,
    // while the sender is still user 7 from the origin.
    const ChatMessage contact =
        newContactMessage(3, SharedContact{12, QStringLiteral("Bat"), std::nullopt}, origin);
    QCOMPARE(contact.text, QStringLiteral("👤 Bat"));
    QCOMPARE(contact.kind, MessageKind::contact);
    QCOMPARE(contact.contact->userId, 12);
}

// Setting a pin clears the archive time and the reverse, while clearing one leaves the other
// alone. Setting something already set keeps its first time.
void TstChatFallback::prefs_data() {
    QTest::addColumn<bool>("pinnedBefore");
    QTest::addColumn<bool>("archivedBefore");
    QTest::addColumn<int>("pin");                // -1 not given, 0 false, 1 true
    QTest::addColumn<int>("archive");            // the same
    QTest::addColumn<QString>("pinnedAfter");    // "old", "now" or "none"
    QTest::addColumn<QString>("archivedAfter");  // the same

    const QString old = QStringLiteral("old"), now = QStringLiteral("now"),
                  none = QStringLiteral("none");
    QTest::newRow("pin an archived room") << false << true << 1 << -1 << now << none;
    QTest::newRow("pin a pinned room keeps its time") << true << false << 1 << -1 << old << none;
    // Both times are set beforehand. Unpinning removes the pin and must not touch the archive
    // time.
    QTest::newRow("unpin keeps the archive") << true << true << 0 << -1 << none << old;
    QTest::newRow("archive a pinned room") << true << false << -1 << 1 << none << now;
    QTest::newRow("archive an archived room") << false << true << -1 << 1 << none << old;
    QTest::newRow("unarchive") << false << true << -1 << 0 << none << none;
    // Since a pin clears the archive, asking for both needs a winner: the pin gets the time now
    // and nothing is archived.
    QTest::newRow("both asked, pin wins") << false << false << 1 << 1 << now << none;
    // Both old times survive together, so the exclusion is applied by a request to pin or archive,
    // not by each copy.
    QTest::newRow("nothing asked") << true << true << -1 << -1 << old << old;
}

void TstChatFallback::prefs() {
    QFETCH(bool, pinnedBefore);
    QFETCH(bool, archivedBefore);
    QFETCH(int, pin);
    QFETCH(int, archive);
    QFETCH(QString, pinnedAfter);
    QFETCH(QString, archivedAfter);

    const core::Timestamp old = at("2025-01-01T00:00:00Z");
    const core::Timestamp now = at("2025-03-07T09:05:00Z");
    ChatPrefs before;
    if (pinnedBefore) {
        before.pinnedAt = old;
    }
    if (archivedBefore) {
        before.archivedAt = old;
    }
    // Not passed to copyWith below, so it shows that a field nobody asked to change is carried
    // over.
    before.mutedUntil = QStringLiteral("forever");
    // Three states are needed: no value leaves the setting as it is, false clears it and true sets
    // it. The table writes them as -1, 0 and 1.
    const auto arg = [](int v) {
        return v < 0 ? std::nullopt : std::optional<bool>(v == 1);
    };
    const ChatPrefs after = before.copyWith(true, now, arg(pin), arg(archive));
    // Turns a time back into the words of the table. A time that is not old reads as "now", so the
    // two fixture times must differ.
    const auto name = [&](const std::optional<core::Timestamp>& t) {
        return !t          ? QStringLiteral("none")
               : *t == old ? QStringLiteral("old")
                           : QStringLiteral("now");
    };
    QCOMPARE(name(after.pinnedAt), pinnedAfter);
    QCOMPARE(name(after.archivedAt), archivedAfter);
    QVERIFY(after.markedUnread);
    QCOMPARE(after.mutedUntil, QStringLiteral("forever"));
}

// Runs one message through the small operations in turn. m gains a poll and results on the way,
// and later checks use it in that state.
void TstChatFallback::messageOperations() {
    QCOMPARE(PollResults::empty(3).counts, (std::vector<qint64>{0, 0, 0}));
    ChatMessage m = sentMessage();
    // Without a poll there are no results at all, not even zeros. Once the poll is set, its two
    // options give two counts.
    QVERIFY(!m.pollResultsOrEmpty());
    m.poll = Poll{QStringLiteral("Q"), {QStringLiteral("a"), QStringLiteral("b")}};
    QCOMPARE(m.pollResultsOrEmpty()->counts.size(), std::size_t(2));
    // Stored results take precedence over the zeros made up from the poll.
    m.pollResults = PollResults{{1, 2}, 3, {1}, true};
    QCOMPARE(m.pollResultsOrEmpty(), m.pollResults);

    // A quote keeps only kind and name of each media item, not its URL or size.
    const ReplyPreview quote = m.toReplyPreview();
    QCOMPARE(quote.media,
             (std::vector<MediaSummary>{{ChatMediaKind::file, QStringLiteral("a.pdf")}}));
    QCOMPARE(quote.text, QStringLiteral("hello"));
    // Deletion is modelled by the flag together with the emptied content; the quote must carry the
    // flag and have no text.
    ChatMessage deleted = m;
    deleted.deleted = true;
    deleted.text.reset();
    deleted.media.clear();
    QVERIFY(deleted.toReplyPreview().deleted);
    QVERIFY(!deleted.toReplyPreview().text);
    const LastMessagePreview last = m.toLastMessagePreview();
    QCOMPARE(last.seq, 8);
    QCOMPARE(last.createdAt, m.createdAt);

    // Arguments that are given replace a field and the others keep it: text and mentions change,
    // media stays, and a call with no arguments yields an equal message.
    const ChatMessage edited = m.copyWith(QStringLiteral("new"), std::vector<qint64>{5},
                                          std::nullopt, at("2025-03-07T09:06:00Z"));
    QCOMPARE(edited.text, QStringLiteral("new"));
    QCOMPARE(edited.mentions, (std::vector<qint64>{5}));
    QCOMPARE(edited.media, m.media);
    QVERIFY(edited.editedAt);
    QCOMPARE(m.copyWith(), m);

    ChatMessage unsent = m;
    unsent.id.reset();
    unsent.seq.reset();
    // Both previews need a message that was sent. Without id and seq they throw, so callers must
    // check before asking.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, unsent.toReplyPreview());
    QVERIFY_THROWS_EXCEPTION(std::logic_error, unsent.toLastMessagePreview());

    const PendingUpload upload{
        LocalAttachment{ChatMediaKind::image, QStringLiteral("p"), QStringLiteral("image/jpeg"), 1},
        QStringLiteral("md"), std::nullopt, 2};
    // An empty argument means keep, not clear: mediaId stays "md" although nullopt is passed,
    // while the thumbnail id and the failure count are replaced.
    const PendingUpload failed = upload.copyWith(std::nullopt, QStringLiteral("th"), 3);
    QCOMPARE(failed.mediaId, QStringLiteral("md"));
    QCOMPARE(failed.thumbId, QStringLiteral("th"));
    QCOMPARE(failed.failures, 3);
    QCOMPARE(failed.attachment, upload.attachment);
}

// Wire names are upper case; status, variant and blocked names are lower case. Readers match the
// exact text, case and spaces included.
void TstChatFallback::enumTexts() {
    QCOMPARE(wireName(ChatKind::channel), QStringLiteral("CHANNEL"));
    QCOMPARE(wireName(MemberRole::admin), QStringLiteral("ADMIN"));
    QCOMPARE(wireName(MessageKind::sticker), QStringLiteral("STICKER"));
    QCOMPARE(wireName(ChatMediaKind::audio), QStringLiteral("AUDIO"));
    QCOMPARE(wireName(GroupPermission::admins), QStringLiteral("ADMINS"));
    QCOMPARE(statusName(MessageStatus::failed), QStringLiteral("failed"));
    QCOMPARE(variantName(MediaVariant::gif), QStringLiteral("gif"));
    QCOMPARE(blockedName(BlockedBy::them), QStringLiteral("them"));
    // Each kind must survive writing and reading in both text forms, so a kind added to one
    // direction alone should be added here too.
    for (const auto kind : {MessageKind::text, MessageKind::system, MessageKind::poll,
                            MessageKind::contact, MessageKind::location, MessageKind::sticker}) {
        QCOMPARE(messageKindFromWire(QStringView(wireName(kind))), kind);
        QCOMPARE(messageKindFromWire(wireText(kind)), kind);
    }
    // These wire readers do not fail on unknown text but fall back: "Group" to direct, "OWNER "
    // with its space to member, and empty text to file.
    QCOMPARE(chatKindFromWire(QStringView(u"Group")), ChatKind::direct);
    QCOMPARE(memberRoleFromWire(std::string_view("OWNER ")), MemberRole::member);
    QCOMPARE(mediaKindFromWire(std::string_view("")), ChatMediaKind::file);
    QCOMPARE(permissionFromWire(QStringView(u"ALL")), GroupPermission::all);
    // The lower-case names have no fallback. Unknown text gives an empty optional, and the caller
    // has to decide what that means.
    QVERIFY(!statusFromText(QStringView(u"Sent")));
    QCOMPARE(statusFromText(std::string_view("pending")), MessageStatus::pending);
    QVERIFY(!variantFromText(std::string_view("ROUND")));
    QVERIFY(!blockedFromText(QStringView(u"")));
}

// Runs with a core application only, so no display is needed. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstChatFallback)
#include "tst_chat_fallback.moc"
