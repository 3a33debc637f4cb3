// Edits of my messages against the dev server: online and offline, replaced pending edits,
// the server's refusals, the acknowledgement time-out, and the edit feed's paging.
#include "sending_world.h"

#include <QtCore/QUrlQuery>
#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::test;
using chats::ChatMessage;
using namespace std::chrono_literals;

namespace {

// A message of mine, sent and confirmed.
ChatMessage sentMessage(SendingWorld& w, const QString& text) {
    // The count is taken before sending, so the helper also works in a room that already has
    // messages. It waits for the server, then for the empty queue, and then moves the clock past
    // the outbox's spacing so that the next frame is not held back. The returned message is the
    // stored one.
    const size_t before = w.serverMessages().size();
    w.sendText(text);
    pumpUntil([&] { return w.serverMessages().size() == before + 1; });
    pumpUntil([&] { return w.pending().empty(); });
    w.advance(125ms);
    return *w.byText(text);
}

}  // namespace

class TestMessageEdits : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void editOnline() {
        SendingWorld w;
        QVERIFY(w.connect());
        const ChatMessage m = sentMessage(w, QStringLiteral("frist"));
        // The spaces around the text are removed before it is sent, so the server must end up with
        // exactly "first".
        await(w.engine->editMessage(m, QStringLiteral("  first  ")));
        QVERIFY(pumpUntil([&] { return w.serverMessages()[0].text == QStringLiteral("first"); }));
        QVERIFY(pumpUntil([&] {
            const auto stored = w.byText(QStringLiteral("first"));
            return stored && !stored->pendingEdit && stored->editedAt;
        }));
        // The acknowledgement must also free the outbox's in-flight place, or later messages would
        // wait behind this edit.
        QVERIFY(!w.outboxOf().inFlightClientId());
    }

    void refusals() {
        SendingWorld w;
        QVERIFY(w.connect());
        ChatMessage m = sentMessage(w, QStringLiteral("mine"));
        // These three are thrown to the caller: a text that is empty once trimmed, a message sent
        // by someone else, and a text of 4001 characters.
        QVERIFY_THROWS_EXCEPTION(chats::ChatArgumentError,
                                 await(w.engine->editMessage(m, QStringLiteral("   "))));
        ChatMessage other = m;
        other.senderId = w.bob;
        QVERIFY_THROWS_EXCEPTION(chats::ChatArgumentError,
                                 await(w.engine->editMessage(other, QStringLiteral("x"))));
        QVERIFY_THROWS_EXCEPTION(chats::MessageTooLong,
                                 await(w.engine->editMessage(m, QString(4001, QLatin1Char('a')))));
        w.chats().socketFaults().typeErrors["edit"] = {QStringLiteral("EDIT_WINDOW_PASSED"), 1,
                                                       true};
        // The edit itself is accepted and queued, so this call does not throw; the server's
        // refusal comes later, through the engine's errors.
        await(w.engine->editMessage(m, QStringLiteral("too late")));
        QVERIFY(pumpUntil([&] { return !w.errors.empty(); }));
        QCOMPARE(w.errorCodes(), std::vector<QString>{QStringLiteral("EDIT_WINDOW_PASSED")});
        // The lookup by the old text works because a pending edit is kept beside the text and does
        // not overwrite it. After the refusal only the pending part has to go.
        QVERIFY(pumpUntil([&] { return !w.byText(QStringLiteral("mine"))->pendingEdit; }));
        QCOMPARE(w.serverMessages()[0].text, QStringLiteral("mine"));
    }

    void offlineEditGoesOutOnConnect() {
        SendingWorld w;
        QVERIFY(w.connect());
        const ChatMessage m = sentMessage(w, QStringLiteral("draft"));
        w.engine->pause();
        QVERIFY(pumpUntil([&] { return !w.online(); }));
        await(w.engine->editMessage(m, QStringLiteral("second")));
        await(w.engine->editMessage(m, QStringLiteral("third")));  // replaces the pending one
        QCOMPARE(w.received("edit"), 0);
        QVERIFY(w.connect());
        QVERIFY(pumpUntil([&] { return w.serverMessages()[0].text == QStringLiteral("third"); }));
        // Two edits were made but one frame was sent: "second" was replaced in the queue and never
        // reached the server.
        QCOMPARE(w.received("edit"), 1);
    }

    void ackTimeoutFetchesEditsThenResends() {
        SendingWorld w;
        QVERIFY(w.connect());
        const ChatMessage m = sentMessage(w, QStringLiteral("slow"));
        w.chats().socketFaults().typeErrors["edit"] = {QString(), 1, true};  // never answered
        await(w.engine->editMessage(m, QStringLiteral("slower")));
        QVERIFY(pumpUntil([&] { return w.received("edit") == 1; }));
        // Taken after the frame arrived and before the clock moves, so the difference counts just
        // what the time-out sets off.
        const int feedBefore = w.api.count("GET", "/v1/chats/*/messages");
        w.settle();
        w.advance(10s);
        QVERIFY(pumpUntil([&] { return w.serverMessages()[0].text == QStringLiteral("slower"); }));
        // After the time-out the engine cannot know whether its edit was applied, so it reads the
        // edit feed once. The edit is not there, so it is sent again: 2 frames and 1 feed request.
        QCOMPARE(w.received("edit"), 2);
        QCOMPARE(w.api.count("GET", "/v1/chats/*/messages"), feedBefore + 1);
    }

    void editFeedPages() {
        SendingWorld w;  // offline: the feed is REST only
        // 450 edits since the cursor come in pages of 200, 200 and 50.
        for (int i = 0; i < 450; ++i) {
            const QString id = w.chats().post(w.bob, w.roomId, QStringLiteral("bob %1").arg(i));
            // Every edit gets a different stamp, so the stamp of a page's last item marks one
            // exact place to go on from.
            w.server().clock().advance(10);
            w.chats().state().edit(w.bob, w.roomId, id, QStringLiteral("edit %1").arg(i), {});
        }
        // The coroutine uses the lambda's captures after it has been suspended, so the lambda is
        // kept in a named variable that outlives the await below.
        auto fetch = [&]() -> QCoro::Task<void> {
            chats::ChatStorePtr s = co_await w.engine->store();
            co_await w.engine->sending().edits.fetchEditsSince(s, w.roomId, std::nullopt);
        };
        await(fetch());
        std::vector<QString> since;
        for (const auto& r : w.server().requests().all()) {
            if (r.path.endsWith(QLatin1String("/messages"))) {
                since.push_back(
                    QUrlQuery(QString::fromUtf8(r.query))
                        .queryItemValue(QStringLiteral("editedSince"), QUrl::FullyDecoded));
            }
        }
        QCOMPARE(since.size(), size_t(3));
        QCOMPARE(since[0], QStringLiteral("1970-01-01T00:00:00Z"));
        // The next page starts at the last item's stamp, unchanged.
        const auto& messages = w.serverMessages();
        // Messages were edited in the order of posting, so index 199 is the 200th edit and ends
        // the first page. The next cursor is index 399, not 398, so the item at the cursor is not
        // delivered twice.
        QCOMPARE(since[1], *messages[199].editedAt);
        QCOMPARE(since[2], *messages[399].editedAt);
    }
};

QTEST_GUILESS_MAIN(TestMessageEdits)
#include "tst_message_edits.moc"
