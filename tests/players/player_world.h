/*
 * Gives a player test its surroundings: an in-process server holding clips, signed links to them,
 * and controllers that share one library loader. A test stores a clip with clip(), or with the
 * server's storeMedia() followed by linkOf(), and passes the link to controller() or to the
 * function from inlineFactory(). That function keeps a pointer to the world, so the world must
 * outlive it.
 */
#pragma once

#include "players/media_playback.h"
#include "players/player_adapters.h"
#include "players/player_controller.h"
#include "players/player_providers.h"
#include "support/async_test.h"
#include "support/dev_server_fixture.h"
#include "support/test_paths.h"

#include <QtCore/QFile>
#include <QtCore/QUrl>

#include <memory>

namespace orbelin::test {

// Real libmpv players without output devices, on clips the in-process dev server serves
// behind its expiring signed links over TLS.
struct PlayerWorld {
    // Static and returned by value, so a test can change one field and build its own controller
    // from the result.
    static players::PlayerSettings settings() {
        players::PlayerSettings s;
        s.videoOutput = QStringLiteral("null");
        s.audioOutput = QStringLiteral("null");
        s.tlsCaFile = DevServerFixture::caCertificatePath();
        return s;
    }

    // A clip of tests/fixtures/players stored on the server; its signed link.
    QUrl clip(const QString& name, const char* kind = "VIDEO") {
        QFile file(fixtureFile(QStringLiteral("players/") + name));
        if (!file.open(QIODevice::ReadOnly)) {
            qFatal("clip fixture missing");
        }
        // Only the mime type follows the extension; kind stays as passed, so an .m4a without one
        // is stored as VIDEO.
        const bool audio = name.endsWith(QLatin1String(".m4a"));
        devserver::Json meta{{"kind", kind}, {"mime", audio ? "audio/mp4" : "video/mp4"}};
        devserver::ChatMediaRecord& record =
            dev.server().chats().state().storeMedia(1, std::move(meta), file.readAll());
        return linkOf(record.id);
    }

    // A freshly signed link of a stored clip.
    QUrl linkOf(const QString& mediaId) {
        // The link is made anew on each call, so a test that wants an expired one sets the
        // server's link lifetime first.
        const devserver::Json item =
            dev.server().chats().state().mediaItemJson(mediaId, dev.baseUrl().toString());
        return QUrl(QString::fromStdString(item["url"].get<std::string>()));
    }

    std::unique_ptr<players::VideoPlayerController> controller(const QUrl& url) {
        return std::make_unique<players::VideoPlayerController>(library, settings(), url);
    }

    players::InlinePlayerFactory inlineFactory() {
        return [this](const QUrl& url) {
            ++inlinePlayersMade;
            return std::make_shared<players::InlineVideoPlayer>(controller(url));
        };
    }

    int clipRequests() {
        return dev.server().requests().count(QStringLiteral("GET"),
                                             QStringLiteral("/media-files/*"));
    }

    DevServerFixture dev;
    std::shared_ptr<players::MediaPlaybackLoader> library =
        std::make_shared<players::MediaPlaybackLoader>();
    // Counts players made through inlineFactory() only; direct controller() calls leave it alone.
    int inlinePlayersMade = 0;
};

}  // namespace orbelin::test
