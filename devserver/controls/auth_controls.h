#pragma once

#include "devserver/state/sessions.h"
#include "devserver/state/users.h"

#include <QtCore/QString>

#include <optional>
#include <vector>

namespace orbelin::devserver {

class DevState;

// Accounts and sessions, as a test or script sets them up. Calls that name a user or session
// the server does not have throw UnknownRecord.
class AuthControls {
public:
    explicit AuthControls(DevState& state) : state_(state) {}

    qint64 createUser(const UserSeed& seed);
    void setBanned(qint64 userId, bool banned);
    void setDeleted(qint64 userId, bool deleted);
    void setBot(qint64 userId, bool bot);

    SessionTokens createSession(qint64 userId);
    // A session recorded as opened from that device (as a sign-in with a device would).
    SessionTokens createSession(qint64 userId, const DeviceInfo& device);
    std::optional<SessionInfo> session(qint64 sessionId) const;
    std::vector<SessionInfo> activeSessions(qint64 userId) const;
    void setSessionLastSeen(qint64 sessionId, const QString& iso);
    // Existing access tokens now get 401 UNAUTHORIZED.
    void expireAccessTokens(qint64 userId);
    // Refresh then answers 401 with the reason ("" = no reason); its access tokens stop too.
    void endSession(qint64 sessionId, const QString& reason);

private:
    DevState& state_;
};

}  // namespace orbelin::devserver
