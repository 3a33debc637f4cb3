#pragma once

#include "core/base/cancel_token.h"
#include "features/chats/bubble/bubble_images.h"
#include "features/chats/bubble/bubble_rules.h"

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace orbelin::chats {

class UploadProgressBar;

// A white play circle over a thumbnail and, when the duration is known, its "m:ss" label
// keyed "duration-<id>" at the bottom right.
class VideoThumbOverlay : public QWidget {
    Q_OBJECT
public:
    explicit VideoThumbOverlay(QWidget* parent = nullptr);
    void setVideo(const QString& id, std::optional<qint64> durationMs);
    const QString& durationText() const { return duration_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString duration_;
};

// One image or video of an album, keyed "media-<id>": the thumbnail (else the image)
// through the media image cache, covering the tile; a neutral box while it loads; the
// fallback when it cannot be shown. A tap calls onTap.
class MediaTile : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, shown, darkBox, fallback };

    MediaTile(BubbleImages* images, QWidget* parent = nullptr);
    ~MediaTile() override;

    void setMedia(const MediaItem& item, std::function<void()> onTap,
                  std::function<void()> onLoadFailed);
    State state() const { return state_; }
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void startLoad();
    QCoro::Task<void> fetch(TileSource source, int targetPx, int generation);
    void fail();

    BubbleImages* images_;
    MediaItem item_;
    std::optional<TileSource> source_;
    std::function<void()> onTap_;
    std::function<void()> onLoadFailed_;
    State state_ = State::loading;
    QImage image_;
    int generation_ = 0;
    int loadedPx_ = 0;
    bool pressed_ = false;
    VideoThumbOverlay* overlay_;
    core::CancelTokenPtr cancel_;
};

// Tiles of an album in 1, 2 or 3 columns, 240 px wide, each clipped to 12 px corners.
class AlbumGrid : public QWidget {
    Q_OBJECT
public:
    AlbumGrid(BubbleImages* images, QWidget* parent = nullptr);
    // Tiles are kept for the next bind; `builder` fills tile i.
    void setCount(int count, const std::function<void(MediaTile&, int)>& builder);
    int count() const { return count_; }
    MediaTile* tile(int index) const;
    int heightFor(int width) const;
    // Places the tiles in the present size (also while hidden, when no resize event comes).
    void relayout();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    BubbleImages* images_;
    std::vector<MediaTile*> tiles_;
    int count_ = 0;
};

// One file: its type symbol (a progress circle while it downloads), the name and the
// size, on a tinted 12 px rounded card 240 px wide. Without onOpen it does not react.
class FileRow : public QWidget {
    Q_OBJECT
public:
    explicit FileRow(QWidget* parent = nullptr);
    void setFile(const QString& name, qint64 size, std::function<void()> onOpen, bool downloading);
    int heightFor(int width);
    bool downloading() const { return downloading_; }
    QString sizeText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString name_;
    qint64 size_ = 0;
    std::function<void()> onOpen_;
    bool downloading_ = false;
    bool pressed_ = false;
};

// The media body of a sent message: an album or a file row.
class MediaBodyView : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(int)> onOpenMedia;
        std::function<void()> onOpenFile;
        std::function<void()> onMediaExpired;
    };

    MediaBodyView(BubbleImages* images, QWidget* parent = nullptr);
    // Returns how many album items cannot be drawn (they show the fallback).
    int setMedia(const std::vector<MediaItem>& media, MediaBody body, const Callbacks& callbacks,
                 bool openingFile);
    QSize measure(int width);
    void relayout();
    AlbumGrid* album() const { return album_; }
    FileRow* fileRow() const { return file_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    AlbumGrid* album_;
    FileRow* file_;
};

// Previews of an unsent message's attachments: a file row, or the local files as an album
// (a video with its duration), and the upload progress bar once there is a value.
class LocalMediaPreviewGrid : public QWidget {
    Q_OBJECT
public:
    explicit LocalMediaPreviewGrid(QWidget* parent = nullptr);
    void setUploads(const QString& clientId, const std::vector<PendingUpload>& uploads,
                    std::optional<double> progress);
    QSize measure(int width);
    void relayout() { place(width()); }
    UploadProgressBar* progressBar() const { return progress_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class LocalTile;
    void place(int width);

    FileRow* file_;
    QWidget* album_;
    std::vector<LocalTile*> tiles_;
    int tileCount_ = 0;
    bool isFile_ = false;
    UploadProgressBar* progress_;
};

}  // namespace orbelin::chats
