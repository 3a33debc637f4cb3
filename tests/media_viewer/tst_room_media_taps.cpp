// The conversation screen's media taps, offscreen over a real engine and the dev server: a
// photo or video tile opens the viewer at its page over the window; a file row shows its
// download and hands the file to the opener.
#include "../chats_engine/sending_world.h"
#include "core/api/api_providers.h"
#include "core/l10n/app_localizations.h"
#include "core/runtime/clock_provider.h"
#include "core/runtime/service_container.h"
#include "devserver/chat/media_seed.h"
#include "features/chats/bubble/widgets/media_views.h"
#include "features/chats/engine/chat_engine_providers.h"
#include "features/chats/room/room/room_media_actions.h"
#include "features/chats/room/room/room_screen_state.h"
#include "features/chats/room/widgets/chat_room_screen.h"
#include "features/chats/viewer/widgets/media_viewer.h"
#include "media/media_cache.h"
#include "media/media_downloader.h"
#include "media/media_image_loader.h"
#include "media/media_providers.h"
#include "platform/platform_providers.h"
#include "support/navigation/recording_navigator.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/overlays.h"
#include "ui/widgets/ui_scope.h"

#include <QtTest/QtTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QVBoxLayout>

using namespace orbelin;
using namespace orbelin::chats;
using namespace orbelin::test;
using namespace Qt::StringLiterals;

namespace {

// The room screen with the app's media services over the test world: the image cache and
// the downloader in a temporary folder, the opener recording its calls, video pages that
// keep their poster.
struct MediaRoomScreen {
    // Builds the services first, then the overrides that hand them out, then the container, which
    // takes the overrides by move, so one added later would not reach it. The room screen itself
    // is left to open(), so a test can seed and connect before it.
    MediaRoomScreen() {
        auto* engine = world.engine.get();
        // The root callback holds its own copy of the path, worked out now from dir, so a later
        // call does not go back to this object.
        cache = std::make_shared<media::MediaCache>(
            media::MediaCacheConfig{},
            media::MediaCacheFileSystem(u"orbelinMedia"_s,
                                        [root = dir.filePath(u"cache"_s)] { return root; }),
            world.api.clock);
        loader = std::make_shared<media::MediaImageLoader>(*cache, world.storage);
        // The callbacks below capture this, so the struct must stay where it was built for as long
        // as the downloader can call them. The folder callback makes chat_files when it is asked
        // for, not before.
        downloader = std::make_shared<media::MediaDownloader>(
            world.storage,
            [root = dir.filePath(u"chat_files"_s)] {
                QDir().mkpath(root);
                return root;
            },
            [this](const QString& path, const QString& mime) {
                // Notes the call before answering, so a refused open is recorded too. openerAnswer
                // is read at call time, which lets a test change it after construction.
                opened.append({path, mime});
                return openerAnswer;
            },
            platform::DownloadMarker{},
            [this](const QString& path) {
                // What arrives here is the path of the file and not of its folder: the snack bar
                // test compares it with the path the opener got.
                folders.append(path);
                return true;
            });
        std::vector<core::Override> overrides;
        // The engine, and below it the clock and the API client, belong to world. Their shared
        // pointers get deleters that do nothing, because the default one would delete objects that
        // world still owns.
        overrides.push_back(chatEngineProvider.overrideWith(
            [engine](core::Ref&) { return std::shared_ptr<ChatEngine>(engine, [](auto*) {}); }));
        overrides.push_back(core::clockProvider.overrideWithValue(
            std::shared_ptr<core::Clock>(&world.api.clock, [](core::Clock*) {})));
        overrides.push_back(core::apiClientProvider.overrideWithValue(
            std::shared_ptr<core::ApiClient>(world.api.api.get(), [](core::ApiClient*) {})));
        overrides.push_back(media::mediaImageLoaderProvider.overrideWithValue(loader));
        overrides.push_back(media::mediaDownloaderProvider.overrideWithValue(downloader));
        overrides.push_back(platform::downloadsSaverProvider.overrideWithValue(
            std::make_shared<platform::DesktopGallerySaver>(
                [d = dir.filePath(u"Downloads"_s)] { return d; })));
        overrides.push_back(players::videoPageBuilderProvider.overrideWithValue(
            std::make_shared<players::VideoPageBuilder>(
                [](const players::VideoSource&, players::VideoPageRefresh, QWidget*) -> QWidget* {
                    return nullptr;
                })));
        container = std::make_unique<core::ServiceContainer>(std::move(overrides));
        theme = std::make_unique<ui::ThemeController>(world.api.clock, false);
        scope = std::make_unique<ui::UiScope>(*theme, std::make_shared<core::EnglishTexts>());
        window = std::make_unique<QWidget>();
        window->resize(700, 900);
        scope->attach(window.get());
        // The parent argument installs the layout on the window. open() reaches it through
        // window->layout(), so it has to be there before the first screen is added.
        new QVBoxLayout(window.get());
        window->layout()->setContentsMargins(0, 0, 0, 0);
        snacks = new ui::SnackBarHost(world.api.clock, window.get());
    }
    // The widgets go first, because the room screen was built on the container and the navigator.
    // The flush runs pending deleteLater calls, settle() lets leftover work finish while the
    // services still exist, and only then does the container go. The remaining members follow in
    // reverse order of declaration.
    ~MediaRoomScreen() {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        world.settle();
        container.reset();
    }

    // Call it after seeding and connecting. Adding the screen to the layout makes the window its
    // parent, so the returned pointer is borrowed and dies with the window.
    ChatRoomScreen* open() {
        auto* screen = new ChatRoomScreen(*container, navigator, world.roomId);
        window->layout()->addWidget(screen);
        window->show();
        world.settle();
        return screen;
    }
    // Looks a widget up by object name and type at any depth, and gives null if there is none.
    // Hidden widgets are found as well, which is why the tests also ask isVisible() before they
    // click.
    template <typename W = QWidget>
    W* find(const QString& key) const {
        return window->findChild<W*>(key);
    }

    // Declared first so that it is destroyed last: the cache, the downloader and the overrides use
    // its clock, storage and API client.
    SendingWorld world;
    QTemporaryDir dir;
    std::shared_ptr<media::MediaCache> cache;
    std::shared_ptr<media::MediaImageLoader> loader;
    std::shared_ptr<media::MediaDownloader> downloader;
    // One pair of path and MIME type for each call of the opener, in order.
    QList<std::pair<QString, QString>> opened;
    bool openerAnswer = true;
    QStringList folders;
    std::unique_ptr<core::ServiceContainer> container;
    RecordingNavigator navigator{u"/home/chats"_s};
    std::unique_ptr<ui::ThemeController> theme;
    std::unique_ptr<ui::UiScope> scope;
    std::unique_ptr<QWidget> window;
    ui::SnackBarHost* snacks = nullptr;
};

// Gives a copy of the first message whose text matches exactly, so the result stays valid when the
// screen's list changes. Until the message arrives the answer is nullopt, which is what the tests
// poll on.
std::optional<ChatMessage> messageWithText(ChatRoomScreen& screen, const QString& text) {
    for (const ChatMessage& m : screen.state().messages()) {
        if (m.text == text) {
            return m;
        }
    }
    return std::nullopt;
}

}  // namespace

// Every test has its own MediaRoomScreen and the same order of steps: seed a message from bob on
// the server, connect, open the room, wait for the message, then wait for its tile or row to be
// visible. A click before that last step would have no widget to land on.
class TstRoomMediaTaps : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The album holds two items and the tap goes to the second, so a viewer that simply opened at
    // its first page would fail here.
    void albumTileOpensTheViewerAtItsPage() {
        MediaRoomScreen h;
        devserver::SeedAttachment clip{"VIDEO", 640, 360, 0xBB4B59, true, 5'000};
        devserver::seedMediaMessage(h.world.chats().state(), h.world.bob, h.world.roomId,
                                    {devserver::SeedAttachment{}, clip}, u"album"_s);
        QVERIFY(h.world.connect());
        ChatRoomScreen* screen = h.open();
        QVERIFY(pumpUntil([&] { return messageWithText(*screen, u"album"_s).has_value(); }));
        // The ids in the widget keys come from the message as the screen received it, so the keys
        // can only be built from here on.
        const ChatMessage m = *messageWithText(*screen, u"album"_s);
        QVERIFY(screen->state().media());
        MediaTile* tile = nullptr;
        // The tile is looked up anew on each poll, and the click uses the pointer from the last,
        // successful look.
        QVERIFY(pumpUntil([&] {
            tile = h.find<MediaTile>(u"media-"_s + m.media[1].id);
            return tile && tile->isVisible();
        }));
        QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
        MediaViewer* viewer = nullptr;
        QVERIFY(
            pumpUntil([&] { return (viewer = h.find<MediaViewer>(u"mediaViewer"_s)) != nullptr; }));
        // The counter starts at one: the tapped item has index 1 of 2, hence "2 / 2".
        QCOMPARE(viewer->counterText(), u"2 / 2"_s);
        // The viewer's geometry is in its parent's coordinates, so equality with the window's own
        // rectangle means that it covers the whole window.
        QCOMPARE(viewer->geometry(), h.window->rect());
        QVERIFY(h.find<QWidget>(u"video-"_s + m.media[1].id));
        // Back closes it; the room is as it was.
        QTest::keyClick(viewer, Qt::Key_Escape);
        // A widget closed through deleteLater can still be found until its deferred delete event
        // has run, so the event is sent by hand before looking.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!h.find<MediaViewer>(u"mediaViewer"_s));
        // The viewer opens and closes as a layer in the window, without a call to the navigator.
        QVERIFY(h.navigator.calls.isEmpty());
    }

    // Follows one tap through the download to the opener. The upper-case extension checks that the
    // type is still recognised while the file keeps its name as sent.
    void fileRowDownloadsThenOpens() {
        MediaRoomScreen h;
        devserver::SeedAttachment report{"FILE"};
        report.name = u"Invoice.PDF"_s;
        report.fileSize = 600'000;
        devserver::seedMediaMessage(h.world.chats().state(), h.world.bob, h.world.roomId, {report},
                                    u"the invoice"_s);
        QVERIFY(h.world.connect());
        ChatRoomScreen* screen = h.open();
        QVERIFY(pumpUntil([&] { return messageWithText(*screen, u"the invoice"_s).has_value(); }));
        const ChatMessage m = *messageWithText(*screen, u"the invoice"_s);
        FileRow* row = nullptr;
        QVERIFY(pumpUntil([&] {
            row = h.find<FileRow>(u"file-"_s + m.media[0].id);
            return row && row->isVisible();
        }));
        QVERIFY(!row->downloading());
        bool sawDownloading = false;
        // The downloading state can come and go between two polls, so it is caught from the
        // signal. The flag only ever goes from false to true, and the row is looked up again for
        // each signal.
        QObject::connect(screen->state().media(), &RoomMediaActions::downloadsChanged, [&] {
            if (auto* shown = h.find<FileRow>(u"file-"_s + m.media[0].id)) {
                sawDownloading = sawDownloading || shown->downloading();
            }
        });
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        QVERIFY(pumpUntil([&] { return h.opened.size() == 1; }));
        QVERIFY(sawDownloading);
        // Only the last part of the path is compared, since the folder is up to the downloader.
        QCOMPARE(QFileInfo(h.opened[0].first).fileName(), u"Invoice.PDF"_s);
        QCOMPARE(h.opened[0].second, u"application/pdf"_s);
        // The opener may be called before the row has left its downloading state, so this is
        // waited for and not checked at once.
        QVERIFY(pumpUntil([&] {
            auto* shown = h.find<FileRow>(u"file-"_s + m.media[0].id);
            return shown && !shown->downloading();
        }));
        QVERIFY(!h.snacks->isShowing());
    }

    // What the snack bar says when the file does not open: no application for a document
    // (with the way to its folder), a program refused before it is fetched (no way on).
    void fileThatDoesNotOpenOnTheSnackBar_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<bool>("folderOffered");
        QTest::newRow("no app") << u"report.pdf"_s << u"No app on this phone opens this file"_s
                                << true;
        QTest::newRow("program") << u"setup.exe"_s << u"Programs and scripts are not opened"_s
                                 << false;
    }
    void fileThatDoesNotOpenOnTheSnackBar() {
        QFETCH(QString, name);
        QFETCH(QString, snack);
        QFETCH(bool, folderOffered);
        MediaRoomScreen h;
        // Affects the PDF row only: its file reaches the opener and is turned down. The program is
        // stopped earlier, so this answer is never asked for.
        h.openerAnswer = false;
        devserver::SeedAttachment file{"FILE"};
        file.name = name;
        devserver::seedMediaMessage(h.world.chats().state(), h.world.bob, h.world.roomId, {file},
                                    u"have a look"_s);
        QVERIFY(h.world.connect());
        ChatRoomScreen* screen = h.open();
        QVERIFY(pumpUntil([&] { return messageWithText(*screen, u"have a look"_s).has_value(); }));
        const ChatMessage m = *messageWithText(*screen, u"have a look"_s);
        FileRow* row = nullptr;
        QVERIFY(pumpUntil([&] {
            row = h.find<FileRow>(u"file-"_s + m.media[0].id);
            return row && row->isVisible();
        }));
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        QVERIFY(pumpUntil([&] { return h.snacks->isShowing(); }));
        QCOMPARE(h.snacks->currentText(), snack);
        auto* action = h.find<QAbstractButton>(u"snackAction"_s);
        // The button has to exist exactly when the row offers the folder; a null pointer is the
        // right result for the program.
        QCOMPARE(action != nullptr, folderOffered);
        if (!action) {
            // An empty list shows that the refusal came before the opener was called.
            QVERIFY(h.opened.isEmpty());
            return;
        }
        QCOMPARE(action->text(), u"Show in folder"_s);
        QTest::mouseClick(action, Qt::LeftButton);
        // The click is handled before mouseClick returns, so no wait is needed. The folder
        // callback must get the very path that the opener refused.
        QCOMPARE(h.folders, QStringList{h.opened.at(0).first});
        QVERIFY(!h.snacks->isShowing());
    }
};

QTEST_MAIN(TstRoomMediaTaps)
#include "tst_room_media_taps.moc"
