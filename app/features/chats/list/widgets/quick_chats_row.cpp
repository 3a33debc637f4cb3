/*
 * Shows a horizontal strip of room chips, led by a chip for starting a group when there is an
 * action for it. setRooms is the way in: it asks quickChatRooms which rooms to show, compares them
 * with shown_, and then leaves the chips alone, moves them in reorder, or makes the strip afresh
 * in rebuild. chips_ and shown_ run in parallel, index by index, and reorder relies on that
 * pairing, so shown_ is replaced only after it has run. A tap on a room chip passes the id the
 * chip holds at that moment to onOpen_.
 */
#include "features/chats/list/widgets/quick_chats_row.h"

#include "core/l10n/app_localizations.h"
#include "features/chats/display/room_names.h"
#include "features/chats/display/widgets/room_avatar.h"
#include "features/chats/list/quick_chats.h"
#include "ui/kit_texts.h"
#include "ui/painters/cached_face.h"
#include "ui/painters/painters.h"
#include "ui/text/text_measures.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/tap_area.h"
#include "ui/widgets/ui_scope.h"

#include <QtCore/QEvent>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>

#include <algorithm>
#include <utility>

namespace orbelin::chats {

namespace {

constexpr int kChipWidth = 56;
constexpr int kCircle = 47;
constexpr int kLabelGap = 6;
constexpr int kLabelHeight = 16;
// 47 + 6 + 16 = 69: the circle, the gap and one line of label. sizeHint builds the height of the
// whole strip on it.
constexpr int kChipHeight = kCircle + kLabelGap + kLabelHeight;
constexpr int kRowPadding = 10;

// Chips are all one width: a label is elided once per text, not on every paint nor on
// every chip that shows it again.
ui::TextMeasures& chipFont() {
    static ui::TextMeasures font(ui::appFont(11, 500));
    return font;
}

QString chipLabel(const QString& text) {
    return chipFont().elided(text, kChipWidth);
}

// The label sits under the circle, from y = 53 to 69, across the chip's width. The painter keeps
// the font and pen set here, so both chips draw their label last.
void paintChipLabel(QPainter& painter, const QWidget* chip, const QString& label) {
    painter.setFont(chipFont().font());
    painter.setPen(ui::colorsOf(chip).text);
    painter.drawText(QRectF(0, kCircle + kLabelGap, chip->width(), kLabelHeight), Qt::AlignCenter,
                     label);
}

// A room's chip: gradient ring and label come from a cached pixmap, while the avatar is a child
// widget that paints itself on top.
class QuickChatChip : public ui::TapArea {
public:
    QuickChatChip(const ChatRoom& room, const QString& title, ui::AvatarImageSource* images,
                  QWidget* parent)
        : ui::TapArea(parent) {
        setTappable(true);
        setInkRadius(14);
        setFixedSize(kChipWidth, kChipHeight);
        // Centred in the circle with whole pixels: x = (56 - 39) / 2 = 8 and y = (47 - 39) / 2 =
        // 4.
        avatar_ = new RoomAvatar(room, 39, room.peer && room.peer->online, images, this);
        // The avatar covers most of the circle; without this it would take the presses meant for
        // the chip under it.
        avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
        avatar_->move((kChipWidth - 39) / 2, (kCircle - 39) / 2);
        name(room, title);
    }

    qint64 roomId() const { return roomId_; }
    // The chip of another room: a chip the strip no longer shows serves the room it now
    // shows, rather than a widget made and one destroyed.
    void bind(const ChatRoom& room, const QString& title) {
        avatar_->setRoom(room, room.peer && room.peer->online);
        name(room, title);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintInk(painter, QRectF(rect()));
        const ui::AppColors& colors = ui::colorsOf(this);
        // The key has to name everything paintFace reads: a colour or text used there but left out
        // here would stay stale in the cached pixmap. The label is copied because the key is moved
        // into the cache call.
        Face key{colors.brand, colors.accent, colors.background, colors.text, label_};
        painter.drawPixmap(0, 0,
                           face_.imageFor(std::move(key), size(), devicePixelRatioF(),
                                          [&](QPainter& face) { paintFace(face); }));
    }

private:
    // Sets everything that depends on which room the chip serves, for the constructor and bind
    // alike. Only the first word of the title is painted, cut to the chip's width; the accessible
    // name keeps the full title and adds the online text for a peer who is online.
    void name(const ChatRoom& room, const QString& title) {
        roomId_ = room.id;
        label_ = chipLabel(firstWordOf(title));
        setObjectName(QStringLiteral("quickChat-") + QString::number(room.id));
        const bool online = room.peer && room.peer->online;
        setAccessibleName(online ? title + QStringLiteral(", ") +
                                       ui::onlineText(ui::textsOf(parentWidget()))
                                 : title);
    }

    void paintFace(QPainter& painter) const {
        const ui::AppColors& colors = ui::colorsOf(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half pixels are kept here: the ring runs from x = 4.5 to 51.5 in a chip 56 wide.
        const QRectF ring((kChipWidth - kCircle) / 2.0, 0, kCircle, kCircle);
        QLinearGradient gradient(ring.topLeft(), ring.bottomRight());
        gradient.setColorAt(0, colors.brand);
        gradient.setColorAt(1, colors.accent);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawEllipse(ring);
        // Covering all but the outer 2 pixels turns the gradient disc into a ring. The inner disc
        // is 43 across and the avatar 39, which leaves a gap of about 2 around the avatar.
        painter.setBrush(colors.background);
        painter.drawEllipse(ring.adjusted(2, 2, -2, -2));
        paintChipLabel(painter, this, label_);
    }

    struct Face {
        QColor brand;
        QColor accent;
        QColor background;
        QColor text;
        QString label;
        friend bool operator==(const Face&, const Face&) = default;
    };

    RoomAvatar* avatar_ = nullptr;
    qint64 roomId_ = 0;
    QString label_;
    ui::CachedFace<Face> face_;
};

// The chip that starts a new group. Its child widget only marks the place of the ring under an
// object name; the dashes, the plus sign and the label are painted by the chip in paintFace.
class NewGroupChip : public ui::TapArea {
public:
    NewGroupChip(const QString& label, const QString& caption, QWidget* parent)
        : ui::TapArea(parent), label_(chipLabel(label)) {
        setObjectName(QStringLiteral("quickNew"));
        setAccessibleName(caption);
        setTappable(true);
        setInkRadius(14);
        setFixedSize(kChipWidth, kChipHeight);
        auto* ring = new QWidget(this);
        ring->setObjectName(QStringLiteral("quickNewRing"));
        ring->setAttribute(Qt::WA_TransparentForMouseEvents);
        ring->setGeometry((kChipWidth - 43) / 2, (kCircle - 43) / 2, 43, 43);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintInk(painter, QRectF(rect()));
        const ui::AppColors& colors = ui::colorsOf(this);
        // The two colours are key enough: the label is set once in the constructor and does not
        // change afterwards.
        painter.drawPixmap(0, 0,
                           face_.imageFor(std::pair{colors.textMuted, colors.text}, size(),
                                          devicePixelRatioF(), [&](QPainter& face) {
                                              face.setRenderHint(QPainter::Antialiasing);
                                              paintFace(face, colors);
                                          }));
    }

private:
    void paintFace(QPainter& painter, const ui::AppColors& colors) const {
        const QRectF ring((kChipWidth - 43) / 2.0, (kCircle - 43) / 2.0, 43, 43);
        painter.save();
        // The ring painter is given a size but no position, so the origin is moved to the ring's
        // corner and put back before the icon and label are drawn.
        painter.translate(ring.topLeft());
        ui::DashedRingPainter{colors.textMuted}.paint(painter, ring.size());
        painter.restore();
        painter.setFont(ui::iconFont(20));
        painter.setPen(colors.text);
        painter.drawText(ring, Qt::AlignCenter, ui::glyph(ui::Icon::add));
        paintChipLabel(painter, this, label_);
    }

    QString label_;
    ui::CachedFace<std::pair<QColor, QColor>> face_;
};

}  // namespace

QuickChatsRow::QuickChatsRow(std::function<void(qint64)> onOpen, std::function<void()> onNewGroup,
                             QWidget* parent)
    : QScrollArea(parent), onOpen_(std::move(onOpen)), onNewGroup_(std::move(onNewGroup)) {
    setObjectName(QStringLiteral("quickChatsRow"));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(false);
    viewport()->setAutoFillBackground(false);
    // It paints the list's background itself: a chip that moves repaints the strip, not the
    // list under it.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Hidden until setRooms finds a room to show.
    hide();
}

QSize QuickChatsRow::sizeHint() const {
    // With rooms the height is 69 + 2 * 10 + 1 = 90: the strip takes 89, and the last pixel is for
    // the border line drawn in paintEvent.
    return shown_.empty() ? QSize(0, 0) : QSize(320, kChipHeight + 2 * kRowPadding + 1);
}

namespace {

// What a chip shows of its room: a new last message alone changes nothing on it.
bool sameFace(const ChatRoom& a, const ChatRoom& b) {
    return a.id == b.id && a.kind == b.kind && a.name == b.name && a.avatar == b.avatar &&
           a.peer == b.peer && a.members == b.members;
}

}  // namespace

void QuickChatsRow::setRooms(const std::vector<const ChatRoom*>& rooms) {
    std::vector<ChatRoom> next = quickChatRooms(rooms);
    const QString language = ui::textsOf(this).localeName();
    const bool sameLanguage = language == language_;
    // The middle test checks that a strip exists exactly when there are rooms to show, so two
    // empty lists in a row also end here.
    if (sameLanguage && (widget() != nullptr) == !next.empty() &&
        std::equal(next.begin(), next.end(), shown_.begin(), shown_.end(), sameFace)) {
        // The chips stay, but the newer records are still stored, since fields outside sameFace
        // may have changed.
        shown_ = std::move(next);
        return;
    }
    language_ = language;
    // Chips take their texts when they are made, so another language needs a full rebuild, as does
    // going from no rooms to some or back.
    if (sameLanguage && widget() != nullptr && !next.empty()) {
        reorder(next);
    } else {
        rebuild(next);
    }
    // After reorder, which still needs the old list, and before the next two calls, because
    // sizeHint depends on whether shown_ is empty.
    shown_ = std::move(next);
    setVisible(!shown_.empty());
    updateGeometry();
}

// Matches old chips to new places in two passes. With A, B, C shown and C, A, D wanted, C and A
// take their own chips in the first pass, and D is bound to B's chip in the second; nothing is
// made or deleted. A room whose name changed fails sameFace, so it counts as new here.
void QuickChatsRow::reorder(const std::vector<ChatRoom>& rooms) {
    // A room that moved keeps its chip; a room new to the strip takes the chip of one that
    // left, and only chips beyond those are made or deleted.
    auto* strip = widget();
    auto* layout = static_cast<QHBoxLayout*>(strip->layout());
    // kept[i] is still the chip of shown_[i]; a slot becomes null once its chip has found a place.
    std::vector<QWidget*> kept = std::move(chips_);
    chips_.assign(rooms.size(), nullptr);
    // Only the room chips leave the layout. The new group chip, if there is one, stays first, and
    // the room chips are appended after it below.
    for (QWidget* chip : kept) {
        layout->removeWidget(chip);
    }
    for (size_t r = 0; r < rooms.size(); ++r) {
        for (size_t i = 0; i < kept.size(); ++i) {
            if (kept[i] != nullptr && sameFace(shown_[i], rooms[r])) {
                chips_[r] = std::exchange(kept[i], nullptr);
                break;
            }
        }
    }
    auto spare = kept.begin();
    const core::AppLocalizations& texts = ui::textsOf(this);
    for (size_t r = 0; r < rooms.size(); ++r) {
        if (chips_[r] != nullptr) {
            continue;
        }
        // spare only moves forward, over chips already claimed, so all the searches together walk
        // kept once.
        while (spare != kept.end() && *spare == nullptr) {
            ++spare;
        }
        if (spare != kept.end()) {
            auto* chip = static_cast<QuickChatChip*>(std::exchange(*spare, nullptr));
            chip->bind(rooms[r], roomTitle(texts, rooms[r]));
            chips_[r] = chip;
        } else {
            chips_[r] = makeChip(rooms[r], strip);
        }
    }
    for (QWidget* chip : chips_) {
        layout->addWidget(chip);
    }
    // What is left are chips beyond the new count; the claimed slots are null, and deleting null
    // does nothing.
    for (QWidget* chip : kept) {
        delete chip;
    }
    // The scroll area does not resize its widget (widgetResizable is off), so the strip must take
    // its new width itself.
    strip->adjustSize();
}

QWidget* QuickChatsRow::makeChip(const ChatRoom& room, QWidget* strip) {
    auto* chip = new QuickChatChip(room, roomTitle(ui::textsOf(this), room), images_, strip);
    // The id is read at the tap, not captured, because bind may have given the chip another room
    // since. The connection therefore outlives a rebind.
    connect(chip, &ui::TapArea::tapped, this, [this, chip] { onOpen_(chip->roomId()); });
    // A child added to a parent that is already visible stays hidden until shown, which is the
    // case when reorder makes a chip.
    chip->show();
    return chip;
}

void QuickChatsRow::rebuild(const std::vector<ChatRoom>& rooms) {
    chips_.clear();
    // takeWidget hands the strip over to the caller, and deleting it deletes its chips; chips_
    // holds plain pointers to them and is emptied as well.
    delete takeWidget();
    if (rooms.empty()) {
        return;
    }
    const core::AppLocalizations& texts = ui::textsOf(this);
    auto* strip = new QWidget;
    strip->setAccessibleName(
        core::pickText(texts, QStringLiteral("Recent"), QStringLiteral("Сүүлийн")));
    auto* layout = new QHBoxLayout(strip);
    layout->setContentsMargins(16, kRowPadding, 16, kRowPadding);
    layout->setSpacing(6);
    // This chip is not put in chips_, which keeps the indexes there equal to those of the rooms.
    if (onNewGroup_) {
        auto* newGroup = new NewGroupChip(
            core::pickText(texts, QStringLiteral("Group"), QStringLiteral("Групп")),
            core::pickText(texts, QStringLiteral("New group"), QStringLiteral("Шинэ групп")),
            strip);
        connect(newGroup, &ui::TapArea::tapped, this, [this] { onNewGroup_(); });
        layout->addWidget(newGroup);
    }
    for (const ChatRoom& room : rooms) {
        QWidget* chip = makeChip(room, strip);
        layout->addWidget(chip);
        chips_.push_back(chip);
    }
    strip->adjustSize();
    // The scroll area owns the strip from here on.
    setWidget(strip);
    strip->setAutoFillBackground(false);  // setWidget turns it on; the list shows through
}

void QuickChatsRow::changeEvent(QEvent* event) {
    // The texts are looked up through the widget's place in the tree, so under a new parent the
    // chips are made again. With no rooms there is nothing to redo.
    if (event->type() == QEvent::ParentChange && !shown_.empty()) {
        const std::vector<ChatRoom> rooms = shown_;
        rebuild(rooms);
    }
    QScrollArea::changeEvent(event);
}

void QuickChatsRow::paintEvent(QPaintEvent* event) {
    const ui::AppColors& colors = ui::colorsOf(this);
    // The viewport is declared opaque, so Qt clears nothing behind it: the exposed area has to be
    // filled before anything else. The temporary painter ends with the statement, before the base
    // class paints.
    QPainter(viewport()).fillRect(event->rect(), colors.background);
    QScrollArea::paintEvent(event);
    QPainter painter(viewport());
    // The border lies on the viewport, not on the strip, so it stays put while the chips scroll.
    painter.fillRect(QRect(0, viewport()->height() - 1, viewport()->width(), 1), colors.border);
}

}  // namespace orbelin::chats
