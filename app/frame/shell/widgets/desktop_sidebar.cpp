/*
 * Draws and feeds the vertical navigation column used in wide windows. The constructor builds the
 * widgets once, inside a scroll area, with empty texts; setState then copies a whole SidebarState
 * into them and can be called again whenever something changes. Taps travel the other way: an
 * entry emits tapped, which runs one of the functions handed over in Actions, and the selection
 * moves only when a later setState says so. Each entry paints its own icon and label, while its
 * badge is a child widget that has to be placed by hand. An avatar source set through
 * setAvatarSource takes effect at the next setState.
 */
#include "frame/shell/widgets/desktop_sidebar.h"

#include "ui/theme/color_lerp.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/avatar_circle.h"
#include "ui/widgets/brand_mark.h"
#include "ui/widgets/cards.h"
#include "ui/widgets/icon_view.h"
#include "ui/widgets/selection_fade.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/two_line_text.h"
#include "ui/widgets/ui_scope.h"
#include "ui/widgets/unread_badge.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace orbelin::frame {

namespace {

// The position is the tab index, which the constructor's loop, selectTab and
// SidebarState::selectedIndex share, so reordering the icons alone would put them on the wrong
// tabs.
constexpr ui::Icon kTabIcons[] = {ui::Icon::chatBubbleOutline, ui::Icon::article, ui::Icon::call,
                                  ui::Icon::personOutline};
// Laid out for a row 48 high: 12 above, 24 of icon and 12 below. Taller rows shift the box down
// before using it.
constexpr QRect kIconBox{14, 12, 24, 24};

}  // namespace

SidebarItem::SidebarItem(ui::Icon icon, core::Clock& clock, QWidget* parent)
    : QWidget(parent), icon_(icon) {
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(48);
    // With a Minimum vertical policy the layout may make the row taller than its hint but not
    // shorter.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    fade_ = new ui::SelectionFade(
        clock, false, [this] { update(); }, this);
    badge_ = new ui::UnreadBadge(0, true, this);
    badge_->hide();
}

void SidebarItem::setLabel(const QString& label) {
    label_ = label;
    updateSemantics();
    update();
}

// A count of zero or less hides the badge.
void SidebarItem::setBadge(int count) {
    badge_->setCount(count);
    badge_->setVisible(count > 0);
    // Reads the count back from the badge, so it has to come after setCount.
    updateSemantics();
    // A new count does not resize the row, so no resize event would follow; the direct call fits
    // the badge to its current size hint. Null is fine here because the handler ignores its
    // argument.
    resizeEvent(nullptr);
}

void SidebarItem::setSelected(bool selected) {
    fade_->setSelected(selected);
}

bool SidebarItem::isSelected() const {
    return fade_->selected();
}

// Builds the spoken name from label and count together, so both setters call it, whichever of the
// two changed.
void SidebarItem::updateSemantics() {
    setAccessibleName(sidebarItemSemantics(ui::textsOf(this), label_, badge_->count()));
}

void SidebarItem::resizeEvent(QResizeEvent*) {
    // Keeps the icon centred in taller rows: a height of 64 moves it down by 8, to a top of 20.
    // paintEvent repeats this formula, and the two must stay equal or the badge leaves its icon.
    const QRect icon = kIconBox.translated(0, (height() - 48) / 2);
    const QSize size = badge_->sizeHint();
    // Hangs the badge over the icon's top right corner. QRect::right() is the last pixel inside,
    // here 14 + 24 - 1 = 37, so a badge 16 wide starts at x = 37 - 8 + 2 = 31, and at y = 7 in a
    // row 48 high.
    badge_->setGeometry(icon.right() - size.width() / 2 + 2, icon.top() - 5, size.width(),
                        size.height());
}

void SidebarItem::paintEvent(QPaintEvent*) {
    const ui::AppColors& colors = ui::colorsOf(this);
    const double t = fade_->value();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (t > 0) {
        QColor fill = colors.accentSoft;
        // Scales the theme colour's own alpha instead of replacing it, so a colour that is already
        // translucent ends at its intended strength when t reaches 1.
        fill.setAlphaF(fill.alphaF() * t);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
    }
    const QRect icon = kIconBox.translated(0, (height() - 48) / 2);
    painter.setPen(ui::lerpColor(colors.textMuted, colors.accent, t));
    painter.setFont(ui::iconFont(22));
    painter.drawText(icon, Qt::AlignCenter, ui::glyph(icon_));
    painter.setPen(ui::lerpColor(colors.textMuted, colors.accentStrong, t));
    // The weight follows the target state and switches at once, while the colours move with t.
    painter.setFont(ui::appFont(14, fade_->selected() ? 700 : 600));
    // The text starts 14 right of the icon box (14 + 24 + 14 = 52) and ends 12 before the right
    // edge, so a row 204 wide leaves 140 for the label.
    ui::drawTwoLines(painter, QRect(52, 4, width() - 64, height() - 8), label_,
                     Qt::AlignLeft | Qt::AlignVCenter);
}

void SidebarItem::mouseReleaseEvent(QMouseEvent* event) {
    // Qt sends the release to the widget that was pressed even when the pointer has left it; the
    // rectangle test lets the user cancel by dragging off the row.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT tapped();
    }
}

void SidebarItem::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) {
        Q_EMIT tapped();
        return;
    }
    // The base class ignores keys it has no use for, which lets them travel on to the parent
    // widget.
    QWidget::keyPressEvent(event);
}

DesktopSidebar::DesktopSidebar(core::Clock& clock, Actions actions, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("desktopSidebar"));
    setFixedWidth(kWidth);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto* body = new QWidget(scroll);
    body->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(14, 20, 14, 16);
    column->setSpacing(4);
    auto* brand = new ui::BrandMark(40, body);
    column->addWidget(brand, 0, Qt::AlignLeft);
    column->addSpacing(18);

    for (int i = 0; i < 4; ++i) {
        auto* item = new SidebarItem(kTabIcons[i], clock, body);
        item->setObjectName(QStringLiteral("sidebarItem-%1").arg(i));
        // Copies the function and the index into the connection, because both `actions` and `i`
        // are gone by the time of a tap.
        connect(item, &SidebarItem::tapped, this, [select = actions.selectTab, i] { select(i); });
        column->addWidget(item);
        tabs_.push_back(item);
    }
    search_ = new SidebarItem(ui::Icon::search, clock, body);
    search_->setObjectName(QStringLiteral("sidebarSearch"));
    connect(search_, &SidebarItem::tapped, this, actions.search);
    column->addWidget(search_);
    notifications_ = new SidebarItem(ui::Icon::notificationsNone, clock, body);
    notifications_->setObjectName(QStringLiteral("sidebarNotifications"));
    connect(notifications_, &SidebarItem::tapped, this, actions.notifications);
    column->addWidget(notifications_);
    // Takes up the spare height, which pushes Settings and the card to the bottom; in a low window
    // it shrinks to nothing and the column scrolls.
    column->addStretch(1);
    settings_ = new SidebarItem(ui::Icon::settings, clock, body);
    settings_->setObjectName(QStringLiteral("sidebarSettings"));
    connect(settings_, &SidebarItem::tapped, this, actions.settings);
    column->addWidget(settings_);
    column->addSpacing(8);

    // The user's card: avatar, name (two lines at most) over the e-mail, chevron.
    auto* cardBody = new QWidget(body);
    auto* row = new QHBoxLayout(cardBody);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    avatar_ = new ui::UserAvatar(0, QString(), 43, cardBody);
    avatar_->setObjectName(QStringLiteral("sidebarAvatar"));
    row->addWidget(avatar_, 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    name_ = new ui::TextLabel(QString(), ui::appFont(14, 700), &ui::AppColors::text, cardBody);
    name_->setObjectName(QStringLiteral("sidebarProfileName"));
    name_->setWrap(true);
    email_ =
        new ui::TextLabel(QString(), ui::appFont(12, 500), &ui::AppColors::textMuted, cardBody);
    names->addWidget(name_);
    names->addWidget(email_);
    row->addLayout(names, 1);
    chevron_ = new ui::IconView(ui::Icon::chevronRight, 20, &ui::AppColors::textMuted, cardBody);
    row->addWidget(chevron_, 0, Qt::AlignVCenter);
    auto* card = new ui::RoundedCard(cardBody, QMargins(12, 12, 10, 12), 18, body);
    card->setObjectName(QStringLiteral("sidebarProfileCard"));
    card->setTappable(true);
    connect(card, &ui::RoundedCard::tapped, this, actions.profile);
    // Kept as a plain QWidget pointer because the header does not know RoundedCard; setState casts
    // it back, so nothing but a RoundedCard may be stored here.
    card_ = card;
    column->addWidget(card);
    // Comes last because QScrollArea expects the widget's layout to be in place before it takes
    // the widget over.
    scroll->setWidget(body);
}

// Needs at least four entries in both `destinations` and `tabsShown`, also for hidden tabs: at()
// throws on shorter vectors. A selectedIndex outside 0 to 3, such as -1, leaves all four tabs
// unselected.
void DesktopSidebar::setState(const SidebarState& state) {
    state_ = state;
    const core::AppLocalizations& texts = ui::textsOf(this);
    for (int i = 0; i < 4; ++i) {
        const NavDestination& destination = state.destinations.at(i);
        tabs_[i]->setVisible(state.tabsShown.at(i));
        // The last tab takes its text from sidebarProfileText, not from its destination.
        tabs_[i]->setLabel(i == 3 ? sidebarProfileText(texts) : destination.label);
        tabs_[i]->setBadge(destination.badge.value_or(0));
        tabs_[i]->setSelected(i == state.selectedIndex);
    }
    search_->setVisible(state.searchShown);
    notifications_->setVisible(state.notificationsShown);
    settings_->setVisible(state.settingsShown);
    auto* card = static_cast<ui::RoundedCard*>(card_);
    card->setTappable(state.profileOpens);
    chevron_->setVisible(state.profileOpens);
    search_->setLabel(sidebarSearchText(texts));
    notifications_->setLabel(sidebarNotificationsText(texts));
    notifications_->setBadge(state.notificationsCount);
    settings_->setLabel(sidebarSettingsText(texts));
    settings_->setSelected(state.settingsSelected);
    name_->setText(state.profileName);
    email_->setText(state.email);
    // The layout skips a hidden label, so without an e-mail the name is centred beside the avatar.
    email_->setVisible(!state.email.isEmpty());
    card_->setAccessibleName(state.profileName);
    avatar_->setSeed(state.userId);
    avatar_->setName(state.profileName);
    const std::optional<QString> avatarId =
        state.avatar ? std::optional<QString>(state.avatar->id) : std::nullopt;
    // Hands the image over only when the photo id changed, on the first call, or when a photo was
    // set before there was a source. For example, photo "a" without a source leaves avatarFetched_
    // false, so the next call passes "a" again; once a source was there, further calls with "a" do
    // nothing.
    if (avatarId != shownAvatar_ || !avatarShown_ || (state.avatar && !avatarFetched_)) {
        avatarFetched_ = avatars_ != nullptr;
        avatarShown_ = true;
        shownAvatar_ = avatarId;
        avatar_->setImageRef(state.avatar, state.avatar ? avatars_ : nullptr);
    }
}

void DesktopSidebar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ui::colorsOf(this).surface);
}

}  // namespace orbelin::frame
