/*
 * Lets a channel's reader mute and unmute it with one button. bind() stores the room and works out
 * muted_; a click starts toggleMute(), which asks the engine for the opposite state and keeps
 * busy_ set while it waits for the answer. sync() turns muted_ and busy_ into the icon, the label
 * and the enabled state, so it has to run after a change of either. toggleMute() leaves muted_
 * alone: the label moves at the next bind().
 */
#include "features/chats/room/widgets/channel_footer.h"

#include "core/api/error_text.h"
#include "core/base/clock.h"
#include "core/base/log.h"
#include "core/l10n/app_localizations.h"
#include "features/chats/display/widgets/room_helpers.h"
#include "features/chats/engine/chat_engine.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/ui_scope.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>

namespace orbelin::chats {

ChannelFooter::ChannelFooter(ChatEngine* engine, core::Clock& clock, core::CancelTokenPtr cancel,
                             QWidget* parent)
    : QWidget(parent)
    , engine_(engine)
    , clock_(clock)
    , cancel_(std::move(cancel))
    , icon_(new ui::TextLabel({}, ui::iconFont(20), &ui::AppColors::accent, this))
    , button_(new ui::KitButton(ui::KitButton::Kind::text, {}, this))
    , tasks_(QStringLiteral("channel footer"), lcChats) {
    setObjectName(QStringLiteral("channelFooter"));
    button_->setObjectName(QStringLiteral("channelMute"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 7, 12, 6);  // 1 px of the top is the divider
    row->setSpacing(2);
    row->addStretch(1);
    icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon_);
    row->addWidget(button_);
    row->addStretch(1);
    connect(button_, &QAbstractButton::clicked, this, [this] {
        if (!busy_) {
            tasks_.start(QStringLiteral("channel mute"), toggleMute(muted_));
        }
    });
    sync();
}

// tasks_ is the last member and so is destroyed first, while the fields a running toggleMute()
// uses still exist.
ChannelFooter::~ChannelFooter() = default;

void ChannelFooter::bind(const ChatRoom& room) {
    room_ = room;
    muted_ = room.isMuted(clock_.now());
    sync();
}

void ChannelFooter::sync() {
    const core::AppLocalizations& t = ui::textsOf(this);
    // Icon and label name what a click will do, not the present state.
    icon_->setText(ui::glyph(muted_ ? ui::Icon::notifications : ui::Icon::notificationsOff));
    button_->setText(muted_ ? core::pickText(t, "Unmute", "Дуугаа нээх")
                            : core::pickText(t, "Mute", "Дуугүй болгох"));
    button_->setEnabled(!busy_ && engine_);
}

QCoro::Task<void> ChannelFooter::toggleMute(bool muted) {
    const auto guard = tasks_.guard();
    const core::AppLocalizations& t = ui::textsOf(this);
    QPointer<ChannelFooter> self(this);
    busy_ = true;
    sync();
    std::exception_ptr failure;
    try {
        if (engine_) {
            // nullopt is sent to lift the mute, "forever" to set it.
            co_await engine_->muteRoom(
                room_.id, muted ? std::nullopt : std::optional<QString>(QStringLiteral("forever")),
                cancel_ ? cancel_ : tasks_.token());
        }
    } catch (const std::exception& e) {
        core::logFailure(lcChats, QStringLiteral("channel mute not changed"), e);
        failure = std::current_exception();
    }
    // The footer may have gone while the engine worked, so no member is touched between the await
    // and this check. The handler above uses none, and the failure it keeps is shown only
    // afterwards.
    if (!guard.isAlive() || !self) {
        co_return;
    }
    if (failure) {
        if (const auto text = core::errorText(t, failure)) {
            showSnackText(this, *text);
        }
    }
    busy_ = false;
    sync();
}

void ChannelFooter::paintEvent(QPaintEvent*) {
    const ui::AppColors& c = ui::colorsOf(this);
    QPainter p(this);
    p.fillRect(rect(), c.surface);
    p.fillRect(QRect(0, 0, width(), 1), c.border);
}

}  // namespace orbelin::chats
