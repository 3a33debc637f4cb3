/*
 * Shows the archived chats in two places: a tappable row with their count, and a screen that lists
 * them. The screen connects the engine, the list model, the view and the row actions. Room changes
 * from the engine lead to a refresh, which filters the archived rooms again and swaps between the
 * list and an empty notice. Without an engine the screen has just its header, and the model, list
 * and actions are not made.
 */
#include "features/chats/list/widgets/archived_chats.h"

#include "core/l10n/app_localizations.h"
#include "features/chats/engine/chat_engine.h"
#include "features/chats/list/chats_filter.h"
#include "features/chats/list/widgets/chat_row_menu.h"
#include "features/chats/list/widgets/room_list_model.h"
#include "features/chats/list/widgets/room_list_view.h"
#include "ui/navigation/navigator.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/headers.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/icon_view.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/ui_scope.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>

namespace orbelin::chats {

namespace {

QString archivedTitle(const core::AppLocalizations& texts) {
    return core::pickText(texts, QStringLiteral("Archived chats"),
                          QStringLiteral("Архивласан чатууд"));
}

QString chatCountText(const core::AppLocalizations& texts, int count) {
    if (core::isMongolian(texts)) {
        return QString::number(count) + QStringLiteral(" чат");
    }
    // English needs a singular for 1, so 0 gives "0 chats"; the Mongolian form above is the same
    // for every number.
    return count == 1 ? QStringLiteral("1 chat")
                      : QString::number(count) + QStringLiteral(" chats");
}

// The archive box on a tinted disc.
class ArchiveDisc : public QWidget {
public:
    explicit ArchiveDisc(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(43, 43); }

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::AppColors& colors = ui::colorsOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.surfaceAlt);
        painter.drawEllipse(QRectF(rect()));
        // The icon is a character of the icon font, so it is drawn as centred text in the muted
        // colour over the disc.
        painter.setFont(ui::iconFont(20));
        painter.setPen(colors.textMuted);
        painter.drawText(QRectF(rect()), Qt::AlignCenter, ui::glyph(ui::Icon::archive));
    }
};

ui::ListRow::Parts archivedRowParts() {
    ui::ListRow::Parts parts;
    parts.leading = new ArchiveDisc;
    parts.subtitle = ui::makeCaption(QString());
    // The row's constructor finds the caption again by this name, so the two strings must stay
    // equal.
    parts.subtitle->setObjectName(QStringLiteral("archivedCount"));
    parts.padding = QMargins(16, 12, 16, 12);
    parts.titleSize = 15;
    return parts;
}

}  // namespace

ArchivedChatsRow::ArchivedChatsRow(QWidget* parent)
    : ui::ListRow(archivedRowParts(), parent)
    , subtitle_(findChild<ui::TextLabel*>(QStringLiteral("archivedCount"))) {
    setObjectName(QStringLiteral("archivedChats"));
    setTappable(true);
    relabel();
}

void ArchivedChatsRow::setCount(int count) {
    count_ = count;
    relabel();
}

void ArchivedChatsRow::relabel() {
    const core::AppLocalizations& texts = ui::textsOf(this);
    setTitle(archivedTitle(texts));
    subtitle_->setText(chatCountText(texts, count_));
    // Joins title and count, so assistive tools read "Archived chats, 3 chats" as one name.
    setAccessibleName(archivedTitle(texts) + QStringLiteral(", ") + chatCountText(texts, count_));
}

void ArchivedChatsRow::changeEvent(QEvent* event) {
    // The texts are looked up through the widget, so a new parent can bring another language and
    // the labels are made again.
    if (event->type() == QEvent::ParentChange) {
        relabel();
    }
    ui::ListRow::changeEvent(event);
}

ArchivedChatsScreen::ArchivedChatsScreen(std::shared_ptr<ChatEngine> engine, core::Clock& clock,
                                         ui::Navigator& navigator, std::function<void()> onBack,
                                         QWidget* parent)
    : QWidget(parent), engine_(std::move(engine)), navigator_(navigator) {
    setObjectName(QStringLiteral("archivedChatsScreen"));
    // Read through the parent, so the labels made below keep the language found at construction.
    const core::AppLocalizations& texts = ui::textsOf(parent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* back = new ui::ObIconButton(
        ui::Icon::arrowBack, core::pickText(texts, QStringLiteral("Back"), QStringLiteral("Буцах")),
        ui::ObIconButtonVariant::quiet);
    back->setObjectName(QStringLiteral("archivedBack"));
    // The callback is moved into the connection and called unchecked, so it must not be empty.
    connect(back, &QAbstractButton::clicked, this, [onBack = std::move(onBack)] { onBack(); });
    column->addWidget(new ui::ScreenHeader(archivedTitle(texts), QString(), {}, back));
    if (!engine_) {
        // The stretch holds the header at the top of the otherwise blank screen.
        column->addStretch(1);
        return;
    }
    actions_ = new ChatRowActions(this, clock, this);
    actions_->setEngine(engine_);
    // The model gets a function instead of a fixed reference, so it can ask for the screen's
    // current texts each time.
    model_ = new RoomListModel(
        clock, [this]() -> const core::AppLocalizations& { return ui::textsOf(this); }, this);
    // The model takes a plain pointer; the shared pointer in engine_ keeps the engine alive for
    // the screen.
    model_->setEngine(engine_.get());
    list_ = new RoomListView(model_, clock, this);
    column->addWidget(list_, 1);
    empty_ = new ui::TextLabel(core::pickText(texts, QStringLiteral("No archived chats"),
                                              QStringLiteral("Архивласан чат алга")),
                               ui::appFont(14), &ui::AppColors::textMuted, this);
    empty_->setObjectName(QStringLiteral("noArchivedChats"));
    static_cast<ui::TextLabel*>(empty_)->setAlignment(Qt::AlignCenter);
    column->addWidget(empty_, 1);
    connect(list_, &RoomListView::openRequested, this, [this](qint64 id) {
        // Room 42 opens /home/chats/room?id=42.
        navigator_.go(QStringLiteral("/home/chats/room?id=") + QString::number(id));
    });
    connectRowMenus(list_, model_, actions_);
    connect(engine_.get(), &ChatEngineCore::roomsChanged, this, [this](const ChatChangeSet& c) {
        // Change sets that name no room are ignored, which avoids copying and filtering the rooms
        // for nothing.
        if (c.hasAnyRoom()) {
            refresh();
        }
    });
    // Typing affects how a single row is painted, so that row is repainted without a refresh.
    connect(engine_.get(), &ChatEngineCore::typingChanged, model_, &RoomListModel::repaintRoom);
    // Fills the list at once, as the signal reports later changes only.
    refresh();
}

ArchivedChatsScreen::~ArchivedChatsScreen() = default;

void ArchivedChatsScreen::setLiveCalls(LiveGroupCalls calls) {
    // Without an engine there is no model, and the calls are dropped.
    if (model_) {
        model_->setLiveCalls(std::move(calls));
    }
}

// Needs the engine, model, list and notice, so it is called only after the constructor has made
// them all.
void ArchivedChatsScreen::refresh() {
    model_->refreshTexts();
    std::vector<ChatRoom> archived = archivedRooms(engine_->rooms());
    // Read before the move below, after which the vector's contents can no longer be relied on.
    const bool none = archived.empty();
    model_->setRooms(std::move(archived));
    list_->setVisible(!none);
    empty_->setVisible(none);
}

}  // namespace orbelin::chats
