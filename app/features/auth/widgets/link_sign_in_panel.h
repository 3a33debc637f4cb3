#pragma once

#include "core/api/session.h"
#include "core/runtime/async/task_scope.h"
#include "features/auth/link/qr_image.h"

#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QPushButton;

namespace orbelin::core {
class Clock;
class ServiceContainer;
}  // namespace orbelin::core

namespace orbelin::ui {
class TextLabel;
}

namespace orbelin::auth {

class AuthController;
class LinkApi;
class LinkSignInController;
class Spinner;

// The QR code of one link payload (key "linkQr"): black modules on white, 10 px of quiet
// zone, error correction L, scaled to the box.
class LinkQrView : public QWidget {
    Q_OBJECT
public:
    explicit LinkQrView(QWidget* parent = nullptr);
    void setPayload(const QString& payload);
    const QString& payload() const { return payload_; }
    QSize sizeHint() const override { return QSize(196, 196); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString payload_;
    std::optional<QrMatrix> matrix_;
};

// The sign-in screen's "Sign in with your phone" panel. It owns its link controller from
// its creation (which starts the first code) to its destruction, and hands an approved
// session to the screen; when that sign-in fails and nobody is signed in, it starts over.
class LinkSignInPanel : public QWidget {
    Q_OBJECT
public:
    // Completes when the screen's sign-in attempt has finished, successfully or not.
    using OnSession = std::function<QCoro::Task<void>(core::Session)>;

    LinkSignInPanel(core::ServiceContainer& container, OnSession onSession,
                    QWidget* parent = nullptr);
    ~LinkSignInPanel() override;

    LinkSignInController& controller() const { return *controller_; }
    // "Try again" after a failed code, shown only then.
    QPushButton* retryButton() const { return retry_; }
    void rebuild();

private:
    QCoro::Task<void> onApproved(core::Session session);

    OnSession onSession_;
    std::shared_ptr<AuthController> auth_;
    std::shared_ptr<LinkApi> linkApi_;
    std::shared_ptr<core::Clock> clock_;
    std::unique_ptr<LinkSignInController> controller_;
    QWidget* unsupported_;
    QWidget* main_;
    ui::TextLabel* unsupportedText_;
    ui::TextLabel* title_;
    ui::TextLabel* instruction_;
    LinkQrView* qr_;
    QWidget* failed_;
    ui::TextLabel* failedText_;
    QPushButton* retry_;
    QWidget* approved_;
    ui::TextLabel* approvedText_;
    Spinner* waiting_;
    core::TaskScope tasks_;  // last: goes first
};

}  // namespace orbelin::auth
