/*
 * Builds the auth page from a form card and a welcome panel, and adapts both to the window. A page
 * resize drives arrange(), which switches between the card alone and the two side by side. Inside
 * the card, addControl() and addSpace() record their gaps through addGap(), and fitGaps() rescales
 * them when the viewport is resized or the content asks for a new layout. The form is filled from
 * outside through the title, subtitle and control setters.
 */
#include "features/auth/widgets/auth_page.h"

#include "features/auth/screens/auth_texts.h"
#include "ui/theme/color_lerp.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/brand_mark.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/text_layouts.h"
#include "ui/widgets/ui_scope.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orbelin::auth {

namespace {

// A scroll area that shows its column on whatever is behind it.
QScrollArea* transparentScroll(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the viewport's width and fill its height when there is room to
    // spare, which is what gives the stretches in the columns something to share out.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setAttribute(Qt::WA_TranslucentBackground);
    scroll->viewport()->setAutoFillBackground(false);
    // Tab goes through the column's controls, never to the scroll area itself.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The scroll area takes ownership of the content here. Qt needs the content's layout to be in
    // place before this call, so callers build their column first.
    scroll->setWidget(content);
    // setWidget turns the fill on; the column shows what is behind it.
    content->setAutoFillBackground(false);
    return scroll;
}

}  // namespace

WelcomeHero::WelcomeHero(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("welcomeHero"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    panel_ = new QWidget(this);
    outer->addWidget(panel_);
    // The bubble layer is in no layout, so resizeEvent() sizes it by hand. Its clip radius of 28
    // has to match the rounded panel drawn in paintEvent(), or bubbles would spill over the
    // corners.
    auto* bubbles = new BubbleLayer({{210, 0, {}, -64, -56, {}},
                                     {250, 0, -64, {}, {}, -76},
                                     {52, 2, -20, 156, {}, {}},
                                     {72, 2, {}, {}, 40, 128}},
                                    panel_);
    bubbles->setObjectName(QStringLiteral("heroBubbles"));
    bubbles->setClipRadius(28);
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(44, 48, 44, 48);
    column->setSpacing(0);
    column->addStretch(1);
    column->addWidget(new ui::BrandMark(44, content), 0, Qt::AlignLeft);
    column->addSpacing(52);
    heading_ = new ui::AutoFitText({}, ui::appFont(40, 800, -1.2), content);
    heading_->setObjectName(QStringLiteral("heroHeading"));
    column->addWidget(heading_);
    column->addSpacing(18);
    body_ = new ui::AutoFitText({}, ui::appFont(17, 400), content);
    body_->setObjectName(QStringLiteral("heroBody"));
    column->addWidget(body_);
    column->addStretch(1);
    auto* scroll = transparentScroll(content, panel_);
    auto* panelLayout = new QVBoxLayout(panel_);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(scroll);
    // Stacks the bubbles beneath the scroll area, so that they are drawn behind the text.
    bubbles->lower();
    retranslate();
}

// The panel does not listen for language changes itself, so its owner has to call this again when
// the texts change.
void WelcomeHero::retranslate() {
    const AuthTexts t(ui::textsOf(this));
    heading_->setText(t.heroHeading());
    body_->setText(t.heroBody());
}

void WelcomeHero::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    for (auto* child : panel_->findChildren<BubbleLayer*>(Qt::FindDirectChildrenOnly)) {
        child->setGeometry(panel_->rect());
    }
    // 88 is the column's left and right margins, 44 each, and has to change with them. A hero 495
    // px wide leaves a panel of 463 after the outer margins of 16, so the texts are fitted to 375.
    // The lower bound of 1 keeps the width positive while the panel is still narrower than its
    // margins.
    const double fitWidth = std::max(1, panel_->width() - 88);
    heading_->setFixedFitWidth(fitWidth);
    body_->setFixedFitWidth(fitWidth);
}

void WelcomeHero::paintEvent(QPaintEvent*) {
    const ui::AppColors& c = ui::colorsOf(this);
    // The panel's geometry is already in this widget's coordinates, so the background can be
    // painted here and show through the transparent scroll area above it.
    const QRectF box = QRectF(panel_->geometry());
    QLinearGradient fill(box.topLeft(), box.bottomRight());
    fill.setColorAt(0, c.accentSoft);
    fill.setColorAt(1, ui::lerpColor(c.accentSoft, c.surface, 0.55));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(box, 28, 28);
    painter.fillPath(shape, fill);
}

AuthFormCard::AuthFormCard(std::function<void()> onBack, QWidget* parent) : AuthBackground(parent) {
    setObjectName(QStringLiteral("authFormCard"));
    content_ = new QWidget();
    QWidget* content = content_;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 8, 24, 24);
    column->setSpacing(0);
    auto* header = new QWidget(content);
    header->setFixedHeight(56);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(0);
    // Without a callback no button is made and back_ stays null, so callers of backButton() have
    // to check for that.
    if (onBack) {
        back_ = new ui::ObIconButton(ui::Icon::arrowBack, QStringLiteral("Back"),
                                     ui::ObIconButtonVariant::quiet, header);
        back_->setObjectName(QStringLiteral("back"));
        QObject::connect(back_, &QAbstractButton::clicked, back_, std::move(onBack));
        headerRow->addWidget(back_);
        headerRow->addSpacing(4);
    }
    headerRow->addWidget(new ui::BrandMark(34, header));
    headerRow->addStretch(1);
    column->addWidget(header);
    addGap(column, 32);
    title_ = new ui::AutoFitText({}, ui::appFont(30, 800, -1.0), content);
    title_->setObjectName(QStringLiteral("authTitle"));
    title_->setAccessibleDescription(QStringLiteral("heading"));
    column->addWidget(title_);
    subtitle_ = new ui::TextLabel({}, ui::appFont(15), &ui::AppColors::textMuted, content);
    subtitle_->setObjectName(QStringLiteral("authSubtitle"));
    subtitle_->setWrap(true);
    // The 6 px above the subtitle belong to the label itself, so they vanish with it when it is
    // hidden. They are not a recorded gap and do not shrink.
    subtitle_->setContentsMargins(0, 6, 0, 0);
    subtitle_->hide();
    column->addWidget(subtitle_);
    addGap(column, 28);
    controls_ = new QVBoxLayout();
    controls_->setContentsMargins(0, 0, 0, 0);
    controls_->setSpacing(0);
    column->addLayout(controls_);
    // Takes up the spare height below the controls, which keeps the form at the top of a tall
    // window.
    column->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = transparentScroll(content, this);
    layout->addWidget(scroll_);
    // Installed last, because eventFilter() reads scroll_ and content_ and fitGaps() needs the
    // finished column.
    scroll_->viewport()->installEventFilter(this);
    content_->installEventFilter(this);
}

// The viewport's resize changes the space available, and the content's layout request means the
// height needed may have changed, for example when a control appears. Both events still go on to
// their usual handling.
bool AuthFormCard::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == scroll_->viewport() && event->type() == QEvent::Resize) ||
        (watched == content_ && event->type() == QEvent::LayoutRequest)) {
        fitGaps();
    }
    return AuthBackground::eventFilter(watched, event);
}

// The layout owns the spacer, while gaps_ keeps a plain pointer to it together with its full
// height. A spacer taken out of the layout and deleted must therefore leave gaps_ too.
void AuthFormCard::addGap(QVBoxLayout* layout, int height) {
    auto* item = new QSpacerItem(0, height, QSizePolicy::Minimum, QSizePolicy::Fixed);
    layout->addSpacerItem(item);
    gaps_.push_back({item, height});
}

// Works out one scale for all recorded gaps, always from their full heights, so repeated shrinking
// and growing does not build up rounding errors. Before the viewport has a size there is nothing
// to fit.
void AuthFormCard::fitGaps() {
    QLayout* column = content_->layout();
    const int width = scroll_->viewport()->width();
    const int available = scroll_->viewport()->height();
    if (width <= 0 || available <= 0) {
        return;
    }
    // Wrapped text makes the column's height depend on its width, so the height is asked for at
    // the viewport's width where the layout supports that.
    const int tall =
        column->hasHeightForWidth() ? column->heightForWidth(width) : column->sizeHint().height();
    int current = 0;
    int full = 0;
    for (const Gap& gap : gaps_) {
        current += gap.item->sizeHint().height();
        full += gap.height;
    }
    if (full == 0) {
        return;
    }
    // The measured height contains the gaps as they are now, so these are taken off first. With a
    // rest of 600, full gaps of 100 and 660 available, the scale is 0.6 and a gap of 32 becomes
    // 19. With 620 available it would be 0.2, is held at 0.5, and the column scrolls.
    const int rest = tall - current;
    const double scale = std::clamp(double(available - rest) / full, 0.5, 1.0);
    bool changed = false;
    for (const Gap& gap : gaps_) {
        const int height = int(std::lround(gap.height * scale));
        if (gap.item->sizeHint().height() != height) {
            gap.item->changeSize(0, height, QSizePolicy::Minimum, QSizePolicy::Fixed);
            changed = true;
        }
    }
    // A resized spacer takes effect once its layout is invalidated. That posts another layout
    // request, which leads back here through eventFilter(); skipping the call when no height
    // changed is what ends the loop.
    if (changed) {
        column->invalidate();
    }
}

void AuthFormCard::setTitle(const QString& title) {
    title_->setText(title);
}

void AuthFormCard::setSubtitle(const QString& subtitle) {
    subtitle_->setText(subtitle);
    subtitle_->setVisible(!subtitle.isEmpty());
}

void AuthFormCard::addControl(QWidget* control, int spaceBefore) {
    // The first control gets no extra space, since the gap below the subtitle already separates
    // it. An earlier addSpace() counts as an entry, so a control after it does get its own gap.
    if (controls_->count() > 0 && spaceBefore > 0) {
        addGap(controls_, spaceBefore);
    }
    controls_->addWidget(control);
}

void AuthFormCard::addSpace(int height) {
    addGap(controls_, height);
}

AuthPage::AuthPage(AuthFormCard* card, QWidget* parent) : AuthBackground(parent), card_(card) {
    setObjectName(QStringLiteral("authPage"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    hero_ = new WelcomeHero(this);
    right_ = new QWidget(this);
    auto* rightRow = new QHBoxLayout(right_);
    rightRow->setContentsMargins(0, 0, 0, 0);
    rightRow->setSpacing(0);
    rightRow->addStretch(1);
    // Adding the card to this layout makes it a child of right_, so the page owns it from here on.
    rightRow->addWidget(card_, 0);
    rightRow->addStretch(1);
    // The stretches split the width 45 to 55 while both sides are visible: at 1100 px about 495
    // and 605, which leaves some 42 px on each side of the card. With the hero hidden, the right
    // side takes the whole row.
    row->addWidget(hero_, 45);
    row->addWidget(right_, 55);
    // Set to the opposite of the wanted start, because arrange() returns early when the mode is
    // unchanged and the narrow setup would never be applied.
    wide_ = true;
    arrange(false);
}

void AuthPage::resizeEvent(QResizeEvent* event) {
    arrange(width() >= wideFrom);
    AuthBackground::resizeEvent(event);
}

void AuthPage::arrange(bool wide) {
    if (wide == wide_) {
        return;
    }
    wide_ = wide;
    setActive(wide);
    hero_->setVisible(wide);
    auto* rightRow = static_cast<QHBoxLayout*>(right_->layout());
    // Two equal flexible spaces around the 520 px card; none on the narrow page.
    for (int index : {0, 2}) {
        // Items 0 and 2 are the stretches added in the constructor, with the card between them at
        // 1. Adding or reordering items in that row would break these indexes.
        rightRow->itemAt(index)->spacerItem()->changeSize(
            0, 0, wide ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Minimum);
    }
    if (wide) {
        card_->setFixedWidth(cardWidth);
    } else {
        // setFixedWidth() pins both the minimum and the maximum, so both have to be released for
        // the card to fill a narrow page.
        card_->setMinimumWidth(0);
        card_->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    rightRow->invalidate();
}

}  // namespace orbelin::auth
