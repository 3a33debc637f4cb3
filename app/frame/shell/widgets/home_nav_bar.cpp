/*
 * Lays out and paints the bottom tab bar for narrow windows. setState decides which tabs show,
 * numbers them for their accessible names and hands each its destination and selection. Within a
 * tab, one SelectionFade drives two painted layers, the highlight and the icon with its label,
 * which read it by reference and are repainted through restyle on each change. A tap or key press
 * only reports the tab's index to the onSelect function; the selection moves with the next
 * setState.
 */
#include "frame/shell/widgets/home_nav_bar.h"

#include "ui/theme/color_lerp.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/selection_fade.h"
#include "ui/widgets/two_line_text.h"
#include "ui/widgets/ui_scope.h"
#include "ui/widgets/unread_badge.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>

#include <algorithm>

namespace orbelin::frame {

namespace {

// In tab order: the index here becomes the index that tapped reports and that setState compares
// with currentIndex.
constexpr ui::Icon kIcons[] = {ui::Icon::chatBubbleOutline, ui::Icon::article, ui::Icon::call,
                               ui::Icon::personOutline};

// The selection colour and the indicator colour of the bar's theme.
QColor selectedInk(const ui::Theme& theme) {
    // Belongs with indicator below: in the dark theme the highlight is filled with `brand`, so the
    // ink on it is `onBrand`. Change the two together to keep the text readable.
    return theme.dark ? theme.colors.onBrand : theme.colors.accentStrong;
}
QColor indicator(const ui::Theme& theme) {
    return theme.dark ? theme.colors.brand : theme.colors.accentSoft;
}

// The highlight behind the icon and label; its colour fades with the selection.
class NavHighlight final : public QWidget {
public:
    // Keeps a reference to the fade, so the fade must be created before this widget, as
    // HomeNavItem's constructor does.
    NavHighlight(const ui::SelectionFade& fade, QWidget* parent) : QWidget(parent), fade_(fade) {
        setObjectName(QStringLiteral("navHighlight"));
        // Lets presses pass through to the HomeNavItem beneath, which has the tap handling.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QColor color = indicator(ui::themeOf(this));
        // Multiplies the theme colour's alpha, so the highlight goes from invisible at 0 to the
        // colour's own strength at 1.
        color.setAlphaF(color.alphaF() * fade_.value());
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
    }

private:
    const ui::SelectionFade& fade_;
};

// The icon and the label (at most two lines, cut with an ellipsis), in the ink that moves
// from the muted colour to the selection colour.
class NavContent final : public QWidget {
public:
    NavContent(ui::Icon icon, const ui::SelectionFade& fade, QWidget* parent)
        : QWidget(parent), icon_(icon), fade_(fade) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setLabel(const QString& label) {
        label_ = label;
        update();
    }
    // Also used by HomeNavItem::resizeEvent to place the badge, so icon and badge move together.
    // At a width of 90 the box starts at x = 33.
    QRect iconRect() const { return {(width() - 24) / 2, kIconTop, 24, 24}; }

    static constexpr int kIconTop = 13;

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Theme& theme = ui::themeOf(this);
        const QColor ink = ui::lerpColor(theme.colors.textMuted, selectedInk(theme), fade_.value());
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setPen(ink);
        painter.setFont(ui::iconFont(22));
        painter.drawText(iconRect(), Qt::AlignCenter, ui::glyph(icon_));
        const QFont font = ui::appFont(11, fade_.selected() ? 700 : 600);
        painter.setFont(font);
        const QFontMetrics metrics(font);
        // The label begins 3 below the icon, at y = 13 + 24 + 3 = 40, with 4 free on either side
        // and room for two lines of the current font.
        ui::drawTwoLines(painter, QRect(4, kIconTop + 24 + 3, width() - 8, 2 * metrics.height()),
                         label_, Qt::AlignHCenter | Qt::AlignTop);
    }

private:
    ui::Icon icon_;
    const ui::SelectionFade& fade_;
    QString label_;
};

}  // namespace

HomeNavItem::HomeNavItem(int index, ui::Icon icon, core::Clock& clock, QWidget* parent)
    : QWidget(parent), index_(index) {
    setObjectName(QStringLiteral("navItem-%1").arg(index));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    // The callback reaches highlight_ and content_, which are assigned further down, so a change
    // of the fade may only be started once construction is complete.
    fade_ = new ui::SelectionFade(
        clock, false, [this] { restyle(); }, this);
    // Creation order sets the stacking: highlight at the back, then the content, then the badge.
    highlight_ = new NavHighlight(*fade_, this);
    highlight_->hide();
    auto* content = new NavContent(icon, *fade_, this);
    content_ = content;
    badge_ = new ui::UnreadBadge(0, true, this);
    badge_->setObjectName(QStringLiteral("navBadge-%1").arg(index));
    badge_->hide();
}

// `position` counts from zero. The label, badge and accessible name are all set from the same
// destination, so they cannot drift apart.
void HomeNavItem::setDestination(const NavDestination& destination, int position, int count) {
    destination_ = destination;
    const core::AppLocalizations& texts = ui::textsOf(this);
    const int badge = destination.badge.value_or(0);
    static_cast<NavContent*>(content_)->setLabel(destination.label);
    badge_->setCount(badge);
    badge_->setVisible(badge > 0);
    setAccessibleName(navItemSemantics(texts, destination.label, badge, position, count));
    // The badge's size hint is read again after the new count, since the item itself gets no
    // resize event from it. The handler does not use its argument.
    resizeEvent(nullptr);
}

void HomeNavItem::setSelected(bool selected) {
    fade_->setSelected(selected);
    // Applies the new state at once: a newly selected tab has its highlight made visible here,
    // ready for the fade to bring it up from transparent.
    restyle();
}

bool HomeNavItem::isSelected() const {
    return fade_->selected();
}

void HomeNavItem::restyle() {
    // The highlight stays while it fades out.
    highlight_->setVisible(fade_->selected() || fade_->value() > 0.001);
    highlight_->update();
    content_->update();
}

void HomeNavItem::resizeEvent(QResizeEvent*) {
    const int w = width();
    // Leaves at least 4 on each side and stops growing at 96: an item 90 wide gets a highlight of
    // 82 at x = 4, one 200 wide gets 96 at x = 52.
    const int highlightW = std::min(w - 8, 96);
    highlight_->setGeometry((w - highlightW) / 2, 6, highlightW, height() - 12);
    // Has to precede iconRect(), which centres the icon by the content's current width; the other
    // way round the badge would sit where the icon was before the resize.
    content_->setGeometry(rect());
    const QRect icon = static_cast<NavContent*>(content_)->iconRect();
    const QSize badgeSize = badge_->sizeHint();
    // Overlaps the icon's top right corner. With an item 90 wide the icon's last pixel is x = 56,
    // so a badge 16 wide starts at 56 - 8 + 2 = 50, and at y = 13 - 5 = 8.
    badge_->setGeometry(icon.right() - badgeSize.width() / 2 + 2, icon.top() - 5, badgeSize.width(),
                        badgeSize.height());
    badge_->raise();
}

void HomeNavItem::mouseReleaseEvent(QMouseEvent* event) {
    // A press that is dragged off the tab still ends here, because Qt keeps sending to the pressed
    // widget; the rectangle test makes it count as cancelled.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT tapped(index_);
    }
}

void HomeNavItem::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) {
        Q_EMIT tapped(index_);
        return;
    }
    QWidget::keyPressEvent(event);
}

HomeNavBar::HomeNavBar(core::Clock& clock, std::function<void(int)> onSelect, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("navBar"));
    setFixedHeight(kHeight);
    auto* outer = new QHBoxLayout(this);
    // The single pixel on top stays free of tabs for the line that paintEvent draws there.
    outer->setContentsMargins(0, 1, 0, 0);
    auto* tabs = new QWidget(this);
    tabs->setObjectName(QStringLiteral("navTabs"));
    auto* row = new QHBoxLayout(tabs);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(0);
    for (int i = 0; i < 4; ++i) {
        auto* item = new HomeNavItem(i, kIcons[i], clock, tabs);
        connect(item, &HomeNavItem::tapped, this, [onSelect](int index) { onSelect(index); });
        // The same stretch for each tab shares the width equally; hidden tabs drop out of the
        // layout and the others widen.
        row->addWidget(item, 1);
        items_.push_back(item);
    }
    outer->addWidget(tabs);
}

// Both vectors are read with at(), so `shown` needs an entry for each of the four tabs and
// `destinations` one for each shown tab.
void HomeNavBar::setState(int currentIndex, const std::vector<NavDestination>& destinations,
                          const std::vector<bool>& shown) {
    // Positions run over the shown tabs only. With tab 1 hidden, count is 3 and tabs 0, 2 and 3
    // get positions 0, 1 and 2, while tapped still reports 0, 2 and 3.
    const int count = static_cast<int>(std::count(shown.begin(), shown.end(), true));
    int position = 0;
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
        const bool visible = shown.at(i);
        items_[i]->setVisible(visible);
        if (!visible) {
            // A hidden tab keeps its former label, badge and selection; they are brought up to
            // date by the call that shows it again.
            continue;
        }
        items_[i]->setDestination(destinations.at(i), position++, count);
        items_[i]->setSelected(i == currentIndex);
    }
}

void HomeNavBar::paintEvent(QPaintEvent*) {
    const ui::AppColors& colors = ui::colorsOf(this);
    QPainter painter(this);
    painter.fillRect(rect(), colors.surface);
    painter.fillRect(QRect(0, 0, width(), 1), colors.border);
}

}  // namespace orbelin::frame
