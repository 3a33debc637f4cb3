// The video surface draws a real clip through the render API. It needs an OpenGL context:
// CTest runs it once more under Xvfb (tst_video_surface_xvfb); offscreen it skips.
#include "player_world.h"
#include "players/widgets/player_video_surface.h"

#include <QtGui/QImage>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>

using namespace orbelin;
using namespace orbelin::test;
using players::PlayerVideoSurface;

namespace {

// Colour somewhere in the picture (the clip is a colour test pattern; the cleared surface
// is black).
bool hasColour(const QImage& image) {
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() + c.green() + c.blue() > 120) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

class TestVideoSurface : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        if (!PlayerVideoSurface::isSupported()) {
            QSKIP("no OpenGL context on this platform: the xvfb variant of this test draws");
        }
    }

    void drawsTheClipAndLetsGoOfThePlayer() {
        PlayerWorld world;
        players::PlayerSettings settings = PlayerWorld::settings();
        settings.videoOutput = QStringLiteral("libmpv");
        players::VideoPlayerController player(world.library, settings,
                                              world.clip(QStringLiteral("round_video.mp4")));
        PlayerVideoSurface surface;
        surface.resize(128, 128);
        // Set before the player has a native side: it attaches once there is one.
        surface.setPlayer(&player);
        surface.show();
        QVERIFY(QTest::qWaitForWindowExposed(&surface));
        await(player.initialize(), 60000);
        QVERIFY(pumpUntil([&] { return player.hasRenderer(); }));
        // Looping: a loaded machine drops late frames of the one-second clip, and its end
        // would stop the drawing before the count is reached.
        await(player.setLooping(true));
        await(player.play());
        QVERIFY(pumpUntil([&] { return surface.framesDrawn() > 3; }, 60000));
        QVERIFY(pumpUntil([&] { return hasColour(surface.grabFramebuffer()); }, 60000));

        // A disposed player gives its render context back; the surface goes black.
        player.dispose();
        QVERIFY(!player.hasRenderer());
        surface.update();
        QVERIFY(pumpUntil([&] { return !hasColour(surface.grabFramebuffer()); }));
    }

    // A drawn player opens a clip without video output before any surface exists, shows it
    // once one attaches, and plays on when the surface goes.
    void surfaceComesAfterAndGoesBeforeThePlayer() {
        PlayerWorld world;
        players::PlayerSettings settings = PlayerWorld::settings();
        settings.videoOutput = QStringLiteral("libmpv");
        players::VideoPlayerController player(world.library, settings,
                                              world.clip(QStringLiteral("gif_loop.mp4")));
        await(player.initialize(), 60000);
        // Looping, as a GIF plays: the short clip must not end while the surface is slow.
        await(player.setLooping(true));
        {
            PlayerVideoSurface surface;
            surface.resize(64, 48);
            surface.setPlayer(&player);
            surface.show();
            QVERIFY(QTest::qWaitForWindowExposed(&surface));
            QVERIFY(pumpUntil([&] { return player.hasRenderer(); }));
            await(player.play());
            QVERIFY(pumpUntil([&] { return surface.framesDrawn() > 1; }, 60000));
        }
        // The player goes on without a picture.
        QVERIFY(!player.hasRenderer());
        QVERIFY(pumpUntil([&] { return player.state().playing; }));
        QVERIFY(player.state().errorText.isEmpty());
    }
};

QTEST_MAIN(TestVideoSurface)
#include "tst_video_surface.moc"
