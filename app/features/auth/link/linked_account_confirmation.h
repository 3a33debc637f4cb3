#pragma once

#include "features/auth/account.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace orbelin::auth {

class SessionsApi;

// The question a computer asks after a phone signed it in: "Is this your account?".
// "Yes" is AuthController::confirmLink; "No" is refuse(). The screen's widget owns it.
class LinkedAccountConfirmation : public QObject {
    Q_OBJECT
public:
    // AuthController::signOut with its serverAlreadyKnows option.
    using SignOut = std::function<QCoro::Task<void>(bool serverAlreadyKnows)>;

    // `api` must outlive the object.
    LinkedAccountConfirmation(SessionsApi& api, SignOut signOut, QObject* parent = nullptr);

    bool isBusy() const { return busy_; }

    // The display name, else the e-mail, trimmed; empty when there is neither.
    static QString linkedName(const Account& account);

    // Tells the backend the link was refused, then signs out; without the backend told,
    // the sign-out logs out at the backend itself. Never fails; a second call while one
    // runs does nothing.
    QCoro::Task<void> refuse();

Q_SIGNALS:
    void changed();

private:
    SessionsApi& api_;
    SignOut signOut_;
    bool busy_ = false;
};

}  // namespace orbelin::auth
