// The shared media section's state over a real engine and the dev server: paging by the
// server's cursor, the newest load winning, retries after failures, and downloading and
// opening a file with the snacks of each outcome.
#include "core/l10n/app_localizations.h"
#include "shared_media_world.h"
#include "ui/formats/time_formats.h"

#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::test;
using chats::SharedMediaKind;
using chats::SharedMediaSection;

namespace {

// A section with no list loaded and a section with an empty list both give an empty result here,
// so a test that must tell them apart asks files() itself. A file without a name gives an empty
// string and keeps its place.
QStringList fileNames(const SharedMediaSection& s) {
    QStringList names;
    if (s.files()) {
        for (const chats::SharedFile& f : *s.files()) {
            names.append(f.media.name.value_or(QString()));
        }
    }
    return names;
}

// True once no load is running, whether it succeeded or failed, so callers check failed() or
// files() afterwards. Waiting on it right after selectTab() works because the loading flag is
// already set when that call returns.
bool settled(const SharedMediaSection& s) {
    return !s.loading();
}

}  // namespace

class TestSharedMediaSection : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // 120 files: pages of 50, 50 and 20, newest first; the last page has no cursor.
    void pagesFollowTheCursor() {
        SharedMediaWorld w;
        // The sender alternates between the signed-in user (even numbers) and Bob (odd numbers),
        // so the list has to hold files from both sides. f119 is seeded last and must therefore
        // come first.
        for (int i = 0; i < 120; ++i) {
            w.seedFile(i % 2 ? w.bob : w.api.userId, QStringLiteral("f%1.txt").arg(i));
        }
        SharedMediaSection s(w.deps());
        QCOMPARE(s.tab(), SharedMediaKind::media);
        QCOMPARE(w.pageRequests(), 0);  // nothing loads for the photos tab
        s.selectTab(SharedMediaKind::file);
        QVERIFY(s.loading());
        QVERIFY(pumpUntil([&] { return settled(s); }));
        QCOMPARE(s.files()->size(), std::size_t(50));
        QCOMPARE(fileNames(s).first(), QStringLiteral("f119.txt"));
        QVERIFY(s.nextBefore());
        s.loadFiles(true);
        s.loadFiles(true);  // pressed twice quickly: one page
        QVERIFY(pumpUntil([&] { return settled(s); }));
        // One request for the first page and one for the two quick calls. Had the second call not
        // been dropped while the first was loading, the count would be 3.
        QCOMPARE(w.pageRequests(), 2);
        s.loadFiles(true);
        QVERIFY(pumpUntil([&] { return settled(s); }));
        // Pages are appended: 50 + 50 + 20 = 120, with the oldest file, f0, at the end.
        QCOMPARE(s.files()->size(), std::size_t(120));
        QCOMPARE(fileNames(s).last(), QStringLiteral("f0.txt"));
        QVERIFY(!s.nextBefore());
        s.loadFiles(true);  // no cursor: nothing
        QCOMPARE(w.pageRequests(), 3);
        const auto query = w.lastPageQuery();
        QVERIFY(query.contains("kind=FILE"));
        QVERIFY(query.contains("limit=50"));
        QVERIFY(query.contains("before="));

        // Switching away and back reloads the first page; the old files stay meanwhile.
        s.selectTab(SharedMediaKind::media);
        s.selectTab(SharedMediaKind::file);
        QCOMPARE(s.files()->size(), std::size_t(120));
        QVERIFY(pumpUntil([&] { return settled(s); }));
        // The reload replaces the list instead of adding to it, so 120 files shrink to the 50 of
        // the first page. It is the fourth request, after the three pages above.
        QCOMPARE(s.files()->size(), std::size_t(50));
        QCOMPARE(w.pageRequests(), 4);
    }

    // A slow first answer that arrives after a newer request started changes nothing.
    void overtakenLoadIsIgnored() {
        SharedMediaWorld w;
        w.seedFile(w.bob, QStringLiteral("a.pdf"));
        devserver::Fault slow;
        slow.method = QStringLiteral("GET");
        slow.path = QStringLiteral("/v1/chats/*/media");
        slow.status = 500;
        slow.delayMs = 400;
        // One added fault is spent on one request: the first load gets the delayed 500 and the
        // second is answered normally, though nothing removes the fault in between.
        w.server().faults().add(slow);
        SharedMediaSection s(w.deps());
        s.selectTab(SharedMediaKind::file);
        // The second load may start only once the server has counted the first. Otherwise the
        // newer request could be the one that takes the fault, and the order under test would be
        // lost.
        QVERIFY(pumpUntil([&] { return w.pageRequests() == 1; }));
        s.selectTab(SharedMediaKind::file);  // the newer load, answered at once
        QVERIFY(pumpUntil([&] { return settled(s); }));
        QCOMPARE(fileNames(s), QStringList{QStringLiteral("a.pdf")});
        // Without this wait the checks below would run before the 400 ms answer arrives and would
        // pass without testing anything.
        QVERIFY(w.settle());  // the slow failure has landed
        QVERIFY(!s.failed());
        QVERIFY(!s.loading());
        // Two loads were started, so the counter stands at 2, and the late answer has not moved
        // it.
        QCOMPARE(s.generation(), 2);
    }

    // A failed first page leaves no files; a failed later page keeps them, and the retry
    // asks for the same cursor and appends.
    void failuresKeepWhatWasLoaded() {
        SharedMediaWorld w;
        for (int i = 0; i < 60; ++i) {
            w.seedFile(w.bob, QStringLiteral("f%1.txt").arg(i));
        }
        devserver::Fault down;
        down.method = QStringLiteral("GET");
        down.path = QStringLiteral("/v1/chats/*/media");
        down.status = 503;
        w.server().faults().add(down);
        SharedMediaSection s(w.deps());
        s.selectTab(SharedMediaKind::file);
        QVERIFY(pumpUntil([&] { return settled(s); }));
        QVERIFY(s.failed());
        // No list at all, rather than an empty one: a chat whose files failed to load stays
        // distinct from a chat without files.
        QVERIFY(!s.files());
        s.loadFiles(false);
        QVERIFY(pumpUntil([&] { return settled(s); }));
        QCOMPARE(s.files()->size(), std::size_t(50));
        // With 60 files and 50 loaded there is a further page, so the cursor has a value. It is
        // copied here to be compared after the failure and in the retry's query.
        const QString cursor = *s.nextBefore();

        // The first fault was used up by the first page, so the failure of the second page needs
        // its own.
        w.server().faults().add(down);
        s.loadFiles(true);
        QVERIFY(pumpUntil([&] { return settled(s); }));
        QVERIFY(s.failed());
        QCOMPARE(s.files()->size(), std::size_t(50));
        QCOMPARE(*s.nextBefore(), cursor);
        s.loadFiles(true);
        QVERIFY(pumpUntil([&] { return settled(s); }));
        QVERIFY(!s.failed());
        // 50 kept + 10 appended. A retry that replaced the list would leave 10.
        QCOMPARE(s.files()->size(), std::size_t(60));
        QVERIFY(w.lastPageQuery().contains(QStringLiteral("before=%1").arg(cursor).toUtf8()));
    }

    void openFileOutcomes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("status");  // of the file's download; 0: served
        QTest::addColumn<bool>("appFound");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<QString>("snack");
        QTest::newRow("document") << "notes.pdf" << 0 << true << true << QString();
        // The opener is still called here, so "opened" is true although no application takes the
        // file; the snack comes from the opener's negative answer.
        QTest::newRow("no app") << "notes.pdf" << 0 << false << true
                                << "No app on this phone opens this file";
        QTest::newRow("program") << "setup.exe" << 0 << true << false
                                 << "Programs and scripts are not opened";
        // The 500 applies to the download path alone. The list of files still loads, which the
        // test needs in order to have something to open.
        QTest::newRow("server down")
            << "notes.pdf" << 500 << true << false << "Something went wrong. Please try again.";
    }
    void openFileOutcomes() {
        QFETCH(QString, name);
        QFETCH(int, status);
        QFETCH(bool, appFound);
        QFETCH(bool, opened);
        QFETCH(QString, snack);
        SharedMediaWorld w;
        // What the test world's opener reports back: whether some application took the file.
        w.openerAnswer = appFound;
        const QString id = w.seedFile(w.bob, name);
        if (status) {
            devserver::Fault fault;
            fault.method = QStringLiteral("GET");
            fault.path = QStringLiteral("/media-files/*");
            fault.status = status;
            w.server().faults().add(fault);
        }
        SharedMediaSection s(w.deps());
        s.selectTab(SharedMediaKind::file);
        QVERIFY(pumpUntil([&] { return settled(s); }));
        s.openFile(s.files()->front());
        const bool program = name.endsWith(QStringLiteral(".exe"));
        QCOMPARE(s.isDownloading(id), !program);  // a program is refused before any request
        if (!program) {
            s.openFile(s.files()->front());  // ignored while it downloads
        }
        QVERIFY(pumpUntil([&] { return !s.isDownloading(id); }));
        // The end of the download and its outcome may arrive in separate turns of the event loop.
        // Each row ends in an opened file, a snack or both, so waiting for either one covers them
        // all.
        QVERIFY(pumpUntil([&] { return !w.opened.isEmpty() || !w.snacks.isEmpty(); }));
        QCOMPARE(w.opened.size(), opened ? 1 : 0);
        if (opened) {
            // The rows that open something all use notes.pdf, which is why the name and type can
            // be fixed here. The start of the path depends on the run and is left out.
            QVERIFY(w.opened.front().first.endsWith(QStringLiteral("/notes.pdf")));
            QCOMPARE(w.opened.front().second, QStringLiteral("application/pdf"));
        }
        QCOMPARE(w.snacks, snack.isEmpty() ? QStringList() : QStringList{snack});
        // At most one: the refused program makes no request, and for the other rows the second
        // openFile() call must not start another download.
        QVERIFY(w.server().requests().count(QStringLiteral("GET"),
                                            QStringLiteral("/media-files/*")) <= 1);
        // Only a file that no application takes is led to its folder.
        QCOMPARE(w.actionLabels,
                 appFound ? QStringList() : QStringList{QStringLiteral("Show in folder")});
        // Running the snack's action must lead to the very path that was handed to the opener, not
        // to a second copy.
        if (w.lastAction) {
            w.lastAction();
            QCOMPARE(w.folders, QStringList{w.opened.front().first});
        }
    }

    // The section goes while the file downloads: it is still opened, without a snack.
    void openedAfterTheSectionWent() {
        SharedMediaWorld w;
        // 200,000 bytes in chunks of 50,000 make four chunks with 50 ms delays, which leaves the
        // download unfinished when the section is destroyed below.
        w.seedFile(w.bob, QStringLiteral("late.pdf"), 200'000);
        devserver::Fault slow;
        slow.method = QStringLiteral("GET");
        slow.path = QStringLiteral("/media-files/*");
        slow.chunkBytes = 50'000;
        slow.chunkDelayMs = 50;
        w.server().faults().add(slow);
        // Held by pointer so that the test can destroy the section alone, while the world with its
        // downloader lives on.
        auto s = std::make_unique<SharedMediaSection>(w.deps());
        s->selectTab(SharedMediaKind::file);
        QVERIFY(pumpUntil([&] { return settled(*s); }));
        s->openFile(s->files()->front());
        s.reset();
        QVERIFY(pumpUntil([&] { return !w.opened.isEmpty(); }));
        QVERIFY(w.snacks.isEmpty());
    }

    // The host's token ends the download: nothing is opened.
    void hostClosedEndsTheDownload() {
        SharedMediaWorld w;
        w.seedFile(w.bob, QStringLiteral("never.pdf"), 200'000);
        devserver::Fault slow;
        slow.method = QStringLiteral("GET");
        slow.path = QStringLiteral("/media-files/*");
        // Ten chunks with 100 ms delays take about a second, long enough for the cancel to land in
        // the middle of the transfer.
        slow.chunkBytes = 20'000;
        slow.chunkDelayMs = 100;
        w.server().faults().add(slow);
        SharedMediaSection s(w.deps());
        s.selectTab(SharedMediaKind::file);
        QVERIFY(pumpUntil([&] { return settled(s); }));
        const QString id = s.files()->front().media.id;
        s.openFile(s.files()->front());
        // The request must have reached the server first, so that the token ends a running
        // download and not one that never began.
        QVERIFY(pumpUntil([&] {
            return w.server().requests().count(QStringLiteral("GET"),
                                               QStringLiteral("/media-files/*")) == 1;
        }));
        w.cancel->cancel(QStringLiteral("groupInfo closed"));
        // Both sides have to let go: the section's own mark for this file and the downloader's
        // count of running work.
        QVERIFY(
            pumpUntil([&] { return !s.isDownloading(id) && w.downloader->runningCount() == 0; }));
        // Gives a late opening or snack the time to show up before the two checks that expect
        // none.
        QVERIFY(w.settle());
        QVERIFY(w.opened.isEmpty());
        QVERIFY(w.snacks.isEmpty());  // a cancelled request has no text
    }

    void subtitleNamesTheSender() {
        SharedMediaWorld w;
        // 1536 bytes are 1.5 KB and are shown rounded as "2 KB"; 1,048,576 bytes are 1024 × 1024
        // and are shown as "1.0 MB". Bob's file is seeded last, so it is at index 0 and this one
        // at index 1.
        w.seedFile(w.api.userId, QStringLiteral("mine.txt"), 1536);
        w.seedFile(w.bob, QStringLiteral("his.txt"), 1'048'576);
        SharedMediaSection s(w.deps());
        s.selectTab(SharedMediaKind::file);
        QVERIFY(pumpUntil([&] { return settled(s); }));
        const core::EnglishTexts en;
        const core::MongolianTexts mn;
        // The expected day goes through the same local time conversion as the app's dates, so the
        // test does not depend on the machine's time zone.
        const QString day =
            ui::toLocalTime(s.files()->at(0).createdAt).toString(QStringLiteral("yyyy.MM.dd"));
        QCOMPARE(s.subtitleOf(en, s.files()->at(0)),
                 QStringLiteral("1.0 MB · ") + day + QStringLiteral(" · Bob"));
        QCOMPARE(s.subtitleOf(en, s.files()->at(1)),
                 QStringLiteral("2 KB · ") + day + QStringLiteral(" · You"));
        // Between the two languages only the word for the user's own files changes; the size and
        // the date stay as they are.
        QCOMPARE(s.subtitleOf(mn, s.files()->at(1)),
                 QStringLiteral("2 KB · ") + day + QStringLiteral(" · Та"));
    }
};

// A plain core application is enough, since the section is tested without widgets, but its event
// loop is still needed for the requests.
QTEST_GUILESS_MAIN(TestSharedMediaSection)
#include "tst_shared_media_section.moc"
