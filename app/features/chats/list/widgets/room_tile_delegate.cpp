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
#include "ui/theme/app_colors.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/ui_scope.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include <cmath>
#include <unordered_map>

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

    friend bool operator==(const TitleBadges&, const TitleBadges&) = default;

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

// Everything a row's paint reads; a row whose look is unchanged is copied from its image.
struct RowLook {
    enum class Line { preview, deleted, draft, typing };

    QSize size;
    qreal ratio = 1;
    bool hover = false;
    bool current = false;
    ui::AppColors colors;
    RoomAvatarSpec avatar;
    qint64 photo = 0;  // the photo's cache key; 0 while it shows initials
    QString title;
    QString time;
    TitleBadges badges;
    Line line = Line::preview;
    QString subtitle;
    QString draftLabel;
    qint64 unread = 0;
    bool markedUnread = false;

    friend bool operator==(const RowLook&, const RowLook&) = default;
};

void paintSubtitle(QPainter& painter, const RowLook& look, const QRectF& subRect) {
    if (look.line == RowLook::Line::draft) {
        const QFontMetricsF labelMetrics(fonts().draftLabel);
        const double labelWidth =
            std::min(subRect.width(), labelMetrics.horizontalAdvance(look.draftLabel));
        painter.setFont(fonts().draftLabel);
        painter.setPen(look.colors.accent);
        painter.drawText(QRectF(subRect.left(), subRect.top(), labelWidth, subRect.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, look.draftLabel);
        const QRectF rest = subRect.adjusted(labelWidth, 0, 0, 0);
        painter.setFont(fonts().subtitle);
        painter.setPen(look.colors.textMuted);
        painter.drawText(rest, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(fonts().subtitle)
                             .elidedText(look.subtitle, Qt::ElideRight, rest.width()));
        return;
    }
    // Typing in the accent, a deleted last message in italic, a preview plain.
    const bool typing = look.line == RowLook::Line::typing;
    QFont font = fonts().subtitle;
    font.setItalic(typing || look.line == RowLook::Line::deleted);
    painter.setFont(font);
    painter.setPen(typing ? look.colors.accent : look.colors.textMuted);
    painter.drawText(
        subRect, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetricsF(font).elidedText(look.subtitle, Qt::ElideRight, subRect.width()));
}

// Draws the row over its background (the image is filled with it), the rectangle at the
// origin.
void paintRow(QPainter& painter, const RowLook& look, const QImage& photo) {
    const ui::AppColors& colors = look.colors;
    const QRectF rect(QPointF(0, 0), QSizeF(look.size));
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    if (look.hover) {
        painter.fillRect(rect, colors.surfaceAlt);
    }
    if (look.current) {
        painter.fillRect(rect, colors.accentSoft);
    }

    const QRectF circle(rect.left() + kPadX, rect.center().y() - RoomTileDelegate::kAvatar / 2,
                        RoomTileDelegate::kAvatar, RoomTileDelegate::kAvatar);
    paintRoomAvatar(painter, circle, look.avatar, colors, photo, colors.surface);

    const double left = circle.right() + kGap;
    const double right = rect.right() - kPadX;
    const double titleY = rect.top() + 14;
    const double titleCenter = titleY + 11;
    const double subY = rect.top() + 40;
    const double subCenter = subY + 9;

    // Title line: time at the end, badges right after the title.
    double titleRight = right;
    if (!look.time.isEmpty()) {
        const QFontMetricsF metrics(fonts().time);
        const double w = metrics.horizontalAdvance(look.time);
        painter.setFont(fonts().time);
        painter.setPen(colors.textMuted);
        painter.drawText(QRectF(right - w, titleY, w, 22), Qt::AlignRight | Qt::AlignVCenter,
                         look.time);
        titleRight -= w + 8;
    }
    const double badgeWidth = look.badges.width();
    const QFontMetricsF titleMetrics(fonts().title);
    const double titleRoom = std::max(0.0, titleRight - left - badgeWidth);
    const QString title = titleMetrics.elidedText(look.title, Qt::ElideRight, titleRoom);
    painter.setFont(fonts().title);
    painter.setPen(colors.text);
    painter.drawText(QRectF(left, titleY, titleRoom, 22), Qt::AlignLeft | Qt::AlignVCenter, title);
    paintTitleBadges(painter, look.badges, left + titleMetrics.horizontalAdvance(title),
                     titleCenter, colors);

    // Subtitle line: the trailing count or dot first, then the text in what is left.
    double subRight = right;
    if (look.unread > 0) {
        subRight = paintUnread(painter, look.unread, right, subCenter, colors) - 8;
    } else if (look.markedUnread) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.brand);
        painter.drawEllipse(QRectF(right - kDot, subCenter - kDot / 2, kDot, kDot));
        subRight = right - kDot - 8;
    }
    paintSubtitle(painter, look, QRectF(left, subY, std::max(0.0, subRight - left), 18));
}

}  // namespace

// The rows painted last, by room (about two screens of them), with their look. A row is
// drawn in place the first time it shows a look; painted again unchanged (it shifted, or
// was painted over) it is kept as an image and copied from then on. So rows that change
// at every paint (a search, a scroll) cost no image.
class RoomTileDelegate::RowImages {
public:
    void paint(QPainter& painter, const QRect& rect, qint64 roomId, RowLook look,
               const QImage& photo, int keep) {
        const auto [it, added] = rows_.try_emplace(roomId);
        Entry& entry = it->second;
        entry.used = ++tick_;
        if (added || !(entry.look == look)) {
            if (!entry.image.isNull()) {
                spare_ = std::exchange(entry.image, QPixmap());
            }
            entry.look = std::move(look);
            painter.save();
            painter.translate(rect.topLeft());
            paintRow(painter, entry.look, photo);
            painter.restore();
            ++drawn_;
        } else {
            if (entry.image.isNull()) {
                draw(entry, photo);
            }
            painter.drawPixmap(rect.topLeft(), entry.image);
        }
        if (rows_.size() > static_cast<size_t>(keep)) {
            dropOldest();
        }
    }
    long drawn() const { return drawn_; }

private:
    struct Entry {
        RowLook look;
        QPixmap image;
        quint64 used = 0;
    };

    // The image is drawn whole over its background; the one of a row dropped last serves
    // when it has the size.
    void draw(Entry& entry, const QImage& photo) {
        const QSize pixels = entry.look.size * entry.look.ratio;
        entry.image = spare_.size() == pixels ? std::exchange(spare_, QPixmap()) : QPixmap(pixels);
        entry.image.setDevicePixelRatio(entry.look.ratio);
        entry.image.fill(entry.look.colors.background);
        QPainter painter(&entry.image);
        paintRow(painter, entry.look, photo);
        ++drawn_;
    }

    void dropOldest() {
        auto oldest = rows_.begin();
        for (auto it = rows_.begin(); it != rows_.end(); ++it) {
            if (it->second.used < oldest->second.used) {
                oldest = it;
            }
        }
        if (!oldest->second.image.isNull()) {
            spare_ = std::move(oldest->second.image);
        }
        rows_.erase(oldest);
    }

    // Node-based: an entry's image stays where it is while others come and go.
    std::unordered_map<qint64, Entry> rows_;
    QPixmap spare_;
    quint64 tick_ = 0;
    long drawn_ = 0;
};

RoomTileDelegate::RoomTileDelegate(AvatarPhotos* photos, QObject* parent)
    : QStyledItemDelegate(parent), photos_(photos), images_(std::make_unique<RowImages>()) {}

RoomTileDelegate::~RoomTileDelegate() = default;

long RoomTileDelegate::rowsDrawn() const {
    return images_->drawn();
}

QSize RoomTileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const QVariant hint = index.data(Qt::SizeHintRole);
    return hint.isValid() ? hint.toSize() : QSize(0, kRowHeight);
}

void RoomTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const auto* model = qobject_cast<const RoomListModel*>(index.model());
    const ChatRoom* room = model ? model->roomAt(index) : nullptr;
    if (!room || option.rect.isEmpty()) {
        return;
    }
    const core::AppLocalizations& texts = model->texts();
    const RoomRowTexts& row = model->textsOf(*room);
    const core::Timestamp now = model->clock().now();

    RowLook look;
    look.size = option.rect.size();
    look.ratio = painter->device()->devicePixelRatioF();
    look.hover = (option.state & QStyle::State_MouseOver) != 0;
    look.current =
        (option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_Selected);
    look.colors = ui::colorsOf(option.widget);
    look.avatar = roomAvatarSpec(texts, *room, room->peer && room->peer->online);
    const int target = static_cast<int>(std::lround(kAvatar * look.ratio));
    const QImage photo = photos_ ? photos_->photoFor(look.avatar.image, target) : QImage();
    look.photo = photo.isNull() ? 0 : photo.cacheKey();
    look.title = row.title;
    look.time = row.time;
    look.badges.bot = room->peer && room->peer->bot;
    look.badges.muted = room->isMuted(now);
    look.badges.channel = room->kind == ChatKind::channel;
    if (const auto call = model->liveCallOf(*room)) {
        look.badges.liveCall = call->kind;
    }
    look.badges.pinned = room->pinnedAt.has_value();
    look.unread = room->unreadCount();
    look.markedUnread = room->markedUnread;
    const ChatEngine* engine = model->engine();
    if (engine && engine->someoneTyping(room->id)) {
        look.line = RowLook::Line::typing;
        look.subtitle = typingText(texts, *room, engine->typingUserIds(room->id));
    } else if (row.draft) {
        look.line = RowLook::Line::draft;
        look.subtitle = *row.draft;
        look.draftLabel =
            core::pickText(texts, QStringLiteral("Draft:"), QStringLiteral("Ноорог:")) +
            QLatin1Char(' ');
    } else {
        look.line = row.previewDeleted ? RowLook::Line::deleted : RowLook::Line::preview;
        look.subtitle = row.preview;
    }
    const int onScreen = option.widget ? option.widget->height() / kRowHeight + 1 : 12;
    images_->paint(*painter, option.rect, room->id, std::move(look), photo, 2 * onScreen + 8);
}

}  // namespace orbelin::chats
