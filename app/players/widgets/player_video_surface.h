#pragma once

#include <QtCore/QPointer>
#include <QtOpenGLWidgets/QOpenGLWidget>

namespace orbelin::players {

class VideoPlayerController;

// Draws a player's video through the library's OpenGL render API, letterboxed in black.
// The player may be set before or after the surface is first shown; a player that goes
// away (or is disposed) leaves the surface black.
class PlayerVideoSurface : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit PlayerVideoSurface(QWidget* parent = nullptr);
    ~PlayerVideoSurface() override;

    // Whether this platform can make the OpenGL context the surface needs (the offscreen
    // platform cannot): without it a page shows no picture rather than crash.
    static bool isSupported();

    void setPlayer(VideoPlayerController* player);
    VideoPlayerController* player() const { return player_; }
    // True once a frame of the player's video was drawn.
    bool hasDrawnFrame() const { return framesDrawn_ > 0; }
    int framesDrawn() const { return framesDrawn_; }

Q_SIGNALS:
    void frameDrawn();

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    void tryAttach();
    void release();

    QPointer<VideoPlayerController> player_;
    QMetaObject::Connection changed_;
    QMetaObject::Connection contextGone_;
    int framesDrawn_ = 0;
    bool glReady_ = false;
};

}  // namespace orbelin::players
