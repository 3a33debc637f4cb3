/*
 * Issues and checks the identity provider's id and refresh tokens. The database holds their
 * hashes, so the plain token exists just in what is returned to the caller. Id tokens carry an
 * expiry, refresh tokens none. Both tables refer to identity_users, so the account has to be
 * stored before a token is issued for it.
 */
#include "devserver/state/identity_tokens.h"

#include "devserver/state/database.h"
#include "devserver/state/server_clock.h"
#include "devserver/state/tokens.h"

namespace orbelin::devserver {

void IdentityTokenStore::createSchema(Database& db) {
    db.exec(R"sql(
CREATE TABLE IF NOT EXISTS identity_id_tokens (
    token_hash TEXT PRIMARY KEY,
    local_id TEXT NOT NULL REFERENCES identity_users(local_id),
    expires_at_ms INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS identity_refresh_tokens (
    token_hash TEXT PRIMARY KEY,
    local_id TEXT NOT NULL REFERENCES identity_users(local_id)
);
)sql");
}

QString IdentityTokenStore::issueIdToken(const QString& localId) {
    const QString idToken = newToken("oid_");
    // The clock counts milliseconds and the lifetime seconds: issued at 5000 with a lifetime of
    // 60, a token would expire at 65000.
    db_.prepare(
           "INSERT INTO identity_id_tokens (token_hash, local_id, expires_at_ms) "
           "VALUES (?1, ?2, ?3)")
        .bind(1, tokenHash(idToken))
        .bind(2, localId)
        .bind(3, clock_.nowMs() + idTokenLifetimeSeconds * 1000)
        .run();
    return idToken;
}

IdentityTokenPair IdentityTokenStore::issue(const QString& localId) {
    const QString refreshToken = newToken("oir_");
    db_.prepare("INSERT INTO identity_refresh_tokens (token_hash, local_id) VALUES (?1, ?2)")
        .bind(1, tokenHash(refreshToken))
        .bind(2, localId)
        .run();
    return IdentityTokenPair{issueIdToken(localId), refreshToken, localId};
}

// The provider keeps the refresh token and hands out a fresh id token.
std::optional<IdentityTokenPair> IdentityTokenStore::refresh(const QString& refreshToken) {
    auto query = db_.prepare("SELECT local_id FROM identity_refresh_tokens WHERE token_hash = ?1");
    query.bind(1, tokenHash(refreshToken));
    if (!query.step()) {
        return std::nullopt;
    }
    const QString localId = query.text(0);
    // The refresh token handed back is the caller's own string, since the table has no more than
    // its hash.
    return IdentityTokenPair{issueIdToken(localId), refreshToken, localId};
}

std::optional<IdentityTokenCheck> IdentityTokenStore::check(const QString& idToken) const {
    auto query =
        db_.prepare("SELECT local_id, expires_at_ms FROM identity_id_tokens WHERE token_hash = ?1");
    query.bind(1, tokenHash(idToken));
    if (!query.step()) {
        return std::nullopt;
    }
    // The expiry moment itself counts as expired: with 65000 stored, 64999 is live and 65000 is
    // not. An expired token still names its account, while an unknown one gives no result at all.
    const bool live = query.int64(1) > clock_.nowMs();
    return IdentityTokenCheck{
        live ? IdentityTokenCheck::State::live : IdentityTokenCheck::State::expired, query.text(0)};
}

}  // namespace orbelin::devserver
