// The room's media actions with a stand-in room over a real engine and the dev server:
// downloads with the room's progress set, the safe opener's calls and texts, saving into
// Downloads with "(n)" names and its outcome texts, and the viewer opened at the right page
// with a refresh that asks the server once.
#include "../chats_engine/sending_world.h"
#include "core/api/api_error.h"
#include "core/api/error_text.h"
#include "core/l10n/app_localizations.h"
#include "devserver/chat/media_seed.h"
#include "features/chats/room/room/room_media_actions.h"
#include "media/media_downloader.h"
#include "platform/adapters/downloads_saver.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::chats;
using namespace orbelin::test;
using namespace Qt::StringLiterals;

namespace {

// The kind is the server's own word, such as "IMAGE" or "FILE". Without a name the attachment is
// seeded unnamed.
devserver::SeedAttachment roomAttachment(const char* kind, std::optional<QString> name = {}) {
    devserver::SeedAttachment a;
    a.kind = kind;
    a.name = std::move(name);
    // Wrapped in QByteArray to compare the text; == on two char pointers would compare addresses.
    if (QByteArray(kind) == "VIDEO") {
        a.durationMs = 3000;
    }
    return a;
}

// Saves through the desktop saver, or fails at one call with a given error.
class ScriptedSaver final : public platform::DownloadsSaver {
public:
    ScriptedSaver(QString folder) : desktop_([folder] { return folder; }) {}
    QCoro::Task<void> save(QString path, bool isVideo) override {
        // Counted from 1 and before the failure check, so the failing call is part of the count
        // and its flag is part of videos, although nothing reaches the folder for it.
        ++calls;
        videos.append(isVideo);
        if (calls == failAt && failure) {
            std::rethrow_exception(failure);
        }
        co_await desktop_.save(std::move(path), isVideo);
    }
    int calls = 0;
    // The number of the call that fails: 2 lets the first save through and fails the second. 0
    // matches no call, so nothing fails by default.
    int failAt = 0;
    // An exception_ptr can hold any exception type, which lets one field stand for network, access
    // and disk errors alike.
    std::exception_ptr failure;
    QList<bool> videos;

private:
    platform::DesktopGallerySaver desktop_;
};

// The room as the actions see it: the engine, whether it is shown, its snack bar, its
// language, its cancellation scope, its recorders and the viewer it would push.
struct StandInRoom {
    // The callbacks built here and in makeActions() capture this, so the room has to stay at one
    // address for its whole life; the tests keep it as a local variable.
    StandInRoom() {
        downloader = std::make_shared<media::MediaDownloader>(
            world.storage,
            [root = chatFiles()] {
                // The folder is created when the downloader asks for it, not when the room is
                // built.
                QDir().mkpath(root);
                return root;
            },
            [this](const QString& path, const QString& mime) {
                // Stands in for the system's opener: it records the path and MIME type and gives
                // the scripted answer, so no application is started.
                opened.append({path, mime});
                return openerAnswer;
            },
            platform::DownloadMarker{},
            [this](const QString& path) {
                folders.append(path);
                return folderAnswer;
            });
        QDir().mkpath(downloads());
        saver = std::make_shared<ScriptedSaver>(downloads());
        makeActions();
    }

    // Each callback reads the room's fields when it is called, not when it is built. A test can
    // therefore change shown after construction and the actions see the new value.
    void makeActions() {
        RoomMediaActions::Host host;
        host.engine = [this] {
            return world.engine.get();
        };
        host.shown = [this] {
            return shown;
        };
        host.snack = [this](const QString& text) {
            snacks.append(text);
        };
        host.snackAction = [this](const QString& text, const QString& label,
                                  std::function<void()> action) {
            // Goes into the same list as plain snacks, so a test can check the order of both kinds
            // together.
            snacks.append(text);
            actionLabels.append(label);
            // Kept, not run: the test plays the user's tap by calling lastAction itself.
            lastAction = std::move(action);
        };
        host.texts = [this]() -> const core::AppLocalizations& {
            return texts;
        };
        host.cancel = [this] {
            return cancel;
        };
        host.stopRecordingAndPlayback = [this] {
            ++stops;
        };
        host.pushViewer = [this](MediaViewerInputs inputs) {
            viewers.push_back(std::move(inputs));
        };
        actions = std::make_unique<RoomMediaActions>(std::move(host),
                                                     RoomMediaActions::Services{downloader, saver});
        // Records the size of the set after each change, so a single download leaves the trail 1,
        // 0, which a look at the end state alone could not show.
        QObject::connect(actions.get(), &RoomMediaActions::downloadsChanged,
                         [this] { downloadSets.append(actions->downloading().size()); });
    }

    QString chatFiles() const { return dir.filePath(u"chat_files"_s); }
    QString downloads() const { return dir.filePath(u"Downloads"_s); }
    // Sorted so that the result does not depend on the order of the directory listing; a list
    // compared with it must be sorted the same way.
    QStringList downloaded() const {
        QStringList names = QDir(downloads()).entryList(QDir::Files);
        names.sort();
        return names;
    }

    // A message of Bob's carrying the attachments, as the engine stored it (once per room).
    ChatMessage post(const std::vector<devserver::SeedAttachment>& items) {
        // The running number gives each post its own text, "media 1" for the first, and that text
        // is how the stored message is found again below.
        const QString text = u"media "_s + QString::number(++posted);
        devserver::seedMediaMessage(world.chats().state(), world.bob, world.roomId, items, text);
        // Seeded before the engine connects: its first sync brings the message.
        [&] {
            // QVERIFY leaves its function with a bare return, which does not compile in one that
            // returns a ChatMessage; the lambda gives it a void function to leave.
            QVERIFY(world.connect());
        }();
        std::optional<ChatMessage> found;
        pumpUntil([&] {
            found = world.byText(text);
            return found.has_value();
        });
        // If the message never arrives, the caller gets an empty one, with no media.
        return found.value_or(ChatMessage{});
    }
    // Counts since the server started. A test that cares about one step takes the number before it
    // and compares the difference.
    int mediaGets() { return world.server().requests().count(u"GET"_s, u"/media-files/*"_s); }
    int linkRefreshes() {
        return world.server().requests().count(u"POST"_s, u"/v1/chats/*/media-urls"_s);
    }

    // Members are destroyed in reverse order, so the actions go before the saver, the downloader,
    // the folder and the world they work with. Keep the world first when adding members.
    SendingWorld world;
    QTemporaryDir dir;
    core::EnglishTexts texts;
    core::CancelTokenPtr cancel = core::CancelToken::create();
    std::shared_ptr<media::MediaDownloader> downloader;
    std::shared_ptr<ScriptedSaver> saver;
    std::unique_ptr<RoomMediaActions> actions;
    bool shown = true;
    // False plays a system where no application takes the file.
    bool openerAnswer = true;
    bool folderAnswer = true;
    QStringList folders;
    QStringList actionLabels;
    std::function<void()> lastAction;
    int posted = 0;
    int stops = 0;
    QStringList snacks;
    QList<std::pair<QString, QString>> opened;
    QList<qsizetype> downloadSets;
    std::vector<MediaViewerInputs> viewers;
};

}  // namespace

class TstRoomMediaActions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A file no application takes: the snack bar says so and leads to the file's folder
    // (and says that it failed when the folder could not be shown either).
    void opensAFileThroughTheOpener_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("openerAnswer");
        QTest::addColumn<bool>("folderAnswer");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QStringList>("snacks");
        // The MIME type follows from the file name's ending. "Invoice.PDF" shows that its case
        // does not matter, and "notes.md" that an ending without a known type falls back to
        // application/octet-stream.
        const QString docx =
            u"application/vnd.openxmlformats-officedocument.wordprocessingml.document"_s;
        const QString noApp = u"No app on this phone opens this file"_s;
        QTest::newRow("a document")
            << u"Invoice.PDF"_s << true << true << u"application/pdf"_s << QStringList();
        QTest::newRow("an unknown type")
            << u"notes.md"_s << true << true << u"application/octet-stream"_s << QStringList();
        QTest::newRow("no app") << u"report.docx"_s << false << true << docx << QStringList{noApp};
        QTest::newRow("no app, no folder either")
            << u"report.docx"_s << false << false << docx
            << QStringList{noApp, u"The file could not be opened"_s};
    }
    void opensAFileThroughTheOpener() {
        QFETCH(QString, name);
        QFETCH(bool, openerAnswer);
        QFETCH(bool, folderAnswer);
        QFETCH(QString, mime);
        QFETCH(QStringList, snacks);
        StandInRoom room;
        room.openerAnswer = openerAnswer;
        room.folderAnswer = folderAnswer;
        const ChatMessage m = room.post({roomAttachment("FILE", name)});
        // post() returns a message without media when it fails, and the checks below index
        // media[0].
        QVERIFY(!m.media.empty());
        await(room.actions->openFileAttachment(m));
        QCOMPARE(room.opened.size(), 1);
        const QString path = room.opened[0].first;
        QCOMPARE(QFileInfo(path).fileName(), name);
        // Each file lies in a folder named after its media id, so two attachments with the same
        // name do not overwrite each other and the user still sees the original name.
        QCOMPARE(QFileInfo(path).dir().dirName(), m.media[0].id);
        QCOMPARE(QFileInfo(path).size(), m.media[0].size);
        QCOMPARE(room.opened[0].second, mime);
        QCOMPARE(room.actionLabels,
                 openerAnswer ? QStringList() : QStringList{u"Show in folder"_s});
        // Empty when the file opened, and calling an empty std::function throws. In the rows
        // without an application this is the tap on "Show in folder", and only that tap can add
        // the second snack.
        if (room.lastAction) {
            room.lastAction();
        }
        // The callback gets the path of the file itself, not of the folder around it.
        QCOMPARE(room.folders, openerAnswer ? QStringList() : QStringList{path});
        QCOMPARE(room.snacks, snacks);
        // The item showed as downloading while it came, then not.
        QCOMPARE(room.downloadSets, (QList<qsizetype>{1, 0}));
        QVERIFY(room.actions->downloading().isEmpty());
    }

    void refusesProgramsBeforeAnyTraffic_data() {
        QTest::addColumn<QString>("name");
        // Upper case on purpose: the refusal must not depend on the case of the ending.
        QTest::newRow("exe") << u"tool.EXE"_s;
        QTest::newRow("web page") << u"page.html"_s;
        QTest::newRow("svg") << u"image.svg"_s;
    }
    void refusesProgramsBeforeAnyTraffic() {
        QFETCH(QString, name);
        StandInRoom room;
        const ChatMessage m = room.post({roomAttachment("FILE", name)});
        const int before = room.mediaGets();
        await(room.actions->openFileAttachment(m));
        QCOMPARE(room.snacks, QStringList{u"Programs and scripts are not opened"_s});
        // The refusal is decided from the name before any download, so the count of media requests
        // does not move and, as checked below, no file appears in the chat folder.
        QCOMPARE(room.mediaGets(), before);
        QVERIFY(room.opened.isEmpty());
        QVERIFY(!QDir(room.chatFiles()).exists(m.media[0].id + u"/"_s + name));
    }

    void aSecondTapWhileDownloadingDoesNothing() {
        StandInRoom room;
        const ChatMessage m = room.post({roomAttachment("FILE", u"big.pdf"_s)});
        auto first = startTask(room.actions->downloadMediaItem(m, m.media[0]));
        // The id is in the set as soon as the task has started, before any event is handled; that
        // is what lets a second tap be turned away.
        QVERIFY(room.actions->isDownloading(m.media[0].id));
        auto second = startTask(room.actions->downloadMediaItem(m, m.media[0]));
        // Done without pumping: the second call neither waits for the first nor shares its result,
        // but returns empty at once.
        QVERIFY(second->done);
        QCOMPARE(*second->value, std::nullopt);
        QVERIFY(pumpUntil([&] { return first->done; }));
        QVERIFY(first->value && *first->value);
        // One request for two taps.
        QCOMPARE(room.mediaGets(), 1);
        QVERIFY(!room.actions->isDownloading(m.media[0].id));
    }

    void refreshesLinksAboutToExpireFirst_data() {
        QTest::addColumn<int>("secondsLeft");
        QTest::addColumn<bool>("refreshLinks");
        QTest::addColumn<int>("refreshes");
        // The rows fix the limit only roughly: 3600 s left needs no new link, 30 s left does,
        // unless the caller passes false.
        QTest::newRow("good for an hour") << 3600 << true << 0;
        QTest::newRow("expiring in 30 s") << 30 << true << 1;
        QTest::newRow("expiring, told not to") << 30 << false << 0;
    }
    void refreshesLinksAboutToExpireFirst() {
        QFETCH(int, secondsLeft);
        QFETCH(bool, refreshLinks);
        QFETCH(int, refreshes);
        StandInRoom room;
        const ChatMessage m = room.post({roomAttachment("FILE", u"a.pdf"_s)});
        // Moves the app's clock to the given distance before the link's expiry; with 30 the time
        // becomes expiresAt minus 30 s.
        room.world.api.clock.setNow(m.media[0].expiresAt.plus(std::chrono::seconds(-secondsLeft)));
        const int before = room.linkRefreshes();
        const auto path = await(room.actions->downloadMediaItem(m, m.media[0], refreshLinks));
        // The file arrives in all three rows. The time left and the flag decide only whether a
        // request for new links goes first.
        QVERIFY(path);
        QCOMPARE(room.linkRefreshes() - before, refreshes);
    }

    void aRoomThatLeftDoesNothing() {
        StandInRoom room;
        const ChatMessage m = room.post({roomAttachment("FILE", u"a.pdf"_s)});
        room.shown = false;
        QCOMPARE(await(room.actions->downloadMediaItem(m, m.media[0])), std::nullopt);
        await(room.actions->openFileAttachment(m));
        await(room.actions->saveMediaToGallery(m));
        // Compared with 0 and not with an earlier count, since posting the message downloads
        // nothing.
        QCOMPARE(room.mediaGets(), 0);
        QVERIFY(room.snacks.isEmpty());

        // Destroyed mid-download: nothing is shown, nothing crashes.
        room.shown = true;
        auto running = startTask(room.actions->openFileAttachment(m));
        // The task is still suspended in the download. It must finish without using the destroyed
        // actions, so neither a snack nor the opener may follow.
        room.actions.reset();
        // The download is over too, its request answered: nothing late can land.
        QVERIFY(pumpUntil([&] { return running->done && room.downloader->runningCount() == 0; }));
        QVERIFY(room.world.settle());
        QVERIFY(room.snacks.isEmpty());
        QVERIFY(room.opened.isEmpty());
    }

    void savesPhotosAndVideosToDownloads() {
        StandInRoom room;
        // The document sits between the photos to show that saving skips it and goes on with the
        // items after it.
        const ChatMessage m =
            room.post({roomAttachment("IMAGE"), roomAttachment("FILE", u"x.pdf"_s),
                       roomAttachment("IMAGE"), roomAttachment("VIDEO")});
        await(room.actions->saveMediaToGallery(m));
        QCOMPARE(room.snacks, QStringList{u"Saved to the gallery"_s});
        // Three entries for four attachments, in message order: photo, photo, video.
        QCOMPARE(room.saver->videos, (QList<bool>{false, false, true}));
        QCOMPARE(room.mediaGets(), 3);
        // The ids come from positions 0, 2 and 3 of the full message, as position 1 is the
        // document.
        const QString a = m.media[0].id;
        const QString b = m.media[2].id;
        const QString v = m.media[3].id;
        // Saved twice: the second copies take the next free "(n)" names, and the chat
        // files are reused.
        await(room.actions->saveMediaToGallery(m));
        // Still 3 after the second save: the files already in the chat folder are copied again
        // without a new download.
        QCOMPARE(room.mediaGets(), 3);
        QStringList expected{a + u".jpg"_s,     a + u" (1).jpg"_s, b + u".jpg"_s,
                             b + u" (1).jpg"_s, v + u".mp4"_s,     v + u" (1).mp4"_s};
        // Sorted because downloaded() returns its names sorted.
        expected.sort();
        QCOMPARE(room.downloaded(), expected);
        QFile copy(QDir(room.downloads()).filePath(a + u" (1).jpg"_s));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        // A taken name must lead to a full second copy, not to an empty file that only holds the
        // name.
        QCOMPARE(copy.size(), m.media[0].size);
    }

    void saveOutcomes_data() {
        QTest::addColumn<int>("failAt");
        QTest::addColumn<int>("error");  // 0 network, 1 access denied, 2 other
        QTest::addColumn<QString>("snack");
        QTest::newRow("second of three, network") << 2 << 0 << u"Saved 1 of 3 to the gallery"_s;
        // The expected text comes from the same function that words API errors, so this row checks
        // that the network error's own text is shown and not what the text says.
        QTest::newRow("first, network")
            << 1 << 0 << core::errorText(core::EnglishTexts(), core::ApiError::network()).value();
        QTest::newRow("access refused at once")
            << 1 << 1 << u"Allow Orbelin to add photos to save them"_s;
        // Once something was saved, the count matters more than the cause: the same refusal that
        // asks for access at the first item gives "1 of 3" at the second.
        QTest::newRow("access refused after one") << 2 << 1 << u"Saved 1 of 3 to the gallery"_s;
        QTest::newRow("first, another error") << 1 << 2 << u"Not saved to the gallery"_s;
    }
    void saveOutcomes() {
        QFETCH(int, failAt);
        QFETCH(int, error);
        QFETCH(QString, snack);
        StandInRoom room;
        room.saver->failAt = failAt;
        room.saver->failure = error == 0 ? std::make_exception_ptr(core::ApiError::network())
                              : error == 1
                                  ? std::make_exception_ptr(platform::GalleryAccessDenied())
                                  : std::make_exception_ptr(std::runtime_error("disk"));
        const ChatMessage m =
            room.post({roomAttachment("IMAGE"), roomAttachment("IMAGE"), roomAttachment("VIDEO")});
        await(room.actions->saveMediaToGallery(m));
        QCOMPARE(room.snacks, QStringList{snack});
        // The loop stops at the failure; what was saved stays.
        QCOMPARE(room.saver->calls, failAt);
        QCOMPARE(room.downloaded().size(), failAt - 1);
    }

    void opensTheViewerAtTheRightPage_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("shownIndex");
        // The index counts photos and videos only. The message holds a photo, a document and a
        // video, so the viewer gets two pages: 1 is the video, 5 is clamped to 1 and -1 to 0.
        QTest::newRow("the video") << 1 << 1;
        QTest::newRow("past the end") << 5 << 1;
        QTest::newRow("before the start") << -1 << 0;
    }
    void opensTheViewerAtTheRightPage() {
        QFETCH(int, index);
        QFETCH(int, shownIndex);
        StandInRoom room;
        const ChatMessage m = room.post(
            {roomAttachment("IMAGE"), roomAttachment("FILE", u"f.pdf"_s), roomAttachment("VIDEO")});
        await(room.actions->openMediaViewer(m, index));
        // A recording or a playing voice must not run on behind the viewer, so opening it stops
        // them, once.
        QCOMPARE(room.stops, 1);
        QCOMPARE(room.viewers.size(), std::size_t(1));
        const MediaViewerInputs& in = room.viewers[0];
        QCOMPARE(in.items.size(), std::size_t(2));
        QCOMPARE(in.items[0].id, m.media[0].id);
        // Page 1 is attachment 2 of the message, because the document between them has no page.
        QCOMPARE(in.items[1].id, m.media[2].id);
        QCOMPARE(in.initialIndex, shownIndex);
    }

    void viewerRefreshAsksTheServerOnceIn300s() {
        StandInRoom room;
        const ChatMessage m = room.post({roomAttachment("IMAGE"), roomAttachment("IMAGE")});
        await(room.actions->openMediaViewer(m, 0));
        QCOMPARE(room.viewers.size(), std::size_t(1));
        // The same function the viewer would call when a link fails; calling it here tests the
        // refresh without a viewer.
        const MediaViewerRefresh refresh = room.viewers[0].refresh;
        QVERIFY(refresh);
        const int before = room.linkRefreshes();
        // The server's clock moves on before the request, and the check below expects a link that
        // differs from the one the message came with.
        room.world.server().clock().advance(1000);
        const auto fresh = await(refresh());
        QVERIFY(fresh);
        // One request brings fresh links for both photos of the message, which is why a second
        // failing photo needs no request of its own.
        QCOMPARE(fresh->size(), std::size_t(2));
        QVERIFY((*fresh)[0].url != m.media[0].url);
        QCOMPARE(room.linkRefreshes() - before, 1);
        // A second failing photo of the message within 300 s: no second request.
        QCOMPARE(await(refresh()), std::nullopt);
        QCOMPARE(room.linkRefreshes() - before, 1);
    }

    void noViewerWithoutPhotosOrVideos() {
        StandInRoom room;
        const ChatMessage m = room.post({roomAttachment("FILE", u"only.pdf"_s)});
        await(room.actions->openMediaViewer(m, 0));
        // With no photo or video there is no page to show, so pushViewer is not called at all,
        // rather than called with an empty list.
        QVERIFY(room.viewers.empty());
    }
};

// QTEST_MAIN picks the application class from the Qt modules the build uses, unlike the guiless
// variant, which creates a core application.
QTEST_MAIN(TstRoomMediaActions)
#include "tst_room_media_actions.moc"
