/*
 * Lays the new-device and link-rejected notices over the routed content and keeps them in step
 * with the sign-in state. The overlay's rebuild() watches the auth controller and two notice
 * providers through ref_, whose callback is rebuild() itself, then pushes texts and visibility
 * into the cards and ends in place(), which sets the geometry. A card knows nothing of providers
 * or navigation: it paints its surface and passes clicks to the two callbacks it was given. Those
 * callbacks dismiss the notice in its provider, and the card disappears when the changed state
 * comes back through rebuild().
 */
#include "features/auth/widgets/device_notice_overlay.h"

#include "core/runtime/service_container.h"
#include "features/auth/controller/auth_controller.h"
#include "features/auth/notices/notice_providers.h"
#include "features/auth/screens/auth_texts.h"
#include "ui/navigation/navigator.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/ui_scope.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

namespace orbelin::auth {

namespace {

const QString kDevicesLocation = QStringLiteral("/home/me/settings?section=devices");

}  // namespace

// Builds the row first and calls retranslate() last, because that call writes to review_ and
// dismiss_. The message stays empty until the owner calls setMessage().
DeviceNoticeCard::DeviceNoticeCard(const Keys& keys, std::function<void()> onReview,
                                   std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    surface_ = new QWidget(this);
    surface_->setObjectName(keys.notice);
    surface_->setMaximumWidth(480);
    surface_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // As wide as there is room for, up to 480.
    outer->addStretch(1);
    // The large stretch factor lets the surface take nearly all the width until its maximum stops
    // it. In a card 1016 px wide the margins leave 1000, the surface stops at 480 and the outer
    // stretches share the other 520, about 260 on each side. In a card 400 px wide almost all of
    // the remaining 384 goes to the surface.
    outer->addWidget(surface_, 1000);
    outer->addStretch(1);
    auto* row = new QHBoxLayout(surface_);
    row->setContentsMargins(16, 4, 4, 4);
    row->setSpacing(4);
    message_ = new ui::TextLabel({}, ui::appFont(14, 600), &ui::AppColors::text, surface_);
    message_->setWrap(true);
    message_->setObjectName(QStringLiteral("noticeMessage"));
    // Three lines at most.
    message_->setMaximumHeight(QFontMetrics(ui::appFont(14, 600)).lineSpacing() * 3);
    row->addWidget(message_, 1);
    review_ = new ui::KitButton(ui::KitButton::Kind::text, {}, surface_);
    review_->setObjectName(keys.review);
    row->addWidget(review_);
    dismiss_ = new ui::ObIconButton(ui::Icon::close, {}, ui::ObIconButtonVariant::quiet, surface_);
    dismiss_->setObjectName(keys.dismiss);
    row->addWidget(dismiss_);
    connect(review_, &QPushButton::clicked, this, std::move(onReview));
    connect(dismiss_, &QAbstractButton::clicked, this, std::move(onDismiss));
    retranslate();
}

void DeviceNoticeCard::setMessage(const QString& message) {
    message_->setText(message);
    // The accessible name also serves as the stored copy that message() reads back, so the two
    // calls must stay together.
    message_->setAccessibleName(message);
}

QString DeviceNoticeCard::message() const {
    return message_->accessibleName();
}

void DeviceNoticeCard::setReviewShown(bool shown) {
    review_->setVisible(shown);
}

void DeviceNoticeCard::retranslate() {
    const AuthTexts t(ui::textsOf(this));
    review_->setText(t.review());
    dismiss_->setToolTip(t.close());
    dismiss_->setAccessibleName(t.close());
}

void DeviceNoticeCard::paintEvent(QPaintEvent*) {
    const ui::AppColors& c = ui::colorsOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The card paints the surface's background itself, because the shadow reaches outside surface_
    // and a widget can't paint beyond its own bounds. The 8 px outer margin is the room for it.
    const QRectF box = QRectF(surface_->geometry());
    // An elevated surface: a soft shadow under the raised container colour.
    for (int i = 4; i >= 1; --i) {
        // Four overlapping passes, each at a quarter of the shadow's alpha, add up to an edge that
        // fades outwards. The widest, i = 4, reaches 2 px past the sides and 4 px below the box,
        // which still fits the margin.
        QColor shadow = c.shadow;
        shadow.setAlphaF(static_cast<float>(shadow.alphaF() * 0.25));
        painter.setPen(Qt::NoPen);
        painter.setBrush(shadow);
        painter.drawRoundedRect(box.adjusted(-i * 0.5, i * 0.5, i * 0.5, i * 1.0), 12 + i, 12 + i);
    }
    painter.setBrush(c.surface);
    painter.setPen(QPen(c.border, 1));
    // The half-pixel inset puts the centre of the 1 px pen inside the box, so the border is not
    // smeared over two pixel rows.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

DeviceNoticeOverlay::DeviceNoticeOverlay(core::ServiceContainer& container,
                                         ui::Navigator& navigator, QWidget* content,
                                         QWidget* parent)
    : QWidget(parent)
    , ref_(container, [this] { rebuild(); })
    , navigator_(navigator)
    , content_(content) {
    setObjectName(QStringLiteral("deviceNoticeHost"));
    // Reparenting hands the content to the overlay, which deletes it along with its other
    // children.
    content_->setParent(this);
    column_ = new QWidget(this);
    column_->setObjectName(QStringLiteral("deviceNotices"));
    auto* layout = new QVBoxLayout(column_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Makes the click handler for either notice. It keeps a reference to the provider and reads it
    // at click time, so the provider object must outlive the overlay.
    auto review = [this](auto& provider) {
        return [this, &provider] {
            ref_.read(provider)->dismiss();
            navigator_.go(kDevicesLocation);
        };
    };
    auto dismiss = [this](auto& provider) {
        return [this, &provider] {
            ref_.read(provider)->dismiss();
        };
    };
    newDevice_ = new DeviceNoticeCard(
        {QStringLiteral("newDeviceNotice"), QStringLiteral("newDeviceReview"),
         QStringLiteral("newDeviceDismiss")},
        review(newDeviceNoticeHostProvider), dismiss(newDeviceNoticeHostProvider), column_);
    linkRejected_ = new DeviceNoticeCard(
        {QStringLiteral("linkRejectedNotice"), QStringLiteral("linkRejectedReview"),
         QStringLiteral("linkRejectedDismiss")},
        review(linkRejectedNoticeHostProvider), dismiss(linkRejectedNoticeHostProvider), column_);
    layout->addWidget(newDevice_);
    layout->addWidget(linkRejected_);
    // Must come last: rebuild() uses column_ and both cards.
    rebuild();
}

void DeviceNoticeOverlay::rebuild() {
    const AuthTexts t(ui::textsOf(this));
    // All three watches run on every pass, before any condition, so a change in one is noticed
    // whatever the others hold at the time.
    const bool signedIn = isState<AuthSignedIn>(ref_.watch(authControllerProvider)->state());
    const auto& newDevice = ref_.watch(newDeviceNoticeHostProvider)->state();
    const auto& rejected = ref_.watch(linkRejectedNoticeHostProvider)->state();
    newDevice_->retranslate();
    linkRejected_->retranslate();
    const bool reviewable = navigator_.hasScreen(kDevicesLocation);
    newDevice_->setReviewShown(reviewable);
    linkRejected_->setReviewShown(reviewable);
    // A message is written only while its notice exists. Afterwards the hidden card keeps its old
    // text, so visibility, not the text, tells whether a notice is pending.
    if (newDevice) {
        newDevice_->setMessage(t.newDeviceSignedIn(newDevice->name));
    }
    if (rejected) {
        linkRejected_->setMessage(t.refusedTheLink(rejected->name));
    }
    newDevice_->setVisible(signedIn && newDevice.has_value());
    linkRejected_->setVisible(signedIn && rejected.has_value());
    // The column is hidden as well as its cards, since it lies above the content and would
    // otherwise take the mouse along the top.
    column_->setVisible(signedIn && (newDevice || rejected));
    // Runs after the visibility changes, because the layout leaves hidden cards out of the height.
    place();
}

void DeviceNoticeOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void DeviceNoticeOverlay::place() {
    content_->setGeometry(rect());
    // The messages wrap, so the height depends on the width. The layout answers -1 when nothing in
    // it has such a dependency, and the plain size hint is used then.
    const int height = column_->layout()->heightForWidth(width()) > 0
                           ? column_->layout()->heightForWidth(width())
                           : column_->sizeHint().height();
    column_->setGeometry(0, 0, width(), height);
    // The content is a sibling that fills the same rectangle, so the column has to be raised to
    // stay above it.
    column_->raise();
}

}  // namespace orbelin::auth
