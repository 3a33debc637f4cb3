/*
 * Lets a test run the media viewer on images that come from a dev server in the same process. A
 * test makes a message with post(), hands its items to open(), and finds the viewer again through
 * viewer() for as long as the object exists. mediaGets() then tells what reached the server. The
 * storage client, the cache and the theme share one virtual clock, while the server keeps its own,
 * which resigned() moves. After a close, closeDeferred() has to run before viewer() can be
 * expected to give null.
 */
#pragma once

// The viewer's surroundings: the dev server's media over real TLS, the app's image path
// (storage client, media cache in a temporary folder, loader), a themed window with its
// language, and a container that hands out the loader.
#include "core/api/api_client_options.h"
#include "core/api/http_client.h"
#include "core/base/clock.h"
#include "core/l10n/app_localizations.h"
#include "core/runtime/service_container.h"
#include "devserver/chat/media_seed.h"
#include "features/chats/viewer/widgets/media_viewer.h"
#include "features/chats/viewer/widgets/open_media_viewer.h"
#include "media/media_cache.h"
#include "media/media_image_loader.h"
#include "media/media_providers.h"
#include "support/async_test.h"
#include "support/dev_server_fixture.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/ui_scope.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QVBoxLayout>

#include <memory>

namespace orbelin::test {

// The order of the members matters: the server, the clock, the storage client and the folder come
// before the cache and the loader that are built from them. The constructor body runs after all of
// these, so it can hand out the loader.
struct ViewerWorld {
    explicit ViewerWorld(bool mongolian = false, bool dark = false) {
        std::vector<core::Override> overrides;
        overrides.push_back(media::mediaImageLoaderProvider.overrideWithValue(loader));
        container = std::make_unique<core::ServiceContainer>(std::move(overrides));
        theme = std::make_unique<ui::ThemeController>(clock, dark);
        std::shared_ptr<const core::AppLocalizations> texts;
        if (mongolian) {
            texts = std::make_shared<core::MongolianTexts>();
        } else {
            texts = std::make_shared<core::EnglishTexts>();
        }
        scope = std::make_unique<ui::UiScope>(*theme, texts);
        window = std::make_unique<QWidget>();
        window->resize(720, 900);
        scope->attach(window.get());
        // Stands for the page under the viewer: open() passes it as the place the viewer is opened
        // from.
        screen = new QWidget(window.get());
        screen->setObjectName(QStringLiteral("openingScreen"));
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(screen);
        window->show();
        window->activateWindow();
        // Key events need an active window. On failure QVERIFY marks the test as failed and
        // returns, and being the last statement it skips nothing.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
    // Removes the widgets and runs their deferred deletes while the container, the loader and the
    // server are still alive.
    ~ViewerWorld() {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Static because it runs in the initializer of storage. It adds the dev server's certificate
    // authority to the app's own options, so that TLS to that server can be verified.
    static core::HttpClientOptions storageOptions() {
        core::HttpClientOptions options = core::storageClientOptions();
        options.caCertificates = core::readCaCertificates(DevServerFixture::caCertificatePath());
        return options;
    }
    devserver::ChatState& state() { return dev.server().chats().state(); }

    // The message as user 1 reads it from the server.
    chats::ChatMessage post(const std::vector<devserver::SeedAttachment>& items) {
        // User 2 is the sender. The JSON is taken straight from the server's state, so this adds
        // no request to the log.
        const auto& record = devserver::seedMediaMessage(state(), 2, roomId, items);
        return chats::ChatMessage::fromJson(state().messageJson(record, 1), roomId);
    }
    // The item with a freshly signed link.
    chats::MediaItem resigned(const chats::MediaItem& item) {
        // Moves the server's clock on before signing, so the new link is made at a later time than
        // the old one, for the same id.
        dev.server().clock().advance(1000);
        return chats::MediaItem::fromJson(state().mediaItemJson(item.id, state().baseUrl()));
    }
    // Counts in the server's request log, so an image that came from the cache leaves the number
    // unchanged.
    int mediaGets(const QString& mediaId = QStringLiteral("*")) {
        return dev.server().requests().count(QStringLiteral("GET"),
                                             QStringLiteral("/media-files/") + mediaId);
    }

    chats::MediaViewer* open(chats::MediaViewerInputs inputs,
                             chats::MediaViewerVideoPage videoPage = {}) {
        return chats::openMediaViewer(
            chats::MediaViewerContext{screen, container.get(), std::move(videoPage)},
            std::move(inputs));
    }
    chats::MediaViewer* viewer() const {
        return window->findChild<chats::MediaViewer*>(QStringLiteral("mediaViewer"));
    }
    void closeDeferred() const {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    DevServerFixture dev;
    core::VirtualClock clock;
    core::HttpClient storage{storageOptions(), clock};
    QTemporaryDir dir;
    std::shared_ptr<media::MediaCache> cache = std::make_shared<media::MediaCache>(
        media::MediaCacheConfig{},
        media::MediaCacheFileSystem(
            QStringLiteral("orbelinMedia"),
            [root = dir.filePath(QStringLiteral("cache"))] { return root; }),
        clock);
    std::shared_ptr<media::MediaImageLoader> loader =
        std::make_shared<media::MediaImageLoader>(*cache, storage);
    // User 1 creates the group with user 2 in it, the pair that post() uses as reader and sender.
    qint64 roomId = dev.server().chats().createGroup(QStringLiteral("Team"), 1, {2});
    std::unique_ptr<core::ServiceContainer> container;
    std::unique_ptr<ui::ThemeController> theme;
    std::unique_ptr<ui::UiScope> scope;
    std::unique_ptr<QWidget> window;
    QWidget* screen = nullptr;
};

}  // namespace orbelin::test
