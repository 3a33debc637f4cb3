#include "features/chats/room/widgets/message_row_widget.h"

#include "core/base/log.h"
#include "core/l10n/app_localizations.h"
#include "features/chats/display/day_texts.h"
#include "features/chats/display/event_texts.h"
#include "features/chats/display/media_summary.h"
#include "features/chats/display/room_names.h"
#include "features/chats/room/widgets/room_list_items.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/ui_scope.h"

#include <QtCore/QSet>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace orbelin::chats {

namespace {

constexpr int kSelectSlot = 40;
constexpr int kAvatarColumn = 39;
constexpr int kPadX = 12;
constexpr int kPadY = 8;
constexpr int kSwipeDistance = 60;
constexpr double kBubbleShare = 0.78;

QFont textFont() { return ui::appFont(14); }
QFont senderFont() { return ui::appFont(12, 700); }
QFont metaFont() { return ui::appFont(11); }

QString rowText(const core::AppLocalizations& t, const char16_t* en, const char16_t* mn) {
    return core::pickText(t, QString::fromUtf16(en), QString::fromUtf16(mn));
}

// A message that cannot be drawn as its kind is logged once per id, without its text.
void noteUndrawable(const ChatMessage& m) {
    static QSet<QString> seen;
    if (!seen.contains(m.clientId)) {
        seen.insert(m.clientId);
        qCDebug(lcChats) << "chat message shown as text: its kind has no record";
    }
}

}  // namespace

// ---- call card ---------------------------------------------------------------------------

CallEventCard::CallEventCard(QWidget* parent)
    : QWidget(parent),
      title_(new ui::TextLabel({}, ui::appFont(14, 700), &ui::AppColors::text, this)),
      details_(new ui::TextLabel({}, ui::appFont(12), &ui::AppColors::textMuted, this)),
      time_(new ui::TextLabel({}, metaFont(), &ui::AppColors::textMuted, this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(52, 10, 14, 10);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(title_);
    column->addWidget(details_);
    row->addLayout(column, 1);
    row->addWidget(time_, 0, Qt::AlignBottom);
    setFixedWidth(260);
}

void CallEventCard::bind(const ChatRoom& room, const SystemEvent& event, qint64 myUserId,
                         core::Timestamp createdAt) {
    const core::AppLocalizations& t = ui::textsOf(this);
    (void)room;
    const QString text = callEventText(t, event, myUserId);
    const qsizetype cut = text.indexOf(QStringLiteral(" · "));
    title_->setText(cut < 0 ? text : text.left(cut));
    details_->setText(cut < 0 ? QString() : text.mid(cut + 3));
    details_->setVisible(cut >= 0);
    time_->setText(formatClockTime(createdAt));
    video_ = event.call && event.call->kind == QLatin1String("VIDEO");
    setObjectName(QStringLiteral("callCard-") + (event.call ? event.call->id : QString()));
    update();
}

void CallEventCard::paintEvent(QPaintEvent*) {
    const ui::AppColors& c = ui::colorsOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.border, 1));
    p.setBrush(c.surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    p.setFont(ui::iconFont(22));
    p.setPen(c.accent);
    p.drawText(QRect(12, 0, 32, height()), Qt::AlignCenter,
               QString(QChar(video_ ? 0xe04b : 0xe0b0)));
}

// ---- the row ----------------------------------------------------------------------------

MessageRowWidget::MessageRowWidget(MessageRowKind kind, const MessageRowEnv* env,
                                   QWidget* parent)
    : QWidget(parent), kind_(kind), env_(env), separator_(new CentredChip({}, 10, this)) {
    if (kind == MessageRowKind::systemLine) {
        eventLine_ = new CentredChip({}, 6, this);
    } else if (kind == MessageRowKind::callCard) {
        callCard_ = new CallEventCard(this);
    }
    check_ = new QCheckBox(this);
    check_->hide();
    connect(check_, &QCheckBox::clicked, this, [this] {
        if (env_->onToggleSelect) {
            env_->onToggleSelect(row_.message);
        }
    });
}

QString MessageRowWidget::bodyText() const {
    const ChatMessage& m = row_.message;
    const core::AppLocalizations& t = ui::textsOf(this);
    if (m.deleted) {
        return rowText(t, u"Message deleted", u"Мессеж устгагдсан");
    }
    const QString text = m.pendingEdit ? m.pendingEdit->text : m.text.value_or(QString());
    const bool structured = (m.kind == MessageKind::poll && !m.poll) ||
                            (m.kind == MessageKind::contact && !m.contact) ||
                            (m.kind == MessageKind::location && !m.location) ||
                            (m.kind == MessageKind::system && !m.system);
    if (structured) {
        noteUndrawable(m);
    }
    if (!text.isEmpty()) {
        return text;
    }
    const QString media = mediaSummaryText(t, m.media);
    if (!media.isEmpty()) {
        return media;
    }
    if (!m.uploads.empty()) {
        return rowText(t, u"📎 Sending…", u"📎 Илгээж байна…");
    }
    return rowText(t, u"Message not available", u"Мессеж байхгүй");
}

QString MessageRowWidget::quoteText() const {
    const ChatMessage& m = row_.message;
    if (!m.replyTo || m.deleted) {
        return {};
    }
    const core::AppLocalizations& t = ui::textsOf(this);
    const ReplyPreview& r = *m.replyTo;
    QString label;
    if (r.senderId) {
        label = *r.senderId == env_->myUserId ? rowText(t, u"You", u"Та")
                                              : senderDisplayName(t, *env_->room, *r.senderId);
    }
    QString body = r.deleted ? rowText(t, u"Message deleted", u"Мессеж устгагдсан")
                             : r.text.value_or(QString());
    if (body.isEmpty()) {
        body = mediaSummaryText(t, r.media);
    }
    return label.isEmpty() ? body : label + QStringLiteral(": ") + body;
}

QString MessageRowWidget::metaText() const {
    const ChatMessage& m = row_.message;
    QString meta = formatClockTime(m.createdAt);
    if (row_.mine) {
        switch (m.status) {
        case MessageStatus::pending:
            meta += QStringLiteral("  🕓");
            break;
        case MessageStatus::failed:
            meta += QStringLiteral("  ⚠");
            break;
        case MessageStatus::sent:
            meta += row_.read ? QStringLiteral("  ✓✓") : QStringLiteral("  ✓");
            break;
        }
    }
    return meta;
}

MessageRowWidget::Geometry MessageRowWidget::layoutFor(int width) const {
    Geometry g;
    g.separator = row_.dayBreak ? separator_->sizeHint().height() : 0;
    const int slot = row_.selecting ? kSelectSlot : 0;
    int y = g.separator;
    if (kind_ == MessageRowKind::systemLine) {
        g.height = y + eventLine_->sizeHint().height();
        return g;
    }
    if (kind_ == MessageRowKind::callCard) {
        g.height = y + 6 + callCard_->sizeHint().height() + 6;
        return g;
    }
    const int listWidth = env_->listWidth > 0 ? static_cast<int>(env_->listWidth) : width;
    const int avatar = row_.groupOther ? kAvatarColumn : 0;
    const int room = std::max(80, width - slot - avatar - 16);
    const int maxBubble = std::min(room, static_cast<int>(listWidth * kBubbleShare));
    const int maxText = maxBubble - 2 * kPadX;
    const QFontMetrics text(textFont());
    const QFontMetrics meta(metaFont());
    const QRect textBox = text.boundingRect(QRect(0, 0, maxText, 1 << 20),
                                            Qt::TextWordWrap, bodyText());
    int inner = textBox.width();
    int h = kPadY;
    QRect sender;
    if (row_.showSender) {
        const QFontMetrics s(senderFont());
        sender = QRect(kPadX, h, std::min(maxText, s.horizontalAdvance(senderLabel())),
                       s.height());
        inner = std::max(inner, sender.width());
        h += s.height() + 2;
    }
    QRect quote;
    const QString q = quoteText();
    if (!q.isEmpty()) {
        const int qw = std::min(maxText, text.horizontalAdvance(q) + 14);
        quote = QRect(kPadX, h, qw, text.height() + 8);
        inner = std::max(inner, qw);
        h += quote.height() + 4;
    }
    const int metaWidth = meta.horizontalAdvance(metaText());
    inner = std::max(inner, metaWidth);
    const QRect textRect(kPadX, h, textBox.width(), textBox.height());
    h += textBox.height() + 2;
    const QRect metaRect(0, h, metaWidth, meta.height());
    h += meta.height() + kPadY;
    const int bubbleWidth = std::min(maxBubble, inner + 2 * kPadX);
    const int x = row_.mine ? width - 8 - bubbleWidth : slot + avatar + 8;
    y += 3;
    g.bubble = QRect(x, y, bubbleWidth, h);
    g.sender = sender.translated(x, y);
    g.quote = quote.translated(x, y);
    if (!quote.isNull()) {
        g.quote.setWidth(bubbleWidth - 2 * kPadX);
    }
    g.text = textRect.translated(x, y);
    g.meta = QRect(x + bubbleWidth - kPadX - metaWidth, y + metaRect.y(), metaWidth,
                   metaRect.height());
    g.height = y + h + 3;
    return g;
}

QString MessageRowWidget::senderLabel() const {
    return senderDisplayName(ui::textsOf(this), *env_->room, row_.message.senderId);
}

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
        callCard_->bind(*env_->room, *row.message.system, env_->myUserId,
                        row.message.createdAt);
    }
    const bool selectable = MessageSelection::isSelectable(row.message);
    check_->setVisible(row.selecting && selectable);
    check_->setChecked(row.selected);
    check_->setObjectName(QStringLiteral("select-") + row.message.clientId);
    setObjectName(QStringLiteral("swipe-") + row.message.clientId);
    resizeEvent(nullptr);
    updateGeometry();
    update();
}

int MessageRowWidget::heightForWidth(int width) const { return layoutFor(width).height; }

QSize MessageRowWidget::sizeHint() const {
    const int w = width() > 0 ? width() : 400;
    return {w, heightForWidth(w)};
}

void MessageRowWidget::resizeEvent(QResizeEvent*) {
    const Geometry g = layoutFor(width());
    separator_->setGeometry(0, 0, width(), g.separator);
    if (eventLine_) {
        eventLine_->setGeometry(0, g.separator, width(), eventLine_->sizeHint().height());
    }
    if (callCard_) {
        const QSize s = callCard_->sizeHint();
        const int x = row_.mine ? width() - 8 - s.width() : (row_.selecting ? kSelectSlot : 0) + 8;
        callCard_->setGeometry(x, g.separator + 6, s.width(), s.height());
    }
    check_->setGeometry(10, g.separator + std::max(0, (g.height - g.separator) / 2 - 10), 20,
                        20);
}

void MessageRowWidget::paintEvent(QPaintEvent*) {
    const ui::AppColors& c = ui::colorsOf(this);
    QPainter p(this);
    if (row_.highlighted) {
        QColor tint = c.accentSoft;
        tint.setAlphaF(0.6);
        p.fillRect(QRect(0, layoutFor(width()).separator, width(), height()), tint);
    }
    if (kind_ != MessageRowKind::bubble) {
        return;
    }
    const Geometry g = layoutFor(width());
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(row_.mine ? Qt::NoPen : QPen(c.border, 1));
    p.setBrush(row_.mine ? c.accent : c.surface);
    p.drawRoundedRect(QRectF(g.bubble).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    const QColor ink = row_.mine ? c.onAccent : c.text;
    if (row_.showSender) {
        p.setFont(senderFont());
        p.setPen(c.accent);
        p.drawText(g.sender, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(senderFont()).elidedText(senderLabel(), Qt::ElideRight,
                                                         g.sender.width()));
    }
    if (!g.quote.isNull()) {
        QColor box = ink;
        box.setAlphaF(0.1);
        p.setPen(Qt::NoPen);
        p.setBrush(box);
        p.drawRoundedRect(g.quote, 8, 8);
        p.fillRect(QRect(g.quote.x(), g.quote.y(), 3, g.quote.height()),
                   row_.mine ? c.onAccent : c.accent);
        p.setFont(textFont());
        p.setPen(ink);
        p.drawText(g.quote.adjusted(10, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(textFont()).elidedText(quoteText(), Qt::ElideRight,
                                                       g.quote.width() - 14));
    }
    p.setFont(textFont());
    p.setPen(ink);
    // Plain text only: message texts never go through rich-text detection.
    p.drawText(g.text, Qt::TextWordWrap, bodyText());
    p.setFont(metaFont());
    QColor muted = ink;
    muted.setAlphaF(0.7);
    p.setPen(muted);
    p.drawText(g.meta, Qt::AlignRight | Qt::AlignVCenter, metaText());
}

void MessageRowWidget::mousePressEvent(QMouseEvent* event) {
    pressAt_ = event->position().toPoint();
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void MessageRowWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_) {
        return;
    }
    pressed_ = false;
    const QPoint at = event->position().toPoint();
    if (row_.selecting) {
        if (MessageSelection::isSelectable(row_.message) && env_->onToggleSelect) {
            env_->onToggleSelect(row_.message);
        }
        return;
    }
    if (at.x() - pressAt_.x() <= -kSwipeDistance && kind_ == MessageRowKind::bubble) {
        if (env_->onSwipeReply) {
            env_->onSwipeReply(row_.message);
        }
        return;
    }
    const Geometry g = layoutFor(width());
    if (!g.quote.isNull() && g.quote.contains(at) && env_->onQuoteTap) {
        env_->onQuoteTap(row_.message);
    }
}

void MessageRowWidget::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void MessageRowWidget::contextMenuEvent(QContextMenuEvent*) {
    if (!row_.selecting && env_->onLongPress) {
        env_->onLongPress(row_.message);
    }
}

}  // namespace orbelin::chats
