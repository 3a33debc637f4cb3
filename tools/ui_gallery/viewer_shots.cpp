/*
 * Photographs the media viewer against a dev server running in this process. One message with
 * three attachments is seeded and parsed once, and its photo and video pages are then opened in
 * turn for each language and theme, which makes eight files. Pictures travel through a real HTTP
 * client, cache and loader, so each page is pumped until its image has arrived before the window
 * is grabbed.
 */
#include "viewer_shots.h"

#include "core/api/api_client_options.h"
#include "core/api/http_client.h"
#include "core/base/clock.h"
#include "core/runtime/service_container.h"
#include "devserver/chat/media_seed.h"
#include "features/chats/viewer/widgets/media_viewer.h"
#include "features/chats/viewer/widgets/open_media_viewer.h"
#include "media/media_cache.h"
#include "media/media_image_loader.h"
#include "media/media_providers.h"
#include "signed_in_shell.h"
#include "support/dev_server_fixture.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/ui_scope.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <cstdio>
#include <functional>

namespace orbelin::gallery {

namespace {

using namespace orbelin::chats;

// Handles events until done() holds or ms of real time have passed. The condition is asked once
// more at the end, so one that comes true during the last round still counts as success. The
// virtual clock is not moved here.
bool pumpViewerUntil(const std::function<bool()>& done, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return done();
}

// Keeps the usual storage options but swaps in the dev server's CA certificates, so that the
// client can verify the certificate that server presents.
core::HttpClientOptions viewerStorageOptions() {
    core::HttpClientOptions options = core::storageClientOptions();
    options.caCertificates = core::readCaCertificates(test::DevServerFixture::caCertificatePath());
    return options;
}

}  // namespace

int writeViewerShots(const QString& outDir) {
    // Declared first and therefore destroyed last, so the server is still there while the client,
    // cache, loader and container are torn down.
    test::DevServerFixture dev;
    core::VirtualClock clock;
    core::HttpClient storage(viewerStorageOptions(), clock);
    // Gives each run an empty cache folder that is removed at the end. It outlives this function's
    // hold on the cache because it is declared earlier, and the lambda below keeps its own copy of
    // the path.
    QTemporaryDir dir;
    auto cache = std::make_shared<media::MediaCache>(
        media::MediaCacheConfig{},
        media::MediaCacheFileSystem(
            QStringLiteral("orbelinMedia"),
            [root = dir.filePath(QStringLiteral("cache"))] { return root; }),
        clock);
    auto loader = std::make_shared<media::MediaImageLoader>(*cache, storage);
    // The override makes the viewer, which is handed this container, load its pictures through the
    // loader built above rather than the provider's default.
    core::ServiceContainer container({media::mediaImageLoaderProvider.overrideWithValue(loader)});

    devserver::ChatState& state = dev.server().chats().state();
    const qint64 roomId = dev.server().chats().createGroup(QStringLiteral("Gallery"), 1, {2});
    devserver::SeedAttachment landscape;
    landscape.width = 1600;
    landscape.height = 1000;
    landscape.rgb = 0x3A8FB7;
    devserver::SeedAttachment clip{"VIDEO", 1280, 720, 0xBB4B59, true, 42'000};
    devserver::SeedAttachment portrait;
    portrait.width = 900;
    portrait.height = 1200;
    portrait.rgb = 0x4DBF6A;
    // Takes the message through the server's JSON and the client's own parser, so the viewer gets
    // its media in the form a server reply would give.
    const ChatMessage message = ChatMessage::fromJson(
        state.messageJson(
            devserver::seedMediaMessage(state, 2, roomId, {landscape, clip, portrait}), 1),
        roomId);
    // The poster as it shows before the player draws its first frame.
    const MediaViewerVideoPage posterOnly = [](const players::VideoSource&,
                                               players::VideoPageRefresh, QWidget*) -> QWidget* {
        return nullptr;
    };

    int written = 0;
    for (const bool mongolian : {false, true}) {
        for (const bool dark : {false, true}) {
            ui::ThemeController theme(clock, dark);
            ui::UiScope scope(theme, textsFor(mongolian));
            QWidget window;
            window.resize(1280, 800);
            scope.attach(&window);
            auto* screen = new QWidget(&window);
            auto* layout = new QVBoxLayout(&window);
            layout->addWidget(screen);
            window.show();
            struct Page {
                const char* name;
                int index;
            };
            // The index is a position in the seeded attachments: 0 is the landscape photo and 1
            // the clip. The portrait at 2 is part of the message but is not opened as a page.
            for (const Page page : {Page{"photo", 0}, Page{"video", 1}}) {
                MediaViewer* viewer =
                    openMediaViewer(MediaViewerContext{screen, &container, posterOnly},
                                    MediaViewerInputs{message.media, page.index, {}});
                if (!viewer) {
                    std::fprintf(stderr, "viewer not opened\n");
                    return -1;
                }
                // The page's children are looked up afresh on each round, so they may appear late.
                // A page holding a photo widget is done when that reaches the shown phase;
                // otherwise a video slot must have a poster. If neither turns up, the wait runs
                // out and the whole run fails.
                const bool drawn = pumpViewerUntil([&] {
                    if (auto* photo = viewer->page(page.index)->findChild<MediaViewerPhoto*>()) {
                        return photo->phase() == MediaViewerPhoto::Phase::shown;
                    }
                    auto* slot = viewer->page(page.index)->findChild<MediaViewerVideoSlot*>();
                    return slot && !slot->poster().isNull();
                });
                if (!drawn) {
                    std::fprintf(stderr, "viewer page not drawn: %s\n", page.name);
                    return -1;
                }
                const QString file =
                    QStringLiteral("%1/viewer-%2-%3-%4.png")
                        .arg(outDir, QLatin1String(page.name),
                             mongolian ? QStringLiteral("mn") : QStringLiteral("en"),
                             dark ? QStringLiteral("dark") : QStringLiteral("light"));
                if (!window.grab().toImage().save(file)) {
                    std::fprintf(stderr, "not written: %s\n", qPrintable(file));
                    return -1;
                }
                std::printf("%s\n", qPrintable(file));
                ++written;
                viewer->closeViewer();
                // processEvents() leaves deferred deletions alone when no event loop is running,
                // so they are sent by hand. Widgets released with deleteLater() are thus gone
                // before the next viewer opens over the same window.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
        }
    }
    return written;
}

}  // namespace orbelin::gallery
