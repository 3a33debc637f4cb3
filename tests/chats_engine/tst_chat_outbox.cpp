// The outbox against the dev server over TLS and WebSocket, on virtual time: one frame in
// flight, the 125 ms spacing, the acknowledgement time-out, every error-code rule, retry
// and discard, and the failures that must never stop the rest of the account's sending.
#include "sending_world.h"

#include "core/l10n/app_localizations.h"
#include "devserver/http/fault.h"
#include "features/chats/engine/chat_outbox_frames.h"
#include "features/chats/engine/chat_outbox_rules.h"
#include "features/chats/engine/chat_outbox_texts.h"
#include "support/web_client.h"

#include <QtTest/QtTest>

#include <algorithm>

using namespace orbelin;
using namespace orbelin::test;
using chats::ChatMessage;
using chats::MessageStatus;
using core::Json;
using namespace std::chrono_literals;

namespace {

// Describes a refusal the dev server gives to the next frames of one type: `count` frames get it,
// and then frames pass again. With `withClientId` false the error frame doesn't say which message
// it refuses.
devserver::ChatSocketFaults::TypeError sendError(const char* code, int count = 1,
                                                 bool withClientId = true) {
    return {QString::fromLatin1(code), count, withClientId};
}

// A pending message that is not sent, for the size checks.
ChatMessage outgoingText(const QString& text) {
    // The builder returns an empty optional for text that is nothing but white space, and the
    // result is dereferenced unchecked below, so callers must pass text with something visible in
    // it.
    chats::OutgoingText outgoing;
    outgoing.roomId = 5;
    outgoing.text = text;
    return *chats::buildTextMessage(outgoing, 1, chats::newClientId(), core::Timestamp::now());
}

// Makes the smallest attachment the rule checks accept. No file is created at the path, so use it
// for checks and frame building, not for a message that is really uploaded;
// `SendingWorld::prepared` serves there. Audio gets an empty waveform because a voice message
// without one is refused, as voiceNeedsWaveform shows.
chats::LocalAttachment attachmentOf(chats::ChatMediaKind kind,
                                    std::optional<chats::MediaVariant> variant = std::nullopt) {
    chats::LocalAttachment a;
    a.kind = kind;
    a.path = QStringLiteral("/tmp/x");
    a.size = 1;
    a.variant = variant;
    if (kind == chats::ChatMediaKind::audio) {
        a.waveform = chats::Waveform{};
    }
    return a;
}

}  // namespace

// The first slots call the rule, text and frame functions directly. The later ones each build
// their own SendingWorld, so no server state, store or clock passes from one test to another. In
// those, `pumpUntil` waits for something to happen, while `advance` moves the virtual clock; a
// test that needs a timer to fire has to move the clock itself.
class TestChatOutbox : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void limits() {
        // Text that trims to nothing gives no message at all, rather than an empty one or an
        // exception.
        QVERIFY(!chats::buildTextMessage({5, QStringLiteral("  \n ")}, 1, QStringLiteral("c"),
                                         core::Timestamp::now()));
        // The check reports a breach by throwing, so the plain call is the test that 4000
        // characters are still allowed; 4001 is the first length refused.
        chats::checkOutgoingLimits(outgoingText(QString(4000, QLatin1Char('a'))));
        QVERIFY_THROWS_EXCEPTION(
            chats::MessageTooLong,
            chats::checkOutgoingLimits(outgoingText(QString(4001, QLatin1Char('a')))));
        // A surrogate pair counts once.
        QString emoji;
        for (int i = 0; i < 4000; ++i) {
            // This emoji takes two UTF-16 units, so the string's own size() ends at 8000 while it
            // holds 4000 code points. A limit measured with size() would refuse it.
            emoji += QString::fromUtf8("😀");
        }
        QCOMPARE(chats::codePointCount(emoji), 4000);
        chats::checkOutgoingLimits(outgoingText(emoji));
        // Exactly 16384 bytes of estimate frame pass, one more fails.
        ChatMessage m = outgoingText(QStringLiteral("see https://a.example"));
        m.preview = chats::LinkPreview{QStringLiteral("https://a.example"), QStringLiteral("A")};
        // Measures the estimate form of the frame as bytes of dumped JSON. The lambda holds `m` by
        // reference, so each call sees the description as it is then.
        const auto frameSize = [&] {
            return static_cast<qsizetype>(core::json::dump(chats::toSendFrame(m, true)).size());
        };
        // Fills the frame up to the limit: if it measures 300 bytes without a description, 16084
        // letters are added. This works because 'd' is one byte in UTF-8 and needs no escaping in
        // JSON, so each letter adds exactly one byte. The comparison below proves the sum before
        // the limit itself is tested.
        m.preview->description = QString(chats::kMaxFrameBytes - frameSize(), QLatin1Char('d'));
        QCOMPARE(frameSize(), chats::kMaxFrameBytes);
        chats::checkOutgoingLimits(m);
        m.preview->description += QLatin1Char('d');
        QVERIFY_THROWS_EXCEPTION(chats::MessageTooLong, chats::checkOutgoingLimits(m));
    }

    void attachmentRules_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("kinds");  // ChatMediaKind, 10 = round, 11 = gif
        // An empty refusal means that the attachments must be accepted; otherwise it is the exact
        // message of the error.
        QTest::addColumn<QString>("refusal");
        const int image = int(chats::ChatMediaKind::image), file = int(chats::ChatMediaKind::file),
                  audio = int(chats::ChatMediaKind::audio);
        // Ten is the largest album allowed, and the next row goes one past it.
        QTest::newRow("ten images") << QString() << QList<int>(10, image) << QString();
        QTest::newRow("eleven") << QString() << QList<int>(11, image)
                                << QStringLiteral("at most 10 images and videos, or one file");
        QTest::newRow("one file") << QString() << QList<int>{file} << QString();
        QTest::newRow("file and image")
            << QString() << QList<int>{file, image}
            << QStringLiteral("at most 10 images and videos, or one file");
        QTest::newRow("voice with text")
            << QStringLiteral("hi") << QList<int>{audio}
            << QStringLiteral("a voice message goes alone, without text");
        QTest::newRow("voice alone") << QString() << QList<int>{audio} << QString();
        // A GIF may carry a caption but a round video may not, although both are refused with the
        // same sentence when they break their rule.
        QTest::newRow("gif with caption") << QStringLiteral("hi") << QList<int>{11} << QString();
        QTest::newRow("round with caption") << QStringLiteral("hi") << QList<int>{10}
                                            << QStringLiteral("a round video or a GIF goes alone");
        QTest::newRow("gif and photo") << QString() << QList<int>{11, image}
                                       << QStringLiteral("a round video or a GIF goes alone");
    }
    void attachmentRules() {
        QFETCH(QString, text);
        QFETCH(QList<int>, kinds);
        QFETCH(QString, refusal);
        std::vector<chats::LocalAttachment> attachments;
        for (const int k : kinds) {
            // The numbers 10 and 11 stand for a video with a variant, as the column has room for
            // just one number per attachment. Smaller numbers are cast straight to ChatMediaKind,
            // so this holds as long as the enum's own values stay below 10.
            if (k >= 10) {
                attachments.push_back(
                    attachmentOf(chats::ChatMediaKind::video,
                                 k == 10 ? chats::MediaVariant::round : chats::MediaVariant::gif));
            } else {
                attachments.push_back(attachmentOf(chats::ChatMediaKind(k)));
            }
        }
        try {
            chats::checkAttachmentRules(text, attachments);
            // Reached when nothing was thrown, so a row that expects a refusal fails here. A row
            // that expects none but gets an error fails on the message comparison in the handler.
            QVERIFY(refusal.isEmpty());
        } catch (const chats::ChatArgumentError& error) {
            QCOMPARE(error.message(), refusal);
            QCOMPARE(error.name(), QStringLiteral("attachments"));
            // The error carries the number of attachments as its value, whichever rule was broken:
            // "11" for the row with eleven images, "1" for a voice message with text.
            QCOMPARE(error.value(), QString::number(kinds.size()));
        }
    }

    void voiceNeedsWaveform() {
        chats::LocalAttachment voice = attachmentOf(chats::ChatMediaKind::audio);
        // Takes away the waveform the helper put in, so its absence is the one thing wrong with
        // this voice message.
        voice.waveform.reset();
        QVERIFY_THROWS_EXCEPTION(chats::ChatArgumentError,
                                 chats::checkAttachmentRules({}, {voice}));
    }

    void sendFrameForms() {
        ChatMessage m = outgoingText(QStringLiteral("see https://a.example"));
        m.mentions = {3, 4};
        m.threadRootId = QStringLiteral("r1");
        // Comparing the whole string pins down the order of the keys and the absence of unset
        // fields, which a comparison of parsed JSON would not. The client id is new in every run,
        // so it is filled in from the message.
        QCOMPARE(
            QString::fromStdString(core::json::dump(chats::toSendFrame(m))),
            QStringLiteral("{\"type\":\"send\",\"clientId\":\"%1\",\"roomId\":5,\"text\":\"see "
                           "https://a.example\",\"mentions\":[3,4],\"threadRootId\":\"r1\"}")
                .arg(m.clientId));
        // Once the message is a forward, its text and mentions stay out of the frame even though
        // `m` still holds them; the reference to the source takes their place. The thread root is
        // sent in both forms.
        m.forwardOf = chats::MessageRef{9, QStringLiteral("m7")};
        QCOMPARE(QString::fromStdString(core::json::dump(chats::toSendFrame(m))),
                 QStringLiteral("{\"type\":\"send\",\"clientId\":\"%1\",\"roomId\":5,\"forward\":"
                                "{\"roomId\":9,\"messageId\":\"m7\"},\"threadRootId\":\"r1\"}")
                     .arg(m.clientId));
        ChatMessage photo = outgoingText(QStringLiteral("x"));
        // A photo without a caption has no text at all, and the key must then be missing from the
        // frame rather than sent empty.
        photo.text.reset();
        chats::PendingUpload upload{attachmentOf(chats::ChatMediaKind::image)};
        upload.attachment.thumbPath = QStringLiteral("/tmp/t");
        photo.uploads = {upload};
        const Json estimate = chats::toSendFrame(photo, true);
        QVERIFY(!estimate.contains("text"));
        // The thumbnail has no server id before its upload, so the estimate puts a placeholder of
        // 36 characters in its place. That way the size check counts room for the id before
        // anything is uploaded.
        QCOMPARE(estimate["media"][0]["thumbId"], Json("00000000-0000-0000-0000-000000000000"));
        // 36 characters is the length of a UUID written with its hyphens and without braces.
        QCOMPARE(chats::newClientId().size(), 36);
    }

    void errorTexts_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("mongolian");
        // Qt Test stores a plain literal streamed into a row as a QString, which is what the
        // column types ask for. A value of another type than its column would stop the test.
        QTest::newRow("blocked") << "BLOCKED"
                                 << "You can't message this person"
                                 << QString::fromUtf8("Энэ хүнд мессеж илгээх боломжгүй");
        QTest::newRow("upload") << "UPLOAD_FAILED"
                                << "Not sent. Tap the message to try again"
                                << QString::fromUtf8(
                                       "Илгээж чадсангүй. Мессеж дээр дарж дахин оролдоно уу");
        QTest::newRow("window") << "EDIT_WINDOW_PASSED"
                                << "Messages can be edited for 48 hours"
                                << QString::fromUtf8("Мессежийг 48 цагийн дотор засах боломжтой");
        QTest::newRow("bot") << "BOT_UNAVAILABLE"
                             << "The assistant isn't available right now. Try again later."
                             << QString::fromUtf8(
                                    "Туслах одоогоор ажиллахгүй байна. Дараа дахин оролдоно уу.");
        // The REST errors read otherwise for this one, and have a sentence for the next.
        QTest::newRow("invalid media")
            << "INVALID_MEDIA"
            << "Not sent. Tap the message to try again"
            << QString::fromUtf8("Илгээж чадсангүй. Мессеж дээр дарж дахин оролдоно уу");
        QTest::newRow("chat unknown")
            << "CHAT_NOT_FOUND"
            << "This chat is no longer available" << QString::fromUtf8("Энэ чат байхгүй болсон");
        // A code that has no sentence of its own for sending falls back to the general one, even
        // if it means something elsewhere in the API.
        QTest::newRow("rest only")
            << "PIN_LIMIT"
            << "Message not sent" << QString::fromUtf8("Мессеж илгээгдсэнгүй");
        // The quota sentence names the time of the next attempt, so without a time the general
        // sentence is used. retryAtTexts covers the same code with a time.
        QTest::newRow("quota without time")
            << "MEDIA_QUOTA"
            << "Message not sent" << QString::fromUtf8("Мессеж илгээгдсэнгүй");
        QTest::newRow("unknown") << "BAD_FRAME"
                                 << "Message not sent" << QString::fromUtf8("Мессеж илгээгдсэнгүй");
    }
    void errorTexts() {
        QFETCH(QString, code);
        QFETCH(QString, english);
        QFETCH(QString, mongolian);
        QCOMPARE(chats::sendErrorText(core::EnglishTexts(), code), english);
        QCOMPARE(chats::sendErrorText(core::MongolianTexts(), code), mongolian);
    }

    void retryAtTexts() {
        // The texts show the time of day on the user's clock, so the start is given in local time.
        // Built in UTC, the expected "12:00" would hold in some time zones and not in others.
        const core::Timestamp now = core::Timestamp::fromQDateTime(
            QDateTime(QDate(2026, 5, 4), QTime(10, 0), Qt::LocalTime));
        const core::Timestamp later = now.plus(std::chrono::hours(2));
        const core::Timestamp tomorrow = now.plus(std::chrono::hours(24));
        QCOMPARE(
            chats::sendErrorText(core::EnglishTexts(), QStringLiteral("UPLOAD_WAIT"), later, now),
            QStringLiteral("Sending again at 12:00"));
        // Two hours later is still the same day and shows the bare time, 12:00. A day later the
        // date has to come first, or 10:00 would read as a time already reached today.
        QCOMPARE(
            chats::sendErrorText(core::MongolianTexts(), QStringLiteral("MEDIA_QUOTA"), tomorrow,
                                 now),
            QString::fromUtf8("Өнөөдрийн илгээх хязгаар дууссан. 05.05 10:00-д дахин илгээнэ"));
        QCOMPARE(chats::retryAtText(core::EnglishTexts(), later, false, true, now),
                 QStringLiteral("The server is out of space. Sending again at 12:00"));
    }

    void sendsAndConfirms() {
        SendingWorld w;
        QVERIFY(w.connect());
        w.sendText(QStringLiteral("  hello  "));
        QVERIFY(pumpUntil([&] { return w.serverMessages().size() == 1; }));
        QVERIFY(pumpUntil([&] { return w.pending().empty(); }));
        const auto rows = w.recent();
        // The confirmed message takes over the pending row instead of being added beside it, so
        // there is one row, now with the server's id and the trimmed text.
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].status, MessageStatus::sent);
        QCOMPARE(rows[0].text, QStringLiteral("hello"));
        QCOMPARE(rows[0].id, w.serverMessages()[0].id);
        // The outbox may let go of the frame a little after the store has the confirmed row, so
        // this is waited for and not read at once.
        QVERIFY(pumpUntil([&] { return !w.outboxOf().inFlightClientId(); }));
    }

    // My echo that the outbox awaits, in a run of frames that came together, ends that
    // run's write: the outbox reads what goes next right after it, and the frames after it
    // follow in the next write.
    void anAwaitedEchoEndsItsWrite() {
        SendingWorld w;
        w.chats().post(w.bob, w.roomId, QStringLiteral("hi"));  // so the room has a start
        QVERIFY(w.connect());
        QVERIFY(w.settle());
        std::vector<std::vector<QString>> writes;  // the message ids each write stored
        // Connected after the first sync has settled, so the list holds just the writes this test
        // causes.
        QObject::connect(
            w.store.get(), &chats::AsyncChatStore::written,
            [&](const chats::ChatChangeSet& changes) {
                std::vector<QString> ids;
                for (const auto* keys : {&changes.messagesInserted, &changes.messagesUpdated}) {
                    for (const chats::MessageRowKey& key : *keys) {
                        // A message that is still pending has no server id. Leaving it out keeps
                        // the local writes of "one" and "two" from counting as writes of received
                        // frames.
                        if (!key.messageId.isEmpty()) {
                            ids.push_back(key.messageId);
                        }
                    }
                }
                if (!ids.empty()) {
                    // Only which messages share a write matters here, not their order within it,
                    // so the ids are sorted both here and in the expected lists.
                    std::sort(ids.begin(), ids.end());
                    writes.push_back(std::move(ids));
                }
            });
        // "one" goes out (the server keeps its echo back) and "two" waits for that echo.
        w.chats().socketFaults().dropSendCount = 1;
        w.sendText(QStringLiteral("one"));
        w.sendText(QStringLiteral("two"));
        QVERIFY(pumpUntil([&] { return w.received("send") == 1; }));
        QVERIFY(w.settle());
        const std::optional<QString> inFlight = w.outboxOf().inFlightClientId();
        QVERIFY(inFlight);
        // While the chain is held, Bob's b0, the echo, b1 and b2 come and wait together.
        core::OneShot<> gate;
        // This task occupies the engine's chain until the gate opens. Work queued behind it has to
        // wait, so the frames that arrive meanwhile collect instead of being stored one by one.
        w.engine->chain().post([gate]() -> QCoro::Task<void> { co_await gate.settled(); });
        const QString b0 = w.chats().post(w.bob, w.roomId, QStringLiteral("b0"));
        // The server dropped the real frame without storing it, so the send is carried out by
        // hand, with the same client id. This gives the message its place between b0 and b1, and
        // the echo pushed below matches the one the outbox awaits.
        const auto sent =
            w.chats().state().send(w.api.userId, Json{{"type", "send"},
                                                      {"clientId", inFlight->toStdString()},
                                                      {"roomId", w.roomId},
                                                      {"text", "one"}});
        Json echo = w.chats().state().messageJson(*sent.message, w.api.userId);
        echo["type"] = "message";
        echo["roomId"] = w.roomId;
        w.chats().pushFrame(w.api.userId, echo);
        const QString b1 = w.chats().post(w.bob, w.roomId, QStringLiteral("b1"));
        const QString b2 = w.chats().post(w.bob, w.roomId, QStringLiteral("b2"));
        // All four must have arrived before the gate opens. A frame that came later would get a
        // write of its own, and the count of writes would depend on network timing.
        QVERIFY(pumpUntil([&] { return w.engine->connection().framesWaiting() == 4; }));
        gate.setValue();
        QVERIFY(w.settle());
        w.advance(125ms);
        QVERIFY(pumpUntil([&] { return w.pending().empty(); }));
        QVERIFY(w.settle());

        QCOMPARE(w.received("send"), 2);
        const auto& onServer = w.serverMessages();
        QStringList order;
        for (const auto& m : onServer) {
            order << m.text.value_or(QString());
        }
        QCOMPARE(order.join(u' '), QStringLiteral("hi b0 one b1 b2 two"));
        // The messages are numbered as in the joined text above: hi 0, b0 1, one 2, b1 3, b2 4,
        // two 5.
        QCOMPARE(onServer[2].clientId, *inFlight);
        std::vector<QString> first{b0, onServer[2].id};
        std::sort(first.begin(), first.end());
        std::vector<QString> second{b1, b2};
        std::sort(second.begin(), second.end());
        // Four waiting frames give two writes, cut right after the echo: b0 with "one", then b1
        // with b2. The third write is the confirmation of "two", which went out after the spacing.
        QCOMPARE(writes.size(), size_t(3));
        QCOMPARE(writes[0], first);
        QCOMPARE(writes[1], second);
        QCOMPARE(writes[2], std::vector<QString>{onServer[5].id});
        QCOMPARE(w.statusOf(QStringLiteral("one")), MessageStatus::sent);
        QCOMPARE(w.statusOf(QStringLiteral("two")), MessageStatus::sent);
    }

    void oneInFlightAndSpacing() {
        SendingWorld w;
        QVERIFY(w.connect());
        w.sendText(QStringLiteral("one"));
        w.sendText(QStringLiteral("two"));
        QVERIFY(pumpUntil([&] { return w.serverMessages().size() == 1; }));
        w.settle();
        // Acknowledged, but the second frame waits for the 125 ms spacing.
        QCOMPARE(w.received("send"), 1);
        // The clock has stood still since the first frame went out, so 124 ms is one short of the
        // spacing and the next millisecond completes it. Testing both sides catches a wait that is
        // too short as well as one that is too long.
        w.advance(124ms);
        QCOMPARE(w.received("send"), 1);
        w.advance(1ms);
        QVERIFY(pumpUntil([&] { return w.serverMessages().size() == 2; }));
        QCOMPARE(w.serverMessages()[1].text, QStringLiteral("two"));
    }

    void aRetryDuringTheSpacingGoesFirst() {
        // The next frame waits out the spacing with the row it read; what the store took in
        // meanwhile (an older failed message retried) must be seen when the wait ends.
        SendingWorld w;
        QVERIFY(w.connect());
        // This refusal leaves its message failed but retryable, and it is used up by one frame, so
        // "one", "two" and the later retry all pass.
        w.chats().socketFaults().typeErrors["send"] = sendError("BOT_UNAVAILABLE");
        w.sendText(QStringLiteral("older"));
        QVERIFY(pumpUntil([&] { return w.errors.size() == 1; }));
        w.sendText(QStringLiteral("one"));
        w.sendText(QStringLiteral("two"));
        w.advance(125ms);
        QVERIFY(pumpUntil([&] { return w.serverMessages().size() == 1; }));
        w.settle();
        // At this moment "one" is confirmed and "two" is waiting out the spacing. The retried
        // message keeps its place by the time it was written, ahead of "two", so the outbox must
        // read the queue again when the wait ends and not send the row it had picked.
        await(w.engine->retryFailed(w.byText(QStringLiteral("older"))->clientId));
        w.advance(125ms);
        QVERIFY(pumpUntil([&] { return w.serverMessages().size() == 2; }));
        QCOMPARE(w.serverMessages()[0].text, QStringLiteral("one"));
        QCOMPARE(w.serverMessages()[1].text, QStringLiteral("older"));
        w.advance(125ms);
        QVERIFY(pumpUntil([&] { return w.serverMessages().size() == 3; }));
        QCOMPARE(w.serverMessages()[2].text, QStringLiteral("two"));
    }

    void ackTimeoutResendsSameClientId() {
        SendingWorld w;
        QVERIFY(w.connect());
        w.chats().socketFaults().dropSendCount = 1;
        w.sendText(QStringLiteral("lost once"));
        QVERIFY(pumpUntil([&] { return w.received("send") == 1; }));
        // The time-out is 10 s. One millisecond before it nothing is sent again, and the last
        // millisecond brings the second frame.
        w.advance(9999ms);
        QCOMPARE(w.received("send"), 1);
        w.advance(1ms);
        QVERIFY(pumpUntil([&] { return w.serverMessages().size() == 1; }));
        const auto sends = w.receivedOf("send");
        QCOMPARE(sends.size(), size_t(2));
        // Both frames carry the same client id, which ties them to one row here and lets the
        // server tell a repeat from a new message.
        QCOMPARE(sends[0]["clientId"], sends[1]["clientId"]);
        QVERIFY(pumpUntil([&] { return w.pending().empty(); }));
    }

    void neverAcknowledgedFailsAndMovesOn() {
        SendingWorld w;
        QVERIFY(w.connect());
        // Four frames are swallowed, the first and its three re-sends, so the fifth is the first
        // the server takes. If the outbox tried once more, that fifth frame would be "never
        // answered" and the texts below would not match.
        w.chats().socketFaults().dropSendCount = 4;
        w.sendText(QStringLiteral("never answered"));
        w.sendText(QStringLiteral("next"));
        QVERIFY(pumpUntil([&] { return w.received("send") == 1; }));
        // The clock moves in steps of 5 s, at most 60 s in all, so that each re-send can go out
        // and start its own wait before time moves on. The loop stops as soon as the next message
        // lands.
        for (int i = 0; i < 12 && w.serverMessages().empty(); ++i) {
            w.advance(5s);
        }
        // The next one may still be on its way when the clock stops: wait for it to land.
        QVERIFY(pumpUntil([&] { return w.serverMessages().size() == 1; }));
        QCOMPARE(w.received("send"), 5);  // the first, three re-sends, then the next one
        QCOMPARE(w.serverMessages()[0].text, QStringLiteral("next"));
        const auto failed = w.byText(QStringLiteral("never answered"));
        QCOMPARE(failed->status, MessageStatus::failed);
        // The server never answered, so this code is set by the client itself when it gives up.
        QCOMPARE(w.errorCodes(), std::vector<QString>{QStringLiteral("SEND_FAILED")});
        // Retryable: a retry sends it with its own client id.
        await(w.engine->retryFailed(failed->clientId));
        w.advance(125ms);
        QVERIFY(pumpUntil([&] { return w.serverMessages().size() == 2; }));
        QCOMPARE(w.serverMessages()[1].clientId, failed->clientId);
    }

    void rateLimitedAndSendFailed() {
        SendingWorld w;
        QVERIFY(w.connect());
        w.chats().socketFaults().typeErrors["send"] = sendError("RATE_LIMITED");
        w.sendText(QStringLiteral("slow down"));
        QVERIFY(pumpUntil([&] { return w.received("send") == 1; }));
        w.settle();
        // After RATE_LIMITED the wait is one full second, longer than the usual spacing: nothing
        // goes out at 999 ms, and the frame goes again at 1000 ms.
        w.advance(999ms);
        QCOMPARE(w.received("send"), 1);
        w.advance(1ms);
        QVERIFY(pumpUntil([&] { return w.serverMessages().size() == 1; }));

        w.chats().socketFaults().typeErrors["send"] = sendError("SEND_FAILED", 3);
        w.sendText(QStringLiteral("flaky"));
        w.advance(125ms);
        // The total runs on from the first half of the test: two frames for "slow down" and the
        // first one for "flaky".
        QVERIFY(pumpUntil([&] { return w.received("send") == 3; }));
        w.settle();
        // The three refusals are followed by waits of 5, 10 and 20 s, doubling each time. The
        // frame after the last wait is accepted, since the injected errors are used up by then.
        // That makes four frames for "flaky" and six in all.
        for (const auto wait : {5000ms, 10000ms, 20000ms}) {
            const int before = w.received("send");
            w.advance(wait - 1ms);
            QCOMPARE(w.received("send"), before);
            w.advance(1ms);
            QVERIFY(pumpUntil([&] { return w.received("send") == before + 1; }));
            w.settle();
        }
        QVERIFY(pumpUntil([&] { return w.serverMessages().size() == 2; }));
        // The count of attempts must go back to zero once the message is through, or the next
        // message would start with this one's waits behind it.
        QVERIFY(pumpUntil([&] { return w.outboxOf().sendAttempts() == 0; }));
    }

    void refusedCodes_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("pendingLeft");  // of the two others in the room
        QTest::addColumn<bool>("blocked");
        // The refused message leaves the outbox in every row. USER_GONE and
        // MENTION_ALL_ADMINS_ONLY cost just that message, so the two others stay. The remaining
        // codes close the room to this account, so what waits for it is dropped as well, and
        // BLOCKED also marks the room as blocked by the other side.
        QTest::newRow("user gone") << "USER_GONE" << 2 << false;
        QTest::newRow("blocked") << "BLOCKED" << 0 << true;
        QTest::newRow("admins only") << "POST_ADMINS_ONLY" << 0 << false;
        QTest::newRow("mention all") << "MENTION_ALL_ADMINS_ONLY" << 2 << false;
        QTest::newRow("not a member") << "NOT_A_MEMBER" << 0 << false;
    }
    void refusedCodes() {
        QFETCH(QString, code);
        QFETCH(int, pendingLeft);
        QFETCH(bool, blocked);
        SendingWorld w;
        QVERIFY(w.connect());
        // The server swallows the frame, which keeps it in flight while the others are queued
        // behind it. The refusal is then pushed by hand.
        w.chats().socketFaults().dropSendCount = 1;
        w.sendText(QStringLiteral("refused"));
        QVERIFY(pumpUntil([&] { return w.received("send") == 1; }));
        const QString refused = *w.outboxOf().inFlightClientId();
        // If the outbox moves on to "two", that frame must go unanswered as well. An echo would
        // take "two" out of the pending list and spoil the count of 2.
        w.chats().socketFaults().dropSendCount = 2;
        w.sendText(QStringLiteral("two"));
        w.sendText(QStringLiteral("three"));
        w.chats().pushFrame(w.api.userId, Json{{"type", "error"},
                                               {"code", code.toStdString()},
                                               {"clientId", refused.toStdString()}});
        QVERIFY(pumpUntil([&] { return !w.errors.empty(); }));
        w.advance(125ms);
        QCOMPARE(int(w.pending().size()), pendingLeft);
        // One error is reported for the refused message, even where two more were dropped along
        // with it.
        QCOMPARE(w.errorCodes(), std::vector<QString>{code});
        const auto room = await(w.store->roomById(w.roomId));
        QCOMPARE(room->blocked == chats::BlockedBy::them, blocked);
        if (pendingLeft > 0) {
            // The next message went out at once: the refusal moved the outbox on.
            QVERIFY(pumpUntil([&] { return w.received("send") == 2; }));
        }
    }

    // The server's own refusal, end to end: Bob blocks Ann through the blocks route; the room
    // frame it pushes turns her room to "blocked by them", and a message she sends anyway is
    // refused, leaves her outbox with the BLOCKED error and never reaches Bob's room.
    void aBlockByThePeerRefusesTheNextMessage() {
        SendingWorld w;
        QVERIFY(w.connect());
        const devserver::SessionTokens bob = w.server().auth().createSession(w.bob);
        WebClient web;
        const WebResponse blocked =
            web.postJson(w.api.dev.baseUrl().resolved(QUrl(QStringLiteral("/v1/blocks"))),
                         {{"userId", w.api.userId}}, bob.accessToken.toUtf8());
        QCOMPARE(blocked.status, 200);
        // The block has to be in the store before the message is written, so that the refusal
        // meets a room already known to be blocked.
        QVERIFY(pumpUntil([&] {
            const auto room = await(w.store->roomById(w.roomId));
            return room && room->blocked == chats::BlockedBy::them;
        }));
        w.sendText(QStringLiteral("still there?"));
        QVERIFY(pumpUntil([&] { return !w.errors.empty(); }));
        QCOMPARE(w.errorCodes(), std::vector<QString>{QStringLiteral("BLOCKED")});
        QVERIFY(w.pending().empty());
        QVERIFY(w.serverMessages().empty());
    }

    void refusalOfAFrameNotInFlightSendsNothingNew() {
        SendingWorld w;
        QVERIFY(w.connect());
        // More drops than the test can use: the first frame stays unanswered throughout, and any
        // frame sent by mistake would still be counted without changing the server's messages.
        w.chats().socketFaults().dropSendCount = 10;
        w.sendText(QStringLiteral("in flight"));
        QVERIFY(pumpUntil([&] { return w.received("send") == 1; }));
        const QString flying = *w.outboxOf().inFlightClientId();
        w.sendText(QStringLiteral("waiting"));
        const QString waiting = w.byText(QStringLiteral("waiting"))->clientId;
        // The error names the message that is still waiting, not the one in flight. The outbox
        // must go by the client id and leave the frame in flight alone.
        w.chats().pushFrame(w.api.userId, Json{{"type", "error"},
                                               {"code", "INVALID_REPLY"},
                                               {"clientId", waiting.toStdString()}});
        QVERIFY(pumpUntil([&] { return !w.unsent(waiting); }));
        // Even with the spacing over, the first frame is still unanswered, so the count stays at
        // one and the same client id is in flight.
        w.advance(125ms);
        QCOMPARE(w.received("send"), 1);
        QCOMPARE(w.outboxOf().inFlightClientId(), flying);
        QCOMPARE(w.errorCodes(), std::vector<QString>{QStringLiteral("INVALID_REPLY")});
    }

    // Refusals that keep the message, failed and retryable: the assistant may come back; a
    // chat the server does not know keeps what could not be delivered to it.
    void keptRefusalsStayRetryable_data() {
        QTest::addColumn<QString>("code");
        QTest::newRow("assistant away") << "BOT_UNAVAILABLE";
        QTest::newRow("chat unknown") << "CHAT_NOT_FOUND";
    }
    void keptRefusalsStayRetryable() {
        QFETCH(QString, code);
        SendingWorld w;
        QVERIFY(w.connect());
        // The byte array behind the pointer lives until the end of this statement, which is long
        // enough because sendError copies it into a QString. The error is given once, so "after"
        // and the later retry get through.
        w.chats().socketFaults().typeErrors["send"] = sendError(code.toLatin1().constData());
        w.sendText(QStringLiteral("hello assistant"));
        w.sendText(QStringLiteral("after"));
        QVERIFY(pumpUntil([&] { return w.errors.size() == 1; }));
        w.advance(125ms);
        QVERIFY(pumpUntil([&] { return w.serverMessages().size() == 1; }));
        const auto failed = w.byText(QStringLiteral("hello assistant"));
        QCOMPARE(failed->status, MessageStatus::failed);
        QCOMPARE(w.errorCodes(), std::vector<QString>{code});
        // The retry uses the client id of the failed row, so the same message is sent again and
        // becomes the second on the server, behind "after".
        await(w.engine->retryFailed(failed->clientId));
        w.advance(125ms);
        QVERIFY(pumpUntil([&] { return w.serverMessages().size() == 2; }));
    }

    void unreadableOrUnknownRefusalFailsAndMovesOn_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("withClientId");
        // With no client id in the error, the outbox can still tell which message is meant,
        // because one frame at most is in flight.
        QTest::newRow("bad frame, no client id") << "BAD_FRAME" << false;
        QTest::newRow("bad frame") << "BAD_FRAME" << true;
        QTest::newRow("unlisted code") << "SOMETHING_NEW" << true;
    }
    void unreadableOrUnknownRefusalFailsAndMovesOn() {
        QFETCH(QString, code);
        QFETCH(bool, withClientId);
        SendingWorld w;
        QVERIFY(w.connect());
        w.chats().socketFaults().typeErrors["send"] =
            sendError(code.toLatin1().constData(), 1, withClientId);
        w.sendText(QStringLiteral("unreadable"));
        w.sendText(QStringLiteral("fine"));
        QVERIFY(pumpUntil([&] { return w.errors.size() == 1; }));
        w.advance(125ms);
        QVERIFY(pumpUntil([&] { return w.serverMessages().size() == 1; }));
        QCOMPARE(w.serverMessages()[0].text, QStringLiteral("fine"));
        // The message is kept as failed and not dropped, whether the code is unknown or the server
        // could not read the frame, and "fine" goes out after it.
        QCOMPARE(w.statusOf(QStringLiteral("unreadable")), MessageStatus::failed);
        QCOMPARE(w.errorCodes(), std::vector<QString>{code});
    }

    void invalidMediaResetsUploads() {
        SendingWorld w;
        QVERIFY(w.connect());
        w.chats().socketFaults().typeErrors["send"] = sendError("INVALID_MEDIA");
        chats::SendTextOptions options;
        options.attachments = {w.prepared(QStringLiteral("a.jpg"), 100)};
        w.sendText(QString(), options);
        QVERIFY(pumpUntil([&] { return w.errorCodes().size() == 1; }));
        const auto rows = w.recent();
        QCOMPARE(rows.back().status, MessageStatus::failed);
        // The refused media id is cleared from the row, so a retry can't send the same id again.
        QVERIFY(!rows.back().uploads[0].mediaId);
        QCOMPARE(w.errorCodes()[0], QStringLiteral("INVALID_MEDIA"));
    }

    void discardDeletesPreparedFiles() {
        SendingWorld w(false);  // no uploader: the message stays pending
        const chats::LocalAttachment a =
            w.prepared(QStringLiteral("b.jpg"), 10, chats::ChatMediaKind::image, 5);
        chats::SendTextOptions options;
        options.attachments = {a};
        w.sendText(QString(), options);
        const QString clientId = w.pending().at(0).clientId;
        QVERIFY(QFile::exists(a.path));
        // Discarding works on this message although it is still pending and has never failed.
        await(w.engine->discardFailed(clientId));
        QVERIFY(w.pending().empty());
        // The row is gone at once, while the files are waited for. Both the picture and its
        // thumbnail must go, since nothing refers to them once the message is deleted.
        QVERIFY(pumpUntil([&] { return !QFile::exists(a.path) && !QFile::exists(*a.thumbPath); }));
    }

    void sendsAContactCard() {
        SendingWorld w;
        QVERIFY(w.connect());
        w.sendText(QStringLiteral("who should I call?"));
        QVERIFY(pumpUntil([&] { return w.serverMessages().size() == 1; }));
        QVERIFY(pumpUntil([&] { return w.pending().empty(); }));
        const ChatMessage question = *w.byText(QStringLiteral("who should I call?"));
        // Gets the spacing after the question out of the way, so the card's first frame can go out
        // without a further wait.
        w.advance(125ms);

        // The typed name is trimmed into the text; the card goes through the outbox with
        // the reply and comes back with the name the server knows. Its first frame is
        // swallowed, so the row is read while it is still pending, however fast the echo.
        w.chats().socketFaults().dropSendCount = 1;
        await(w.engine->sendContact(
            w.roomId, chats::SharedContact{w.bob, QStringLiteral(" Bobby \n"), std::nullopt},
            question));
        const auto stored = w.pending();
        QCOMPARE(stored.size(), size_t(1));
        QCOMPARE(stored[0].kind, chats::MessageKind::contact);
        QCOMPARE(stored[0].text, QString::fromUtf8("👤 Bobby"));
        QCOMPARE(stored[0].replyTo->id, *question.id);
        // The first frame was swallowed, so the card reaches the server with the re-send after the
        // acknowledgement time-out.
        w.advance(chats::kAckTimeout);
        QVERIFY(pumpUntil([&] { return w.serverMessages().size() == 2; }));
        const auto& sent = w.serverMessages()[1];
        QCOMPARE(sent.kind, QStringLiteral("CONTACT"));
        QCOMPARE(sent.replyToId, question.id);
        QCOMPARE(sent.extra["contact"]["userId"], Json(w.bob));
        QVERIFY(pumpUntil([&] { return w.pending().empty(); }));
        const auto rows = w.recent();
        QCOMPARE(rows.size(), size_t(2));
        QCOMPARE(rows[1].status, MessageStatus::sent);
        QCOMPARE(rows[1].contact->userId, w.bob);
        QCOMPARE(rows[1].contact->name, QStringLiteral("Bob"));

        // A name that makes the message too long is refused before anything is stored.
        QVERIFY_THROWS_EXCEPTION(
            chats::MessageTooLong,
            await(w.engine->sendContact(
                w.roomId,
                chats::SharedContact{w.bob, QString(4000, QLatin1Char('n')), std::nullopt})));
        QVERIFY(w.pending().empty());
        QCOMPARE(w.recent().size(), size_t(2));
    }

    void reconnectSendsEveryPendingMessage() {
        SendingWorld w;
        // Written within one millisecond, the first on the millisecond itself (its time is
        // stored with fewer digits): sent in the order written.
        const core::Timestamp start = w.api.clock.now();
        for (int i = 0; i < 3; ++i) {
            // The three messages are written at 0, 300 and 600 microseconds from the start, so
            // their times differ by less than the millisecond.
            w.api.clock.setNow(start.plus(std::chrono::microseconds(300 * i)));
            w.sendText(QStringLiteral("offline %1").arg(i));
        }
        QCOMPARE(w.pending().size(), size_t(3));
        QVERIFY(w.connect());
        for (int i = 0; i < 3 && !QTest::currentTestFailed(); ++i) {
            QVERIFY(pumpUntil([&] { return int(w.serverMessages().size()) == i + 1; }));
            QCOMPARE(w.serverMessages()[i].text, QStringLiteral("offline %1").arg(i));
            w.advance(125ms);
        }
    }

    // The server lost its chats while Ann was away (a restart of a server that keeps them in
    // memory): the on-connect sync still settles online; a room it no longer knows leaves
    // the list as a left room does, and one with a message queued for it keeps that message,
    // failed, with the reason given.
    void serverThatLostItsChatsSettles() {
        SendingWorld w;
        w.chats().post(w.bob, w.roomId, QStringLiteral("hello"));
        const qint64 group = w.chats().createGroup(QStringLiteral("Group"), w.bob, {w.api.userId});
        w.chats().post(w.bob, group, QStringLiteral("in the group"));
        QVERIFY(w.connect());
        // Both rooms have to be stored here before the server forgets them; otherwise the later
        // checks would pass for a group that was never known.
        QVERIFY(pumpUntil([&] { return w.recent().size() == 1 && w.recent(group).size() == 1; }));
        w.engine->pause();
        QVERIFY(pumpUntil(
            [&] { return w.engine->connectionState() == core::ChatConnectionState::offline; }));
        // Written while the connection is down, so it goes into the outbox without a frame being
        // sent.
        w.sendText(QStringLiteral("queued"));
        w.chats().forgetChats();

        w.engine->resume();
        QVERIFY(pumpUntil([&] {
            if (w.engine->connectionState() == core::ChatConnectionState::offline) {
                w.api.clock.advance(1s);  // the reconnect's back-off
            }
            return w.online() && !w.errors.empty();
        }));
        QCOMPARE(w.errorCodes(), std::vector<QString>{QStringLiteral("CHAT_NOT_FOUND")});
        QVERIFY(w.pending().empty());
        // No frame was sent, so the error comes from the sync finding the room unknown and not
        // from a refused send. The message is failed before it can go out to a room that is gone.
        QCOMPARE(w.received("send"), 0);
        // The direct room keeps the queued message, failed; what the server lost is gone.
        const std::vector<ChatMessage> kept = w.recent();
        QCOMPARE(kept.size(), size_t(1));
        QCOMPARE(kept[0].text, std::optional<QString>(QStringLiteral("queued")));
        QCOMPARE(kept[0].status, MessageStatus::failed);
        const auto listed = [&](qint64 room) {
            const std::vector<chats::ChatRoom>& rooms = w.engine->rooms();
            return std::any_of(rooms.begin(), rooms.end(),
                               [room](const chats::ChatRoom& r) { return r.id == room; });
        };
        QVERIFY(pumpUntil([&] { return listed(w.roomId) && !listed(group); }));
        QVERIFY(await(w.store->isRoomHidden(group)));
        QVERIFY(w.recent(group).empty());
        // Once that message is deleted, the room leaves the list too.
        await(w.engine->discardFailed(kept[0].clientId));
        QVERIFY(pumpUntil([&] { return !listed(w.roomId); }));
    }

    // A room sync that fails the same way on every connection: after the third the account
    // keeps its connection without it, and sends; the next connection syncs again.
    void roomSyncFailingEveryTimeStillSends() {
        SendingWorld w;
        // With `times` at -1 the fault doesn't wear out, so every room list request fails until
        // the faults are cleared below.
        w.server().faults().add(devserver::Fault{.method = QStringLiteral("GET"),
                                                 .path = QStringLiteral("/v1/chats"),
                                                 .times = -1,
                                                 .status = 500,
                                                 .body = R"({"error":{"code":"INTERNAL"}})"});
        w.sendText(QStringLiteral("through"));
        w.engine->resume();
        QVERIFY(pumpUntil([&] {
            if (w.engine->connectionState() == core::ChatConnectionState::offline) {
                w.api.clock.advance(1s);  // the reconnect's back-off
            }
            return w.serverMessages().size() == 1;
        }));
        QVERIFY(w.online());
        // Exactly three requests: fewer would mean that the account gave up on the sync too early,
        // more that it still tried on the connection it kept.
        QCOMPARE(w.server().requests().count(QStringLiteral("GET"), QStringLiteral("/v1/chats")),
                 3);

        w.server().faults().clear();
        const qint64 group = w.chats().createGroup(QStringLiteral("Group"), w.bob, {w.api.userId});
        w.chats().post(w.bob, group, QStringLiteral("in the group"));
        // Closing the socket from the server's side forces a new connection, where the sync is
        // tried again although it was given up on the one before. This time the fault is gone and
        // it succeeds.
        w.chats().closeSockets(w.api.userId, 1001);
        QVERIFY(pumpUntil([&] {
            if (w.engine->connectionState() == core::ChatConnectionState::offline) {
                w.api.clock.advance(1s);
            }
            return w.online() && w.recent(group).size() == 1;
        }));
    }

    // After a cut long enough for the back-off to reach 30 s, the network's return (or the
    // window's activation) reconnects at once and what was sent meanwhile goes out with only
    // the outbox's spacing, well within a second.
    void wakeSendsTheQueueAtOnce_data() {
        QTest::addColumn<bool>("byActivation");
        QTest::newRow("network back") << false;
        QTest::newRow("window activated") << true;
    }
    void wakeSendsTheQueueAtOnce() {
        QFETCH(bool, byActivation);
        SendingWorld w;
        QVERIFY(w.connect());
        // Points the connection at a port where nothing listens, so each attempt fails and the
        // back-off keeps growing.
        w.divertTo = unusedPort();
        w.chats().closeSockets(w.api.userId, 1001);
        while (w.reconnectDelays.empty() || w.reconnectDelays.back() < 30s) {
            const size_t waits = w.reconnectDelays.size();
            QVERIFY(pumpUntil([&] { return w.reconnectDelays.size() == waits + 1; }));
            // The clock skips over each shorter wait to bring on the next attempt, but stops when
            // the 30 s wait begins. That wait must still be running when the wake comes, or the
            // timer and not the wake would reconnect.
            if (w.reconnectDelays.back() < 30s) {
                w.api.clock.advance(w.reconnectDelays.back());
            }
        }
        for (int i = 0; i < 3; ++i) {
            w.sendText(QStringLiteral("meanwhile %1").arg(i));
        }
        QCOMPARE(w.pending().size(), size_t(3));
        // Remembers how many waits there were. The same number at the end shows that the first
        // attempt after the wake succeeded and that no new back-off was started.
        const size_t waits = w.reconnectDelays.size();
        const core::Timestamp back = w.api.clock.now();
        // The way back to the server must be open before the wake, because the attempt follows at
        // once and a failure would add another wait.
        w.divertTo.reset();
        if (byActivation) {
            w.engine->resume();
        } else {
            Q_EMIT w.reachability->becameReachable();
        }
        QVERIFY(pumpUntil([&] { return w.online(); }));
        for (int i = 0; i < 3 && !QTest::currentTestFailed(); ++i) {
            QVERIFY(pumpUntil([&] { return int(w.serverMessages().size()) == i + 1; }));
            // Three messages have two gaps between them, so the clock moves 250 ms in all. That
            // stays under the one second checked below and far from the end of the 30 s wait.
            if (i < 2) {
                w.api.clock.advance(125ms);
            }
        }
        QCOMPARE(w.serverMessages()[2].text, QStringLiteral("meanwhile 2"));
        QVERIFY(w.api.clock.now().micros() - back.micros() <= 1'000'000);
        QCOMPARE(w.reconnectDelays.size(), waits);
    }
};

// Runs the tests under a QCoreApplication, which gives sockets and timers their event loop without
// needing a display. The moc file is included after it because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestChatOutbox)
#include "tst_chat_outbox.moc"
