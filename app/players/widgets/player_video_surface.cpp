#include "players/widgets/player_video_surface.h"

#include "players/player_controller.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLFunctions>

namespace orbelin::players {

namespace {

void* resolveGl(void*, const char* name) {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}

}  // namespace

bool PlayerVideoSurface::isSupported() {
    // These platforms make GL contexts but cannot compose a GL widget into a window.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        return false;
    }
    QOpenGLContext probe;
    return probe.create();
}

PlayerVideoSurface::PlayerVideoSurface(QWidget* parent) : QOpenGLWidget(parent) {
    // Taps belong to the page around the video.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

PlayerVideoSurface::~PlayerVideoSurface() {
    // The base class destroys the context after this: it finds no surface to call back.
    disconnect(contextGone_);
    release();
}

void PlayerVideoSurface::setPlayer(VideoPlayerController* player) {
    if (player == player_) {
        return;
    }
    release();
    disconnect(changed_);
    player_ = player;
    framesDrawn_ = 0;
    if (player_) {
        changed_ = connect(player_, &VideoPlayerController::changed, this, [this] { tryAttach(); });
    }
    tryAttach();
    update();
}

void PlayerVideoSurface::initializeGL() {
    glReady_ = true;
    // The context goes before the widget when the window is torn down or re-parented.
    disconnect(contextGone_);
    contextGone_ = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
        release();
        glReady_ = false;
    });
    tryAttach();
}

void PlayerVideoSurface::tryAttach() {
    if (!glReady_ || !player_ || player_->hasRenderer()) {
        return;
    }
    makeCurrent();
    player_->attachRenderer(
        &resolveGl, nullptr,
        // The library's render thread: only a queued call reaches the widget, and the render
        // context (so this callback) is freed before the widget goes.
        [this] {
            QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
        },
        [this] { release(); });
    doneCurrent();
}

void PlayerVideoSurface::release() {
    if (player_ && player_->hasRenderer() && glReady_) {
        makeCurrent();
        player_->releaseRenderer();
        doneCurrent();
    }
}

void PlayerVideoSurface::paintGL() {
    QOpenGLFunctions* gl = context()->functions();
    gl->glClearColor(0, 0, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    if (!player_ || !player_->hasRenderer()) {
        return;
    }
    const qreal ratio = devicePixelRatioF();
    player_->renderFrame(static_cast<int>(defaultFramebufferObject()),
                         static_cast<int>(width() * ratio), static_cast<int>(height() * ratio),
                         true);
    ++framesDrawn_;
    Q_EMIT frameDrawn();
}

}  // namespace orbelin::players
