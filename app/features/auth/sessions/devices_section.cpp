/*
 * Orders the device list, decides which sign-out buttons it offers and carries out the sign-outs.
 * Each sign-out asks through hooks_.confirm and then goes through runAction, which lets one action
 * run at a time and reports failures. The section can be destroyed during any wait, so a QPointer
 * is tested before members are used again.
 */
#include "features/auth/sessions/devices_section.h"

#include "core/api/error_text.h"
#include "core/base/error_type.h"
#include "core/base/log.h"
#include "features/auth/sessions/sessions_api.h"

#include <QtCore/QPointer>

#include <algorithm>

namespace orbelin::auth {

DevicesSection::DevicesSection(SessionsApi& api, bool isPhone, const core::AppLocalizations& texts,
                               Hooks hooks, QObject* parent)
    : QObject(parent), api_(api), isPhone_(isPhone), texts_(texts), hooks_(std::move(hooks)) {}

// The current session comes first, then the others by latest lastSeenAt: current at 10 with others
// at 20 and 30 gives 10, 30, 20. Equal times keep their incoming order.
std::vector<SessionInfo> DevicesSection::ordered(std::vector<SessionInfo> sessions) {
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const SessionInfo& a, const SessionInfo& b) {
                         if (a.current != b.current) {
                             return a.current;
                         }
                         return a.lastSeenAt > b.lastSeenAt;
                     });
    return sessions;
}

bool DevicesSection::showsSignOutButton(const SessionInfo& session) const {
    // A phone can end every session but its own; a computer can end only its own.
    return isPhone_ ? !session.current : session.current;
}

bool DevicesSection::showsSignOutAll(const std::vector<SessionInfo>& sessions) const {
    return isPhone_ && std::any_of(sessions.begin(), sessions.end(), [](const SessionInfo& s) {
               return s.kind != core::SessionKind::phone;
           });
}

void DevicesSection::setBusy(bool busy) {
    busy_ = busy;
    Q_EMIT changed();
}

// Returns true when the action succeeded and false when it failed or another was still running, in
// which case it is not started. The action is taken by value, so the callable lives in this
// coroutine even if the section goes away.
QCoro::Task<bool> DevicesSection::runAction(Action action) {
    if (busy_) {
        co_return false;
    }
    setBusy(true);
    QPointer<DevicesSection> self(this);
    std::exception_ptr failure;
    try {
        auto running = action();
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    // A 404 means the session is already gone, which is the wanted result, so it counts as
    // success.
    if (!failure || isHttpStatus(failure, 404)) {
        if (self) {
            setBusy(false);
        }
        co_return true;
    }
    core::logFailure(lcAuth, QStringLiteral("devices: action failed"), failure);
    if (self) {
        // errorText may have no text for a failure; then it is only logged.
        if (const auto text = core::errorText(texts_, failure); text && hooks_.showErrorSnack) {
            hooks_.showErrorSnack(*text);
        }
        setBusy(false);
    }
    co_return false;
}

QCoro::Task<void> DevicesSection::signOutSession(SessionInfo session) {
    QPointer<DevicesSection> self(this);
    const DevicesTexts t = texts();
    auto asking = hooks_.confirm(t.signOutSessionTitle(session.name), t.signOutSessionText());
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !self) {
        co_return;
    }
    const QString id = session.id;
    Action end = [this, id]() {
        return api_.endSession(id);
    };
    auto acting = runAction(std::move(end));
    const bool done = co_await std::move(acting);
    if (!self) {
        co_return;
    }
    // Refreshes after a failure too, so the list shows what the server really holds. The
    // confirmation appears only when the action succeeded.
    hooks_.refreshSessions();
    if (done && hooks_.showSnack) {
        hooks_.showSnack(texts().sessionSignedOut(session.name));
    }
}

QCoro::Task<void> DevicesSection::signOutThisComputer(SessionInfo session) {
    QPointer<DevicesSection> self(this);
    const DevicesTexts t = texts();
    auto asking = hooks_.confirm(t.signOutSessionTitle(session.name), t.signOutSessionText());
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !self) {
        co_return;
    }
    // Nothing of the section is used after this wait, so there is no second self check, and no
    // list refresh or message follows.
    auto acting = runAction(hooks_.signOut);
    co_await std::move(acting);
}

QCoro::Task<void> DevicesSection::signOutAllComputers() {
    QPointer<DevicesSection> self(this);
    const DevicesTexts t = texts();
    auto asking = hooks_.confirm(t.signOutAllTitle(), t.signOutAllText());
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !self) {
        co_return;
    }
    // Ends the linked sessions with one request rather than one per computer, so runAction sees a
    // single success or failure.
    Action endAll = [this]() {
        return api_.endAllLinkedSessions();
    };
    auto acting = runAction(std::move(endAll));
    const bool done = co_await std::move(acting);
    if (!self) {
        co_return;
    }
    hooks_.refreshSessions();
    if (done && hooks_.showSnack) {
        hooks_.showSnack(texts().allComputersSignedOut());
    }
}

}  // namespace orbelin::auth
