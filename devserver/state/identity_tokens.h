#pragma once

#include <QtCore/QString>

#include <optional>

namespace orbelin::devserver {

class Database;
class ServerClock;

struct IdentityTokenPair {
    QString idToken;
    QString refreshToken;
    QString localId;
};

// What an id token stands for, when it is one this provider issued.
struct IdentityTokenCheck {
    enum class State { live, expired };
    State state = State::live;
    QString localId;
};

// The identity provider's id and refresh tokens: random opaque texts, kept only as SHA-256.
// An id token lives an hour; a refresh token until the store is cleared.
class IdentityTokenStore {
public:
    static constexpr qint64 idTokenLifetimeSeconds = 3600;

    IdentityTokenStore(Database& db, const ServerClock& clock) : db_(db), clock_(clock) {}

    static void createSchema(Database& db);

    IdentityTokenPair issue(const QString& localId);
    // A new id token for a refresh token; nothing when the refresh token is unknown.
    std::optional<IdentityTokenPair> refresh(const QString& refreshToken);
    // Nothing when the text is not an id token of this provider.
    std::optional<IdentityTokenCheck> check(const QString& idToken) const;

private:
    QString issueIdToken(const QString& localId);

    Database& db_;
    const ServerClock& clock_;
};

}  // namespace orbelin::devserver
