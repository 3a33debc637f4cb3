/*
 * Stores sessions and their access tokens in the database and finds them again by token hash.
 * create() and rotate() return the plain tokens, which cannot be recovered later because the
 * tables hold hashes. Lookups share sessionColumns and readSession(). Expiry is judged when an
 * access token is looked up, against the server clock, so expired rows need no sweep to stop
 * working.
 */
#include "devserver/state/sessions.h"

#include "devserver/state/database.h"
#include "devserver/state/server_clock.h"
#include "devserver/state/state_error.h"
#include "devserver/state/tokens.h"

#include <string>

namespace orbelin::devserver {

namespace {

// readSession() reads these by position, so the order must match. The "s." prefix needs each query
// to name the sessions table s, as the join with access_tokens does.
constexpr const char* sessionColumns =
    "s.id, s.user_id, s.ended, s.end_reason, s.device_kind, s.device_install_id, "
    "s.device_name, s.device_platform, s.created_at, s.last_seen_at";

SessionInfo readSession(const Statement& row) {
    SessionInfo info;
    info.id = row.int64(0);
    info.userId = row.int64(1);
    info.ended = row.int64(2) != 0;
    info.endReason = row.text(3);
    // device_kind decides whether the session has a device at all; recordDevice() writes the four
    // columns together.
    if (!row.isNull(4)) {
        info.device = DeviceInfo{row.text(4), row.text(5), row.text(6), row.text(7)};
    }
    info.createdAt = row.text(8);
    info.lastSeenAt = row.optionalText(9).value_or(QString());
    return info;
}

}  // namespace

SessionTokens SessionStore::create(qint64 userId, const std::optional<DeviceInfo>& device) {
    {
        // Checked before anything is written, so an unknown user leaves no session row behind.
        auto user = db_.prepare("SELECT 1 FROM users WHERE id = ?1");
        user.bind(1, userId);
        if (!user.step()) {
            throw UnknownRecord("no user " + std::to_string(userId));
        }
    }
    const QString refreshToken = newToken("ort_");
    db_.prepare("INSERT INTO sessions (user_id, refresh_hash, created_at) VALUES (?1, ?2, ?3)")
        .bind(1, userId)
        .bind(2, tokenHash(refreshToken))
        .bind(3, clock_.nowIso())
        .run();
    // Must be read before issueAccessToken(), whose own INSERT would change the last inserted id.
    const qint64 sessionId = db_.lastInsertId();
    if (device) {
        recordDevice(sessionId, *device);
    }
    return SessionTokens{sessionId, userId, issueAccessToken(sessionId), refreshToken};
}

// Adds a token beside the session's earlier ones, which stay valid. The lifetime is 15 * 60 * 1000
// = 900000 ms: a token issued at 1000 is last accepted at 900999, because findByAccessToken()
// wants the expiry to be strictly later than now.
QString SessionStore::issueAccessToken(qint64 sessionId) {
    const QString accessToken = newToken("oat_");
    db_.prepare(
           "INSERT INTO access_tokens (token_hash, session_id, expires_at_ms) VALUES (?1, ?2, ?3)")
        .bind(1, tokenHash(accessToken))
        .bind(2, sessionId)
        .bind(3, clock_.nowMs() + accessTokenLifetimeMs)
        .run();
    return accessToken;
}

void SessionStore::recordDevice(qint64 sessionId, const DeviceInfo& device) {
    db_.prepare(
           "UPDATE sessions SET device_kind = ?1, device_install_id = ?2, device_name = ?3, "
           "device_platform = ?4 WHERE id = ?5")
        .bind(1, device.kind)
        .bind(2, device.installId)
        .bind(3, device.name)
        .bind(4, device.platform)
        .bind(5, sessionId)
        .run();
}

std::optional<SessionInfo> SessionStore::findWhere(const char* sql, const QString& key) const {
    auto query = db_.prepare(sql);
    query.bind(1, key);
    if (!query.step()) {
        return std::nullopt;
    }
    return readSession(query);
}

std::optional<SessionInfo> SessionStore::find(qint64 sessionId) const {
    const std::string sql =
        std::string("SELECT ") + sessionColumns + " FROM sessions s WHERE s.id = ?1";
    auto query = db_.prepare(sql.c_str());
    query.bind(1, sessionId);
    if (!query.step()) {
        return std::nullopt;
    }
    return readSession(query);
}

// Hashes the token and looks for an equal hash. An ended session is returned too, with ended set,
// so the caller has to look at that field.
std::optional<SessionInfo> SessionStore::findByRefreshToken(const QString& refreshToken) const {
    const std::string sql =
        std::string("SELECT ") + sessionColumns + " FROM sessions s WHERE s.refresh_hash = ?1";
    return findWhere(sql.c_str(), tokenHash(refreshToken));
}

// Filters on the token's state, not the session's: a live token of an ended session still finds
// it, with ended set.
std::optional<SessionInfo> SessionStore::findByAccessToken(const QString& accessToken) const {
    const std::string sql = std::string("SELECT ") + sessionColumns +
                            " FROM access_tokens a JOIN sessions s ON s.id = a.session_id"
                            " WHERE a.token_hash = ?1 AND a.revoked = 0 AND a.expires_at_ms > ?2";
    auto query = db_.prepare(sql.c_str());
    query.bind(1, tokenHash(accessToken)).bind(2, clock_.nowMs());
    if (!query.step()) {
        return std::nullopt;
    }
    return readSession(query);
}

// Overwriting the one refresh hash is what disables the old refresh token. Access tokens issued
// earlier keep working until they expire or are revoked. Without a device, the one recorded before
// stays.
SessionTokens SessionStore::rotate(qint64 sessionId, const std::optional<DeviceInfo>& device) {
    const auto session = find(sessionId);
    if (!session) {
        throw UnknownRecord("no session " + std::to_string(sessionId));
    }
    const QString refreshToken = newToken("ort_");
    db_.prepare("UPDATE sessions SET refresh_hash = ?1 WHERE id = ?2")
        .bind(1, tokenHash(refreshToken))
        .bind(2, sessionId)
        .run();
    if (device) {
        recordDevice(sessionId, *device);
    }
    return SessionTokens{sessionId, session->userId, issueAccessToken(sessionId), refreshToken};
}

// Marks the row and leaves the session's access tokens as they are. An empty reason is stored as
// NULL, and ending a session again replaces its reason.
void SessionStore::end(qint64 sessionId, const QString& reason) {
    db_.prepare("UPDATE sessions SET ended = 1, end_reason = ?1 WHERE id = ?2")
        .bind(1, reason.isEmpty() ? std::optional<QString>() : std::optional<QString>(reason))
        .bind(2, sessionId)
        .run();
    if (db_.changes() == 0) {
        throw UnknownRecord("no session " + std::to_string(sessionId));
    }
}

// Revokes the access tokens of all the user's sessions, ended ones included. Refresh hashes are
// untouched, so rotate() can still issue a new pair. A user without tokens is no error.
void SessionStore::expireAccessTokens(qint64 userId) {
    db_.prepare(
           "UPDATE access_tokens SET revoked = 1 "
           "WHERE session_id IN (SELECT id FROM sessions WHERE user_id = ?1)")
        .bind(1, userId)
        .run();
}

std::vector<SessionInfo> SessionStore::activeForUser(qint64 userId) const {
    const std::string sql = std::string("SELECT ") + sessionColumns +
                            " FROM sessions s WHERE s.user_id = ?1 AND s.ended = 0 ORDER BY s.id";
    auto query = db_.prepare(sql.c_str());
    query.bind(1, userId);
    std::vector<SessionInfo> sessions;
    while (query.step()) {
        sessions.push_back(readSession(query));
    }
    return sessions;
}

// Unlike setLastSeen(), an unknown session is passed over silently.
void SessionStore::touch(qint64 sessionId) {
    db_.prepare("UPDATE sessions SET last_seen_at = ?1 WHERE id = ?2")
        .bind(1, clock_.nowIso())
        .bind(2, sessionId)
        .run();
}

void SessionStore::setLastSeen(qint64 sessionId, const QString& iso) {
    db_.prepare("UPDATE sessions SET last_seen_at = ?1 WHERE id = ?2")
        .bind(1, iso)
        .bind(2, sessionId)
        .run();
    if (db_.changes() == 0) {
        throw UnknownRecord("no session " + std::to_string(sessionId));
    }
}

}  // namespace orbelin::devserver
