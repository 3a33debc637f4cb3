#pragma once

#include "core/base/log.h"
#include "core/runtime/async/task_scope.h"
#include "core/runtime/provider.h"
#include "players/player_controller.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace orbelin::platform {
class AppLifecycle;
}  // namespace orbelin::platform

namespace orbelin::players {

class PlayerVideoSurface;

// The viewer's video page: loads its link (paused), asks once for a fresh link when the
// load fails, and pauses when the app goes inactive. Keys: "videoError", "videoLoading",
// "videoPlay", "videoProgress".
class NetworkVideoView : public QWidget {
    Q_OBJECT
public:
    // The URL of a fresh item, or none.
    using RefreshUrl = std::function<QCoro::Task<std::optional<QUrl>>()>;
    using ControllerFactory = std::function<std::unique_ptr<VideoPlayerController>(const QUrl&)>;

    NetworkVideoView(QUrl url, RefreshUrl refreshUrl, ControllerFactory controllerFactory,
                     std::shared_ptr<platform::AppLifecycle> lifecycle, QWidget* parent = nullptr);
    ~NetworkVideoView() override;

    VideoPlayerController* controller() const { return controller_.get(); }
    bool failed() const { return failed_; }
    // The video's box; a PlayerVideoSurface where OpenGL works, else a black box.
    QWidget* surface() const { return surface_; }
    // A tap on the video: pause when playing, play otherwise.
    void togglePlay();
    // Moves to a position (the progress bar's scrubbing).
    void seek(qint64 positionMs);

Q_SIGNALS:
    // After every rebuild (tests wait on it).
    void rebuilt();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    class ProgressBar;
    void load(const QUrl& url);
    QCoro::Task<void> initialize(int generation);
    QCoro::Task<void> loadFailed(QUrl url);
    void dropController();
    void rebuild();
    void place();

    RefreshUrl refreshUrl_;
    ControllerFactory controllerFactory_;
    std::shared_ptr<platform::AppLifecycle> lifecycle_;
    std::unique_ptr<VideoPlayerController> controller_;
    PlayerListenerId listener_ = 0;
    bool failed_ = false;
    int generation_ = 0;
    QWidget* surface_;
    PlayerVideoSurface* video_;
    QWidget* error_;
    QWidget* spinner_;
    QWidget* playIcon_;
    ProgressBar* progress_;
    core::TaskScope tasks_{QStringLiteral("video page"), lcMedia};
};

// What a video page plays: the clip's link (its owner keeps the rest of its record).
struct VideoSource {
    QUrl url;
};

// (source, refresh) -> the viewer's page for a video. The refresh function gives the fresh
// source, or none.
using VideoPageRefresh = std::function<QCoro::Task<std::optional<VideoSource>>()>;
using VideoPageBuilder =
    std::function<QWidget*(const VideoSource&, VideoPageRefresh, QWidget* parent)>;
extern const core::Provider<VideoPageBuilder> videoPageBuilderProvider;

}  // namespace orbelin::players
