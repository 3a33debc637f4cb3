#include "features/chats/list/widgets/room_tile_delegate.h"

#include "core/base/clock.h"
#include "core/l10n/app_localizations.h"
#include "features/chats/display/event_texts.h"
#include "features/chats/display/room_avatar_spec.h"
#include "features/chats/display/widgets/room_avatar.h"
#include "features/chats/engine/chat_engine.h"
#include "features/chats/list/widgets/avatar_photos.h"
#include "features/chats/list/widgets/room_list_model.h"
#include "features/chats/list/widgets/room_list_view.h"
#include "ui/kit_texts.h"
#include "ui/painters/cached_face.h"
#include "ui/text/text_measures.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/ui_scope.h"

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

QFont italic(QFont font) {
    font.setItalic(true);
    return font;
}

// The rows' fonts, each measuring its texts once: a room that moves up keeps its title and
// badges, and its time and count are among a few.
struct RowFonts {
    ui::TextMeasures title{ui::appFont(15, 600)};
    ui::TextMeasures subtitle{ui::appFont(13)};
    ui::TextMeasures subtitleItalic{italic(ui::appFont(13))};
    ui::TextMeasures time{ui::appFont(12)};
    ui::TextMeasures badge{ui::appFont(11, 700)};
    ui::TextMeasures bot{ui::appFont(10, 800)};
    ui::TextMeasures draftLabel{ui::appFont(13, 600)};
};

RowFonts& fonts() {
    static RowFonts kFonts;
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
        double w = 0;
        if (bot) {
            w += 6 + fonts().bot.advance(QStringLiteral("AI")) + 12;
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
        const double text = fonts().bot.advance(QStringLiteral("AI"));
        const QRectF pill(x + 6, centerY - 8, text + 12, 16);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.accent);
        painter.drawRoundedRect(pill, 6, 6);
        painter.setPen(colors.onAccent);
        painter.setFont(fonts().bot.font());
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
    const double w = std::max(19.0, fonts().badge.advance(text) + 10);
    const QRectF pill(right - w, centerY - 9.5, w, 19);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.brand);
    painter.drawRoundedRect(pill, 9.5, 9.5);
    painter.setPen(colors.onBrand);
    painter.setFont(fonts().badge.font());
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
        const double labelWidth =
            std::min(subRect.width(), fonts().draftLabel.advance(look.draftLabel));
        painter.setFont(fonts().draftLabel.font());
        painter.setPen(look.colors.accent);
        painter.drawText(QRectF(subRect.left(), subRect.top(), labelWidth, subRect.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, look.draftLabel);
        const QRectF rest = subRect.adjusted(labelWidth, 0, 0, 0);
        painter.setFont(fonts().subtitle.font());
        painter.setPen(look.colors.textMuted);
        painter.drawText(rest, Qt::AlignLeft | Qt::AlignVCenter,
                         fonts().subtitle.elided(look.subtitle, rest.width()));
        return;
    }
    // Typing in the accent, a deleted last message in italic, a preview plain.
    const bool typing = look.line == RowLook::Line::typing;
    ui::TextMeasures& font =
        typing || look.line == RowLook::Line::deleted ? fonts().subtitleItalic : fonts().subtitle;
    painter.setFont(font.font());
    painter.setPen(typing ? look.colors.accent : look.colors.textMuted);
    painter.drawText(subRect, Qt::AlignLeft | Qt::AlignVCenter,
                     font.elided(look.subtitle, subRect.width()));
}

// A row's avatar as it is drawn. Kept apart from the row's image, it serves the row's next
// look: a new message changes the texts, seldom the avatar.
struct AvatarFace {
    RoomAvatarSpec spec;
    qint64 photo = 0;
    QPointF offset;  // of the disc in its image, below a device pixel
    ui::AppColors colors;

    friend bool operator==(const AvatarFace&, const AvatarFace&) = default;
};
using AvatarFaces = ui::CachedFaces<AvatarFace>;

// Copied from its face, drawn once at a device pixel so the copy lands where the disc
// would have been drawn.
void paintAvatar(QPainter& painter, const QRectF& circle, const RowLook& look, const QImage& photo,
                 AvatarFaces& faces) {
    const qreal ratio = look.ratio;
    const QPointF origin(std::floor(circle.x() * ratio) / ratio,
                         std::floor(circle.y() * ratio) / ratio);
    AvatarFace key{look.avatar, look.photo, circle.topLeft() - origin, look.colors};
    const int side = static_cast<int>(std::ceil(circle.width())) + 2;
    const QPixmap& face = faces.imageFor(key, QSize(side, side), ratio, [&](QPainter& facePainter) {
        paintRoomAvatar(facePainter, QRectF(key.offset, circle.size()), look.avatar, look.colors,
                        photo, look.colors.surface);
    });
    painter.drawPixmap(origin, face);
}

// Draws the row over its background (the image is filled with it), the rectangle at the
// origin.
void paintRow(QPainter& painter, const RowLook& look, const QImage& photo, AvatarFaces& faces) {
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
    paintAvatar(painter, circle, look, photo, faces);

    const double left = circle.right() + kGap;
    const double right = rect.right() - kPadX;
    const double titleY = rect.top() + 14;
    const double titleCenter = titleY + 11;
    const double subY = rect.top() + 40;
    const double subCenter = subY + 9;

    // Title line: time at the end, badges right after the title.
    double titleRight = right;
    if (!look.time.isEmpty()) {
        const double w = fonts().time.advance(look.time);
        painter.setFont(fonts().time.font());
        painter.setPen(colors.textMuted);
        painter.drawText(QRectF(right - w, titleY, w, 22), Qt::AlignRight | Qt::AlignVCenter,
                         look.time);
        titleRight -= w + 8;
    }
    const double badgeWidth = look.badges.width();
    const double titleRoom = std::max(0.0, titleRight - left - badgeWidth);
    const QString title = fonts().title.elided(look.title, titleRoom);
    painter.setFont(fonts().title.font());
    painter.setPen(colors.text);
    painter.drawText(QRectF(left, titleY, titleRoom, 22), Qt::AlignLeft | Qt::AlignVCenter, title);
    paintTitleBadges(painter, look.badges, left + fonts().title.advance(title), titleCenter,
                     colors);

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

// The rows painted last, by room (about two screens of them), with their look and place. A
// row with a new look is drawn in place, unless it also moved and is painted whole: a room
// that moved up with a new message will be passed by the next ones, so it is drawn straight
// into an image when one of its size is at hand (its own, or the one of a row dropped last).
// A row painted again unchanged without an image gets one then, and is copied from then on
// while it only shifts. So a moved row is drawn once, while rows that change where they
// stand (every room changed, a search) cost no image.
class RoomTileDelegate::RowImages {
public:
    void paint(QPainter& painter, const QRect& rect, bool whole, qint64 roomId, RowLook look,
               const QImage& photo, int keep) {
        const auto [it, added] = rows_.try_emplace(roomId);
        Entry& entry = it->second;
        entry.used = ++tick_;
        const bool moved = added || entry.top != rect.top();
        entry.top = rect.top();
        // Dropped first, so its image can serve this row.
        if (rows_.size() > static_cast<size_t>(keep)) {
            dropOldest();
        }
        if (added || !(entry.look == look)) {
            entry.look = std::move(look);
            const QSize pixels = imageSize(entry.look);
            const bool intoImage = moved && whole;
            if (entry.image.size() != pixels || !intoImage) {
                keepSpare(std::exchange(entry.image, QPixmap()));
                if (intoImage && spare_.size() == pixels) {
                    entry.image = std::exchange(spare_, QPixmap());
                }
            }
            if (entry.image.isNull()) {
                painter.save();
                painter.translate(rect.topLeft());
                paintRow(painter, entry.look, photo, avatars_);
                painter.restore();
                ++drawn_;
                return;
            }
            draw(entry, photo);
        } else if (entry.image.isNull()) {
            entry.image = spare_.size() == imageSize(entry.look) ? std::exchange(spare_, QPixmap())
                                                                 : QPixmap(imageSize(entry.look));
            draw(entry, photo);
        }
        painter.drawPixmap(rect.topLeft(), entry.image);
    }
    long drawn() const { return drawn_; }

private:
    struct Entry {
        RowLook look;
        QPixmap image;
        int top = 0;  // in the view, at its last paint
        quint64 used = 0;
    };

    static QSize imageSize(const RowLook& look) { return look.size * look.ratio; }

    void keepSpare(QPixmap image) {
        if (!image.isNull()) {
            spare_ = std::move(image);
        }
    }

    // The image is drawn whole over its background.
    void draw(Entry& entry, const QImage& photo) {
        entry.image.setDevicePixelRatio(entry.look.ratio);
        entry.image.fill(entry.look.colors.background);
        QPainter painter(&entry.image);
        paintRow(painter, entry.look, photo, avatars_);
        ++drawn_;
    }

    void dropOldest() {
        auto oldest = rows_.begin();
        for (auto it = rows_.begin(); it != rows_.end(); ++it) {
            if (it->second.used < oldest->second.used) {
                oldest = it;
            }
        }
        keepSpare(std::move(oldest->second.image));
        rows_.erase(oldest);
    }

    // Node-based: an entry's image stays where it is while others come and go.
    std::unordered_map<qint64, Entry> rows_;
    // More than the rows: a room that comes back up the list finds its avatar still here.
    AvatarFaces avatars_{128};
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
    const auto* view = qobject_cast<const RoomListView*>(option.widget);
    const bool whole = !view || view->paintedRegion().isEmpty() ||
                       QRegion(option.rect).subtracted(view->paintedRegion()).isEmpty();
    images_->paint(*painter, option.rect, whole, room->id, std::move(look), photo,
                   2 * onScreen + 8);
}

}  // namespace orbelin::chats
