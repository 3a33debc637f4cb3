/*
 * Provides the small pieces around the messages: a pill for days and events, a wrapper that
 * centres it, a notice bar and a placeholder for an empty room. Pill and bar paint their own
 * surface and border in the current theme colours, while layouts place what is inside. Only the
 * pill's label can change after construction; the placeholder's contents are fixed when it is
 * built.
 */
#include "features/chats/room/widgets/room_list_items.h"

#include "core/l10n/app_localizations.h"
#include "features/chats/display/room_names.h"
#include "features/chats/display/widgets/room_avatar.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/ui_scope.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace orbelin::chats {

// The margins must agree with the 20 and 8 px added in sizeHint(). The fixed size policy holds the
// pill to that hint, so it hugs its text instead of stretching with the row.
DayChip::DayChip(const QString& label, QWidget* parent)
    : QWidget(parent)
    , text_(new ui::TextLabel(label, ui::appFont(11, 600), &ui::AppColors::textMuted, this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->addWidget(text_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void DayChip::setLabel(const QString& label) {
    text_->setText(label);
    // Makes the surrounding layout ask for the size again; otherwise a longer label would be
    // squeezed into the old pill.
    updateGeometry();
}

QString DayChip::label() const {
    return text_->text();
}

// Text plus margins on both sides: a 60 x 14 label gives an 80 x 22 pill.
QSize DayChip::sizeHint() const {
    const QSize inner = text_->sizeHint();
    return {inner.width() + 20, inner.height() + 8};
}

void DayChip::paintEvent(QPaintEvent*) {
    const ui::AppColors& c = ui::colorsOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.border, 1));
    p.setBrush(c.surface);
    // A 1 px pen is centred on its path, so the rect is pulled in by half a pixel. For a width of
    // 80 the path runs from 0.5 to 79.5 and the stroke fills 0 to 80 exactly, without being cut
    // off at the edges.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
}

// Equal stretches keep the chip in the middle at any width. The height is the chip's plus twice
// `vertical`, so a 22 px chip with 10 takes 42 px.
CentredChip::CentredChip(const QString& label, int vertical, QWidget* parent)
    : QWidget(parent), chip_(new DayChip(label, this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, vertical, 0, vertical);
    layout->addStretch();
    layout->addWidget(chip_);
    layout->addStretch();
}

// Adding `child` to the layout makes the bar its parent, so the bar deletes it. The fixed vertical
// policy keeps the bar at its content's height.
RoomNoticeBar::RoomNoticeBar(QWidget* child, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 14, 12, 14);
    layout->addWidget(child, 1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void RoomNoticeBar::paintEvent(QPaintEvent*) {
    const ui::AppColors& c = ui::colorsOf(this);
    QPainter p(this);
    p.fillRect(rect(), c.surface);
    // The line is on the top edge, where the bar meets the list, and is drawn after the fill so
    // that it isn't covered.
    p.fillRect(QRect(0, 0, width(), 1), c.border);
}

EmptyConversationPlaceholder::EmptyConversationPlaceholder(const ChatRoom& room, bool peerOnline,
                                                           QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("emptyConversation"));
    const core::AppLocalizations& t = ui::textsOf(parent);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 24);
    // Together with the stretch at the end, this centres the block vertically.
    layout->addStretch();
    auto* avatar = new RoomAvatar(room, 78, peerOnline, nullptr, this);
    layout->addWidget(avatar, 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    const QString title = roomTitle(t, room);
    // The two languages put the title in different places, last in English and first in Mongolian,
    // so each sentence is joined separately.
    auto* heading =
        new ui::TextLabel(core::pickText(t, QStringLiteral("Start a conversation with ") + title,
                                         title + QStringLiteral(" — анхны мессежээ илгээгээрэй")),
                          ui::appFont(17, 800), &ui::AppColors::text, this);
    heading->setWrap(true);
    heading->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(heading);
    layout->addSpacing(4);
    auto* line =
        new ui::TextLabel(core::pickText(t, QStringLiteral("Messages you send will appear here."),
                                         QStringLiteral("Таны илгээсэн мессежүүд энд харагдана.")),
                          ui::appFont(14), &ui::AppColors::textMuted, this);
    line->setWrap(true);
    line->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(line);
    layout->addStretch();
}

}  // namespace orbelin::chats
