/*
 * Shows one position of the message list with children placed by hand rather than by a layout. The
 * constructor creates one content child from the row kind, and bind() then feeds it each new
 * MessageRow as the widget is reused. Heights flow from heightForWidth() to the list and back
 * through resizeEvent(), so the two must use the same offsets. User actions leave through the
 * callbacks in the shared MessageRowEnv, which is held by pointer and read when the action
 * happens, so it must outlive the row.
 */
#include "features/chats/room/widgets/message_row_widget.h"

#include "core/base/log.h"
#include "core/l10n/app_localizations.h"
#include "features/chats/display/day_texts.h"
#include "features/chats/display/event_texts.h"
#include "features/chats/display/media_summary.h"
#include "features/chats/display/room_names.h"
#include "features/chats/room/room/room_rules.h"
#include "features/chats/room/widgets/call_event_card.h"
#include "features/chats/room/widgets/room_list_items.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/ui_scope.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace orbelin::chats {

namespace {

// Left strip kept for the checkbox while selecting: 10 px margin, the 20 px box and 10 px after
// it.
constexpr int kSelectSlot = 40;

}  // namespace

// ---- the row ----------------------------------------------------------------------------

MessageRowWidget::MessageRowWidget(MessageRowKind kind, const MessageRowEnv* env, QWidget* parent)
    : QWidget(parent), kind_(kind), env_(env), separator_(new CentredChip({}, 10, this)) {
    // The choice is final: one of the three content pointers is set and the other two stay null.
    // Later code tests these pointers instead of kind_, so a widget must be rebound with rows of
    // the kind it was built for.
    if (kind == MessageRowKind::systemLine) {
        eventLine_ = new CentredChip({}, 6, this);
    } else if (kind == MessageRowKind::callCard) {
        callCard_ = new CallEventCard(this);
    } else {
        bubble_ = new MessageBubble(env->bubbles, this);
    }
    check_ = new QCheckBox(this);
    check_->hide();
    // QCheckBox emits clicked for user clicks but not for setChecked(), so bind() can set the tick
    // without calling onToggleSelect again.
    connect(check_, &QCheckBox::clicked, this, [this] {
        if (env_->onToggleSelect) {
            env_->onToggleSelect(row_.message);
        }
    });
}

// Turns a row into what the bubble needs. The callbacks made here capture the message by value, so
// each keeps the message it was made for even after row_ is replaced. They read env_ only when
// they run.
MessageBubbleInputs MessageRowWidget::inputsOf(const MessageRow& row) const {
    const core::AppLocalizations& t = ui::textsOf(this);
    const ChatMessage& m = row.message;
    const ChatRoom& room = *env_->room;
    MessageBubbleInputs in;
    in.key = row.key();
    in.message = m;
    in.mine = row.mine;
    in.read = row.read;
    in.groupOther = row.groupOther;
    if (row.showSender) {
        in.senderName = senderDisplayName(t, room, m.senderId);
        if (row.sender) {
            in.senderAvatar = row.sender->avatar;
        }
    }
    // A deleted message loses its quote even if replyTo is still present.
    if (m.replyTo && !m.deleted) {
        ReplyQuote quote;
        quote.reply = *m.replyTo;
        if (m.replyTo->senderId) {
            quote.label = *m.replyTo->senderId == env_->myUserId
                              ? core::pickText(t, u"You", u"Та")
                              : senderDisplayName(t, room, *m.replyTo->senderId);
        }
        // With no tap handler on the quote, a tap during selection has nothing to do but toggle
        // the row.
        if (!row.selecting) {
            quote.onTap = [this, m] {
                if (env_->onQuoteTap) {
                    env_->onQuoteTap(m);
                }
            };
        }
        in.quote = quote;
    }
    // A pending edit replaces the mentions completely: if the edit removed them, its empty list
    // wins over the ids of the message as sent.
    const std::vector<qint64>& ids = m.pendingEdit ? m.pendingEdit->mentions : m.mentions;
    for (const qint64 id : ids) {
        in.mentionLabels << senderDisplayName(t, room, id);
    }
    if (m.mentionAll) {
        in.mentionLabels << QStringLiteral("all");
    }
    in.highlighted = row.highlighted;
    if (env_->uploadProgress) {
        in.uploadProgress = env_->uploadProgress(m.clientId);
    }
    // Both gestures are off while selecting. Swipe to reply also needs the right to post, a
    // message id, a message neither deleted nor of system kind, and a composer at the bottom. Long
    // press asks only for the id, so a deleted message that has one still gets it.
    if (!row.selecting) {
        const RoomFlags flags = RoomFlags::of(room);
        if (flags.canPost && m.id && !m.deleted && m.kind != MessageKind::system &&
            bottomAreaOf(room) == BottomArea::composer) {
            in.onSwipeReply = [this, m] {
                if (env_->onSwipeReply) {
                    env_->onSwipeReply(m);
                }
            };
        }
        if (m.id) {
            in.onLongPress = [this, m] {
                if (env_->onLongPress) {
                    env_->onLongPress(m);
                }
            };
        }
    }
    return in;
}

int MessageRowWidget::separatorHeight() const {
    return row_.dayBreak ? separator_->sizeHint().height() : 0;
}

int MessageRowWidget::slotWidth() const {
    return row_.selecting ? kSelectSlot : 0;
}

// row_ is stored first because separatorHeight(), slotWidth() and the mouse handlers read it.
// Labels and contents follow, and the geometry pass comes last, since it measures them through
// their size hints.
void MessageRowWidget::bind(const MessageRow& row) {
    row_ = row;
    const core::AppLocalizations& t = ui::textsOf(this);
    separator_->setVisible(row.dayBreak.has_value());
    if (row.dayBreak) {
        separator_->chip()->setLabel(dayLabel(t, *row.dayBreak, env_->now));
    }
    if (eventLine_ && row.message.system) {
        eventLine_->chip()->setLabel(
            systemEventText(t, *env_->room, *row.message.system, env_->myUserId));
    }
    if (callCard_ && row.message.system) {
        const SystemEvent& event = *row.message.system;
        // Stays default, with an empty onAgain, when the event has no call or the environment
        // offers no callAgain.
        CallAgainView again;
        std::function<void()> onAgain;
        if (event.call && env_->callAgain) {
            again = env_->callAgain(*event.call);
            if (env_->onCallAgain) {
                onAgain = [this, call = *event.call] {
                    env_->onCallAgain(call);
                };
            }
        }
        callCard_->bind(*env_->room, event, env_->myUserId, row.message.createdAt, again,
                        std::move(onAgain));
    }
    if (bubble_) {
        bubble_->bind(inputsOf(row));
        // While selecting the bubble ignores the pointer: a tap toggles the row.
        bubble_->setAttribute(Qt::WA_TransparentForMouseEvents, row.selecting);
    }
    // A row that can't be selected hides its checkbox but keeps the slot, because slotWidth()
    // looks only at `selecting`. Bubbles therefore stay aligned across the list.
    const bool selectable = MessageSelection::isSelectable(row.message);
    check_->setVisible(row.selecting && selectable);
    check_->setChecked(row.selected);
    check_->setObjectName(QStringLiteral("select-") + row.message.clientId);
    // Qt sends a resize only when the size changes, yet new contents can move the children within
    // the same size. The handler ignores its event, so null is fine here; updateGeometry() then
    // tells a parent layout that the height may differ.
    resizeEvent(nullptr);
    updateGeometry();
    update();
}

// Must match the offsets in resizeEvent(). A 400 px row in selection mode measures its bubble at
// 400 - 40 = 360 px; the lower bound of 1 keeps a very narrow row from asking for a zero or
// negative width.
int MessageRowWidget::heightForWidth(int width) const {
    const int top = separatorHeight();
    if (eventLine_) {
        return top + eventLine_->sizeHint().height();
    }
    if (callCard_) {
        return top + 6 + callCard_->sizeHint().height() + 6;
    }
    return top + bubble_->heightForWidth(std::max(1, width - slotWidth()));
}

QSize MessageRowWidget::sizeHint() const {
    const int w = width() > 0 ? width() : 400;
    return {w, heightForWidth(w)};
}

void MessageRowWidget::resizeEvent(QResizeEvent*) {
    const int top = separatorHeight();
    separator_->setGeometry(0, 0, width(), top);
    const int slot = slotWidth();
    if (eventLine_) {
        eventLine_->setGeometry(0, top, width(), eventLine_->sizeHint().height());
    }
    if (callCard_) {
        const QSize s = callCard_->sizeHint();
        // Own calls sit 8 px from the right edge and ignore the slot: a 240 px card in a 400 px
        // row starts at 152. Others start at 8, or at 48 while selecting.
        const int x = callCard_->mine() ? width() - 8 - s.width() : slot + 8;
        callCard_->setGeometry(x, top + 6, s.width(), s.height());
    }
    if (bubble_) {
        const int w = std::max(1, width() - slot);
        bubble_->setGeometry(slot, top, w, bubble_->heightForWidth(w));
    }
    // Centres the box in the part below the separator. With height 100 and top 30, y is 30 + 35 -
    // 10 = 55, so the box spans 55 to 75 around the middle at 65. In rows too short for it the box
    // starts at `top`.
    check_->setGeometry(10, top + std::max(0, (height() - top) / 2 - 10), 20, 20);
}

void MessageRowWidget::paintEvent(QPaintEvent*) {
    // Bubbles receive `highlighted` through their inputs, so only event lines and call cards are
    // tinted here, leaving the separator above untinted.
    if (row_.highlighted && !bubble_) {
        const ui::AppColors& c = ui::colorsOf(this);
        QPainter p(this);
        QColor tint = c.accentSoft;
        tint.setAlphaF(0.6);
        p.fillRect(QRect(0, separatorHeight(), width(), height()), tint);
    }
}

void MessageRowWidget::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    // Accepting the press keeps it from passing on to the parent and makes this widget receive the
    // matching release.
    event->accept();
}

void MessageRowWidget::mouseReleaseEvent(QMouseEvent* event) {
    // A toggle needs a left press that began on this row and selection mode still on at release.
    // pressed_ is cleared on both paths so that an old press can't count later.
    if (!pressed_ || !row_.selecting) {
        pressed_ = false;
        return;
    }
    pressed_ = false;
    event->accept();
    if (MessageSelection::isSelectable(row_.message) && env_->onToggleSelect) {
        env_->onToggleSelect(row_.message);
    }
}

}  // namespace orbelin::chats
