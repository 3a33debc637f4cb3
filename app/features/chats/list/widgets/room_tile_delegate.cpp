#include "features/chats/list/widgets/room_tile_delegate.h"

#include "core/base/clock.h"
#include "core/l10n/app_localizations.h"
#include "features/chats/display/event_texts.h"
#include "features/chats/display/room_avatar_spec.h"
#include "features/chats/display/widgets/room_avatar.h"
#include "features/chats/engine/chat_engine.h"
#include "features/chats/list/widgets/avatar_photos.h"
#include "features/chats/list/widgets/room_list_model.h"
#include "ui/kit_texts.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/ui_scope.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include <cmath>

namespace orbelin::chats {

namespace {

constexpr double kPadX = 16;
constexpr double kGap = 12;
constexpr double kBadgeGap = 4;
constexpr double kIcon = 14;
constexpr double kChannelIcon = 15;
constexpr double kDot = 12;

struct RowFonts {
    QFont title = ui::appFont(15, 600);
    QFont subtitle = ui::appFont(13);
    QFont time = ui::appFont(12);
    QFont badge = ui::appFont(11, 700);
    QFont bot = ui::appFont(10, 800);
    QFont draftLabel = ui::appFont(13, 600);
};

const RowFonts& fonts() {
    static const RowFonts kFonts;
    return kFonts;
}

// Draws one icon glyph centred in a square at x; returns the x after it.
double drawIcon(QPainter& painter, ui::Icon icon, double size, double x, double centerY,
                const QColor& color) {
    painter.setFont(ui::iconFont(size));
    painter.setPen(color);
    painter.drawText(QRectF(x, centerY - size / 2, size, size), Qt::AlignCenter, ui::glyph(icon));
    return x + size;
}

struct TitleBadges {
    bool bot = false;
    bool muted = false;
    bool channel = false;
    std::optional<calls::CallKind> liveCall;
    bool pinned = false;

    double width() const {
        const QFontMetricsF metrics(fonts().bot);
        double w = 0;
        if (bot) {
            w += 6 + metrics.horizontalAdvance(QStringLiteral("AI")) + 12;
        }
        w += muted ? kBadgeGap + kIcon : 0;
        w += channel ? kBadgeGap + kChannelIcon : 0;
        w += liveCall ? kBadgeGap + kIcon : 0;
        w += pinned ? kBadgeGap + kIcon : 0;
        return w;
    }
};

void paintTitleBadges(QPainter& painter, const TitleBadges& badges, double x, double centerY,
                      const ui::AppColors& colors) {
    if (badges.bot) {
        const double text = QFontMetricsF(fonts().bot).horizontalAdvance(QStringLiteral("AI"));
        const QRectF pill(x + 6, centerY - 8, text + 12, 16);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.accent);
        painter.drawRoundedRect(pill, 6, 6);
        painter.setPen(colors.onAccent);
        painter.setFont(fonts().bot);
        painter.drawText(pill, Qt::AlignCenter, QStringLiteral("AI"));
        x = pill.right();
    }
    if (badges.muted) {
        x = drawIcon(painter, ui::Icon::notificationsOff, kIcon, x + kBadgeGap, centerY,
                     colors.textMuted);
    }
    if (badges.channel) {
        x = drawIcon(painter, ui::Icon::campaign, kChannelIcon, x + kBadgeGap, centerY,
                     colors.textMuted);
    }
    if (badges.liveCall) {
        const ui::Icon icon =
            *badges.liveCall == calls::CallKind::video ? ui::Icon::videocam : ui::Icon::call;
        x = drawIcon(painter, icon, kIcon, x + kBadgeGap, centerY, colors.accent);
    }
    if (badges.pinned) {
        drawIcon(painter, ui::Icon::pushPin, kIcon, x + kBadgeGap, centerY, colors.textMuted);
    }
}

// The unread count pill, right-aligned at `right`; returns its left edge.
double paintUnread(QPainter& painter, qint64 count, double right, double centerY,
                   const ui::AppColors& colors) {
    const QString text = ui::badgeCountText(static_cast<int>(std::min<qint64>(count, 1000)));
    const double w = std::max(19.0, QFontMetricsF(fonts().badge).horizontalAdvance(text) + 10);
    const QRectF pill(right - w, centerY - 9.5, w, 19);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.brand);
    painter.drawRoundedRect(pill, 9.5, 9.5);
    painter.setPen(colors.onBrand);
    painter.setFont(fonts().badge);
    painter.drawText(pill, Qt::AlignCenter, text);
    return pill.left();
}

}  // namespace

QSize RoomTileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const QVariant hint = index.data(Qt::SizeHintRole);
    return hint.isValid() ? hint.toSize() : QSize(0, kRowHeight);
}

void RoomTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const auto* model = qobject_cast<const RoomListModel*>(index.model());
    const ChatRoom* room = model ? model->roomAt(index) : nullptr;
    if (!room) {
        return;
    }
    const ui::AppColors& colors = ui::colorsOf(option.widget);
    const core::AppLocalizations& texts = model->texts();
    const RoomRowTexts& row = model->textsOf(*room);
    const core::Timestamp now = model->clock().now();
    const QRectF rect(option.rect);

    painter->save();
    painter->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    if (option.state & QStyle::State_MouseOver) {
        painter->fillRect(rect, colors.surfaceAlt);
    }
    if ((option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_Selected)) {
        painter->fillRect(rect, colors.accentSoft);
    }

    const QRectF circle(rect.left() + kPadX, rect.center().y() - kAvatar / 2, kAvatar, kAvatar);
    const bool online = room->peer && room->peer->online;
    const RoomAvatarSpec spec = roomAvatarSpec(texts, *room, online);
    const int target =
        static_cast<int>(std::lround(kAvatar * painter->device()->devicePixelRatioF()));
    const QImage photo = photos_ ? photos_->photoFor(spec.image, target) : QImage();
    paintRoomAvatar(*painter, circle, spec, colors, photo, colors.surface);

    const double left = circle.right() + kGap;
    const double right = rect.right() - kPadX;
    const double titleY = rect.top() + 14;
    const double titleCenter = titleY + 11;
    const double subY = rect.top() + 40;
    const double subCenter = subY + 9;

    // Title line: time at the end, badges right after the title.
    double titleRight = right;
    if (!row.time.isEmpty()) {
        const QFontMetricsF metrics(fonts().time);
        const double w = metrics.horizontalAdvance(row.time);
        painter->setFont(fonts().time);
        painter->setPen(colors.textMuted);
        painter->drawText(QRectF(right - w, titleY, w, 22), Qt::AlignRight | Qt::AlignVCenter,
                          row.time);
        titleRight -= w + 8;
    }
    TitleBadges badges;
    badges.bot = room->peer && room->peer->bot;
    badges.muted = room->isMuted(now);
    badges.channel = room->kind == ChatKind::channel;
    if (const auto call = model->liveCallOf(*room)) {
        badges.liveCall = call->kind;
    }
    badges.pinned = room->pinnedAt.has_value();
    const double badgeWidth = badges.width();
    const QFontMetricsF titleMetrics(fonts().title);
    const double titleRoom = std::max(0.0, titleRight - left - badgeWidth);
    const QString title = titleMetrics.elidedText(row.title, Qt::ElideRight, titleRoom);
    painter->setFont(fonts().title);
    painter->setPen(colors.text);
    painter->drawText(QRectF(left, titleY, titleRoom, 22), Qt::AlignLeft | Qt::AlignVCenter, title);
    paintTitleBadges(*painter, badges, left + titleMetrics.horizontalAdvance(title), titleCenter,
                     colors);

    // Subtitle line: the trailing count or dot first, then the text in what is left.
    double subRight = right;
    if (room->unreadCount() > 0) {
        subRight = paintUnread(*painter, room->unreadCount(), right, subCenter, colors) - 8;
    } else if (room->markedUnread) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(colors.brand);
        painter->drawEllipse(QRectF(right - kDot, subCenter - kDot / 2, kDot, kDot));
        subRight = right - kDot - 8;
    }
    const QRectF subRect(left, subY, std::max(0.0, subRight - left), 18);
    const ChatEngine* engine = model->engine();
    if (engine && engine->someoneTyping(room->id)) {
        QFont font = fonts().subtitle;
        font.setItalic(true);
        const QString typing = typingText(texts, *room, engine->typingUserIds(room->id));
        painter->setFont(font);
        painter->setPen(colors.accent);
        painter->drawText(subRect, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetricsF(font).elidedText(typing, Qt::ElideRight, subRect.width()));
    } else if (row.draft) {
        const QString label =
            core::pickText(texts, QStringLiteral("Draft:"), QStringLiteral("Ноорог:")) +
            QLatin1Char(' ');
        const QFontMetricsF labelMetrics(fonts().draftLabel);
        const double labelWidth = std::min(subRect.width(), labelMetrics.horizontalAdvance(label));
        painter->setFont(fonts().draftLabel);
        painter->setPen(colors.accent);
        painter->drawText(QRectF(subRect.left(), subRect.top(), labelWidth, subRect.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, label);
        const QRectF rest = subRect.adjusted(labelWidth, 0, 0, 0);
        painter->setFont(fonts().subtitle);
        painter->setPen(colors.textMuted);
        painter->drawText(
            rest, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(fonts().subtitle).elidedText(*row.draft, Qt::ElideRight, rest.width()));
    } else {
        QFont font = fonts().subtitle;
        font.setItalic(row.previewDeleted);
        painter->setFont(font);
        painter->setPen(colors.textMuted);
        painter->drawText(
            subRect, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(font).elidedText(row.preview, Qt::ElideRight, subRect.width()));
    }
    painter->restore();
}

}  // namespace orbelin::chats
