/*
 * Drives linking a computer as a small state machine: scanning, inspecting, confirm, approving,
 * with paused as the stop after a failure. onScan filters the camera's stream of texts and starts
 * inspect, which fetches the request's details; approve then confirms the code that was kept.
 * Errors from either request go through onError to pause, and scanAgain returns to scanning. Both
 * coroutines check a QPointer after their await, because the flow may be destroyed while a request
 * is pending.
 */
#include "features/auth/sessions/link_computer_flow.h"

#include "core/api/error_text.h"
#include "core/base/clock.h"
#include "core/base/log.h"
#include "features/auth/link/link_api.h"
#include "features/auth/sessions/devices_texts.h"

#include <QtCore/QPointer>

namespace orbelin::auth {

LinkComputerFlow::LinkComputerFlow(LinkApi& api, core::Clock& clock,
                                   const core::AppLocalizations& texts, Hooks hooks,
                                   QString webHost, QObject* parent)
    : QObject(parent)
    , api_(api)
    , clock_(clock)
    , texts_(texts)
    , hooks_(std::move(hooks))
    , webHost_(std::move(webHost))
    , tasks_(QStringLiteral("link computer flow"), lcAuth) {}

QString LinkComputerFlow::codeShownAtText() const {
    if (!info_) {
        return {};
    }
    const QString time =
        info_->createdAt.toQDateTime().toLocalTime().toString(QStringLiteral("HH:mm"));
    return DevicesTexts(texts_).codeShownAt(time);
}

void LinkComputerFlow::onScan(const QString& raw) {
    if (phase_ != LinkScanPhase::scanning) {
        return;
    }
    // A camera reports the same code over and over, so an equal text within repeatWindow is
    // dropped. Only well-formed link codes are remembered for this.
    const core::Timestamp now = clock_.now();
    if (lastScannedText_ == raw && now - lastScanAt_ < repeatWindow) {
        return;
    }
    const std::optional<QString> code = parseLinkQr(raw, webHost_);
    if (!code) {
        const QString text = DevicesTexts(texts_).notALinkCode();
        // Announced once only, or each camera frame with a foreign code would emit changed()
        // again.
        if (notice_ != text) {
            notice_ = text;
            Q_EMIT changed();
        }
        return;
    }
    lastScannedText_ = raw;
    lastScanAt_ = now;
    tasks_.start(QStringLiteral("link code inspect"), inspect(*code));
}

// The phase changes before the first await, so further scans are turned away while the request
// runs.
QCoro::Task<void> LinkComputerFlow::inspect(QString code) {
    QPointer<LinkComputerFlow> self(this);
    phase_ = LinkScanPhase::inspecting;
    notice_.reset();
    Q_EMIT changed();
    std::exception_ptr failure;
    try {
        auto request = api_.inspect(code);
        LinkRequestInfo info = co_await std::move(request);
        if (!self) {
            co_return;
        }
        code_ = code;
        info_ = std::move(info);
        phase_ = LinkScanPhase::confirm;
        Q_EMIT changed();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        onError(failure);
    }
}

// On success the phase stays approving, so a second call returns at once and cannot approve twice.
QCoro::Task<void> LinkComputerFlow::approve() {
    if (!code_ || phase_ != LinkScanPhase::confirm) {
        co_return;
    }
    QPointer<LinkComputerFlow> self(this);
    phase_ = LinkScanPhase::approving;
    Q_EMIT changed();
    std::exception_ptr failure;
    try {
        auto request = api_.approve(*code_);
        co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        onError(failure);
        co_return;
    }
    if (hooks_.showSnack) {
        hooks_.showSnack(DevicesTexts(texts_).computerLinked());
    }
    if (hooks_.refreshSessions) {
        hooks_.refreshSessions();
    }
    if (hooks_.leave) {
        hooks_.leave();
    }
}

void LinkComputerFlow::onError(const std::exception_ptr& error) {
    const DevicesTexts t(texts_);
    const QString notice = isHttpStatus(error, 404)
                               ? t.codeExpired()
                               : core::errorText(texts_, error).value_or(t.somethingWentWrong());
    pause(notice);
}

// Restarts the repeat window from the pause, not from the scan. A code read at 10:00:00 that fails
// at 10:00:08 is ignored until 10:00:13, even if scanning resumes earlier.
void LinkComputerFlow::pause(std::optional<QString> notice) {
    lastScanAt_ = clock_.now();
    phase_ = LinkScanPhase::paused;
    code_.reset();
    info_.reset();
    notice_ = std::move(notice);
    Q_EMIT changed();
}

void LinkComputerFlow::scanAgain() {
    phase_ = LinkScanPhase::scanning;
    notice_.reset();
    Q_EMIT changed();
}

}  // namespace orbelin::auth
