// The sign-out cleanup: when it runs, its steps in order, the pending flag and the gate.
#include "api/api_harness.h"
#include "core/files/preferences.h"
#include "features/auth/account_cache.h"
#include "features/auth/auth_repository.h"
#include "features/auth/cleanup/picked_files.h"
#include "features/auth/cleanup/sign_out_cleanup.h"
#include "features/auth/cleanup_pending_flag.h"
#include "features/auth/controller/auth_controller.h"
#include "features/auth/controller/sign_out_cleanup_gate.h"
#include "features/auth/controller/sign_out_hooks.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::test;

namespace {

void touch(const QString& path) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
}

// Sorted by name, so lists can be compared directly. A folder that does not exist also gives an
// empty list.
QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
}

// A controller that never reaches the network: the cleanup only reads its state.
struct Fixture {
    // The api client, repository and controller are built in the body, each on top of the one
    // before, once the members they use exist.
    Fixture()
        : preferences(core::Preferences::inMemory())
        , flag(*preferences)
        , sessions(storage)
        , cached(*preferences) {
        core::HttpClientOptions options =
            devServerOptions(QUrl(QStringLiteral("https://127.0.0.1:1")));
        api = std::make_unique<core::ApiClient>(options, clock, sessions);
        repository = std::make_unique<auth::AuthRepository>(*api);
        controller =
            std::make_unique<auth::AuthController>(*repository, sessions, cached, hooks, gate);
        postVideos = dir.filePath(QStringLiteral("post_videos"));
        picked = dir.filePath(QStringLiteral("picked"));
        QDir().mkpath(postVideos);
        QDir().mkpath(picked);
        // Gives the folder some content, so its removal has to cope with more than an empty
        // folder.
        touch(postVideos + QStringLiteral("/a.mp4"));
    }

    // The steps hold a pointer to this fixture, so the fixture must outlive the cleanup that gets
    // them. Steps that delete files leave no entry in order; their effect is checked on disk.
    auth::SignOutCleanupSteps steps() {
        auto record = [this](QString name, bool fail = false) {
            // This coroutine uses the lambda's captures, which live in the lambda object and not
            // in the frame, so the stored step has to exist until its task ends.
            return [this, name, fail]() -> QCoro::Task<void> {
                // Recorded before the possible throw, so a failing step still appears in order.
                order.append(name);
                if (fail) {
                    throw std::runtime_error("step failed");
                }
                co_return;
            };
        };
        auth::SignOutCleanupSteps s;
        // failing is read now, while the steps are being made, so a test has to fill it before it
        // calls steps().
        s.clearMediaCache =
            record(QStringLiteral("media cache"), failing.contains(QStringLiteral("media cache")));
        s.clearNotifications = record(QStringLiteral("notifications"));
        s.clearBadge = record(QStringLiteral("badge"));
        s.resetNotificationSwitches = record(QStringLiteral("notification switches"));
        s.postVideosDir = [this] {
            return postVideos;
        };
        // The second folder is never created: the cleanup must get past a missing one.
        s.pickedFilesDirs = [this] {
            return QStringList{picked, dir.filePath(QStringLiteral("missing"))};
        };
        // Fails in every test that runs the cleanup, so each such run also shows that a failing
        // last step does no harm.
        s.clearVideoToolsCache = record(QStringLiteral("video tools cache"), true);
        return s;
    }

    // Members are destroyed in reverse order, so the controller, repository and api client go
    // before the clock, sessions, cache, hooks and gate they were given. Likewise flag and cached
    // come after preferences, and sessions after storage. Keep this order when adding members.
    QTemporaryDir dir;
    QString postVideos;
    QString picked;
    QStringList order;
    QStringList failing;
    core::VirtualClock clock;
    platform::MemorySecureStorage storage;
    std::unique_ptr<core::Preferences> preferences;
    auth::PreferencesCleanupPendingFlag flag;
    auth::SessionStore sessions;
    auth::CachedUserStore cached;
    auth::SignOutHooks hooks;
    auth::SignOutCleanupGate gate;
    std::unique_ptr<core::ApiClient> api;
    std::unique_ptr<auth::AuthRepository> repository;
    std::unique_ptr<auth::AuthController> controller;
};

// Wraps the shared future in a task, the form that await is given here.
QCoro::Task<void> waitFor(core::SharedFuture<void> future) {
    co_await future;
}

auth::AuthState signedIn() {
    auth::Account account;
    account.id = 7;
    account.displayName = QStringLiteral("Ann");
    return auth::AuthSignedIn{account, false};
}

}  // namespace

// The tests hand SignOutCleanup pairs of old and new states directly instead of signing a
// controller in and out. The outcome is read from the fixture: order for the steps, flag for the
// pending mark and gate for the end of the run. The last two tests try the file deletion and the
// gate on their own.
class TestSignOutCleanup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void whenTheCleanupRuns_data() {
        QTest::addColumn<int>("previous");  // index into the variants
        QTest::addColumn<int>("next");
        QTest::addColumn<bool>("flagBefore");
        QTest::addColumn<bool>("runs");
        // 0 loading, 1 restore failed, 2 signed out, 5 signed in
        QTest::newRow("signed in -> signed out") << 5 << 2 << true << true;
        // The flag is still set from an earlier run, so the cleanup is made up for now, although
        // this run never saw a signed-in state.
        QTest::newRow("interrupted earlier: loading -> signed out") << 0 << 2 << true << true;
        // The same change of state without the flag: nobody was signed in before, so there is
        // nothing to remove.
        QTest::newRow("first start: loading -> signed out") << 0 << 2 << false << false;
        // A failed restore is not a sign-out. Nothing is deleted and the flag stays for a later
        // run.
        QTest::newRow("restore failure") << 0 << 1 << true << false;
    }
    void whenTheCleanupRuns() {
        QFETCH(int, previous);
        QFETCH(int, next);
        QFETCH(bool, flagBefore);
        QFETCH(bool, runs);
        const auto stateAt = [](int index) -> auth::AuthState {
            switch (index) {
                case 0:
                    return auth::AuthLoading{};
                case 1:
                    return auth::AuthRestoreFailed{
                        auth::AuthFailure(auth::AuthFailureCode::network)};
                case 2:
                    return auth::AuthSignedOut{};
                default:
                    return signedIn();
            }
        };
        Fixture f;
        if (flagBefore) {
            // Awaited so that the flag is in place before the state change is reported.
            await(f.flag.set(true));
        }
        auth::SignOutCleanup cleanup(f.steps(), f.flag, f.gate, *f.controller);
        cleanup.onAuthChange(stateAt(previous), stateAt(next));
        // When no cleanup was started the gate is already done, so this works for the rows that
        // run nothing too.
        await(waitFor(f.gate.current()), 5000);
        QCOMPARE(!f.order.isEmpty(), runs);
        // A set flag survives only when the cleanup did not run. In the rows that run, the last
        // step throws and the flag is cleared all the same, so a failure does not cause a new
        // attempt at every start.
        QCOMPARE(f.flag.value(), flagBefore && !runs);
    }

    void stepsRunInOrderPastFailures() {
        Fixture f;
        // Set before steps() is called below. With the video tools step, the first and the last
        // recorded steps now fail.
        f.failing = {QStringLiteral("media cache")};
        await(f.flag.set(true));
        touch(f.picked + QStringLiteral("/scaled_123.jpg"));
        auth::SignOutCleanup cleanup(f.steps(), f.flag, f.gate, *f.controller);
        cleanup.onAuthChange(signedIn(), auth::AuthSignedOut{});
        // On return from onAuthChange the cleanup must have begun: either the gate is still
        // waiting for it or steps have already been recorded.
        QVERIFY(!f.gate.current().isDone() || !f.order.isEmpty());
        QVERIFY(pumpUntil([&] { return f.gate.current().isDone(); }));
        QCOMPARE(f.order,
                 (QStringList{QStringLiteral("media cache"), QStringLiteral("notifications"),
                              QStringLiteral("badge"), QStringLiteral("notification switches"),
                              QStringLiteral("video tools cache")}));
        // The post videos folder goes as a whole, while for the picked files the matching entries
        // inside are deleted.
        QVERIFY(!QDir(f.postVideos).exists());
        QVERIFY(entriesOf(f.picked).isEmpty());
        // The pending mark is cleared by removing its key, even though two steps failed.
        QVERIFY(!f.preferences->contains(QStringLiteral("auth.cleanupPending")));
    }

    // The flag is set at sign-in, not at sign-out, so that a run which ends abruptly leaves it
    // behind for the next start.
    void signingInSetsTheFlag() {
        Fixture f;
        auth::SignOutCleanup cleanup(f.steps(), f.flag, f.gate, *f.controller);
        cleanup.onAuthChange(auth::AuthLoading{}, signedIn());
        // The write is not awaited by onAuthChange, so the test pumps events until it shows.
        QVERIFY(pumpUntil([&] { return f.flag.value(); }));
        QVERIFY(f.order.isEmpty());
    }

    void pickedFileCopies() {
        QTemporaryDir dir;
        // The first three follow patterns of copied files and must go. The UUID in capitals does
        // not match, as the pattern is lower case, and notes.txt is an ordinary file; both must
        // stay.
        const QStringList names{QStringLiteral("scaled_123.jpg"),
                                QStringLiteral("image_picker_5A1B.jpg"),
                                QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e.mp4"),
                                QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E.mp4"),
                                QStringLiteral("notes.txt")};
        for (const QString& name : names) {
            touch(dir.filePath(name));
        }
        // A folder whose name matches is deleted too, together with what is inside it.
        QDir().mkpath(dir.filePath(QStringLiteral("scaled_dir/inner")));
        auth::deletePickedFileCopies({dir.path()});
        QCOMPARE(entriesOf(dir.path()),
                 (QStringList{QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E.mp4"),
                              QStringLiteral("notes.txt")}));
    }

    void gateWaitsForEveryTrackedCleanup() {
        auth::SignOutCleanupGate gate;
        // A gate that tracks nothing is open, so waiting on it does not block.
        QVERIFY(gate.current().isDone());
        auto release = core::CancelToken::create();
        core::VirtualClock clock;
        // Takes the clock as a parameter and captures nothing, so the coroutine does not depend on
        // the lambda object. It ends with an exception, which the gate must treat as finished.
        auto slow = [](core::Clock& c) -> QCoro::Task<void> {
            co_await core::sleepFor(c, std::chrono::seconds(1));
            throw std::runtime_error("cleanup failed");
        };
        gate.track(core::SharedFuture<void>::fromTask(slow(clock)));
        QVERIFY(!gate.current().isDone());
        // The virtual clock moves only here, so the check above cannot be spoiled by real time
        // passing.
        clock.advance(std::chrono::seconds(1));
        // The sleeping task may resume through the event loop, so completion is waited for instead
        // of being expected at once.
        QVERIFY(pumpUntil([&] { return gate.current().isDone(); }));
        gate.current().result();  // the failure is swallowed
    }
};

QTEST_GUILESS_MAIN(TestSignOutCleanup)
#include "tst_sign_out_cleanup.moc"
