#pragma once

#include "core/base/timestamp.h"
#include "core/runtime/async/task_scope.h"
#include "features/auth/link/link_qr.h"
#include "features/auth/link/link_records.h"
#include "platform/adapters/device_capabilities.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

namespace orbelin::core {
class AppLocalizations;
class Clock;
}  // namespace orbelin::core

namespace orbelin::auth {

class LinkApi;

enum class LinkScanPhase { scanning, inspecting, confirm, approving, paused };

// The phone's "Link a computer" screen without widgets: scan a computer's QR code, show
// what asks to be linked, approve it. The screen's widget owns it; after the widget is
// gone, answers of pending requests change nothing.
class LinkComputerFlow : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(QString text)> showSnack;
        std::function<void()> refreshSessions;
        // Back when there is a screen to go back to, else to the Devices section.
        std::function<void()> leave;
    };

    static constexpr std::chrono::seconds repeatWindow{5};

    // Without a camera the screen only sends the user back to the Devices section.
    static bool canScan(const platform::DeviceCapabilities& capabilities) {
        return capabilities.camera;
    }

    LinkComputerFlow(LinkApi& api, core::Clock& clock, const core::AppLocalizations& texts,
                     Hooks hooks, QString webHost = configuredWebHost(), QObject* parent = nullptr);

    LinkScanPhase phase() const { return phase_; }
    const std::optional<QString>& code() const { return code_; }
    const std::optional<LinkRequestInfo>& info() const { return info_; }
    const std::optional<QString>& notice() const { return notice_; }

    // "Code shown at 09:30" in local time; empty without info.
    QString codeShownAtText() const;

    void onScan(const QString& raw);
    QCoro::Task<void> inspect(QString code);
    QCoro::Task<void> approve();
    void onError(const std::exception_ptr& error);
    // Stops scanning; the same code is ignored for 5 s from now on.
    void pause(std::optional<QString> notice = std::nullopt);
    // "Scan again".
    void scanAgain();

Q_SIGNALS:
    void changed();

private:
    LinkApi& api_;
    core::Clock& clock_;
    const core::AppLocalizations& texts_;
    Hooks hooks_;
    QString webHost_;

    LinkScanPhase phase_ = LinkScanPhase::scanning;
    std::optional<QString> code_;
    std::optional<LinkRequestInfo> info_;
    std::optional<QString> notice_;
    std::optional<QString> lastScannedText_;
    core::Timestamp lastScanAt_;  // the start of the epoch at first
    core::TaskScope tasks_;       // last: goes first
};

}  // namespace orbelin::auth
