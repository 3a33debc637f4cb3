/*
 * Shows one call as a card in the chat and offers to place it again. bind() sets the card's data:
 * it builds the call text, splits it over the two labels, derives the mine, video and missed flags
 * and stores the button's callback. sizeHint() and paintEvent() then read the labels, the flags
 * and the button's hidden state, so bind() ends by asking for a new layout and a repaint. The
 * icon, its circle and the divider are painted by hand.
 */
#include "features/chats/room/widgets/call_event_card.h"

#include "core/l10n/app_localizations.h"
#include "features/chats/display/day_texts.h"
#include "features/chats/display/event_texts.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/ui_scope.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace orbelin::chats {

namespace {

constexpr int kCardIcon = 40;
constexpr int kCardPad = 12;
constexpr int kAgainHeight = 40;

// Compares the whole text, so one that carries details after a separator does not count as missed.
// The list has to hold the same wording, in the same language, as callEventText() gives; a phrase
// changed there alone would turn the red look and "Call back" off without an error.
bool isMissedTitle(const core::AppLocalizations& t, const QString& text) {
    const QStringList missed =
        core::isMongolian(t)
            ? QStringList{QStringLiteral("Аваагүй дуудлага"),
                          QStringLiteral("Аваагүй видео дуудлага"),
                          QStringLiteral("Аваагүй групп дуудлага"),
                          QStringLiteral("Аваагүй групп видео дуудлага")}
            : QStringList{QStringLiteral("Missed call"), QStringLiteral("Missed video call"),
                          QStringLiteral("Missed group call"),
                          QStringLiteral("Missed group video call")};
    return missed.contains(text);
}

}  // namespace

CallEventCard::CallEventCard(QWidget* parent)
    : QWidget(parent)
    , title_(new ui::TextLabel({}, ui::appFont(15, 600), &ui::AppColors::text, this))
    , details_(new ui::TextLabel({}, ui::appFont(13), &ui::AppColors::textMuted, this))
    , again_(new ui::KitButton(ui::KitButton::Kind::text, {}, this)) {
    again_->setObjectName(QStringLiteral("callCardAgain"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(kCardPad, kCardPad, kCardPad, kCardPad);
    row->setSpacing(10);
    row->addSpacing(kCardIcon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(title_);
    texts->addWidget(details_);
    row->addLayout(texts, 1);
    column->addLayout(row);
    again_->setFixedHeight(kAgainHeight);
    column->addWidget(again_);
    connect(again_, &QAbstractButton::clicked, this, [this] {
        if (onAgain_) {
            onAgain_();
        }
    });
}

void CallEventCard::bind(const ChatRoom& room, const SystemEvent& event, qint64 myUserId,
                         core::Timestamp createdAt, CallAgainView again,
                         std::function<void()> onAgain) {
    (void)room;
    const core::AppLocalizations& t = ui::textsOf(this);
    const QString text = callEventText(t, event, myUserId);
    const QString separator = QStringLiteral(" · ");
    // Only the first separator cuts: "A · B · C" gives the title "A" and the details "B · C"
    // followed by the time. Without a separator the whole text is the title and the details hold
    // just the time.
    const qsizetype cut = text.indexOf(separator);
    title_->setText(cut < 0 ? text : text.left(cut));
    QStringList details;
    if (cut >= 0) {
        details << text.mid(cut + separator.size());
    }
    details << formatClockTime(createdAt);
    details_->setText(details.join(separator));
    mine_ = event.actor == myUserId;
    video_ = event.call && event.call->kind == QLatin1String("VIDEO");
    missed_ = !mine_ && isMissedTitle(t, text);
    title_->setRole(missed_ ? &ui::AppColors::danger : &ui::AppColors::text);
    again_->setText(missed_ ? core::pickText(t, "Call back", "Буцааж залгах")
                            : core::pickText(t, "Call again", "Дахин залгах"));
    again_->setVisible(again.shown);
    // onAgain is tested here because the next line moves it away.
    again_->setEnabled(again.enabled && onAgain);
    onAgain_ = again.enabled ? std::move(onAgain) : std::function<void()>();
    setObjectName(QStringLiteral("callCard-") + (event.call ? event.call->id : QString()));
    updateGeometry();
    update();
}

QSize CallEventCard::sizeHint() const {
    const int textWidth =
        std::max(title_->sizeHint().width(), details_->sizeHint().width()) + kCardIcon + 10;
    // Text 100 wide gives 100 + 50 + 24 = 174, raised to 220; text 250 wide gives 324, cut to 280.
    const int w = std::clamp(textWidth + 2 * kCardPad, kMinWidth, kMaxWidth);
    int h = 2 * kCardPad +
            std::max(kCardIcon, title_->sizeHint().height() + 2 + details_->sizeHint().height());
    // isHidden() tells whether the button itself was hidden, so the height is right even before
    // the card is on screen, when isVisible() would be false. The extra 1 is the divider: 24 + 40
    // + 1 + 40 = 105 when the texts are no taller than the icon.
    if (!again_->isHidden()) {
        h += 1 + kAgainHeight;
    }
    return {w, h};
}

void CallEventCard::paintEvent(QPaintEvent*) {
    const ui::AppColors& c = ui::colorsOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.border, 1));
    p.setBrush(c.surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    const QColor tone = missed_ ? c.danger : c.accent;
    QColor fill = tone;
    fill.setAlphaF(0.14);
    // Centres the circle on the two labels when they are taller than it: 30 + 20 + 2 - 40 = 12
    // moves it down by 6. Shorter texts leave it at the padding.
    const int top =
        kCardPad + std::max(0, (title_->height() + details_->height() + 2 - kCardIcon) / 2);
    const QRect circle(kCardPad, top, kCardIcon, kCardIcon);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(circle);
    ui::Icon icon = video_ ? ui::Icon::videocam : ui::Icon::call;
    if (missed_) {
        icon = video_ ? ui::Icon::missedVideoCall : ui::Icon::phoneMissed;
    }
    p.setFont(ui::iconFont(22));
    p.setPen(tone);
    p.drawText(circle, Qt::AlignCenter, ui::glyph(icon));
    if (!again_->isHidden()) {
        p.fillRect(QRect(0, again_->y() - 1, width(), 1), c.border);
    }
}

}  // namespace orbelin::chats
