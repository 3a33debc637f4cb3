/*
 * Fills the room's app bar title and picks what its single status line says. bind() recomputes
 * everything from the room, the typing text and the connection flag. Two widgets share the status
 * position: status_ for plain texts, and a LastSeenText that exists only while the last seen time
 * is on show. statusText() reads whichever of them is in use, so bind() must keep lastSeen_ null
 * at other times.
 */
#include "features/chats/room/widgets/room_header_title.h"

#include "core/base/clock.h"
#include "core/l10n/app_localizations.h"
#include "features/chats/display/room_names.h"
#include "features/chats/display/widgets/last_seen_text.h"
#include "features/chats/display/widgets/room_avatar.h"
#include "features/chats/room/room/room_rules.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/tap_area.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/ui_scope.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

namespace orbelin::chats {

// The clock is kept by reference and must outlive the header. The labels are created without a
// parent and get one when their layouts are attached to tap_, so the whole title area lies inside
// the tap target.
RoomHeaderTitle::RoomHeaderTitle(core::Clock& clock, QWidget* parent)
    : QWidget(parent)
    , clock_(clock)
    , tap_(new ui::TapArea(this))
    , title_(new ui::TextLabel({}, ui::appFont(15, 800), &ui::AppColors::text))
    , badge_(new BotBadge)
    , muted_(new ui::TextLabel(QString(QChar(0xe7f6)), ui::iconFont(14), &ui::AppColors::textMuted))
    , status_(new ui::TextLabel({}, ui::appFont(11, 600), &ui::AppColors::textMuted)) {
    setObjectName(QStringLiteral("chatTitle"));
    muted_->setObjectName(QStringLiteral("chatMuted"));
    status_->setObjectName(QStringLiteral("chatStatus"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(tap_);
    auto* row = new QHBoxLayout(tap_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    avatar_ = new RoomAvatar(ChatRoom{}, 43, false, nullptr, tap_);
    row->addWidget(avatar_);
    auto* column = new QVBoxLayout;
    // Kept because bind() later inserts the last seen widget into this column.
    column_ = column;
    column->setSpacing(2);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(4);
    titleRow->addWidget(title_);
    titleRow->addWidget(badge_);
    titleRow->addWidget(muted_);
    titleRow->addStretch();
    // This stretch and the one after status_ centre the lines vertically beside the avatar. The
    // column then holds stretch, title row, status_, stretch at indexes 0 to 3.
    column->addStretch();
    column->addLayout(titleRow);
    column->addWidget(status_);
    column->addStretch();
    row->addLayout(column, 1);
    connect(tap_, &ui::TapArea::tapped, this, [this] {
        if (onTap_) {
            onTap_();
        }
    });
}

// An empty onTap makes the title untappable. The muted mark is compared with the clock only here,
// so a mute that runs out disappears at the next bind().
void RoomHeaderTitle::bind(const ChatRoom& room, std::optional<QString> typing, bool connecting,
                           std::function<void()> onTap) {
    const core::AppLocalizations& t = ui::textsOf(this);
    onTap_ = std::move(onTap);
    tap_->setTappable(static_cast<bool>(onTap_));
    avatar_->setRoom(room, room.peer && room.peer->online);
    title_->setText(roomTitle(t, room));
    badge_->setVisible(room.peer && room.peer->bot);
    muted_->setVisible(room.isMuted(clock_.now()));

    const HeaderStatusLine line = headerStatusOf(room, typing.has_value(), connecting);
    // Resets the colour first, because an earlier bind() may have left the accent of typing or the
    // online colour.
    status_->setRole(&ui::AppColors::textMuted);
    QString text;
    switch (line.status) {
        case HeaderStatus::typing:
            // Relies on headerStatusOf() answering `typing` only when it was told there is a
            // typing text.
            text = *typing;
            status_->setRole(&ui::AppColors::accent);
            break;
        case HeaderStatus::connecting:
            text = core::pickText(t, QStringLiteral("Connecting…"),
                                  QStringLiteral("Холбогдож байна…"));
            break;
        case HeaderStatus::members:
            text = core::pickText(t, QStringLiteral("%1 members"), QStringLiteral("%1 гишүүн"))
                       .arg(line.members);
            break;
        case HeaderStatus::assistant:
            text = core::pickText(t, QStringLiteral("AI assistant · Claude"),
                                  QStringLiteral("AI туслах · Claude"));
            break;
        case HeaderStatus::online:
            text = core::pickText(t, QStringLiteral("Online"), QStringLiteral("Онлайн"));
            status_->setRole(&ui::AppColors::online);
            break;
        // Both leave `text` empty, which hides status_. For lastSeen the separate widget takes its
        // place.
        case HeaderStatus::lastSeen:
        case HeaderStatus::none:
            break;
    }
    status_->setText(text);
    status_->setVisible(!text.isEmpty());
    const bool showLastSeen = line.status == HeaderStatus::lastSeen;
    // Three cases: create the widget when last seen first applies, update it while it still does,
    // delete it when it no longer does. The first two dereference the peer and its lastSeenAt, so
    // this status must come only with both present.
    if (showLastSeen && !lastSeen_) {
        lastSeen_ = new LastSeenText(clock_, *room.peer->lastSeenAt, ui::appFont(11, 600),
                                     &ui::AppColors::textMuted);
        lastSeen_->setObjectName(QStringLiteral("chatLastSeen"));
        // Index 3 is just after the hidden status_ and before the bottom stretch, which keeps the
        // line under the title and centred.
        column_->insertWidget(3, lastSeen_);
    } else if (showLastSeen) {
        lastSeen_->setLastSeenAt(*room.peer->lastSeenAt);
    } else if (lastSeen_) {
        delete lastSeen_;  // its timer stops with it
        // Must be cleared, as statusText() and the next bind() take a non-null pointer for a live
        // widget.
        lastSeen_ = nullptr;
    }
}

QString RoomHeaderTitle::statusText() const {
    if (lastSeen_) {
        return lastSeen_->text();
    }
    // isVisibleTo() asks whether the label would show if the header did, so the answer is right
    // even while the header itself is off screen.
    return status_->isVisibleTo(this) ? status_->text() : QString();
}

QString RoomHeaderTitle::titleText() const {
    return title_->text();
}

bool RoomHeaderTitle::mutedShown() const {
    return muted_->isVisibleTo(this);
}

}  // namespace orbelin::chats
