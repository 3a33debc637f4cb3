#pragma once

#include "features/auth/identity/firebase_rest_exception.h"
#include "features/auth/identity/identity_readers.h"
#include "features/auth/model/auth_failure.h"

#include <qcoro/qcorotask.h>

#include <utility>

namespace orbelin::auth {

// Runs an identity call; a FirebaseRestException becomes AuthFailure(mapped code) without
// retryAfter, any other failure passes unchanged. `action` returns a QCoro::Task.
template <typename Action>
auto guardIdentityCall(Action action) -> decltype(action()) {
    try {
        co_return co_await action();
    } catch (const FirebaseRestException& error) {
        throw AuthFailure(mapIdentityErrorCode(error.code()));
    }
}

}  // namespace orbelin::auth
