// Media link freshness on virtual time, over a stand-in for the engine's refresh of one
// message (which counts its calls and can fail).
#include "core/base/clock.h"
#include "features/chats/data/media/media_links.h"
#include "support/async_test.h"

#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::chats;
using namespace std::chrono_literals;
using orbelin::test::await;

namespace {

// One message's world for the link tests: a virtual clock, a counted refresh function and the
// MediaLinkFreshness under test, which gets both. A test builds messages with message(), passes
// them to links, moves clock by hand and then reads refreshes to see whether the engine was asked.
// The lambda holds this, so a LinkWorld must stay where it was built, and clock stands before
// links because members are initialised in that order.
struct LinkWorld {
    core::VirtualClock clock;
    int refreshes = 0;
    bool failing = false;
    MediaLinkFreshness links{[this](ChatMessage message) { return refresh(std::move(message)); },
                             clock};

    QCoro::Task<std::optional<ChatMessage>> refresh(ChatMessage message) {
        // Counted before the failure check, so a refresh that fails still shows in the count.
        ++refreshes;
        if (failing || !message.id) {
            co_return std::nullopt;
        }
        for (MediaItem& item : message.media) {
            // The new url and expiry make a refreshed message compare unequal to the one passed
            // in; ensureFresh relies on that.
            item.url += QStringLiteral("&fresh");
            item.expiresAt = clock.now().plus(1h);
        }
        co_return message;
    }

    // A sent message whose media links expire after the given times from now.
    ChatMessage message(std::initializer_list<std::chrono::seconds> expiries,
                        std::optional<QString> id = QStringLiteral("msg1")) {
        ChatMessage out;
        out.id = std::move(id);
        int n = 0;
        for (const std::chrono::seconds expiry : expiries) {
            MediaItem item;
            item.id = QStringLiteral("md%1").arg(++n);
            item.url = QStringLiteral("https://media.example/%1?sig=old").arg(n);
            item.expiresAt = clock.now().plus(expiry);
            out.media.push_back(item);
        }
        return out;
    }
};

}  // namespace

class TestMediaLinks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ensureFresh_data() {
        QTest::addColumn<QList<int>>("expiries");  // seconds from now
        QTest::addColumn<bool>("refreshed");
        QTest::newRow("no media") << QList<int>{} << false;
        QTest::newRow("61 s left") << QList<int>{61} << false;
        // The limit is inclusive: 60 s left already refreshes, 61 s does not.
        QTest::newRow("60 s left") << QList<int>{60} << true;
        QTest::newRow("expired") << QList<int>{-5} << true;
        QTest::newRow("one of two soon") << QList<int>{600, 30} << true;
    }
    void ensureFresh() {
        QFETCH(QList<int>, expiries);
        QFETCH(bool, refreshed);
        LinkWorld w;
        // The default id matters: without one, refresh() would return nullopt and no row could see
        // a changed message.
        ChatMessage message = w.message({});
        for (const int seconds : expiries) {
            MediaItem item;
            item.id = QStringLiteral("md%1").arg(message.media.size());
            item.url = QStringLiteral("https://media.example/a");
            item.expiresAt = w.clock.now().plus(std::chrono::seconds(seconds));
            message.media.push_back(item);
        }
        const ChatMessage result = await(w.links.ensureFreshMediaLinks(message));
        // One call covers the whole message, so two items with one near expiry still give a count
        // of 1, not 2.
        QCOMPARE(w.refreshes, refreshed ? 1 : 0);
        QCOMPARE(result == message, !refreshed);
    }

    void failedRefreshKeepsTheOldLinks() {
        LinkWorld w;
        w.failing = true;
        // 10 s is inside the 60 s limit, so the refresh is tried, and its nullopt must lead back
        // to the unchanged message.
        const ChatMessage message = w.message({10s});
        QCOMPARE(await(w.links.ensureFreshMediaLinks(message)), message);
        QCOMPARE(w.refreshes, 1);
    }

    // Failures 10 s apart ask once; more than 300 s after the first (a failed refresh counts)
    // again.
    void staleRefreshAtMostEveryFiveMinutes() {
        LinkWorld w;
        w.failing = true;
        // An hour left is far from expiry, so what is tested here is the time since the last ask,
        // not the links' own expiry.
        const ChatMessage message = w.message({3600s});
        QVERIFY(!await(w.links.refreshMediaLinksIfStale(message)));
        w.clock.advance(10s);
        QVERIFY(!await(w.links.refreshMediaLinksIfStale(message)));
        QCOMPARE(w.refreshes, 1);
        // 10 s + 290 s is exactly 300 s after the first ask, which is still too early.
        w.clock.advance(290s);
        QVERIFY(!await(w.links.refreshMediaLinksIfStale(message)));
        QCOMPARE(w.refreshes, 1);
        w.failing = false;
        // Now 300.001 s after the first ask but only 290.001 s after the call at 10 s, so calls
        // that were held back must not restart the wait.
        w.clock.advance(1ms);
        const std::optional<ChatMessage> fresh = await(w.links.refreshMediaLinksIfStale(message));
        QCOMPARE(w.refreshes, 2);
        QVERIFY(fresh && fresh->media.front().url.endsWith(QStringLiteral("&fresh")));
        // Another message has its own time.
        QVERIFY(await(w.links.refreshMediaLinksIfStale(w.message({1s}, QStringLiteral("msg2")))));
    }

    void unsentMessageIsNotRefreshed() {
        LinkWorld w;
        QVERIFY(!await(w.links.refreshMediaLinksIfStale(w.message({1s}, std::nullopt))));
        // refresh() counts even a message without an id, so 0 shows that links returned before
        // calling it.
        QCOMPARE(w.refreshes, 0);
    }
};

QTEST_GUILESS_MAIN(TestMediaLinks)
#include "tst_media_links.moc"
