/*
 * Forwards account and session set-up to the user and session stores of one DevState. The class
 * keeps no data of its own beyond that reference, so the state must outlive it, and a change made
 * here is at once what the rest of the server sees through the same stores.
 */
#include "devserver/controls/auth_controls.h"

#include "devserver/state/dev_state.h"
#include "devserver/state/state_error.h"

#include <string>

namespace orbelin::devserver {

qint64 AuthControls::createUser(const UserSeed& seed) {
    return state_.users().create(seed);
}

void AuthControls::setBanned(qint64 userId, bool banned) {
    state_.users().setBanned(userId, banned);
}

void AuthControls::setBot(qint64 userId, bool bot) {
    state_.users().setBot(userId, bot);
}

void AuthControls::setDeleted(qint64 userId, bool deleted) {
    state_.users().setDeleted(userId, deleted);
}

SessionTokens AuthControls::createSession(qint64 userId) {
    return state_.sessions().create(userId);
}

SessionTokens AuthControls::createSession(qint64 userId, const DeviceInfo& device) {
    return state_.sessions().create(userId, device);
}

std::optional<SessionInfo> AuthControls::session(qint64 sessionId) const {
    return state_.sessions().find(sessionId);
}

std::vector<SessionInfo> AuthControls::activeSessions(qint64 userId) const {
    return state_.sessions().activeForUser(userId);
}

void AuthControls::setSessionLastSeen(qint64 sessionId, const QString& iso) {
    state_.sessions().setLastSeen(sessionId, iso);
}

void AuthControls::expireAccessTokens(qint64 userId) {
    // The user is looked up first so that an unknown id throws UnknownRecord here, before the
    // session store is touched.
    if (!state_.users().find(userId)) {
        throw UnknownRecord("no user " + std::to_string(userId));
    }
    state_.sessions().expireAccessTokens(userId);
}

void AuthControls::endSession(qint64 sessionId, const QString& reason) {
    state_.sessions().end(sessionId, reason);
}

}  // namespace orbelin::devserver
