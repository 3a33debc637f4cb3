/*
 * Keeps the message field and the screen state's composer value in step in both directions, and
 * swaps the widgets above the field as the state changes. Edits and cursor moves go out through
 * setComposerValue(), while a value replaced by the state comes back through composerValueReplaced
 * and is written into the field under a flag that stops the echo. The mention picker and the reply
 * or editing bar hold nothing of their own: composerChanged deletes them and builds them anew from
 * the state. Taps in them call the state and leave the widgets alone.
 */
#include "features/chats/room/widgets/composer_area.h"

#include "core/l10n/app_localizations.h"
#include "features/chats/display/media_summary.h"
#include "features/chats/display/room_names.h"
#include "features/chats/display/widgets/room_avatar.h"
#include "features/chats/room/room/room_screen_state.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/list_row.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/ui_scope.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QPainter>
#include <QtGui/QTextCursor>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace orbelin::chats {

namespace {

constexpr auto kSendIcon = static_cast<ui::Icon>(0xe163);
constexpr auto kCheckIcon = static_cast<ui::Icon>(0xe5ca);
constexpr auto kReplyIcon = static_cast<ui::Icon>(0xe15e);
constexpr auto kGroupIcon = static_cast<ui::Icon>(0xe7ef);
// The field grows with its text up to this many lines; longer text scrolls inside it.
constexpr int kMaxLines = 5;

// A bar with a 3 px accent line at its left: the reply and editing bars.
class AccentBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::AppColors& c = ui::colorsOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(c.surfaceAlt);
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        p.setBrush(c.accent);
        // Drawn after the background so that it lies on top. The 1.5 radius is half of the 3 px
        // width, which rounds the ends fully.
        p.drawRoundedRect(QRectF(0, 0, 3, height()), 1.5, 1.5);
    }
};

// The bar comes back without a parent, so the caller has to add it to a layout. closeKey names the
// close button; the bar's own object name is left to the caller.
QWidget* barWith(ui::Icon icon, const QString& first, const QString& second,
                 const QString& closeKey, const QString& closeLabel,
                 std::function<void()> onClose) {
    auto* bar = new AccentBar;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 6, 8);
    row->setSpacing(10);
    auto* glyph = new ui::TextLabel(QString(QChar(static_cast<char16_t>(icon))), ui::iconFont(18),
                                    &ui::AppColors::accent);
    row->addWidget(glyph);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(new ui::TextLabel(first, ui::appFont(13, 700), &ui::AppColors::text));
    auto* detail = new ui::TextLabel(second, ui::appFont(13), &ui::AppColors::textMuted);
    detail->setObjectName(QStringLiteral("barDetail"));
    column->addWidget(detail);
    row->addLayout(column, 1);
    auto* close = new ui::ObIconButton(ui::Icon::close, closeLabel, ui::ObIconButtonVariant::quiet);
    close->setObjectName(closeKey);
    close->setIconSize(18);
    // With the bar as context, the connection ends when the bar is deleted.
    QObject::connect(close, &QAbstractButton::clicked, bar, std::move(onClose));
    row->addWidget(close);
    return bar;
}

}  // namespace

// Puts top_ above the field's row and leaves it empty for rebuild() to fill. The closing calls
// load what the state already holds, so an existing draft, reply or edit shows from the start.
ComposerArea::ComposerArea(ChatRoomScreenState& state, QWidget* parent)
    : QWidget(parent), state_(state), top_(new QVBoxLayout), field_(new QPlainTextEdit) {
    const core::AppLocalizations& t = ui::textsOf(parent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(6);
    top_->setContentsMargins(0, 0, 0, 0);
    top_->setSpacing(6);
    column->addLayout(top_);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    field_->setObjectName(QStringLiteral("messageField"));
    field_->setPlaceholderText(core::pickText(t, "Message", "Мессеж"));
    field_->setFont(ui::appFont(14));
    field_->setTabChangesFocus(true);
    field_->setFrameShape(QFrame::NoFrame);
    field_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    field_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    row->addWidget(field_, 1);
    send_ = new ui::ObIconButton(kSendIcon, core::pickText(t, "Send", "Илгээх"),
                                 ui::ObIconButtonVariant::primary);
    send_->setObjectName(QStringLiteral("send"));
    // Bottom alignment keeps the button beside the last line as the field grows.
    row->addWidget(send_, 0, Qt::AlignBottom);
    column->addLayout(row);

    connect(field_, &QPlainTextEdit::textChanged, this, &ComposerArea::onFieldChanged);
    // The selection is part of the composer value, so a cursor move without an edit is reported
    // too. Typing can raise both signals and so hand the state a value twice.
    connect(field_, &QPlainTextEdit::cursorPositionChanged, this, &ComposerArea::onFieldChanged);
    // The same click serves sending and saving an edit: rebuild() changes only the button's look,
    // and sendComposed() gets no hint from here.
    connect(send_, &QAbstractButton::clicked, this,
            [this] { state_.tasks().start(QStringLiteral("chat send"), state_.sendComposed()); });
    connect(&state_, &ChatRoomScreenState::composerValueReplaced, this,
            &ComposerArea::showStateValue);
    connect(&state_, &ChatRoomScreenState::composerChanged, this, &ComposerArea::rebuild);
    showStateValue();
    rebuild();
    fitField();
}

void ComposerArea::onFieldChanged() {
    if (applying_) {
        return;
    }
    const QTextCursor cursor = field_->textCursor();
    ComposerValue value;
    value.text = field_->toPlainText();
    // Anchor and position are kept apart so that the direction survives: selecting from 5 back to
    // 2 gives base 5 and extent 2.
    value.selectionBase = cursor.anchor();
    value.selectionExtent = cursor.position();
    state_.setComposerValue(value);
    fitField();
}

void ComposerArea::showStateValue() {
    const ComposerValue& value = state_.composerValue();
    // setPlainText() and setTextCursor() raise the field's signals. Without the flag,
    // onFieldChanged() would send the new text back with a cursor that is not yet placed.
    applying_ = true;
    // Equal text is left alone, because setPlainText() clears the undo history and moves the
    // cursor.
    if (field_->toPlainText() != value.text) {
        field_->setPlainText(value.text);
    }
    QTextCursor cursor = field_->textCursor();
    const int length = static_cast<int>(value.text.size());
    // A negative base means the end of the text, a negative extent means no selection, and
    // positions past the end are cut. With 5 characters, -1 and -1 put the cursor at 5, while 2
    // and 9 select from 2 to 5.
    const int base = value.selectionBase < 0 ? length : std::min(value.selectionBase, length);
    const int extent = value.selectionExtent < 0 ? base : std::min(value.selectionExtent, length);
    cursor.setPosition(base);
    cursor.setPosition(extent, QTextCursor::KeepAnchor);
    field_->setTextCursor(cursor);
    applying_ = false;
    // onFieldChanged() returned early while the flag was set, so the height is still that of the
    // old text.
    fitField();
}

void ComposerArea::fitField() {
    const QFontMetrics fm(field_->font());
    // A plain text edit's document layout gives its height in lines, not pixels. With a line
    // spacing of 17, 3 lines make 3 * 17 + 16 = 67 px, and 9 lines are cut to 5 and make 101 px.
    // An empty field keeps one line.
    const int lines =
        std::clamp(static_cast<int>(field_->document()->documentLayout()->documentSize().height()),
                   1, kMaxLines);
    field_->setFixedHeight(lines * fm.lineSpacing() + 16);
}

void ComposerArea::rebuild() {
    const core::AppLocalizations& t = ui::textsOf(this);
    // Deleting a widget also takes it out of top_. The pointers are cleared because the state may
    // call for no new picker or bar, and the next rebuild would otherwise delete the old ones
    // again.
    delete picker_;
    picker_ = nullptr;
    delete bar_;
    bar_ = nullptr;
    if (state_.mentionQuery()) {
        picker_ = buildMentionPicker();
        if (picker_) {
            top_->addWidget(picker_);
            // A child added to a parent that is already visible does not appear at once without
            // this.
            picker_->show();
        }
    }
    // Editing wins over a reply target when both are set, so at most one bar shows.
    if (state_.editing()) {
        bar_ = buildEditBar();
    } else if (state_.replyTarget()) {
        bar_ = buildReplyBar();
    }
    if (bar_) {
        top_->addWidget(bar_);
        bar_->show();
    }
    const bool editing = state_.editing().has_value();
    send_->setGlyph(editing ? kCheckIcon : kSendIcon);
    send_->setText(editing ? core::pickText(t, "Save", "Хадгалах")
                           : core::pickText(t, "Send", "Илгээх"));
    send_->setToolTip(send_->text());
}

QWidget* ComposerArea::buildMentionPicker() {
    const ChatRoomScreenState::MentionPicker picker = state_.mentionPicker();
    // A mention query can be open and still match nothing; null tells rebuild() to add no picker.
    if (picker.isEmpty()) {
        return nullptr;  // takes no space
    }
    const core::AppLocalizations& t = ui::textsOf(this);
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    if (picker.showAll) {
        auto* glyph = new ui::TextLabel(QString(QChar(static_cast<char16_t>(kGroupIcon))),
                                        ui::iconFont(22), &ui::AppColors::accent);
        auto* row = new ui::ListRow({glyph, core::pickText(t, "@all — Everyone", "@all — Бүгд")});
        row->setObjectName(QStringLiteral("mention-all"));
        row->setTappable(true);
        connect(row, &ui::TapArea::tapped, this,
                [this] { state_.insertMention(kMentionAllId, QStringLiteral("all")); });
        rows->addWidget(row);
    }
    for (const auto& member : picker.members) {
        // RoomAvatar draws from a room, so the member is wrapped in a temporary direct chat with
        // them as the peer.
        ChatRoom single;
        single.kind = ChatKind::direct;
        single.peer = PeerUser{member.userId, member.name};
        auto* avatar = new RoomAvatar(single, 30, false);
        auto* row = new ui::ListRow({avatar, member.name});
        row->setObjectName(QStringLiteral("mention-") + QString::number(member.userId));
        row->setTappable(true);
        // The handler outlives the local picker, so it captures copies and not a reference to the
        // member.
        const qint64 id = member.userId;
        const QString name = member.name;
        connect(row, &ui::TapArea::tapped, this,
                [this, id, name] { state_.insertMention(id, name); });
        rows->addWidget(row);
    }
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("mentionPicker"));
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // As tall as its rows up to the limit: 120 px of rows give 120, while 340 give 200 and scroll.
    scroll->setFixedHeight(std::min(kMaxPickerHeight, list->sizeHint().height()));
    return scroll;
}

QWidget* ComposerArea::buildReplyBar() {
    const core::AppLocalizations& t = ui::textsOf(this);
    // Needs a reply target; rebuild() checks for one before calling.
    const ChatMessage& m = *state_.replyTarget();
    const bool mine = state_.engine() && m.senderId == state_.engine()->userId();
    // senderDisplayName() needs the room, so without one the label is "You" whoever sent the
    // message.
    const QString name = mine || !state_.room() ? core::pickText(t, "You", "Та")
                                                : senderDisplayName(t, *state_.room(), m.senderId);
    QWidget* bar = barWith(kReplyIcon, core::pickText(t, "Replying to ", "Хариулт: ") + name,
                           quoteText(t, m), QStringLiteral("cancelReply"),
                           core::pickText(t, "Cancel", "Болих"), [this] { state_.cancelReply(); });
    bar->setObjectName(QStringLiteral("replyBar"));
    return bar;
}

QWidget* ComposerArea::buildEditBar() {
    const core::AppLocalizations& t = ui::textsOf(this);
    const ChatMessage& m = *state_.editing();
    QWidget* bar =
        barWith(ui::Icon::edit, core::pickText(t, "Editing", "Засварлаж байна"),
                m.text.value_or(QString()), QStringLiteral("cancelEdit"),
                core::pickText(t, "Cancel", "Болих"), [this] { state_.cancelEditing(); });
    bar->setObjectName(QStringLiteral("editBar"));
    return bar;
}

void ComposerArea::paintEvent(QPaintEvent*) {
    const ui::AppColors& c = ui::colorsOf(this);
    QPainter p(this);
    p.fillRect(rect(), c.surface);
    p.fillRect(QRect(0, 0, width(), 1), c.border);
}

}  // namespace orbelin::chats
