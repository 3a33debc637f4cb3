#include "features/chats/display/widgets/room_avatar.h"

#include "core/l10n/app_localizations.h"
#include "ui/text/avatar_initials.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/avatar_circle.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/ui_scope.h"

#include <QtCore/QEvent>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>

namespace orbelin::chats {

namespace {

constexpr double kBadgeGap = 6;
constexpr double kBadgeRadius = 6;
constexpr double kBadgePadX = 6;
constexpr double kBadgeHeight = 16;

QFont badgeFont() {
    return ui::appFont(10, 800);
}

int side(double diameter) {
    return static_cast<int>(std::ceil(diameter));
}

}  // namespace

void paintAssistantAvatar(QPainter& painter, const QRectF& circle, const ui::AppColors& colors) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.accent);
    painter.drawEllipse(circle);
    painter.setPen(colors.onAccent);
    painter.setFont(ui::iconFont(circle.width() / 2));
    painter.drawText(circle, Qt::AlignCenter, ui::glyph(ui::Icon::smartToy));
    painter.restore();
}

void paintRoomAvatar(QPainter& painter, const QRectF& circle, const RoomAvatarSpec& spec,
                     const ui::AppColors& colors, const QImage& photo, const QColor& dotRing) {
    if (spec.assistant) {
        paintAssistantAvatar(painter, circle, colors);
        return;
    }
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
    const ui::AvatarColorPair& pair = ui::avatarPairFor(colors, spec.seed);
    painter.setPen(Qt::NoPen);
    painter.setBrush(pair.background);
    painter.drawEllipse(circle);
    if (photo.isNull()) {
        painter.setPen(pair.foreground);
        painter.setFont(ui::appFont(ui::avatarInitialsSize(circle.width()), 800, 0.2));
        painter.drawText(circle, Qt::AlignCenter, ui::avatarInitials(spec.name));
    } else {
        QPainterPath clip;
        clip.addEllipse(circle);
        painter.setClipPath(clip);
        const QSizeF scaled =
            QSizeF(photo.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(
            QRectF(circle.center().x() - scaled.width() / 2,
                   circle.center().y() - scaled.height() / 2, scaled.width(), scaled.height()),
            photo);
        painter.setClipping(false);
    }
    if (spec.online) {
        const double size = ui::onlineDotSize(circle.width());
        const QRectF dot(circle.right() - size, circle.bottom() - 1 - size, size, size);
        painter.setBrush(colors.online);
        painter.setPen(QPen(dotRing, 2));
        painter.drawEllipse(dot.adjusted(1, 1, -1, -1));
    }
    painter.restore();
}

AssistantAvatar::AssistantAvatar(double diameter, QWidget* parent)
    : QWidget(parent), diameter_(diameter) {
    setObjectName(QStringLiteral("assistantAvatar"));
    setFixedSize(sizeHint());
}

QSize AssistantAvatar::sizeHint() const {
    return QSize(side(diameter_), side(diameter_));
}

void AssistantAvatar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF circle((width() - diameter_) / 2, (height() - diameter_) / 2, diameter_,
                        diameter_);
    paintAssistantAvatar(painter, circle, ui::colorsOf(this));
}

BotBadge::BotBadge(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("botBadge"));
    setAccessibleName(core::pickText(ui::textsOf(this), QStringLiteral("AI assistant"),
                                     QStringLiteral("AI туслах")));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize BotBadge::sizeHint() const {
    const double text = QFontMetricsF(badgeFont()).horizontalAdvance(QStringLiteral("AI"));
    return QSize(static_cast<int>(std::ceil(kBadgeGap + 2 * kBadgePadX + text)),
                 static_cast<int>(kBadgeHeight));
}

void BotBadge::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::LanguageChange) {
        setAccessibleName(core::pickText(ui::textsOf(this), QStringLiteral("AI assistant"),
                                         QStringLiteral("AI туслах")));
    }
    QWidget::changeEvent(event);
}

void BotBadge::paintEvent(QPaintEvent*) {
    const ui::AppColors& colors = ui::colorsOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF pill(kBadgeGap, 0, width() - kBadgeGap, height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.accent);
    painter.drawRoundedRect(pill, kBadgeRadius, kBadgeRadius);
    painter.setPen(colors.onAccent);
    painter.setFont(badgeFont());
    painter.drawText(pill, Qt::AlignCenter, QStringLiteral("AI"));
}

RoomAvatar::RoomAvatar(const ChatRoom& room, double diameter, bool online,
                       ui::AvatarImageSource* images, QWidget* parent)
    : QWidget(parent), room_(room), online_(online), diameter_(diameter), images_(images) {
    setObjectName(QStringLiteral("roomAvatar"));
    setFixedSize(sizeHint());
    apply();
}

void RoomAvatar::setRoom(const ChatRoom& room, bool online) {
    room_ = room;
    online_ = online;
    apply();
}

QSize RoomAvatar::sizeHint() const {
    return QSize(side(diameter_), side(diameter_));
}

void RoomAvatar::changeEvent(QEvent* event) {
    // The title in the initials follows the scope's language ("Group" / "Групп").
    if (event->type() == QEvent::ParentChange) {
        apply();
    }
    QWidget::changeEvent(event);
}

void RoomAvatar::apply() {
    const RoomAvatarSpec next = roomAvatarSpec(ui::textsOf(this), room_, online_);
    const bool imageChanged = !user_ || next.image != spec_.image;
    spec_ = next;
    if (spec_.assistant) {
        delete user_;
        user_ = nullptr;
        if (!assistant_) {
            assistant_ = new AssistantAvatar(diameter_, this);
            assistant_->show();
        }
        return;
    }
    delete assistant_;
    assistant_ = nullptr;
    if (!user_) {
        user_ = new ui::UserAvatar(spec_.seed, spec_.name, diameter_, this);
        user_->show();
    }
    user_->setSeed(spec_.seed);
    user_->setName(spec_.name);
    user_->setOnline(spec_.online);
    if (imageChanged) {
        user_->setImageRef(spec_.image, images_);
    }
}

}  // namespace orbelin::chats
