/*
 * Shows one video link at a time, with error, loading, play and progress widgets placed by hand
 * over a black box. load() makes a controller, listens to it and starts initialize(); a failure
 * goes to loadFailed(), which may obtain another link, drop the controller and load again. Changes
 * of the controller come back through rebuild(), which derives what is visible from the
 * controller's state and failed_. generation_ ties a waiting coroutine to the controller it began
 * with, so load() and dropController() both raise it.
 */
#include "players/widgets/network_video_view.h"

#include "platform/adapters/app_lifecycle.h"
#include "players/player_providers.h"
#include "players/widgets/player_video_surface.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/state_views.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace orbelin::players {

namespace {

// One white Material glyph, centred in its box.
class VideoPageGlyph : public QWidget {
public:
    VideoPageGlyph(char32_t code, double size, double opacity, QWidget* parent)
        : QWidget(parent), code_(code), size_(size), opacity_(opacity) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(static_cast<int>(size), static_cast<int>(size));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(ui::iconFont(size_));
        // Opacity becomes an alpha of 0 to 255: 0.54 * 255 = 137.7, rounded to 138.
        painter.setPen(QColor(255, 255, 255, static_cast<int>(std::lround(opacity_ * 255))));
        painter.drawText(rect(), Qt::AlignCenter, QString::fromUcs4(&code_, 1));
    }

private:
    char32_t code_;
    double size_;
    double opacity_;
};

constexpr char32_t kErrorOutline = 0xe001;
constexpr char32_t kPlayArrow = 0xe037;

}  // namespace

// The scrubbable line of the video's progress.
class NetworkVideoView::ProgressBar : public QWidget {
public:
    explicit ProgressBar(NetworkVideoView* view) : QWidget(view), view_(view) {
        setObjectName(QStringLiteral("videoProgress"));
        setFixedHeight(20);
        setCursor(Qt::PointingHandCursor);
    }

    void setProgress(qint64 positionMs, qint64 durationMs) {
        position_ = positionMs;
        duration_ = durationMs;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF track(0, height() / 2.0 - 2, width(), 4);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 77));
        painter.drawRoundedRect(track, 2, 2);
        // An unknown duration draws an empty bar instead of dividing by zero. At 15000 of 60000 ms
        // the share is 0.25, so a 400 pixel track is filled for 100.
        const double share =
            duration_ > 0 ? std::clamp(double(position_) / double(duration_), 0.0, 1.0) : 0.0;
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * share, 4), 2, 2);
    }
    void mousePressEvent(QMouseEvent* event) override { scrub(event->position().x()); }
    void mouseMoveEvent(QMouseEvent* event) override { scrub(event->position().x()); }
    // Accepting the release keeps it from the page below, whose own release handler would toggle
    // playback after each scrub.
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }

private:
    void scrub(double x) {
        if (duration_ <= 0 || width() <= 0) {
            return;
        }
        // A drag can leave the bar on either side, so the share is clamped: x = 100 of 400 pixels
        // in a 60000 ms clip seeks to 15000, x = -20 to 0.
        const double share = std::clamp(x / width(), 0.0, 1.0);
        view_->seek(std::llround(share * double(duration_)));
    }

    NetworkVideoView* view_;
    qint64 position_ = 0;
    qint64 duration_ = 0;
};

NetworkVideoView::NetworkVideoView(QUrl url, RefreshUrl refreshUrl,
                                   ControllerFactory controllerFactory,
                                   std::shared_ptr<platform::AppLifecycle> lifecycle,
                                   QWidget* parent)
    : QWidget(parent)
    , refreshUrl_(std::move(refreshUrl))
    , controllerFactory_(std::move(controllerFactory))
    , lifecycle_(std::move(lifecycle))
    , surface_(PlayerVideoSurface::isSupported() ? new PlayerVideoSurface(this) : new QWidget(this))
    , video_(qobject_cast<PlayerVideoSurface*>(surface_))
    , error_(new VideoPageGlyph(kErrorOutline, 48, 0.54, this))
    , spinner_(new ui::LoadingIndicator(QString(), this))
    , playIcon_(new VideoPageGlyph(kPlayArrow, 64, 1.0, this))
    , progress_(new ProgressBar(this)) {
    setObjectName(QStringLiteral("networkVideo"));
    error_->setObjectName(QStringLiteral("videoError"));
    spinner_->setObjectName(QStringLiteral("videoLoading"));
    playIcon_->setObjectName(QStringLiteral("videoPlay"));
    surface_->setObjectName(QStringLiteral("videoSurface"));
    // Clicks on the video must reach the page's mouseReleaseEvent(), also when the surface is a
    // plain QWidget.
    surface_->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (lifecycle_) {
        // Only a playing clip is paused; coming back to the app does not resume it here.
        connect(lifecycle_.get(), &platform::AppLifecycle::stateChanged, this,
                [this](platform::AppLifecycleState state) {
                    if (platform::AppLifecycle::isAway(state) && controller_ &&
                        controller_->state().playing) {
                        tasks_.start(QStringLiteral("video pause"), controller_->pause());
                    }
                });
    }
    // Runs last because load() calls rebuild(), which uses the child widgets created above.
    load(url);
}

// The controller must go while the surface still exists: members are destroyed before QWidget
// deletes its children, so the surface would otherwise keep a pointer to a deleted player.
NetworkVideoView::~NetworkVideoView() {
    dropController();
}

// Expects no controller in place; a replacement goes through dropController() first, so that the
// old one is detached from the surface and disposed.
void NetworkVideoView::load(const QUrl& url) {
    controller_ = controllerFactory_(url);
    const int generation = ++generation_;
    listener_ = controller_->addListener([this] { rebuild(); });
    if (video_) {
        video_->setPlayer(controller_.get());
    }
    rebuild();
    tasks_.start(QStringLiteral("video load"), initialize(generation));
}

QCoro::Task<void> NetworkVideoView::initialize(int generation) {
    const core::TaskScope::Guard guard = tasks_.guard();
    VideoPlayerController* controller = controller_.get();
    // Copied because the controller may be dropped during the wait, and loadFailed() needs the
    // link to compare.
    const QUrl url = controller->url();
    bool loaded = true;
    try {
        co_await controller->initialize();
    } catch (const std::exception&) {
        loaded = false;
    }
    // The guard is tested first, so generation_ is not read once the guard has turned false.
    if (!guard || generation != generation_) {
        co_return;
    }
    if (loaded) {
        rebuild();
    } else {
        co_await loadFailed(url);
    }
}

QCoro::Task<void> NetworkVideoView::loadFailed(QUrl url) {
    const core::TaskScope::Guard guard = tasks_.guard();
    const int generation = generation_;
    std::optional<QUrl> fresh;
    if (refreshUrl_) {
        // A local copy keeps the function alive during the wait even if the view, and refreshUrl_
        // with it, is destroyed.
        const RefreshUrl refresh = refreshUrl_;
        try {
            fresh = co_await refresh();
        } catch (const std::exception& error) {
            core::logFailure(lcMedia, QStringLiteral("video link not refreshed"), error);
        }
    }
    if (!guard || generation != generation_) {
        co_return;
    }
    // The link that has just failed counts as no answer, since loading it again would only lead
    // back here.
    if (!fresh || !fresh->isValid() || *fresh == url) {
        failed_ = true;
        rebuild();
        co_return;
    }
    dropController();
    failed_ = false;
    load(*fresh);
}

void NetworkVideoView::dropController() {
    // A late answer of this controller is ignored from here on.
    ++generation_;
    // The surface lets go first: setPlayer() releases the renderer through the old player, which
    // must still be alive and not yet disposed.
    if (video_) {
        video_->setPlayer(nullptr);
    }
    if (!controller_) {
        return;
    }
    std::unique_ptr<VideoPlayerController> controller = std::move(controller_);
    // Removed before dispose(), so that a state change during disposal does not call rebuild().
    controller->removeListener(listener_);
    controller->dispose();
    // Deletion waits for the event loop because this can run in code resumed from the controller's
    // own call.
    controller.release()->deleteLater();
}

void NetworkVideoView::togglePlay() {
    if (!controller_ || !controller_->state().initialized || failed_) {
        return;
    }
    if (controller_->state().playing) {
        tasks_.start(QStringLiteral("video pause"), controller_->pause());
    } else {
        tasks_.start(QStringLiteral("video play"), controller_->play());
    }
}

void NetworkVideoView::seek(qint64 positionMs) {
    if (controller_ && controller_->state().initialized) {
        tasks_.start(QStringLiteral("video seek"), controller_->seekTo(positionMs));
        rebuild();
    }
}

// Shows one of three modes: error, loading or ready. Having no controller counts as an error, and
// so does error text in the state, even before failed_ is set.
void NetworkVideoView::rebuild() {
    const PlayerState* state = controller_ ? &controller_->state() : nullptr;
    const bool showError = failed_ || !state || !state->errorText.isEmpty();
    // ready implies a non-null state, which the uses of state below rely on.
    const bool ready = !showError && state->initialized;
    error_->setVisible(showError);
    spinner_->setVisible(!showError && !ready);
    surface_->setVisible(ready);
    playIcon_->setVisible(ready && !state->playing);
    progress_->setVisible(ready);
    if (ready) {
        progress_->setProgress(state->positionMs, state->durationMs);
    }
    place();
    Q_EMIT rebuilt();
}

void NetworkVideoView::place() {
    const QRect box = rect();
    const auto centre = [&box](QWidget* widget, QSize size) {
        // QRect::center() lies half a pixel low for even sizes, hence the + 1: in a box 400 wide
        // the centre is 199, and a 48 pixel icon starts at 199 - 24 + 1 = 176.
        widget->setGeometry(QRect(QPoint(box.center().x() - size.width() / 2 + 1,
                                         box.center().y() - size.height() / 2 + 1),
                                  size));
    };
    centre(error_, error_->size());
    centre(playIcon_, playIcon_->size());
    centre(spinner_, spinner_->sizeHint());
    const double aspect = controller_ ? controller_->state().aspectRatio : 0;
    QSize video = box.size();
    if (aspect > 0 && box.height() > 0) {
        const double boxAspect = double(box.width()) / double(box.height());
        // Fits the whole picture into the box. For 16:9 video, an 800x600 box is narrower than the
        // clip and gives 800x450; a 1000x400 box is wider and gives 711x400.
        video = boxAspect > aspect
                    ? QSize(static_cast<int>(std::lround(box.height() * aspect)), box.height())
                    : QSize(box.width(), static_cast<int>(std::lround(box.width() / aspect)));
    }
    centre(surface_, video);
    // Keeps 16 pixels at each side and 24 below: in an 800x600 box the 20 pixel bar sits at y =
    // 556 and is 768 wide. The max() stops a tiny box from giving a negative width.
    progress_->setGeometry(16, box.height() - 24 - progress_->height(),
                           std::max(0, box.width() - 32), progress_->height());
}

void NetworkVideoView::resizeEvent(QResizeEvent*) {
    place();
}

void NetworkVideoView::paintEvent(QPaintEvent*) {
    // This black shows as the bars around the fitted video.
    QPainter(this).fillRect(rect(), Qt::black);
}

void NetworkVideoView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        togglePlay();
    }
}

namespace {

// The function is taken by value so that the coroutine's frame owns it while waiting. An exception
// from it passes on to loadFailed(), which logs it.
QCoro::Task<std::optional<QUrl>> freshItemUrl(VideoPageRefresh refresh) {
    const std::optional<VideoSource> fresh = co_await refresh();
    if (!fresh) {
        co_return std::nullopt;
    }
    co_return fresh->url;
}

}  // namespace

const core::Provider<VideoPageBuilder> videoPageBuilderProvider{
    "videoPageBuilder", [](core::Ref& ref) {
        const PlayerControllerFactory make = *ref.read(playerControllerFactoryProvider);
        std::shared_ptr<platform::AppLifecycle> lifecycle =
            ref.read(platform::appLifecycleProvider);
        return std::make_shared<VideoPageBuilder>([make, lifecycle](const VideoSource& source,
                                                                    VideoPageRefresh refresh,
                                                                    QWidget* parent) -> QWidget* {
            // Stays empty without a refresh function, and loadFailed() then goes straight to the
            // error state.
            NetworkVideoView::RefreshUrl refreshUrl;
            if (refresh) {
                refreshUrl = [refresh] {
                    return freshItemUrl(refresh);
                };
            }
            return new NetworkVideoView(
                source.url, std::move(refreshUrl),
                [make](const QUrl& url) { return make(url, PlayerOptions{}); }, lifecycle, parent);
        });
    }};

}  // namespace orbelin::players
