/*
 * Paints a person's avatar as one cached picture: disc, initials, photo, then online dot. The
 * setters store a value and ask for a repaint; paintEvent gathers those values into a Face and has
 * paintFace draw from them. The user variant loads the photo in a coroutine and passes it to
 * setImage, with a generation count that drops late results. Two child widgets mark the places of
 * the disc and the dot but draw nothing themselves.
 */
#include "ui/widgets/avatar_circle.h"

#include "ui/kit_texts.h"
#include "ui/text/avatar_initials.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/ui_scope.h"

#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cmath>

namespace orbelin::ui {

AvatarCircle::AvatarCircle(long long seed, QString name, double diameter, QWidget* parent)
    : QWidget(parent)
    , seed_(seed)
    , name_(std::move(name))
    , initials_(avatarInitials(name_))
    , diameter_(diameter) {
    // Keyed parts the tests and screens find: the disc and the dot.
    circle_ = new QWidget(this);
    circle_->setObjectName(QStringLiteral("avatarCircle"));
    // Clicks pass through the child to the avatar, which handles the tap.
    circle_->setAttribute(Qt::WA_TransparentForMouseEvents);
    dot_ = new QWidget(this);
    dot_->setObjectName(QStringLiteral("onlineDot"));
    dot_->setAttribute(Qt::WA_TransparentForMouseEvents);
    dot_->hide();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The size comes from diameter_ and tappable_, so setTappable has to fix it again.
    setFixedSize(sizeHint());
}

void AvatarCircle::setName(const QString& name) {
    if (name == name_) {
        return;
    }
    name_ = name;
    initials_ = avatarInitials(name_);
    update();
}

void AvatarCircle::setSeed(long long seed) {
    seed_ = seed;
    update();
}

void AvatarCircle::setOnline(bool online) {
    online_ = online;
    dot_->setVisible(online);
    update();
}

// Without a colour the ring takes the theme's surface colour.
void AvatarCircle::setDotBorderColor(std::optional<QColor> color) {
    dotBorder_ = color;
    update();
}

void AvatarCircle::setSemanticLabel(const QString& label) {
    setAccessibleName(label);
}

void AvatarCircle::setImage(const QImage& image) {
    image_ = image;
    update();
}

void AvatarCircle::setTappable(bool tappable) {
    tappable_ = tappable;
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFixedSize(sizeHint());
    update();
}

QString AvatarCircle::initials() const {
    return initials_;
}

QFont AvatarCircle::initialsFont(double diameter) {
    return appFont(avatarInitialsSize(diameter), 800, 0.2);
}

QSize AvatarCircle::sizeHint() const {
    // Rounded up so that a fractional disc fits: 37.5 gives 38. When tappable, a 40 disc gets a 48
    // square and a 64 disc keeps 64.
    const int side = static_cast<int>(std::ceil(diameter_));
    const int area = tappable_ ? std::max(48, side) : side;
    return QSize(area, area);
}

// Centres the disc in the widget: a 40 disc in a 48 touch area starts at 4, 4.
QRectF AvatarCircle::circleRect() const {
    const double x = (width() - diameter_) / 2;
    const double y = (height() - diameter_) / 2;
    return QRectF(x, y, diameter_, diameter_);
}

QRectF AvatarCircle::dotRect() const {
    const QRectF circle = circleRect();
    const double size = onlineDotSize(diameter_);
    // From a diameter of 78 the dot moves 4 px in from the right edge; its bottom gap is 1 px at
    // both sizes.
    const double inset = diameter_ >= 78 ? 4 : 0;
    return QRectF(circle.right() - inset - size, circle.bottom() - 1 - size, size, size);
}

void AvatarCircle::paintEvent(QPaintEvent*) {
    const AppColors& colors = colorsOf(this);
    const AvatarColorPair& pair = avatarPairFor(colors, seed_);
    const QRectF circle = circleRect();
    circle_->setGeometry(circle.toAlignedRect());
    if (online_) {
        const QRectF dot = dotRect();
        dot_->setGeometry(dot.toAlignedRect());
        dot_->setAccessibleName(onlineText(textsOf(this)));
    }
    // The photo is represented by its cache key, so comparing two faces does not compare pixels; 0
    // stands for no photo. Whatever paintFace draws from should have its value in here too.
    Face face{pair.background,
              pair.foreground,
              initials_,
              image_.isNull() ? 0 : image_.cacheKey(),
              online_,
              colors.online,
              dotBorder_.value_or(colors.surface),
              diameter_};
    const QPixmap& image = face_.imageFor(std::move(face), size(), devicePixelRatioF(),
                                          [&](QPainter& painter) { paintFace(painter); });
    QPainter(this).drawPixmap(0, 0, image);
}

void AvatarCircle::paintFace(QPainter& painter) const {
    const AppColors& colors = colorsOf(this);
    const AvatarColorPair& pair = avatarPairFor(colors, seed_);
    const QRectF circle = circleRect();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addEllipse(circle);
    painter.setPen(Qt::NoPen);
    painter.setBrush(pair.background);
    painter.drawPath(clip);

    painter.setPen(pair.foreground);
    painter.setFont(initialsFont(diameter_));
    painter.drawText(circle, Qt::AlignCenter, initials_);

    // The photo goes over the initials, so they need no separate case while it is absent.
    if (!image_.isNull()) {
        painter.save();
        painter.setClipPath(clip);
        // Cover the disc: scale the shorter side to the diameter and centre the crop.
        const QSizeF scaled =
            QSizeF(image_.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
        // A 200 × 100 photo on a 40 disc scales to 80 × 40, so 20 px are cut off on the left and
        // on the right.
        const QRectF target(circle.center().x() - scaled.width() / 2,
                            circle.center().y() - scaled.height() / 2, scaled.width(),
                            scaled.height());
        painter.drawImage(target, image_);
        painter.restore();
    }

    // Drawn after the restore, because the disc's clip would cut the dot where it crosses the
    // edge.
    if (online_) {
        painter.setBrush(colors.online);
        painter.setPen(QPen(dotBorder_.value_or(colors.surface), 2));
        // The ring's pen is 2 px wide, so 1 px inwards keeps it within dotRect.
        painter.drawEllipse(dotRect().adjusted(1, 1, -1, -1));
    }
}

void AvatarCircle::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the widget is no tap. A tap returns before the base handler, which would
    // ignore the event and let it reach the parent.
    if (tappable_ && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint())) {
        Q_EMIT tapped();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

UserAvatar::UserAvatar(long long seed, QString name, double diameter, QWidget* parent)
    : AvatarCircle(seed, std::move(name), diameter, parent) {}

UserAvatar::~UserAvatar() = default;

void UserAvatar::setImageRef(std::optional<media::ImageRef> image, AvatarImageSource* source) {
    // With the same id the old photo stays up while the new load runs, so the initials do not
    // flash in between. Two empty refs do not count as the same, and the image is cleared.
    const bool sameId = ref_ && image && ref_->id == image->id;
    ref_ = std::move(image);
    // Raised before the early return too, so clearing the ref also cancels the effect of a load
    // still under way.
    ++generation_;
    if (!sameId) {
        setImage(QImage());
    }
    if (!ref_ || !source) {
        return;
    }
    // The load asks for device pixels: a 48 disc at a ratio of 1.5 needs 72.
    const int target = static_cast<int>(std::lround(diameter() * devicePixelRatioF()));
    fetch(*ref_, source, target);
}

// The ref is taken by value because the coroutine outlives the call, and a reference to ref_ could
// change during the wait.
QCoro::Task<void> UserAvatar::fetch(media::ImageRef image, AvatarImageSource* source, int target) {
    // The avatar may be destroyed during the wait, so after it members are reached only through
    // this pointer, once it has been checked.
    const QPointer<UserAvatar> self(this);
    const int generation = generation_;
    QImage loaded;
    try {
        loaded = co_await source->load(std::move(image), target);
    } catch (...) {
        // The initials stay; the next setImageRef asks again.
        co_return;
    }
    // If ref A started as generation 1 and ref B as 2, A's late photo finds 2 and is dropped. A
    // null result leaves the picture as it is.
    if (!self || generation != self->generation_ || loaded.isNull()) {
        co_return;
    }
    self->setImage(loaded);
}

}  // namespace orbelin::ui
