/*
 * Shows the state of a LinkSignInController as one of several pages: a QR code, a failure with
 * retry, a signing-in spinner, a waiting spinner, or a text saying that linking is unsupported.
 * The constructor builds all pages, then creates the controller, connects its changed signal to
 * rebuild() and starts the first code. An approved session travels the other way: the controller's
 * callback starts onApproved() in tasks_, which hands the session to the screen and restarts the
 * controller if the user is still signed out.
 */
#include "features/auth/widgets/link_sign_in_panel.h"

#include "core/base/log.h"
#include "core/runtime/clock_provider.h"
#include "core/runtime/service_container.h"
#include "features/auth/auth_providers.h"
#include "features/auth/controller/auth_controller.h"
#include "features/auth/link/link_providers.h"
#include "features/auth/link/link_qr.h"
#include "features/auth/link/link_sign_in_controller.h"
#include "features/auth/screens/auth_texts.h"
#include "features/auth/widgets/auth_buttons.h"
#include "features/auth/widgets/legal_notice.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/ui_scope.h"

#include <QtGui/QPainter>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

namespace orbelin::auth {

namespace {

// The two quiet zones leave 196 - 20 = 176 px for the modules.
constexpr int kBox = 196;
constexpr int kQuietZone = 10;

ui::TextLabel* centred(QFont font, ui::ColorRole role, QWidget* parent) {
    auto* label = new ui::TextLabel({}, std::move(font), role, parent);
    label->setWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}

}  // namespace

LinkQrView::LinkQrView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("linkQr"));
    setFixedSize(kBox, kBox);
}

void LinkQrView::setPayload(const QString& payload) {
    // rebuild() passes the payload on every state change, so an unchanged one returns here without
    // being encoded again.
    if (payload == payload_) {
        return;
    }
    payload_ = payload;
    // Cleared before encoding, so that a payload that fails can't leave the previous code on
    // screen.
    matrix_.reset();
    try {
        matrix_ = encodeQr(payload, QrErrorCorrection::low);
    } catch (const QrCodeError&) {
        // A payload too long for any symbol leaves the white box.
    }
    update();
}

void LinkQrView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (!matrix_) {
        return;
    }
    const int modules = matrix_->size();
    // Usually not a whole number. With 21 modules it is about 8.38, so the first module covers
    // pixels 10 to 18 and the second 18 to 27: widths of 8 and 9, with the last one ending at 186.
    const double module = double(kBox - 2 * kQuietZone) / modules;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            if (matrix_->isDark(x, y)) {
                // Whole pixels on both edges, so neighbouring modules meet without seams.
                const int left = kQuietZone + qRound(x * module);
                const int top = kQuietZone + qRound(y * module);
                const int right = kQuietZone + qRound((x + 1) * module);
                const int bottom = kQuietZone + qRound((y + 1) * module);
                painter.drawRect(left, top, right - left, bottom - top);
            }
        }
    }
}

LinkSignInPanel::LinkSignInPanel(core::ServiceContainer& container, OnSession onSession,
                                 QWidget* parent)
    : QWidget(parent)
    , onSession_(std::move(onSession))
    , auth_(container.read(authControllerProvider))
    , tasks_(QStringLiteral("linkSignInPanel"), &lcAuth) {
    setObjectName(QStringLiteral("linkSignInPanel"));
    auto* stack = new QStackedLayout(this);
    stack->setStackingMode(QStackedLayout::StackOne);

    unsupported_ = new QWidget(this);
    auto* unsupportedColumn = new QVBoxLayout(unsupported_);
    unsupportedColumn->setContentsMargins(0, 0, 0, 0);
    unsupportedText_ = centred(ui::appFont(14), &ui::AppColors::textMuted, unsupported_);
    unsupportedText_->setObjectName(QStringLiteral("linkPanelUnsupported"));
    unsupportedColumn->addWidget(unsupportedText_);

    main_ = new QWidget(this);
    auto* column = new QVBoxLayout(main_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    title_ = centred(ui::appFont(17, 800, -0.3), &ui::AppColors::text, main_);
    column->addWidget(title_);
    column->addSpacing(8);
    instruction_ = centred(ui::appFont(13), &ui::AppColors::textMuted, main_);
    column->addWidget(instruction_);
    column->addSpacing(16);
    auto* box = new QWidget(main_);
    // A fixed height keeps the panel from jumping when the pages change.
    box->setFixedHeight(kBox);
    // The order of the pages matters, as rebuild() selects two by number: the QR code is 0,
    // failure 1, signing in 2 and waiting 3.
    auto* boxStack = new QStackedLayout(box);
    qr_ = new LinkQrView();
    auto* qrHolder = new QWidget(box);
    auto* qrRow = new QVBoxLayout(qrHolder);
    qrRow->setContentsMargins(0, 0, 0, 0);
    qrRow->addWidget(qr_, 0, Qt::AlignCenter);
    boxStack->addWidget(qrHolder);

    failed_ = new QWidget(box);
    auto* failedColumn = new QVBoxLayout(failed_);
    failedColumn->addStretch(1);
    failedText_ = centred(ui::appFont(14, 600), &ui::AppColors::text, failed_);
    failedText_->setObjectName(QStringLiteral("linkPanelFailure"));
    failedColumn->addWidget(failedText_);
    failedColumn->addSpacing(12);
    retry_ = new AuthButton(AuthButton::Kind::outlined, {}, failed_);
    retry_->setObjectName(QStringLiteral("linkPanelRetry"));
    retry_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // controller_ is still null here; the lambda reads it only when clicked, after the constructor
    // has set it.
    connect(retry_, &QPushButton::clicked, this, [this] { controller_->restart(); });
    failedColumn->addWidget(retry_, 0, Qt::AlignHCenter);
    failedColumn->addStretch(1);
    boxStack->addWidget(failed_);

    approved_ = new QWidget(box);
    auto* approvedColumn = new QVBoxLayout(approved_);
    approvedColumn->addStretch(1);
    // The stack hides the pages that are not current, so this spinner's timer runs only while its
    // page is shown.
    approvedColumn->addWidget(new Spinner(32, approved_), 0, Qt::AlignHCenter);
    approvedColumn->addSpacing(12);
    approvedText_ = centred(ui::appFont(14, 600), &ui::AppColors::text, approved_);
    approvedText_->setObjectName(QStringLiteral("linkPanelSigningIn"));
    approvedColumn->addWidget(approvedText_);
    approvedColumn->addStretch(1);
    boxStack->addWidget(approved_);

    auto* waitingHolder = new QWidget(box);
    auto* waitingColumn = new QVBoxLayout(waitingHolder);
    waiting_ = new Spinner(32, waitingHolder);
    waitingColumn->addWidget(waiting_, 0, Qt::AlignCenter);
    boxStack->addWidget(waitingHolder);
    column->addWidget(box);

    stack->addWidget(unsupported_);
    stack->addWidget(main_);

    auto identity = container.read(deviceIdentityProvider);
    // The captured identity keeps the provider's object alive for as long as the controller holds
    // this lambda. Captures belong to the lambda and not to the coroutine frame, so identity is
    // used only before the wait, while the future is a local that lasts through it.
    auto device = [identity]() -> QCoro::Task<core::DeviceDescriptor> {
        auto future = identity->current();
        const core::DeviceDescriptor descriptor = co_await future;
        co_return descriptor;
    };
    auto onApprovedHandler = [this](const core::Session& session) {
        tasks_.start(QStringLiteral("linked sign-in"), onApproved(session));
    };
    // The controller is given references to these two objects, so the panel holds them as members.
    // They are declared before controller_ and therefore destroyed after it.
    linkApi_ = container.read(linkApiProvider);
    clock_ = container.read(core::clockProvider);
    controller_ = std::make_unique<LinkSignInController>(*linkApi_, std::move(device),
                                                         onApprovedHandler, *clock_);
    // Connected before restart() so that its first change is not missed. The rebuild() at the end
    // draws the current state even if no signal came.
    connect(controller_.get(), &LinkSignInController::changed, this, &LinkSignInPanel::rebuild);
    controller_->restart();
    rebuild();
}

LinkSignInPanel::~LinkSignInPanel() {
    // The dispose notifies once more; the windows above this panel may be half gone by now.
    disconnect(controller_.get(), nullptr, this, nullptr);
    controller_->dispose();
}

// Waits for the screen's sign-in attempt and then decides whether a new code is needed. The
// session is taken by value so that it can be moved on.
QCoro::Task<void> LinkSignInPanel::onApproved(core::Session session) {
    // Taken before the wait, because the panel may be destroyed while the coroutine is suspended.
    const auto alive = tasks_.guard();
    try {
        auto signingIn = onSession_(std::move(session));
        co_await std::move(signingIn);
    } catch (...) {
        // The screen shows its own error; the panel only starts over.
    }
    // alive is tested first, since auth_ and controller_ are members and may be gone. The state
    // decides, not the exception: an attempt that ended without throwing but left the user signed
    // out also gets a new code.
    if (alive && isState<AuthSignedOut>(auth_->state())) {
        controller_->restart();
    }
}

void LinkSignInPanel::rebuild() {
    const AuthTexts t(ui::textsOf(this));
    const LinkPanelState& state = controller_->panelState();
    auto* stack = static_cast<QStackedLayout*>(layout());
    const bool unsupported = std::holds_alternative<LinkUnsupported>(state);
    stack->setCurrentWidget(unsupported ? unsupported_ : main_);
    // The fixed texts of all pages are set on every pass, hidden ones included, so a page is
    // already in the right language when it comes up.
    unsupportedText_->setText(t.linkUnsupported());
    title_->setText(t.linkTitle());
    instruction_->setText(t.linkInstruction());
    retry_->setText(t.tryAgain());
    approvedText_->setText(t.signingIn());
    qr_->setAccessibleName(t.linkQrLabel());
    // Two steps up from qr_: its holder, then the box that carries the inner stack. Another widget
    // wrapped around the code would break this cast.
    auto* boxStack = static_cast<QStackedLayout*>(qr_->parentWidget()->parentWidget()->layout());
    if (const auto* shown = std::get_if<LinkCodeShown>(&state)) {
        qr_->setPayload(linkQrPayload(shown->code));
        boxStack->setCurrentIndex(0);
    } else if (const auto* failed = std::get_if<LinkFailed>(&state)) {
        failedText_->setText(failed->network ? t.linkNetworkFailed() : t.linkFailed());
        boxStack->setCurrentWidget(failed_);
    } else if (std::holds_alternative<LinkApprovedState>(state)) {
        boxStack->setCurrentWidget(approved_);
    } else {
        // Catches every state without a page of its own. LinkUnsupported lands here too, but then
        // main_ is hidden and the choice isn't seen.
        boxStack->setCurrentIndex(3);
    }
}

}  // namespace orbelin::auth
