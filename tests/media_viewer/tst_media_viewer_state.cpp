// The viewer's page rules: clamping, the counter, and the refresh after a failed link (once
// per link, one at a time, items replaced by id in their order, errors reset the flag).
#include "core/base/async/one_shot.h"
#include "features/chats/viewer/media_viewer_state.h"
#include "support/async_test.h"

#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::chats;
using namespace Qt::StringLiterals;

namespace {

// Only these four fields are set; the rest keep their defaults. The number after "?" in the URLs
// marks the link's generation, so a check on "?2" proves that a fresh link has replaced "?1".
MediaItem viewerItem(const QString& id, const QString& url,
                     ChatMediaKind kind = ChatMediaKind::image) {
    MediaItem item;
    item.id = id;
    item.kind = kind;
    item.url = url;
    item.size = 10;
    return item;
}

// A refresh function the test answers: each call waits until the test settles it.
struct ScriptedRefresh {
    int calls = 0;
    // Empty means the refresh answers without waiting. A test that wants a refresh in flight must
    // emplace the gate before the call, because run() looks at it once, then calls setValue() to
    // let the call go on.
    std::optional<core::OneShot<void>> gate;
    // Read only after the gate opens. Left empty, it plays a refresh that brought nothing.
    std::optional<std::vector<MediaItem>> answer;
    bool fail = false;

    // The returned function keeps a raw pointer to this object, so the tests declare the
    // ScriptedRefresh before the state that holds the function.
    MediaViewerRefresh function() {
        return [this] {
            return run(this);
        };
    }
    // Static, with the object passed as a parameter: a coroutine's parameters are kept in its
    // frame, while the captures of a coroutine lambda die with the lambda, possibly while the call
    // is still suspended.
    static QCoro::Task<std::optional<std::vector<MediaItem>>> run(ScriptedRefresh* self) {
        // Counted ahead of the gate, so a call that is still waiting already shows in the count.
        ++self->calls;
        if (self->gate) {
            co_await self->gate->settled();
        }
        if (self->fail) {
            throw std::runtime_error("refresh failed");
        }
        co_return self->answer;
    }
};

// The index is passed on unclamped, so that rows such as 5 or -2 reach the state as they are.
MediaViewerInputs threeItems(ScriptedRefresh& refresh, int index = 0) {
    return MediaViewerInputs{{viewerItem(u"a"_s, u"https://s/a?1"_s),
                              viewerItem(u"b"_s, u"https://s/b?1"_s, ChatMediaKind::video),
                              viewerItem(u"c"_s, u"https://s/c?1"_s)},
                             index,
                             refresh.function()};
}

}  // namespace

// Qt Test runs each private slot as a test of its own and calls it once per row where a slot of
// the same name ending in _data exists.
class TstMediaViewerState : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void clampsTheIndexAndCounts_data() {
        QTest::addColumn<int>("initial");
        QTest::addColumn<int>("moveTo");
        QTest::addColumn<QString>("counter");
        QTest::newRow("first") << 0 << 0 << u"1 / 3"_s;
        QTest::newRow("two swipes") << 0 << 2 << u"3 / 3"_s;
        // Index 5 of three items is clamped to 2 on opening, and the move to 2 keeps it there: "3
        // / 3".
        QTest::newRow("opened past the end") << 5 << 2 << u"3 / 3"_s;
        QTest::newRow("opened before the start") << -2 << 0 << u"1 / 3"_s;
        QTest::newRow("paged past the end") << 1 << 9 << u"3 / 3"_s;
    }
    void clampsTheIndexAndCounts() {
        QFETCH(int, initial);
        QFETCH(int, moveTo);
        QFETCH(QString, counter);
        ScriptedRefresh refresh;
        MediaViewerState state(threeItems(refresh, initial));
        // Checked before setIndex(), since a valid move afterwards would hide an index that the
        // constructor had left out of range.
        QVERIFY(state.index() >= 0 && state.index() < 3);
        state.setIndex(moveTo);
        QCOMPARE(state.counterText(), counter);
    }

    void refreshReplacesItemsByIdAndKeepsTheRest() {
        ScriptedRefresh refresh;
        // The fresh list lacks "c" and comes in another order.
        refresh.answer =
            std::vector<MediaItem>{viewerItem(u"b"_s, u"https://s/b?2"_s, ChatMediaKind::video),
                                   viewerItem(u"a"_s, u"https://s/a?2"_s)};
        MediaViewerState state(threeItems(refresh, 1));
        QSignalSpy changed(&state, &MediaViewerState::itemsChanged);
        // The failing item is "a" while page 1, "b", is the one shown: the refresh follows the id
        // it is given, not the current page.
        const std::optional<MediaItem> fresh = test::await(state.refreshOnFailure(u"a"_s));
        QVERIFY(fresh);
        QCOMPARE(fresh->url, u"https://s/a?2"_s);
        // Two items changed, yet the signal comes once for the whole answer.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(state.items()[0].url, u"https://s/a?2"_s);
        QCOMPARE(state.items()[1].url, u"https://s/b?2"_s);
        QCOMPARE(state.items()[1].kind, ChatMediaKind::video);
        // "c" is missing from the answer, so it keeps its old link instead of being dropped, and
        // the positions of the others do not shift.
        QCOMPARE(state.items()[2].url, u"https://s/c?1"_s);
        QCOMPARE(state.index(), 1);
        QVERIFY(!state.refreshing());
    }

    void eachLinkAsksOnce() {
        ScriptedRefresh refresh;
        refresh.answer = std::vector<MediaItem>{viewerItem(u"a"_s, u"https://s/a?1"_s)};
        MediaViewerState state(threeItems(refresh));
        // The server gave the same link again: the page stays failed, and that link never
        // asks again.
        const std::optional<MediaItem> same = test::await(state.refreshOnFailure(u"a"_s));
        QVERIFY(same);
        QCOMPARE(same->url, u"https://s/a?1"_s);
        QCOMPARE(refresh.calls, 1);
        // The failed link is still "a?1", already asked for, so the result is empty and the call
        // count stays at 1.
        QCOMPARE(test::await(state.refreshOnFailure(u"a"_s)), std::nullopt);
        QCOMPARE(refresh.calls, 1);
        // Another item's link still may.
        QVERIFY(test::await(state.refreshOnFailure(u"c"_s)) == std::nullopt);
        QCOMPARE(refresh.calls, 2);
        // An id the viewer does not have asks nothing.
        QCOMPARE(test::await(state.refreshOnFailure(u"zz"_s)), std::nullopt);
        QCOMPARE(refresh.calls, 2);
        // The two are "a?1" and "c?1". The repeated failure of "a" adds nothing, and the unknown
        // id has no link to record.
        QCOMPARE(state.failedUrls().size(), 2);
    }

    void aFreshLinkThatFailsAsksAgain() {
        ScriptedRefresh refresh;
        refresh.answer = std::vector<MediaItem>{viewerItem(u"a"_s, u"https://s/a?2"_s)};
        MediaViewerState state(threeItems(refresh));
        QCOMPARE(test::await(state.refreshOnFailure(u"a"_s))->url, u"https://s/a?2"_s);
        refresh.answer = std::vector<MediaItem>{viewerItem(u"a"_s, u"https://s/a?3"_s)};
        // The rule counts links, not items: the first call spent "a?1", this one reports "a?2",
        // which has not been asked for yet, so a second request goes out and brings "a?3".
        QCOMPARE(test::await(state.refreshOnFailure(u"a"_s))->url, u"https://s/a?3"_s);
        QCOMPARE(refresh.calls, 2);
    }

    void oneRefreshAtATime() {
        ScriptedRefresh refresh;
        refresh.gate.emplace();
        refresh.answer = std::vector<MediaItem>{viewerItem(u"a"_s, u"https://s/a?2"_s),
                                                viewerItem(u"c"_s, u"https://s/c?2"_s)};
        MediaViewerState state(threeItems(refresh));
        auto first = test::startTask(state.refreshOnFailure(u"a"_s));
        // True without pumping the event loop: the task has already run up to the closed gate.
        QVERIFY(state.refreshing());
        // A second failing page while the first asks: no second request.
        auto second = test::startTask(state.refreshOnFailure(u"c"_s));
        // The gate is still shut, so being done here proves that the second call returned at once
        // rather than queueing behind the first.
        QVERIFY(second->done);
        QCOMPARE(*second->value, std::nullopt);
        refresh.gate->setValue();
        QVERIFY(test::pumpUntil([&] { return first->done; }));
        QCOMPARE(refresh.calls, 1);
        // The first refresh brought c's fresh link too.
        QCOMPARE(state.items()[2].url, u"https://s/c?2"_s);
    }

    void noneOrClosedChangesNothing() {
        ScriptedRefresh refresh;
        MediaViewerState state(threeItems(refresh));
        QSignalSpy changed(&state, &MediaViewerState::itemsChanged);
        // No answer is scripted, so the refresh yields nullopt and the items stay as they were.
        QCOMPARE(test::await(state.refreshOnFailure(u"a"_s)), std::nullopt);
        QVERIFY(!state.refreshing());

        refresh.gate.emplace();
        refresh.answer = std::vector<MediaItem>{viewerItem(u"c"_s, u"https://s/c?2"_s)};
        // Uses "c" because the link of "a" was spent above; a second failure of "a" would never
        // reach the gate.
        auto running = test::startTask(state.refreshOnFailure(u"c"_s));
        // Closed while the refresh waits: the answer that arrives afterwards must be dropped, with
        // no item replaced and no signal sent.
        state.close();
        refresh.gate->setValue();
        QVERIFY(test::pumpUntil([&] { return running->done; }));
        QCOMPARE(*running->value, std::nullopt);
        QCOMPARE(state.items()[2].url, u"https://s/c?1"_s);
        QCOMPARE(changed.count(), 0);
    }

    void anErrorResetsRefreshingAndRises() {
        ScriptedRefresh refresh;
        refresh.fail = true;
        MediaViewerState state(threeItems(refresh));
        // The exception passes through refreshOnFailure() to whoever awaits it; it is not turned
        // into an empty result.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::await(state.refreshOnFailure(u"a"_s)));
        QVERIFY(!state.refreshing());
        refresh.fail = false;
        refresh.answer = std::vector<MediaItem>{viewerItem(u"c"_s, u"https://s/c?2"_s)};
        // Asks for "c", as the link of "a" is spent. Had the flag stayed set after the error, this
        // call would count as a second refresh and come back empty.
        QVERIFY(test::await(state.refreshOnFailure(u"c"_s)));
    }

    void aStateDestroyedWhileAskingIsLeftAlone() {
        ScriptedRefresh refresh;
        refresh.gate.emplace();
        refresh.answer = std::vector<MediaItem>{viewerItem(u"a"_s, u"https://s/a?2"_s)};
        // Held by pointer so that the test can destroy the state while its coroutine is suspended.
        auto state = std::make_unique<MediaViewerState>(threeItems(refresh));
        auto running = test::startTask(state->refreshOnFailure(u"a"_s));
        // The task outlives the state here. When the gate opens it must notice that and finish
        // with an empty result, without touching the destroyed object.
        state.reset();
        refresh.gate->setValue();
        QVERIFY(test::pumpUntil([&] { return running->done; }));
        QCOMPARE(*running->value, std::nullopt);
    }
};

// These tests need an event loop for the coroutines but no GUI, so a core application is enough.
QTEST_GUILESS_MAIN(TstMediaViewerState)
#include "tst_media_viewer_state.moc"
