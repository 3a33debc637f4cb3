/*
 * Builds the top of the chats list as one column: header buttons, connecting line, search field,
 * filter chips, quick chats, the "Recent" heading, the archived row and the no-match view.
 * Construction creates the pieces and leaves pointers to those that change, so the owner updates
 * them in place. Header buttons run the callbacks given at construction, and
 * ChatsHeaderActions::show decides which are visible. A chip click travels up as the bar's
 * `changed` signal, and the selection moves only when setFilter is called.
 */
#include "features/chats/list/widgets/chats_head.h"

#include "core/l10n/app_localizations.h"
#include "features/chats/list/widgets/archived_chats.h"
#include "features/chats/list/widgets/notification_pieces.h"
#include "features/chats/list/widgets/quick_chats_row.h"
#include "ui/theme/color_lerp.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/fields.h"
#include "ui/widgets/headers.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/selection_fade.h"
#include "ui/widgets/state_views.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/ui_scope.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

namespace orbelin::chats {

namespace {

QFont chipFont(bool selected) {
    return ui::appFont(13, selected ? 700 : 500);
}

ui::ObIconButton* headerButton(ui::Icon icon, const QString& label, ui::ObIconButtonVariant variant,
                               const char* key, const std::function<void()>& action) {
    auto* button = new ui::ObIconButton(icon, label, variant);
    button->setObjectName(QLatin1String(key));
    button->setAccessibleName(label);
    // The button keeps its own copy of the action, so the caller's reference need not outlive this
    // call. An empty action makes the click do nothing.
    QObject::connect(button, &QAbstractButton::clicked, button, [action] {
        if (action) {
            action();
        }
    });
    return button;
}

// Wraps a part together with its margins, so hiding the box removes the spacing too and leaves no
// gap in the column.
QWidget* section(const char* key, QWidget* child, QMargins margins) {
    auto* box = new QWidget;
    box->setObjectName(QLatin1String(key));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(margins);
    layout->addWidget(child);
    return box;
}

}  // namespace

ChatsFilterChip::ChatsFilterChip(ChatsFilter filter, const QString& label, core::Clock& clock,
                                 QWidget* parent)
    : QAbstractButton(parent)
    , filter_(filter)
    , fade_(new ui::SelectionFade(
          clock, false, [this] { update(); }, this, kFade)) {
    setObjectName(chatsFilterKey(filter));
    setText(label);
    setAccessibleName(text());
    setCheckable(false);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ChatsFilterChip::setSelectedChip(bool selected) {
    selected_ = selected;
    // A chip not on screen yet (a new bar) starts in its state; a shown one fades.
    if (isVisible()) {
        fade_->setSelected(selected);
    } else {
        fade_->jumpTo(selected);
    }
    // Announced as a selected button; the accessible description carries the state.
    setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    updateGeometry();
    update();
}

// Measured in the bold font of a selected chip whatever the state, so that selecting one does not
// shift its neighbours. A label 41.2 wide is rounded up to 42 and gets 28 of padding: 70 in all.
QSize ChatsFilterChip::sizeHint() const {
    const double w = QFontMetricsF(chipFont(true)).horizontalAdvance(text());
    return QSize(static_cast<int>(std::ceil(w)) + 28, 34);
}

void ChatsFilterChip::paintEvent(QPaintEvent*) {
    const ui::AppColors& colors = ui::colorsOf(this);
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    // The half-pixel inset keeps the smoothed edge of the box inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The fill and the label's colour move between the two looks as the fade runs.
    const double t = fade_->value();
    // An unselected chip at rest starts from the text colour at alpha 0, not from plain
    // transparent black, so the fade to the full text colour does not pass through another tint.
    // At t = 0 that leaves no box to draw; under the pointer it starts from the alternate surface
    // colour.
    QColor rest = underMouse() ? colors.surfaceAlt : colors.text;
    if (!underMouse()) {
        rest.setAlpha(0);
    }
    const QColor fill = ui::lerpColor(rest, colors.text, t);
    if (fill.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 9, 9);
    }
    // The weight changes at once with the selection, while the colours follow the fade. The width
    // already allows for bold.
    painter.setFont(chipFont(selected_));
    painter.setPen(ui::lerpColor(colors.textMuted, colors.surface, t));
    painter.drawText(box, Qt::AlignCenter, text());
}

ChatsFilterBar::ChatsFilterBar(const core::AppLocalizations& texts, core::Clock& clock,
                               QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("chatsFilterBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    for (const ChatsFilter filter : kChatsFilters) {
        auto* chip = new ChatsFilterChip(filter, chatsFilterLabel(texts, filter), clock, this);
        // The click only reports the filter. The chip does not select itself, so the owner has to
        // answer with setFilter for the bar to show it.
        connect(chip, &QAbstractButton::clicked, this, [this, filter] { Q_EMIT changed(filter); });
        chips_.push_back(chip);
        row->addWidget(chip);
    }
    row->addStretch(1);
    // The bar is not on screen yet, so the first selection is set without a fade.
    setFilter(ChatsFilter::all);
}

// Sets the state of every chip, which leaves at most one selected, and emits nothing, so it can be
// called from a `changed` handler without a loop.
void ChatsFilterBar::setFilter(ChatsFilter filter) {
    for (ChatsFilterChip* chip : chips_) {
        chip->setSelectedChip(chip->filter() == filter);
    }
}

ChatsFilterChip* ChatsFilterBar::chip(ChatsFilter filter) const {
    // The filter's number is used as the index, so kChatsFilters must list the filters in the
    // order of their enum values.
    return chips_.at(static_cast<size_t>(filter));
}

// A button needs both its callback and the right layout. With all callbacks set, narrow with an
// engine shows search, bell and new chat; narrow without one shows search, bell and find people;
// wide with an engine shows new chat, new group and find people; wide without one shows find
// people alone. The button pointers come from makeChatsHeader, so that has to run first.
void ChatsHeaderActions::show(bool wide, bool engine, int bellCount) {
    search->setVisible(!wide && callbacks.search);
    bell->setVisible(!wide && callbacks.notifications);
    bell->setCount(bellCount);
    newChat->setVisible(engine && callbacks.newChat);
    newGroup->setVisible(wide && engine && callbacks.newGroup);
    findPeople->setVisible((wide || !engine) && callbacks.findPeople);
}

ui::ScreenHeader* makeChatsHeader(const ChatsHeaderCallbacks& callbacks, ChatsHeaderActions& out,
                                  QWidget* context) {
    const core::AppLocalizations& texts = ui::textsOf(context);
    using V = ui::ObIconButtonVariant;
    // Kept for show(), which only tests whether each callback is set. The clicks use the copies
    // made below, so changing this later affects visibility but not what a button does.
    out.callbacks = callbacks;
    out.search = headerButton(
        ui::Icon::search, core::pickText(texts, QStringLiteral("Search"), QStringLiteral("Хайх")),
        V::outlined, "chatsSearch", callbacks.search);
    out.bell = new NotificationsBellButton;
    out.bell->setObjectName(QStringLiteral("chatsNotifications"));
    QObject::connect(out.bell, &QAbstractButton::clicked, out.bell,
                     [action = callbacks.notifications] {
                         if (action) {
                             action();
                         }
                     });
    out.newChat =
        headerButton(ui::Icon::edit,
                     core::pickText(texts, QStringLiteral("New chat"), QStringLiteral("Шинэ чат")),
                     V::primary, "newChat", callbacks.newChat);
    out.newGroup = headerButton(
        ui::Icon::groupAdd,
        core::pickText(texts, QStringLiteral("New group"), QStringLiteral("Шинэ групп")),
        V::primarySoft, "newGroup", callbacks.newGroup);
    out.findPeople = headerButton(
        ui::Icon::personSearch,
        core::pickText(texts, QStringLiteral("Find people"), QStringLiteral("Хүн хайх")),
        V::primarySoft, "findPeople", callbacks.findPeople);
    auto* header = new ui::ScreenHeader(
        core::pickText(texts, QStringLiteral("Chats"), QStringLiteral("Чат")),
        core::pickText(texts, QStringLiteral("Messages"), QStringLiteral("Мессеж")),
        {out.search, out.bell, out.newGroup, out.findPeople, out.newChat});
    header->setObjectName(QStringLiteral("chatsHeader"));
    return header;
}

ChatsHead::ChatsHead(const ChatsHeaderCallbacks& callbacks, QLineEdit* searchEditor,
                     std::function<void(qint64)> openRoom, core::Clock& clock, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("chatsHead"));
    const core::AppLocalizations& texts = ui::textsOf(parent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeChatsHeader(callbacks, actions, parent));

    auto* connectingText = new ui::TextLabel(
        core::pickText(texts, QStringLiteral("Connecting…"), QStringLiteral("Холбогдож байна…")),
        ui::appFont(11), &ui::AppColors::textMuted);
    connectingText->setObjectName(QStringLiteral("connecting"));
    // The member is the box, not the label, so the owner hides the text and its 6 pixels of bottom
    // margin together. The search and quick chats sections are kept the same way.
    connecting = section("connectingSliver", connectingText, QMargins(20, 0, 20, 6));
    column->addWidget(connecting);

    auto* field = new ui::SearchField(
        core::pickText(texts, QStringLiteral("Search chats"), QStringLiteral("Чат хайх")),
        searchEditor);
    field->setObjectName(QStringLiteral("chatSearch"));
    searchSection = section("searchSliver", field, QMargins(16, 4, 16, 8));
    column->addWidget(searchSection);

    filters = new ChatsFilterBar(texts, clock);
    column->addWidget(section("filtersSliver", filters, QMargins(16, 0, 16, 8)));

    // Starting a group from this row runs the same callback as the header's button.
    quickChats = new QuickChatsRow(std::move(openRoom), callbacks.newGroup);
    recentSection = section("recentChatsSliver", quickChats, QMargins(0, 0, 0, 0));
    column->addWidget(recentSection);

    markAllRead = new ui::KitButton(
        ui::KitButton::Kind::text,
        core::pickText(texts, QStringLiteral("Mark all read"), QStringLiteral("Бүгдийг уншсан")));
    markAllRead->setObjectName(QStringLiteral("markAllRead"));
    column->addWidget(new ui::SectionHeader(
        core::pickText(texts, QStringLiteral("Recent"), QStringLiteral("Сүүлийн")), markAllRead,
        QMargins(20, 8, 12, 4)));

    archivedRow = new ArchivedChatsRow;
    column->addWidget(archivedRow);

    // The constructor hides nothing, and a child widget appears with its parent unless hidden
    // explicitly, so the owner has to set this view and the other state-dependent parts before the
    // head is shown.
    noMatch = new ui::EmptyStateView(
        ui::Icon::chatBubbleOutline,
        core::pickText(texts, QStringLiteral("No chats found"), QStringLiteral("Чат олдсонгүй")),
        core::pickText(texts, QStringLiteral("Try another search or filter, or start a new chat."),
                       QStringLiteral("Өөр үгээр хайх, шүүлтүүрээ солих эсвэл шинэ чат "
                                      "эхлүүлнэ үү.")));
    noMatch->setObjectName(QStringLiteral("noChatMatch"));
    column->addWidget(noMatch);
}

}  // namespace orbelin::chats
