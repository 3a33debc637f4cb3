#include "features/auth/model/auth_failure.h"

namespace orbelin::auth {

QString toString(AuthFailureCode code) {
    static const char* const names[] = {
        "invalidCredentials", "emailInUse",    "weakPassword",   "tooManyAttempts",
        "accountConflict",    "signInFailed",  "network",        "accountBanned",
        "accountDeleted",     "appCheckFailed", "cancelled",
    };
    return QStringLiteral("AuthFailureCode.") + QLatin1String(names[static_cast<int>(code)]);
}

QString AuthFailure::toString() const {
    return QStringLiteral("AuthFailure(") + auth::toString(code_) + QStringLiteral(")");
}

}  // namespace orbelin::auth
