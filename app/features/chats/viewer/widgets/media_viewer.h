#pragma once

#include "features/chats/viewer/media_viewer_state.h"
#include "features/chats/viewer/widgets/open_media_viewer.h"
#include "ui/widgets/icons.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>
#include <vector>

#include <QtWidgets/QAbstractButton>

class QLabel;
class QStackedWidget;

namespace orbelin::media {
class MediaImageLoader;
}

namespace orbelin::chats {

class BubbleImages;
class MediaViewerPhoto;

// A round white symbol on a dark disc: the viewer's controls over a black page.
class MediaViewerButton : public QAbstractButton {
    Q_OBJECT
public:
    MediaViewerButton(ui::Icon icon, const QString& label, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {48, 48}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ui::Icon icon_;
};

// The full-window viewer of one message's photos and videos: a black page, one item at a
// time in the pager "mediaPages", the counter "mediaCounter" ("2 / 5") and a back button
// at the top. Pages change by a horizontal drag, the arrow keys or the side buttons; back
// and Escape close it. A page whose picture or player fails asks for fresh links once per
// link and is built anew with the fresh one.
class MediaViewer : public QWidget {
    Q_OBJECT
public:
    // Photos and posters come through the loader (the media cache); the viewer decodes
    // them itself.
    MediaViewer(MediaViewerInputs inputs, std::shared_ptr<media::MediaImageLoader> loader,
                MediaViewerVideoPage videoPage, QWidget* parent = nullptr);
    ~MediaViewer() override;

    MediaViewerState& state() const { return *state_; }
    int index() const { return state_->index(); }
    // The page widget of item i (keyed by its link), or none.
    QWidget* page(int index) const;
    QString counterText() const;

    void showPage(int index);
    void next() { showPage(index() + 1); }
    void previous() { showPage(index() - 1); }
    // Pops the page: the viewer goes, nothing is kept.
    void closeViewer();

    // Covers `window` and follows its size.
    void placeOver(QWidget* window);

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildPage(const MediaItem& item);
    void activateCurrent();
    void rebuildChangedPages();
    void syncChrome();
    void placeChrome();
    void swipe(int direction);

    std::shared_ptr<media::MediaImageLoader> loader_;
    std::shared_ptr<BubbleImages> images_;  // shared with the pages' loads
    MediaViewerVideoPage videoPage_;
    MediaViewerState* state_;
    QStackedWidget* pages_;
    std::vector<QString> pageUrls_;
    QWidget* topBar_;
    MediaViewerButton* back_;
    QLabel* counter_;
    MediaViewerButton* prev_;
    MediaViewerButton* next_;
    QPointer<QWidget> window_;
    QPointer<QWidget> focusBefore_;
    bool closing_ = false;
};

// The picture of a photo page, keyed "large-<id>": fitted inside the page without
// cropping, zoomed by the wheel, a pinch or a double click (0.8 to 2.5 times the fitted
// size) and panned by dragging while enlarged. A spinner while it loads; a broken-image
// symbol when it fails, which reports onFailed once.
class MediaViewerPhoto : public QWidget {
    Q_OBJECT
public:
    enum class Phase { idle, loading, shown, failed };
    static constexpr double kMinScale = 0.8;
    static constexpr double kMaxScale = 2.5;
    // Photos decode with their shorter side at most this many pixels.
    static constexpr int kDecodePx = 2048;

    MediaViewerPhoto(std::shared_ptr<BubbleImages> images, MediaItem item,
                     QWidget* parent = nullptr);
    ~MediaViewerPhoto() override;

    // A drag while not enlarged moves the pages: -1 back, +1 on.
    std::function<void(int direction)> onSwipe;
    std::function<void()> onFailed;

    Phase phase() const { return phase_; }
    double scale() const { return scale_; }
    void setScale(double scale, QPointF anchor = {});
    const QImage& image() const { return image_; }
    // Where the picture is drawn now.
    QRectF pictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    QCoro::Task<void> load();
    QRectF fittedRect() const;
    void clampOffset();

    std::shared_ptr<BubbleImages> images_;
    MediaItem item_;
    Phase phase_ = Phase::idle;
    QImage image_;
    double scale_ = 1.0;
    QPointF offset_;
    QPointF pressAt_;
    QPointF offsetAtPress_;
    bool dragging_ = false;
    QWidget* spinner_;
    core::CancelTokenPtr cancel_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A video page, keyed "video-<id>": the item's thumbnail fitted in the page with a play
// circle, and while the page is on screen the player from the page builder over it. The
// player goes when the page leaves the screen, so a video never plays unseen. Without a
// builder the poster shows the broken symbol instead of the play circle.
class MediaViewerVideoSlot : public QWidget {
    Q_OBJECT
public:
    MediaViewerVideoSlot(std::shared_ptr<BubbleImages> images, MediaItem item,
                         MediaViewerVideoPage builder, players::VideoPageRefresh refresh,
                         QWidget* parent = nullptr);
    ~MediaViewerVideoSlot() override;

    void setActive(bool active);
    QWidget* player() const { return player_; }
    const QImage& poster() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> load();

    std::shared_ptr<BubbleImages> images_;
    MediaItem item_;
    MediaViewerVideoPage builder_;
    players::VideoPageRefresh refresh_;
    QPointer<QWidget> player_;
    QImage image_;
    bool started_ = false;
    core::CancelTokenPtr cancel_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orbelin::chats
