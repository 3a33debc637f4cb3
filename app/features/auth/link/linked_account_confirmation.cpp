/*
 * Carries out the "No" answer: it tells the backend, then runs the injected sign-out with a flag
 * saying whether that request went through. A std::exception from the request is logged and the
 * sign-out still runs. busy_ covers the whole sequence, and changed() is emitted at both ends of
 * it.
 */
#include "features/auth/link/linked_account_confirmation.h"

#include "core/base/error_type.h"
#include "core/base/log.h"
#include "features/auth/sessions/sessions_api.h"

#include <QtCore/QPointer>

namespace orbelin::auth {

LinkedAccountConfirmation::LinkedAccountConfirmation(SessionsApi& api, SignOut signOut,
                                                     QObject* parent)
    : QObject(parent), api_(api), signOut_(std::move(signOut)) {}

QString LinkedAccountConfirmation::linkedName(const Account& account) {
    // A display name made only of spaces counts as absent and falls through to the e-mail.
    if (account.displayName && !account.displayName->trimmed().isEmpty()) {
        return account.displayName->trimmed();
    }
    return account.email.value_or(QString()).trimmed();
}

QCoro::Task<void> LinkedAccountConfirmation::refuse() {
    if (busy_) {
        co_return;
    }
    busy_ = true;
    Q_EMIT changed();
    // Turns null if the object is destroyed during a co_await, so the code after the waits works
    // on locals and touches members only behind this check.
    QPointer<LinkedAccountConfirmation> self(this);
    // Copies: the screen may close while the steps below still run.
    SessionsApi& api = api_;
    const SignOut signOut = signOut_;

    bool sent = false;
    try {
        auto request = api.rejectLink();
        co_await std::move(request);
        sent = true;
    } catch (const std::exception& e) {
        core::logFailure(lcAuth, QStringLiteral("link: refusal not sent"), e);
    }
    try {
        auto signingOut = signOut(sent);
        co_await std::move(signingOut);
    } catch (...) {
        // The sign-out's own failures are not this screen's to show.
    }
    if (self) {
        busy_ = false;
        Q_EMIT changed();
    }
}

}  // namespace orbelin::auth
