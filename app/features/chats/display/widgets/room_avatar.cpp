/*
 * Draws the avatar of a room and the pill that marks a bot. RoomAvatar keeps the room and the
 * online flag, and apply turns them into a RoomAvatarSpec whenever the room, the flag or the
 * parent changes. From the spec it keeps one of two child widgets, the assistant's avatar or the
 * user disc, and deletes the other. AssistantAvatar and BotBadge paint themselves with the colours
 * of their theme.
 */
#include "features/chats/display/widgets/room_avatar.h"

#include "core/l10n/app_localizations.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/avatar_circle.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/ui_scope.h"

#include <QtCore/QEvent>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include <cmath>

namespace orbelin::chats {

namespace {

constexpr char32_t kSmartToy = 0xf06c;
constexpr double kBadgeGap = 6;
constexpr double kBadgeRadius = 6;
constexpr double kBadgePadX = 6;
constexpr double kBadgeHeight = 16;

QFont badgeFont() {
    return ui::appFont(10, 800);
}

// Rounds up so that a fractional diameter is not cut off: 40.5 gives a side of 41.
int side(double diameter) {
    return static_cast<int>(std::ceil(diameter));
}

}  // namespace

void paintAssistantAvatar(QPainter& painter, const QRectF& circle, const ui::AppColors& colors) {
    // The painter belongs to the caller, so its pen, brush, font and hints are put back at the
    // end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.accent);
    painter.drawEllipse(circle);
    painter.setPen(colors.onAccent);
    painter.setFont(ui::iconFont(circle.width() / 2));
    // The constant is one code point and not a terminated string, so the length must be given.
    painter.drawText(circle, Qt::AlignCenter, QString::fromUcs4(&kSmartToy, 1));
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
    // Centres the disc in the widget, whose side may be rounded up: with a diameter of 40.5 in 41
    // pixels the offset is 0.25.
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
    // The width includes the gap before the pill: a text 11.3 wide needs 6 + 12 + 11.3 = 29.3, so
    // 30 pixels.
    return QSize(static_cast<int>(std::ceil(kBadgeGap + 2 * kBadgePadX + text)),
                 static_cast<int>(kBadgeHeight));
}

void BotBadge::changeEvent(QEvent* event) {
    // The accessible name is stored text, unlike the painted "AI", so it has to be set again when
    // the language may have changed.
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
    // The pill starts after the gap, which stays unpainted and separates it from what stands
    // before the badge.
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
    // Compared before spec_ is overwritten. A disc that is about to be created needs its image
    // even if the reference is the same as before; an existing one gets it only when it differs,
    // so a mere online change does not set the image again.
    const bool imageChanged = !user_ || next.image != spec_.image;
    spec_ = next;
    if (spec_.assistant) {
        delete user_;
        // The null pointer tells the next apply to create a fresh disc and to give it its image.
        user_ = nullptr;
        if (!assistant_) {
            assistant_ = new AssistantAvatar(diameter_, this);
            // A child added to a parent that is already visible stays hidden until it is shown.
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
