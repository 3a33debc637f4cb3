/*
 * Builds a session from the backend's JSON, where the first unfit field ends the read, and
 * describes one by its user id alone.
 */
#include "core/api/session.h"

namespace orbelin::core {

Session Session::fromJson(const core::Json& json) {
    Session session;
    session.accessToken = core::json::reqString(json, "accessToken");
    session.refreshToken = core::json::reqString(json, "refreshToken");
    session.userId = core::json::reqInt(json, "userId");
    return session;
}

QString Session::toString() const {
    return QStringLiteral("Session(userId: %1)").arg(userId);
}

}  // namespace orbelin::core
