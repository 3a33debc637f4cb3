/*
 * Formats the exception as its class name with the code in brackets.
 */
#include "features/auth/identity/firebase_rest_exception.h"

namespace orbelin::auth {

QString FirebaseRestException::toString() const {
    return QStringLiteral("FirebaseRestException(") + code_ + QStringLiteral(")");
}

}  // namespace orbelin::auth
