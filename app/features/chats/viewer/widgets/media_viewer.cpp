/*
 * Builds a page widget for each item up front and lets the state decide which one is on screen.
 * Keys, side buttons and swipes end in setIndex, and the resulting indexChanged moves the pager,
 * switches video players on or off and updates the counter and arrows. Pictures load when their
 * page is first shown, through one set of decoded images that the pages share. A failed photo
 * starts a link refresh as a task of the state, while a video's player gets a callback that awaits
 * the same refresh. When fresh links arrive, itemsChanged rebuilds just the pages whose link
 * differs.
 */
#include "features/chats/viewer/widgets/media_viewer.h"

#include "core/base/log.h"
#include "core/l10n/app_localizations.h"
#include "features/chats/bubble/bubble_images.h"
#include "media/media_cache.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/state_views.h"
#include "ui/widgets/ui_scope.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedWidget>

#include <algorithm>
#include <cmath>

namespace orbelin::chats {

namespace {

constexpr int kTopBarHeight = 72;
constexpr int kSideButton = 48;
// Every control keeps this much of the window around it, whatever the window's size.
constexpr int kEdgeMargin = 12;
// The least sideways travel, in widget coordinates, that turns a drag into a page change.
constexpr double kSwipeDistance = 60;
constexpr double kBrokenIconPx = 48;
// The viewer keeps a few decoded photos of its own: it shows one at a time.
constexpr int kViewerDecoded = 6;

// The image fitted inside `area` without cropping, centred.
QRectF containRect(QSizeF image, const QRectF& area) {
    // QSizeF::scaled returns the target size for a zero-sized source, so without this check a null
    // image would seem to fill the area.
    if (image.isEmpty() || area.isEmpty()) {
        return {};
    }
    // A 4000 x 3000 image in an 800 x 800 area becomes 800 x 600 with its corner at (0, 100).
    // Small images are enlarged in the same way.
    const QSizeF fitted = image.scaled(area.size(), Qt::KeepAspectRatio);
    return QRectF(area.center() - QPointF(fitted.width(), fitted.height()) / 2, fitted);
}

void paintGlyph(QPainter& painter, const QRectF& box, ui::Icon icon, double px, QColor colour) {
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(colour);
    painter.setFont(ui::iconFont(px));
    painter.drawText(box, Qt::AlignCenter, ui::glyph(icon));
}

QColor whiteAt(double opacity) {
    QColor white(Qt::white);
    white.setAlphaF(static_cast<float>(opacity));
    return white;
}

// The top bar's shade: keeps the white counter and back button readable over light photos.
class MediaViewerTopShade : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient shade(0, 0, 0, height());
        shade.setColorAt(0, QColor(0, 0, 0, 140));
        shade.setColorAt(1, QColor(0, 0, 0, 0));
        painter.fillRect(rect(), shade);
    }
};

// The viewer's decoded pictures, holding the loader they read through: a page's load
// keeps both while it runs, even when the viewer closes meanwhile.
std::shared_ptr<BubbleImages> viewerImages(std::shared_ptr<media::MediaImageLoader> loader) {
    // The loader is declared before the images because members are initialised in declaration
    // order and the images are built from *loader. Destruction runs in reverse, so the loader also
    // goes last.
    struct Held {
        explicit Held(std::shared_ptr<media::MediaImageLoader> source)
            : loader(std::move(source)), images(*loader, kViewerDecoded) {}
        std::shared_ptr<media::MediaImageLoader> loader;
        BubbleImages images;
    };
    auto held = std::make_shared<Held>(std::move(loader));
    // The aliasing constructor gives a pointer to the images that owns the whole Held, so any copy
    // of it keeps the loader alive too.
    return std::shared_ptr<BubbleImages>(held, &held->images);
}

// A plain coroutine: its frame holds the pictures while the load runs.
QCoro::Task<QImage> loadViewerPicture(std::shared_ptr<BubbleImages> images, TileSource source,
                                      core::CancelTokenPtr cancel) {
    co_return co_await images->load(std::move(source), MediaViewerPhoto::kDecodePx,
                                    std::move(cancel));
}

}  // namespace

// --- MediaViewerPhoto --------------------------------------------------------------------

MediaViewerPhoto::MediaViewerPhoto(std::shared_ptr<BubbleImages> images, MediaItem item,
                                   QWidget* parent)
    : QWidget(parent), images_(std::move(images)), item_(std::move(item)) {
    setObjectName(QStringLiteral("large-") + item_.id);
    setAttribute(Qt::WA_AcceptTouchEvents);
    // Without tracking, move events arrive only while a button is held, which is all that panning
    // needs.
    setMouseTracking(false);
    spinner_ = new ui::LoadingIndicator(QString(), this);
    spinner_->setObjectName(QStringLiteral("mediaLoading"));
    spinner_->hide();
}

// load() keeps its own copy of the alive_ pointer, so the flag can still be read once the page is
// gone. It is cleared before the cancel, so a load resumed by the cancel already sees a dead page.
MediaViewerPhoto::~MediaViewerPhoto() {
    *alive_ = false;
    if (cancel_) {
        cancel_->cancel(QStringLiteral("media viewer page closed"));
    }
}

// The pager shows one page at a time, so pages never visited load nothing. Once the phase has left
// idle, showing the page again starts no second load, not even after a failure.
void MediaViewerPhoto::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (phase_ == Phase::idle) {
        load();
    }
}

// The returned task is dropped by showEvent: a QCoro task starts at once and runs on without its
// handle. Errors must therefore be dealt with in here, and alive has to be checked after the await
// before any member is touched.
QCoro::Task<void> MediaViewerPhoto::load() {
    phase_ = Phase::loading;
    spinner_->show();
    spinner_->raise();
    // Used only to place the spinner at its current size hint; the handler does not read its
    // event, so null will do.
    resizeEvent(nullptr);
    cancel_ = core::CancelToken::create();
    const std::shared_ptr<bool> alive = alive_;
    QImage image;
    try {
        // An item without a link never reaches the loader; it is raised as a decode failure inside
        // the same try as the load.
        if (item_.url.isEmpty()) {
            throw ImageDecodeFailed();
        }
        // The cache key is made from the item's id, not its link, so a page rebuilt with a fresh
        // link asks under the same key.
        image = co_await loadViewerPicture(
            images_, TileSource{media::mediaCacheKey(item_.id), item_.url}, cancel_);
    } catch (const std::exception& e) {
        if (!*alive) {
            co_return;
        }
        core::logFailure(lcChats, QStringLiteral("viewer photo not shown"), e);
    }
    // A load can also finish normally after the page went, so the success path needs this check as
    // well.
    if (!*alive) {
        co_return;
    }
    spinner_->hide();
    // A caught error leaves the image null, so a throwing load and one that returns no picture
    // both end here.
    if (image.isNull()) {
        phase_ = Phase::failed;
        update();
        // The phase is already failed when the callback runs, and no member is used after it. The
        // callback may set off a refresh that replaces this page.
        if (onFailed) {
            onFailed();
        }
        co_return;
    }
    image_ = std::move(image);
    phase_ = Phase::shown;
    update();
}

// Uses the device-independent size, so an image with a pixel ratio of 2 is measured in the same
// units as the widget. Empty until a picture has loaded.
QRectF MediaViewerPhoto::fittedRect() const {
    return containRect(image_.deviceIndependentSize(), QRectF(rect()));
}

QRectF MediaViewerPhoto::pictureRect() const {
    const QRectF fitted = fittedRect();
    if (fitted.isEmpty()) {
        return {};
    }
    // The picture grows about the page centre and is then shifted by the offset. With a fitted
    // size of 800 x 600 in a page of that size, scale 2 and offset (100, 0) give 1600 x 1200 with
    // its corner at (-300, -300).
    const QSizeF size = fitted.size() * scale_;
    return QRectF(fitted.center() + offset_ - QPointF(size.width(), size.height()) / 2, size);
}

void MediaViewerPhoto::clampOffset() {
    const QRectF fitted = fittedRect();
    const QSizeF size = fitted.size() * scale_;
    // An enlarged picture may move until its edge meets the page's edge, not further.
    const double maxX = std::max(0.0, (size.width() - width()) / 2);
    // Each axis is limited separately. An 800 x 600 fit at scale 1.2 in an 800 x 800 page is 960 x
    // 720, so it may move 80 either way sideways and not at all vertically. The floor of zero
    // keeps the clamp's bounds in order when the picture is smaller than the page.
    const double maxY = std::max(0.0, (size.height() - height()) / 2);
    offset_.setX(std::clamp(offset_.x(), -maxX, maxX));
    offset_.setY(std::clamp(offset_.y(), -maxY, maxY));
}

// Wheel, pinch and double click zoom through here, so the limits and the panning clamp hold for
// them all. Until a picture is shown the call does nothing.
void MediaViewerPhoto::setScale(double scale, QPointF anchor) {
    scale = std::clamp(scale, kMinScale, kMaxScale);
    if (phase_ != Phase::shown || qFuzzyCompare(scale, scale_)) {
        return;
    }
    // Keeps the point under the anchor where it is.
    const QPointF centre = QRectF(rect()).center() + offset_;
    // A null anchor, the default, stands for the page centre.
    const QPointF from = anchor.isNull() ? QRectF(rect()).center() : anchor;
    // The distance from the anchor to the picture's centre grows by the same ratio as the picture.
    // With the centre at x 400 and the anchor at 600, going from 1 to 2 adds -200: the centre
    // moves to 200, and the point once 200 right of it is now 400 right, still at 600. This needs
    // the old scale_, so it comes before the assignment; the clamp afterwards may still shift the
    // point near an edge.
    offset_ += (centre - from) * (scale / scale_ - 1.0);
    scale_ = scale;
    clampOffset();
    update();
}

void MediaViewerPhoto::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (phase_ == Phase::failed) {
        paintGlyph(painter, QRectF(rect()), ui::Icon::brokenImage, kBrokenIconPx, whiteAt(0.54));
        return;
    }
    // While idle or loading nothing is painted, so the viewer's black shows behind the spinner.
    if (phase_ != Phase::shown) {
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(pictureRect(), image_);
}

void MediaViewerPhoto::resizeEvent(QResizeEvent*) {
    const QSize hint = spinner_->sizeHint();
    spinner_->setGeometry(QRect(rect().center() - QPoint(hint.width(), hint.height()) / 2, hint));
    // The fitted size follows the page size, so an offset allowed before the resize may now be too
    // large.
    clampOffset();
}

void MediaViewerPhoto::wheelEvent(QWheelEvent* event) {
    if (phase_ != Phase::shown) {
        event->ignore();
        return;
    }
    // One notch of a common mouse wheel is 120 units, and finer devices send fractions of that. A
    // purely sideways scroll gives 0 and is left to the parent.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0) {
        event->ignore();
        return;
    }
    // A power makes steps reversible: one notch in gives 1.2 and one notch out returns to 1.0.
    // Four notches out would give about 0.48, which setScale holds at 0.8.
    setScale(scale_ * std::pow(1.2, steps), event->position());
    event->accept();
}

bool MediaViewerPhoto::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture's value is a change relative to the current scale: 0.1 enlarges by a
            // tenth, -0.1 shrinks by a tenth.
            setScale(scale_ * (1.0 + gesture->value()), gesture->position());
            return true;
        }
    }
    return QWidget::event(event);
}

void MediaViewerPhoto::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The pointer and offset at the press are kept, so that each move is worked out from the start
    // of the drag and not from the previous move.
    pressAt_ = event->position();
    offsetAtPress_ = offset_;
    dragging_ = true;
    event->accept();
}

void MediaViewerPhoto::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) {
        return;
    }
    // At or below the fitted size the picture stays put during a drag; the release decides whether
    // it was a swipe.
    if (scale_ > 1.0) {
        offset_ = offsetAtPress_ + (event->position() - pressAt_);
        clampOffset();
        update();
    }
}

void MediaViewerPhoto::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go of another button leaves a left-button drag running.
    if (!dragging_ || event->button() != Qt::LeftButton) {
        return;
    }
    dragging_ = false;
    const QPointF moved = event->position() - pressAt_;
    // The travel must be long enough and more sideways than vertical: (-80, 20) goes to the next
    // page, (-80, 100) and (50, 0) do nothing. Drags on an enlarged picture only pan.
    if (scale_ <= 1.0 && std::abs(moved.x()) >= kSwipeDistance &&
        std::abs(moved.x()) > std::abs(moved.y()) && onSwipe) {
        onSwipe(moved.x() < 0 ? 1 : -1);
    }
}

void MediaViewerPhoto::mouseDoubleClickEvent(QMouseEvent* event) {
    if (phase_ != Phase::shown) {
        return;
    }
    // Any scale other than 1.0, a shrunken one included, returns to the centred fit; from the fit
    // it zooms to the maximum around the pointer.
    if (!qFuzzyCompare(scale_, 1.0)) {
        scale_ = 1.0;
        offset_ = {};
        update();
    } else {
        setScale(kMaxScale, event->position());
    }
}

// --- MediaViewerVideoSlot ----------------------------------------------------------------

MediaViewerVideoSlot::MediaViewerVideoSlot(std::shared_ptr<BubbleImages> images, MediaItem item,
                                           MediaViewerVideoPage builder,
                                           players::VideoPageRefresh refresh, QWidget* parent)
    : QWidget(parent)
    , images_(std::move(images))
    , item_(std::move(item))
    , builder_(std::move(builder))
    , refresh_(std::move(refresh)) {
    setObjectName(QStringLiteral("video-") + item_.id);
}

MediaViewerVideoSlot::~MediaViewerVideoSlot() {
    *alive_ = false;
    if (cancel_) {
        cancel_->cancel(QStringLiteral("media viewer page closed"));
    }
}

// Can be called repeatedly: an active slot keeps the player it has, and an inactive one without a
// player deletes null, which is harmless. The QPointer clears itself on deletion, so a later
// activation builds a new player.
void MediaViewerVideoSlot::setActive(bool active) {
    if (!active) {
        delete player_;
        return;
    }
    if (player_ || !builder_) {
        return;
    }
    // The slot is passed as the parent. A builder that returns null leaves the poster visible, and
    // the next activation tries again.
    player_ = builder_(players::VideoSource{QUrl(item_.url)}, refresh_, this);
    if (player_) {
        player_->setGeometry(rect());
        player_->show();
    }
}

void MediaViewerVideoSlot::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The poster is tried once, on first show; the flag is set before the load so that later shows
    // skip it.
    if (!started_) {
        started_ = true;
        load();
    }
}

void MediaViewerVideoSlot::resizeEvent(QResizeEvent*) {
    if (player_) {
        player_->setGeometry(rect());
    }
}

// A missing or failed poster is only logged and asks for no fresh link; for a video that request
// comes through the refresh callback given to the player.
QCoro::Task<void> MediaViewerVideoSlot::load() {
    const std::optional<TileSource> source = tileSourceOf(item_);
    if (!source || source->url.isEmpty()) {
        co_return;
    }
    cancel_ = core::CancelToken::create();
    const std::shared_ptr<bool> alive = alive_;
    try {
        QImage image = co_await loadViewerPicture(images_, *source, cancel_);
        if (*alive) {
            image_ = std::move(image);
            update();
        }
    } catch (const std::exception& e) {
        if (*alive) {
            core::logFailure(lcChats, QStringLiteral("viewer poster not shown"), e);
        }
    }
}

void MediaViewerVideoSlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!image_.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The poster is drawn at its plain fit, without the zoom and offset that photos have.
        painter.drawImage(containRect(image_.deviceIndependentSize(), QRectF(rect())), image_);
    }
    if (!builder_) {
        paintGlyph(painter, QRectF(rect()), ui::Icon::brokenImage, kBrokenIconPx, whiteAt(0.54));
        return;
    }
    const QRectF circle(QRectF(rect()).center() - QPointF(32, 32), QSizeF(64, 64));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 138));
    painter.drawEllipse(circle);
    paintGlyph(painter, circle, ui::Icon::playArrow, 40, Qt::white);
}

// --- MediaViewerButton -------------------------------------------------------------------

MediaViewerButton::MediaViewerButton(ui::Icon icon, const QString& label, QWidget* parent)
    : QAbstractButton(parent), icon_(icon) {
    setToolTip(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    // A click on a control leaves the keyboard focus with the viewer, so the arrow keys and Escape
    // go on working.
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
}

void MediaViewerButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, isDown() ? 160 : underMouse() ? 120 : 80));
    // The disc is inset by 4 on each side: 40 across in a button of 48.
    const QRectF disc = QRectF(rect()).adjusted(4, 4, -4, -4);
    painter.drawEllipse(disc);
    paintGlyph(painter, disc, icon_, 24, Qt::white);
}

// --- MediaViewer -------------------------------------------------------------------------

MediaViewer::MediaViewer(MediaViewerInputs inputs, std::shared_ptr<media::MediaImageLoader> loader,
                         MediaViewerVideoPage videoPage, QWidget* parent)
    : QWidget(parent)
    , loader_(std::move(loader))
    , images_(viewerImages(loader_))
    , videoPage_(std::move(videoPage)) {
    setObjectName(QStringLiteral("mediaViewer"));
    // Tells Qt not to clear the background first, which holds only as long as paintEvent fills the
    // whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // Must exist before any page is built, since buildPage hands the state to the page callbacks.
    state_ = new MediaViewerState(std::move(inputs), this);
    const core::AppLocalizations& t = ui::textsOf(parent ? parent : this);

    pages_ = new QStackedWidget(this);
    pages_->setObjectName(QStringLiteral("mediaPages"));
    // pageUrls_ runs parallel to the pager's indexes and records the link each page was built
    // with; rebuildChangedPages compares against it.
    for (const MediaItem& item : state_->items()) {
        pages_->addWidget(buildPage(item));
        pageUrls_.push_back(item.url);
    }
    // The signals are not connected yet, so the first page is set by hand here and its player and
    // controls by the two calls that end the constructor.
    pages_->setCurrentIndex(state_->index());

    topBar_ = new MediaViewerTopShade(this);
    topBar_->setObjectName(QStringLiteral("mediaTopBar"));
    // The bottom margin is what the bar has left, 72 - 12 - 48 = 12, so the row is exactly as tall
    // as the button.
    auto* row = new QHBoxLayout(topBar_);
    // Equal sides (the back button, a spacer as wide) keep the counter centred.
    row->setContentsMargins(kEdgeMargin, kEdgeMargin, kEdgeMargin,
                            kTopBarHeight - kEdgeMargin - kSideButton);
    back_ = new MediaViewerButton(ui::Icon::arrowBack, core::pickText(t, "Back", "Буцах"));
    back_->setObjectName(QStringLiteral("mediaBack"));
    connect(back_, &QAbstractButton::clicked, this, &MediaViewer::closeViewer);
    row->addWidget(back_);
    row->addStretch(1);
    counter_ = new QLabel(topBar_);
    counter_->setObjectName(QStringLiteral("mediaCounter"));
    QFont font = counter_->font();
    font.setPixelSize(16);
    font.setWeight(QFont::DemiBold);
    counter_->setFont(font);
    QPalette palette = counter_->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    counter_->setPalette(palette);
    row->addWidget(counter_);
    row->addStretch(1);
    row->addSpacing(kSideButton);

    prev_ =
        new MediaViewerButton(ui::Icon::chevronLeft, core::pickText(t, "Previous", "Өмнөх"), this);
    prev_->setObjectName(QStringLiteral("mediaPrevious"));
    connect(prev_, &QAbstractButton::clicked, this, &MediaViewer::previous);
    next_ =
        new MediaViewerButton(ui::Icon::chevronRight, core::pickText(t, "Next", "Дараах"), this);
    next_->setObjectName(QStringLiteral("mediaNext"));
    connect(next_, &QAbstractButton::clicked, this, &MediaViewer::next);

    // The pager moves first, then the players follow, so the new page is current when its player
    // is created.
    connect(state_, &MediaViewerState::indexChanged, this, [this](int index) {
        pages_->setCurrentIndex(index);
        activateCurrent();
        syncChrome();
    });
    connect(state_, &MediaViewerState::itemsChanged, this, &MediaViewer::rebuildChangedPages);
    activateCurrent();
    syncChrome();
}

// Also covers a viewer destroyed without closeViewer. The state is a child object, deleted later
// by the base destructor, so it can still be used here.
MediaViewer::~MediaViewer() {
    state_->close();
    if (window_) {
        window_->removeEventFilter(this);
    }
}

QWidget* MediaViewer::buildPage(const MediaItem& item) {
    auto* page = new QWidget;
    // Keyed by the link: a page whose link changed is a new page.
    page->setObjectName(item.url);
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    const QString id = item.id;
    // The video callback goes to the player builder and may be kept longer than the state, so it
    // holds a pointer that turns null.
    QPointer<MediaViewerState> state(state_);
    if (item.kind == ChatMediaKind::video) {
        players::VideoPageRefresh refresh = [state, id] {
            // The inner lambda captures nothing and takes its data as parameters. Parameters are
            // copied into the coroutine's frame, whereas captures would live in the lambda object
            // and be gone after the first suspension.
            return [](QPointer<MediaViewerState> s,
                      QString mediaId) -> QCoro::Task<std::optional<players::VideoSource>> {
                if (!s) {
                    co_return std::nullopt;
                }
                const std::optional<MediaItem> fresh = co_await s->refreshOnFailure(mediaId);
                if (!fresh) {
                    co_return std::nullopt;
                }
                co_return players::VideoSource{QUrl(fresh->url)};
            }(state, id);
        };
        layout->addWidget(
            new MediaViewerVideoSlot(images_, item, videoPage_, std::move(refresh), page));
        return page;
    }
    auto* photo = new MediaViewerPhoto(images_, item, page);
    photo->onSwipe = [this](int direction) {
        swipe(direction);
    };
    // The task belongs to the state and so ends with it. The refreshed item it gives is not used
    // here: itemsChanged has the page rebuilt from the new items.
    photo->onFailed = [this, id] {
        state_->tasks().start(
            QStringLiteral("viewer link refresh"),
            [](QPointer<MediaViewerState> s, QString mediaId) -> QCoro::Task<void> {
                if (s) {
                    co_await s->refreshOnFailure(mediaId);
                }
            }(QPointer<MediaViewerState>(state_), id));
    };
    layout->addWidget(photo);
    return page;
}

// Relies on the refreshed items having the same count and order, so that one index fits the items,
// the pages and pageUrls_. If only the second of three links changed, the other two pages stay as
// they are, with their zoom.
void MediaViewer::rebuildChangedPages() {
    const std::vector<MediaItem>& items = state_->items();
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        if (pageUrls_[static_cast<std::size_t>(i)] == items[static_cast<std::size_t>(i)].url) {
            continue;
        }
        QWidget* old = pages_->widget(i);
        QWidget* fresh = buildPage(items[static_cast<std::size_t>(i)]);
        // Inserting pushes the old page to i + 1; removing it below brings the later pages back to
        // their indexes.
        pages_->insertWidget(i, fresh);
        // The new page takes the old one's place before the old one goes, so no other
        // page shows (and loads) in between.
        if (pages_->currentWidget() == old) {
            pages_->setCurrentWidget(fresh);
        }
        pages_->removeWidget(old);
        // removeWidget does not delete the page. Deletion waits for the event loop because the old
        // page's own player may be the caller whose refresh led here.
        old->deleteLater();
        pageUrls_[static_cast<std::size_t>(i)] = items[static_cast<std::size_t>(i)].url;
    }
    pages_->setCurrentIndex(state_->index());
    // A freshly built video page has no player until it is activated.
    activateCurrent();
}

// Visits all the pages, so a page just left loses its player. Once closing_ is set, even the
// current page loses it. Photo pages have no slot and are skipped.
void MediaViewer::activateCurrent() {
    for (int i = 0; i < pages_->count(); ++i) {
        if (auto* slot = pages_->widget(i)->findChild<MediaViewerVideoSlot*>()) {
            slot->setActive(i == state_->index() && !closing_);
        }
    }
}

// An index outside the pager gives null.
QWidget* MediaViewer::page(int index) const {
    return pages_->widget(index);
}

QString MediaViewer::counterText() const {
    return counter_->text();
}

// Callers need not check the range: next() on the last of five pages asks for 5, setIndex clamps
// it to 4, and nothing moves.
void MediaViewer::showPage(int index) {
    state_->setIndex(index);
}

void MediaViewer::swipe(int direction) {
    showPage(index() + direction);
}

void MediaViewer::syncChrome() {
    counter_->setText(state_->counterText());
    // The first page hides the left arrow and the last page the right one; a single item hides
    // both.
    prev_->setVisible(index() > 0);
    next_->setVisible(index() < state_->count() - 1);
}

void MediaViewer::closeViewer() {
    if (closing_) {
        return;
    }
    // Set first: it stops a second call from announcing closed again, and activateCurrent reads it
    // to drop the current player. Deletion is deferred because the call may come from a click on
    // the viewer's own back button.
    closing_ = true;
    state_->close();
    activateCurrent();
    hide();
    if (focusBefore_) {
        focusBefore_->setFocus();
    }
    Q_EMIT closed();
    deleteLater();
}

void MediaViewer::placeOver(QWidget* window) {
    if (window_) {
        window_->removeEventFilter(this);
    }
    window_ = window;
    // Read before the viewer takes the focus, or it would remember itself instead of the widget to
    // return to.
    focusBefore_ = window->focusWidget();
    // A change of parent hides a widget, so show() has to come after it.
    setParent(window);
    window->installEventFilter(this);
    setGeometry(window->rect());
    show();
    raise();
    setFocus();
}

// Only watches: the result comes from the base class, so the window still handles its own resize.
bool MediaViewer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Resize) {
        setGeometry(window_->rect());
        raise();
    }
    return QWidget::eventFilter(watched, event);
}

void MediaViewer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}

void MediaViewer::resizeEvent(QResizeEvent*) {
    placeChrome();
}

void MediaViewer::placeChrome() {
    pages_->setGeometry(rect());
    topBar_->setGeometry(0, 0, width(), kTopBarHeight);
    // Siblings overlap in stacking order, so the bar and the side buttons are raised above the
    // pager that fills the viewer.
    topBar_->raise();
    const int y = (height() - kSideButton) / 2;
    prev_->setGeometry(kEdgeMargin, y, kSideButton, kSideButton);
    // In an 800 x 600 window the right button sits at x 800 - 12 - 48 = 740 and y 276.
    next_->setGeometry(width() - kEdgeMargin - kSideButton, y, kSideButton, kSideButton);
    prev_->raise();
    next_->raise();
}

void MediaViewer::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Back:
            closeViewer();
            return;
        case Qt::Key_Left:
        case Qt::Key_PageUp:
            previous();
            return;
        case Qt::Key_Right:
        case Qt::Key_PageDown:
            next();
            return;
        case Qt::Key_Home:
            showPage(0);
            return;
        case Qt::Key_End:
            showPage(state_->count() - 1);
            return;
        default:
            // Keys not used here go to the base class, which lets them travel on to the parent.
            QWidget::keyPressEvent(event);
    }
}

}  // namespace orbelin::chats
