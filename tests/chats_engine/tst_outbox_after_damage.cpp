// A chat store damaged under a signed-in account: at the open or when the outbox meets the
// damage, the store is rebuilt from what could be read of its queue. What was kept is sent
// once and in its order, and the history comes back from the server.
#include "chats_store/store_damage.h"
#include "sending_world.h"

#include <QtTest/QtTest>

#include <set>

using namespace orbelin;
using namespace orbelin::test;
using chats::test::Damage;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(orbelin::chats::test::Damage)

namespace {

constexpr int kHistory = 80;

QStringList textsOf(const QString& prefix) {
    return {prefix + QStringLiteral(" 0"), prefix + QStringLiteral(" 1"),
            prefix + QStringLiteral(" 2")};
}

}  // namespace

class TestOutboxAfterDamage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keptMessagesAreSentOnce_data() {
        QTest::addColumn<Damage>("kind");
        QTest::addColumn<QStringList>("kept");  // sent every time; the others when read
        const QStringList all = textsOf(QStringLiteral("first")) + textsOf(QStringLiteral("last"));
        QTest::newRow("failed upgrade") << Damage::failedUpgrade << all;
        QTest::newRow("truncated") << Damage::truncated << textsOf(QStringLiteral("first"));
        QTest::newRow("zeroed header") << Damage::zeroedHeader << QStringList();
        QTest::newRow("random header") << Damage::randomHeader << QStringList();
        // The open reads past it: the outbox meets it when it reads its queue.
        QTest::newRow("queue index zeroed") << Damage::zeroedQueue << all;
    }
    void keptMessagesAreSentOnce() {
        QFETCH(Damage, kind);
        QFETCH(QStringList, kept);
        SendingWorld w;
        for (int i = 0; i < kHistory; ++i) {
            w.chats().post(w.bob, w.roomId,
                           QStringLiteral("history %1 ").arg(i) + QString(800, u'x'));
        }
        // Queued while offline: three before the history that is stored here, three after.
        const QStringList queued =
            textsOf(QStringLiteral("first")) + textsOf(QStringLiteral("last"));
        for (int i = 0; i < 3; ++i) {
            w.sendText(queued[i]);
        }
        std::vector<chats::ChatMessage> history;
        for (const devserver::ChatMessageRecord& record : w.serverMessages()) {
            history.push_back(chats::ChatMessage::fromJson(
                w.chats().state().messageJson(record, w.api.userId), w.roomId));
        }
        await(w.store->upsertMessages(w.roomId, history));
        for (int i = 3; i < 6; ++i) {
            w.sendText(queued[i]);
        }

        // The app stops; the file is damaged; the app starts again.
        w.engine.reset();
        await(w.store->close());
        const QString file = w.dir.filePath(QStringLiteral("chat.db"));
        chats::test::damage(file, kind);
        w.store = await(chats::AsyncChatStore::open(w.factory, file, w.outbox, w.api.userId));
        w.makeEngine();

        // Online, with the reconnect after a rebuild in use, until the queue is empty.
        w.engine->resume();
        size_t arrived = 0;
        QVERIFY(pumpUntil([&] {
            if (w.engine->connectionState() == core::ChatConnectionState::offline) {
                w.api.clock.advance(1s);  // the reconnect's back-off
                return false;
            }
            if (w.serverMessages().size() > arrived) {
                arrived = w.serverMessages().size();
                w.api.clock.advance(125ms);  // the outbox's spacing
            }
            return w.online() && w.pending().empty();
        }));
        QVERIFY(w.engine->storeNoticePending());

        // What reached the room after the history: each message once, in the order queued,
        // the kept ones among them.
        QStringList sent;
        for (size_t i = kHistory; i < w.serverMessages().size(); ++i) {
            sent << w.serverMessages()[i].text.value_or(QString());
        }
        for (const QString& text : kept) {
            QVERIFY2(sent.contains(text), qPrintable(text));
        }
        qsizetype last = -1;
        for (const QString& text : sent) {
            QVERIFY2(queued.indexOf(text) > last, qPrintable(sent.join(u',')));
            last = queued.indexOf(text);
        }
        // The room is read again from the server: its latest history, the sent ones with it.
        QVERIFY(pumpUntil([&] {
            QStringList stored;
            for (const chats::ChatMessage& m : w.recent()) {
                if (m.status == chats::MessageStatus::sent) {
                    stored << m.text.value_or(QString()).section(u' ', 0, 1);
                }
            }
            return stored.contains(QStringLiteral("history %1").arg(kHistory - 1)) &&
                   std::all_of(sent.begin(), sent.end(),
                               [&](const QString& text) { return stored.contains(text); });
        }));
    }
};

QTEST_GUILESS_MAIN(TestOutboxAfterDamage)
#include "tst_outbox_after_damage.moc"
