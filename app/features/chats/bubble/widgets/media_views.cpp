/*
 * Shows a message's media: sent albums and files, and local previews of attachments still to be
 * uploaded. MediaBodyView and LocalMediaPreviewGrid each switch between a file row and a grid of
 * tiles, which they reuse from one bind to the next. Tiles load pictures in coroutines and number
 * each load with a generation, so a late result for an earlier picture is dropped. Heights come
 * from measure() and heightFor(), and must use the same numbers as the placing and painting code.
 */
#include "features/chats/bubble/widgets/media_views.h"

#include "core/base/log.h"
#include "features/chats/bubble/album_layout.h"
#include "features/chats/bubble/bubble_texts.h"
#include "features/chats/bubble/widgets/bubble_pieces.h"
#include "media/media_formats.h"
#include "platform/adapters/worker_task.h"
#include "ui/images/avatar_images.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/ui_scope.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>

namespace orbelin::chats {

namespace {

constexpr int kTileRadius = 12;
constexpr int kFileRadius = 12;
// FileRow::heightFor() and FileRow::paintEvent() both build on these two, so a change shifts the
// measured height and the drawn row together.
constexpr int kFilePad = 10;
constexpr int kFileIconBox = 36;
constexpr int kProgressGap = 4;
constexpr int kProgressHeight = 4;

// Fills the box without distortion by cropping the image around its centre. A 400 x 200 image in a
// 100 x 100 box gives scale 0.5, so the middle 200 x 200 is shown, starting at x 100. The guard
// also keeps the divisions away from zero sizes.
void drawCovered(QPainter& painter, const QRectF& box, const QImage& image) {
    if (image.isNull() || box.isEmpty()) {
        return;
    }
    const QSizeF source = image.size();
    const double scale = std::max(box.width() / source.width(), box.height() / source.height());
    const QSizeF shown(box.width() / scale, box.height() / scale);
    const QRectF crop((source.width() - shown.width()) / 2, (source.height() - shown.height()) / 2,
                      shown.width(), shown.height());
    painter.drawImage(box, image, crop);
}

void clipRounded(QPainter& painter, const QRectF& box) {
    QPainterPath path;
    path.addRoundedRect(box, kTileRadius, kTileRadius);
    painter.setClipPath(path);
}

QColor loadingFill(const QWidget* widget) {
    return ui::colorsOf(widget).surfaceAlt.darker(104);
}

// The longer side in device pixels, which is the size asked of the image loader: 240 x 160 at
// ratio 1.5 gives 360. It is at least 1.
int tilePixels(const QWidget* widget) {
    const QSize size = widget->size();
    return std::max(1, static_cast<int>(std::lround(std::max(size.width(), size.height()) *
                                                    widget->devicePixelRatioF())));
}

}  // namespace

VideoThumbOverlay::VideoThumbOverlay(QWidget* parent) : QWidget(parent) {
    // The overlay covers the whole tile, so clicks have to pass through it to reach the tile's own
    // handlers.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Without a duration both the label and the object name are cleared, so a reused overlay keeps
// nothing of its previous video.
void VideoThumbOverlay::setVideo(const QString& id, std::optional<qint64> durationMs) {
    duration_ = durationMs ? media::formatDurationMs(*durationMs) : QString();
    setObjectName(durationMs ? QStringLiteral("duration-") + id : QString());
    update();
}

void VideoThumbOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    const double play = 40;
    painter.setFont(ui::iconFont(play));
    painter.setPen(Qt::white);
    const char32_t code = 0xe038;  // play_circle_outline
    painter.drawText(QRectF(box.center().x() - play / 2, box.center().y() - play / 2, play, play),
                     Qt::AlignCenter, QString::fromUcs4(&code, 1));
    if (duration_.isEmpty()) {
        return;
    }
    const QFont font = ui::appFont(12);
    const QFontMetricsF metrics(font);
    // The additions leave 4 px on either side of the text and 1 px above and below it; the pill
    // sits 4 px in from the right and bottom edges.
    const QSizeF label(metrics.horizontalAdvance(duration_) + 8, metrics.height() + 2);
    const QRectF pill(box.right() - 4 - label.width(), box.bottom() - 4 - label.height(),
                      label.width(), label.height());
    painter.setPen(Qt::NoPen);
    // 0.54 of 255 rounds to alpha 138.
    painter.setBrush(QColor(0, 0, 0, static_cast<int>(std::lround(0.54 * 255))));
    painter.drawRoundedRect(pill, 4, 4);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pill, Qt::AlignCenter, duration_);
}

MediaTile::MediaTile(BubbleImages* images, QWidget* parent)
    : QWidget(parent), images_(images), overlay_(new VideoThumbOverlay(this)) {
    overlay_->hide();
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// Stops a load still under way; fetch() notices through its QPointer that the tile is gone.
MediaTile::~MediaTile() {
    if (cancel_) {
        cancel_->cancel(QStringLiteral("media tile gone"));
    }
}

// Binds the tile to an item, possibly one of several over its life. An item that cannot be drawn
// goes straight to the fallback without calling onLoadFailed, which is reserved for loads that
// were tried.
void MediaTile::setMedia(const MediaItem& item, std::function<void()> onTap,
                         std::function<void()> onLoadFailed) {
    // Compared before item_ is overwritten. Only a picture already shown counts: a tile that
    // failed or is still loading starts again even for an equal source.
    const bool sameSource =
        item_.id == item.id && source_ == tileSourceOf(item) && state_ == State::shown;
    item_ = item;
    onTap_ = std::move(onTap);
    onLoadFailed_ = std::move(onLoadFailed);
    setObjectName(QStringLiteral("media-") + item.id);
    const auto& texts = ui::textsOf(this);
    setAccessibleName(item.kind == ChatMediaKind::video ? videoText(texts) : photoText(texts));
    setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    const bool video = item.kind == ChatMediaKind::video;
    overlay_->setVisible(video && isTileDrawable(item));
    if (video) {
        overlay_->setVideo(item.id, item.durationMs);
    }
    // The handlers, names and overlay above are already renewed, so keeping the picture does not
    // keep old callbacks.
    if (sameSource) {
        return;  // a re-signed link of the picture on screen
    }
    // Makes any running fetch() stale at once, even if its result arrives despite the cancel.
    ++generation_;
    if (cancel_) {
        cancel_->cancel(QStringLiteral("media tile rebound"));
        cancel_.reset();
    }
    image_ = QImage();
    loadedPx_ = 0;
    if (!isTileDrawable(item)) {
        // With no source, a later resize cannot start a load for this item.
        source_.reset();
        state_ = State::fallback;
        overlay_->hide();
        update();
        return;
    }
    source_ = tileSourceOf(item);
    if (!source_) {
        state_ = State::darkBox;
        update();
        return;
    }
    // Has to be set before startLoad(), which returns at once for a state left at fallback or
    // darkBox by the previous item.
    state_ = State::loading;
    startLoad();
    update();
}

// Called on every bind that needs a picture and on every resize. An empty tile loads nothing,
// since the wanted size is unknown; resizeEvent() tries again once there is one.
void MediaTile::startLoad() {
    if (!source_ || state_ == State::fallback || state_ == State::darkBox || size().isEmpty()) {
        return;
    }
    const int px = tilePixels(this);
    // Shrinking keeps the picture. Growing from 360 to 480 device pixels loads a sharper one, and
    // the old picture stays on screen meanwhile because the state remains shown.
    if (state_ == State::shown && loadedPx_ >= px) {
        return;
    }
    if (images_) {
        // A cached image is taken within the same call, so the tile need not paint its loading box
        // first.
        if (QImage known = images_->cached(source_->key, px); !known.isNull()) {
            image_ = known;
            loadedPx_ = px;
            state_ = State::shown;
            update();
            return;
        }
    }
    if (!images_) {
        return;  // no loader: the placeholder stays
    }
    if (cancel_) {
        cancel_->cancel(QStringLiteral("media tile resized"));
    }
    // The token must be in place before the call, because fetch() copies cancel_ when it starts.
    cancel_ = core::CancelToken::create();
    fetch(*source_, px, ++generation_);
}

// Takes its arguments by value, as the tile may be rebound or destroyed while the coroutine waits.
// After the wait it reaches the tile only through `self`, and only if the generation still
// matches.
QCoro::Task<void> MediaTile::fetch(TileSource source, int targetPx, int generation) {
    const QPointer<MediaTile> self(this);
    BubbleImages* images = images_;
    const core::CancelTokenPtr cancel = cancel_;
    QImage image;
    try {
        image = co_await images->load(std::move(source), targetPx, cancel);
    } catch (const std::exception& error) {
        // An error for a tile that is gone or has moved on is dropped: no log, no fallback, no
        // callback.
        if (!self || generation != self->generation_) {
            co_return;
        }
        core::logFailure(lcMedia, QStringLiteral("chat image not loaded"), error);
        self->fail();
        co_return;
    }
    if (!self || generation != self->generation_) {
        co_return;
    }
    self->image_ = image;
    // Records the size asked for, not the size received, so a source smaller than the tile is not
    // loaded again at every resize.
    self->loadedPx_ = targetPx;
    self->state_ = State::shown;
    self->update();
}

void MediaTile::fail() {
    state_ = State::fallback;
    overlay_->hide();
    update();
    if (onLoadFailed_) {
        // The handler may bind this tile anew and so replace onLoadFailed_ while it runs; the copy
        // keeps the running function alive. Nothing of the tile is used after the call.
        const auto onLoadFailed = onLoadFailed_;
        onLoadFailed();
    }
}

// A larger tile may need a sharper picture, so each resize goes through startLoad(), which
// decides.
void MediaTile::resizeEvent(QResizeEvent*) {
    overlay_->setGeometry(rect());
    startLoad();
}

void MediaTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    // The clip holds for whatever the switch paints, so every state gets the same rounded corners.
    clipRounded(painter, box);
    switch (state_) {
        case State::shown:
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            drawCovered(painter, box, image_);
            break;
        case State::darkBox:
            painter.fillRect(box, QColor(0, 0, 0, static_cast<int>(std::lround(0.54 * 255))));
            break;
        case State::loading:
            painter.fillRect(box, loadingFill(this));
            break;
        case State::fallback: {
            // The fallback: a muted box with a broken-image symbol.
            painter.fillRect(box, loadingFill(this));
            painter.setFont(ui::iconFont(28));
            painter.setPen(ui::colorsOf(this).textMuted);
            const char32_t code = 0xe3ad;  // broken_image
            painter.drawText(box, Qt::AlignCenter, QString::fromUcs4(&code, 1));
            break;
        }
    }
}

void MediaTile::mousePressEvent(QMouseEvent* event) {
    pressed_ = onTap_ && event->button() == Qt::LeftButton;
    // Without a handler, or for another button, the press is ignored and Qt offers it to the
    // parent widget.
    event->setAccepted(pressed_);
}

// A tap needs a left press on this tile and a release inside it; dragging out before the release
// calls it off. The handler is copied first, as it may rebind the tile.
void MediaTile::mouseReleaseEvent(QMouseEvent* event) {
    const bool tap = pressed_ && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (tap && onTap_) {
        const auto onTap = onTap_;
        onTap();
    }
}

AlbumGrid::AlbumGrid(BubbleImages* images, QWidget* parent) : QWidget(parent), images_(images) {}

// The list of tiles only grows. Going from 5 items to 3 keeps 5 tiles, hides the last two and
// calls the builder for 0 to 2. A negative count is taken as 0.
void AlbumGrid::setCount(int count, const std::function<void(MediaTile&, int)>& builder) {
    count_ = std::max(0, count);
    while (static_cast<int>(tiles_.size()) < count_) {
        tiles_.push_back(new MediaTile(images_, this));
    }
    for (int i = 0; i < static_cast<int>(tiles_.size()); ++i) {
        MediaTile* tile = tiles_[static_cast<std::size_t>(i)];
        tile->setVisible(i < count_);
        if (i < count_) {
            builder(*tile, i);
        }
    }
    // A new count changes the layout even at the same width, when no resize event would come.
    relayout();
}

// Hidden spare tiles count as absent, so an index past the present count gives nullptr.
MediaTile* AlbumGrid::tile(int index) const {
    return index >= 0 && index < count_ ? tiles_[static_cast<std::size_t>(index)] : nullptr;
}

int AlbumGrid::heightFor(int width) const {
    return albumHeight(count_, width);
}

void AlbumGrid::resizeEvent(QResizeEvent*) {
    relayout();
}

void AlbumGrid::relayout() {
    // Relies on albumTileRects() returning a rectangle for each of the count_ tiles.
    const std::vector<QRect> rects = albumTileRects(count_, width());
    for (int i = 0; i < count_; ++i) {
        tiles_[static_cast<std::size_t>(i)]->setGeometry(rects[static_cast<std::size_t>(i)]);
    }
}

FileRow::FileRow(QWidget* parent) : QWidget(parent) {}

void FileRow::setFile(const QString& name, qint64 size, std::function<void()> onOpen,
                      bool downloading) {
    name_ = name;
    size_ = size;
    onOpen_ = std::move(onOpen);
    downloading_ = downloading;
    setCursor(onOpen_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The name and size are drawn by hand, so assistive tools learn them only from this text; a
    // file without a name is announced by its size alone.
    setAccessibleName(name_.isEmpty() ? sizeText() : name_ + QStringLiteral(", ") + sizeText());
    update();
}

QString FileRow::sizeText() const {
    return media::formatFileSize(size_);
}

namespace {
QFont fileNameFont() {
    return ui::appFont(13, 700);
}
QFont fileSizeFont() {
    return ui::appFont(11);
}
}  // namespace

// Uses the text width that paintEvent() uses: 240 - 20 - 36 - 10 = 174. The icon sets the lower
// bound, so a row is at least 20 + 36 = 56 px high, and a name that wraps can make it taller.
int FileRow::heightFor(int width) {
    const int textWidth = std::max(1, width - 2 * kFilePad - kFileIconBox - 10);
    TextBlock name;
    name.setPlain(name_, fileNameFont(), 0, 2);
    const double nameHeight = name_.isEmpty() ? 0 : name.layout(textWidth).height();
    const double sizeHeight = QFontMetricsF(fileSizeFont()).height();
    return 2 * kFilePad +
           std::max(kFileIconBox, static_cast<int>(std::ceil(nameHeight + sizeHeight)));
}

void FileRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const BubblePalette palette = bubblePaletteOf(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.tint);
    painter.drawRoundedRect(QRectF(rect()), kFileRadius, kFileRadius);
    const QRectF icon(kFilePad, (height() - kFileIconBox) / 2.0, kFileIconBox, kFileIconBox);
    if (downloading_) {
        QPen pen(palette.accent, 2);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree: this starts at twelve o'clock and runs
        // clockwise over three quarters of a circle 24 px wide.
        painter.drawArc(icon.adjusted(6, 6, -6, -6), 90 * 16, -270 * 16);
    } else {
        painter.setFont(ui::iconFont(34));
        painter.setPen(palette.accent);
        const char32_t code = media::fileTypeGlyph(media::fileTypeIcon(name_));
        painter.drawText(icon, Qt::AlignCenter, QString::fromUcs4(&code, 1));
    }
    const double x = kFilePad + kFileIconBox + 10;
    const int textWidth = std::max(1, width() - static_cast<int>(x) - kFilePad);
    TextBlock name;
    name.setPlain(name_, fileNameFont(), 0, 2);
    const QSizeF nameSize = name_.isEmpty() ? QSizeF() : name.layout(textWidth);
    const QFontMetricsF sizeMetrics(fileSizeFont());
    const double block = nameSize.height() + sizeMetrics.height();
    // Centres the name and the size line as one block: 30 px of text in a 56 px row starts at 13.
    const double top = (height() - block) / 2;
    name.draw(painter, QPointF(x, top), palette.text);
    painter.setFont(fileSizeFont());
    painter.setPen(palette.meta);
    // Drawing at a point places the baseline there, hence the added ascent.
    painter.drawText(QPointF(x, top + nameSize.height() + sizeMetrics.ascent()), sizeText());
}

void FileRow::mousePressEvent(QMouseEvent* event) {
    pressed_ = onOpen_ && event->button() == Qt::LeftButton;
    event->setAccepted(pressed_);
}

// The same tap rule as in MediaTile; onOpen_ is copied because opening may lead to setFile() on
// this very row.
void FileRow::mouseReleaseEvent(QMouseEvent* event) {
    const bool tap = pressed_ && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (tap && onOpen_) {
        const auto onOpen = onOpen_;
        onOpen();
    }
}

// Both children exist from the start, and hiding one of them is what records the current kind of
// body; measure() reads it back.
MediaBodyView::MediaBodyView(BubbleImages* images, QWidget* parent)
    : QWidget(parent), album_(new AlbumGrid(images, this)), file_(new FileRow(this)) {
    album_->hide();
    file_->hide();
}

int MediaBodyView::setMedia(const std::vector<MediaItem>& media, MediaBody body,
                            const Callbacks& callbacks, bool openingFile) {
    int undrawable = 0;
    if (body == MediaBody::file) {
        // A file body needs at least one item; further ones are not shown.
        const MediaItem& item = media.front();
        album_->hide();
        file_->setObjectName(QStringLiteral("file-") + item.id);
        file_->setFile(item.name.value_or(QString()), item.size, callbacks.onOpenFile, openingFile);
        file_->show();
        return 0;
    }
    file_->hide();
    // Round videos and GIFs have no player here yet: they show as album tiles.
    const std::vector<MediaItem> items = albumItemsOf(media);
    // The builder runs inside setCount(), so it may capture locals by reference. Its index, also
    // handed to onOpenMedia, counts the items from albumItemsOf(), which need not line up with
    // `media`.
    album_->setCount(static_cast<int>(items.size()), [&](MediaTile& tile, int i) {
        const MediaItem& item = items[static_cast<std::size_t>(i)];
        undrawable += isTileDrawable(item) ? 0 : 1;
        std::function<void()> onTap;
        if (callbacks.onOpenMedia) {
            // The handler is copied into the lambda, since a tap comes long after `callbacks` has
            // gone out of scope.
            onTap = [open = callbacks.onOpenMedia, i] {
                open(i);
            };
        }
        tile.setMedia(item, std::move(onTap), callbacks.onMediaExpired);
    });
    album_->show();
    return undrawable;
}

QSize MediaBodyView::measure(int width) {
    const int w = std::min(width, kMediaWidth);
    // isHidden() tells what was set on the row itself. isVisible() would also be false while a
    // parent is hidden, and measuring may happen before the body is shown.
    if (!file_->isHidden()) {
        return {w, file_->heightFor(w)};
    }
    return {w, album_->heightFor(w)};
}

void MediaBodyView::resizeEvent(QResizeEvent*) {
    relayout();
}

void MediaBodyView::relayout() {
    album_->setGeometry(rect());
    file_->setGeometry(rect());
    // Called outright because a hidden grid gets no resize event from setGeometry().
    album_->relayout();
}

// A preview tile for a file on disk. It decodes in a worker instead of going through BubbleImages,
// and it has no tap handler.
class LocalMediaPreviewGrid::LocalTile : public QWidget {
public:
    explicit LocalTile(QWidget* parent) : QWidget(parent), overlay_(new VideoThumbOverlay(this)) {
        overlay_->hide();
    }

    void setFile(const QString& path, bool video, const QString& id,
                 std::optional<qint64> duration) {
        overlay_->setVisible(video);
        if (video) {
            // An unknown duration is passed as 0, so the overlay of a video still gets its object
            // name.
            overlay_->setVideo(id, duration.value_or(0));
        }
        // The same uploads are bound again as progress moves on; without this check each step
        // would decode the file anew and flash the loading box.
        if (path == path_) {
            return;
        }
        path_ = path;
        image_ = QImage();
        failed_ = false;
        ++generation_;
        decode(path, generation_);
        update();
    }

protected:
    void resizeEvent(QResizeEvent*) override { overlay_->setGeometry(rect()); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        clipRounded(painter, box);
        if (!image_.isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            drawCovered(painter, box, image_);
        } else if (failed_) {
            // A file that could not be decoded gets a faint black, alpha 31 of 255, to set it
            // apart from one still loading.
            painter.fillRect(box, QColor(0, 0, 0, static_cast<int>(std::lround(0.12 * 255))));
        } else {
            painter.fillRect(box, loadingFill(this));
        }
    }

private:
    // The worker gets only a copy of the path and does not touch the widget. The picture is
    // decoded for twice kMediaWidth, and an empty result is how a failed decode shows.
    QCoro::Task<void> decode(QString path, int generation) {
        const QPointer<LocalTile> self(this);
        QImage image = co_await platform::runInWorker(
            [path] { return ui::decodeDeviceSized(path, 2 * kMediaWidth); });
        if (!self || generation != self->generation_) {
            co_return;
        }
        self->image_ = image;
        self->failed_ = image.isNull();
        self->update();
    }

    VideoThumbOverlay* overlay_;
    QString path_;
    QImage image_;
    bool failed_ = false;
    int generation_ = 0;
};

LocalMediaPreviewGrid::LocalMediaPreviewGrid(QWidget* parent)
    : QWidget(parent)
    , file_(new FileRow(this))
    , album_(new QWidget(this))
    , progress_(new UploadProgressBar(this)) {
    progress_->setObjectName(QStringLiteral("uploadProgress"));
    file_->hide();
    progress_->hide();
}

// The first upload decides the form: a file or audio gives a single row and the rest are not
// shown, anything else gives an album with a tile per upload. An empty list ends as an album with
// no tiles.
void LocalMediaPreviewGrid::setUploads(const QString& clientId,
                                       const std::vector<PendingUpload>& uploads,
                                       std::optional<double> progress) {
    Q_UNUSED(clientId);
    isFile_ = !uploads.empty() && (uploads.front().attachment.kind == ChatMediaKind::file ||
                                   uploads.front().attachment.kind == ChatMediaKind::audio);
    if (isFile_) {
        const LocalAttachment& attachment = uploads.front().attachment;
        // The empty handler leaves the row without a hand cursor and without a reaction to clicks.
        file_->setFile(attachment.name.value_or(QString()), attachment.size, {}, false);
        file_->show();
        album_->hide();
        tileCount_ = 0;
    } else {
        file_->hide();
        album_->show();
        tileCount_ = static_cast<int>(uploads.size());
        while (static_cast<int>(tiles_.size()) < tileCount_) {
            tiles_.push_back(new LocalTile(album_));
        }
        for (int i = 0; i < static_cast<int>(tiles_.size()); ++i) {
            LocalTile* tile = tiles_[static_cast<std::size_t>(i)];
            tile->setVisible(i < tileCount_);
            if (i >= tileCount_) {
                continue;
            }
            const LocalAttachment& a = uploads[static_cast<std::size_t>(i)].attachment;
            // Names go by position, not by file, so a reused tile keeps its name when its
            // attachment changes.
            const QString id = QStringLiteral("local-") + QString::number(i);
            tile->setObjectName(id);
            // A ready thumbnail is preferred to the attachment itself.
            tile->setFile(a.thumbPath.value_or(a.path), a.kind == ChatMediaKind::video, id,
                          a.durationMs);
        }
    }
    // Set before place(), which gives the bar a position only if it is not hidden.
    progress_->setVisible(progress.has_value());
    if (progress) {
        progress_->setValue(*progress);
    }
    place(width());
}

// Has to agree with place(): a 56 px row with the bar showing measures 56 + 4 + 4 = 64.
QSize LocalMediaPreviewGrid::measure(int width) {
    const int w = std::min(width, kMediaWidth);
    int h = isFile_ ? file_->heightFor(w) : albumHeight(tileCount_, w);
    if (!progress_->isHidden()) {
        h += kProgressGap + kProgressHeight;
    }
    return {w, h};
}

// Lays out from the top left, no wider than kMediaWidth. Below a 56 px row the bar starts at 60
// and ends at 64, the height measure() reports.
void LocalMediaPreviewGrid::place(int width) {
    const int w = std::min(width, kMediaWidth);
    int y = 0;
    if (isFile_) {
        const int h = file_->heightFor(w);
        file_->setGeometry(0, 0, w, h);
        y = h;
    } else {
        const int h = albumHeight(tileCount_, w);
        album_->setGeometry(0, 0, w, h);
        const std::vector<QRect> rects = albumTileRects(tileCount_, w);
        for (int i = 0; i < tileCount_; ++i) {
            LocalTile* tile = tiles_[static_cast<std::size_t>(i)];
            tile->setGeometry(rects[static_cast<std::size_t>(i)]);
        }
        y = h;
    }
    if (!progress_->isHidden()) {
        progress_->setGeometry(0, y + kProgressGap, w, kProgressHeight);
    }
}

void LocalMediaPreviewGrid::resizeEvent(QResizeEvent*) {
    place(width());
}

}  // namespace orbelin::chats
