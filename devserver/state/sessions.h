#pragma once

#include <QtCore/QString>

#include <optional>
#include <vector>

namespace orbelin::devserver {

class Database;
class ServerClock;

// The installation a session was opened or last refreshed from.
struct DeviceInfo {
    QString kind;
    QString installId;
    QString name;
    QString platform;
};

struct SessionTokens {
    qint64 sessionId = 0;
    qint64 userId = 0;
    QString accessToken;
    QString refreshToken;
};

struct SessionInfo {
    qint64 id = 0;
    qint64 userId = 0;
    bool ended = false;
    QString endReason;  // empty when ended without one
    std::optional<DeviceInfo> device;
    QString createdAt;
    QString lastSeenAt;  // the last authenticated request; empty = never since created
};

// Sessions and their tokens. Only SHA-256 hashes of tokens are stored. A session holds one
// refresh token at a time (a refresh replaces it) and any number of access tokens.
class SessionStore {
public:
    static constexpr qint64 accessTokenLifetimeMs = 15 * 60 * 1000;

    SessionStore(Database& db, const ServerClock& clock) : db_(db), clock_(clock) {}

    SessionTokens create(qint64 userId, const std::optional<DeviceInfo>& device = std::nullopt);
    std::optional<SessionInfo> find(qint64 sessionId) const;
    std::optional<SessionInfo> findByRefreshToken(const QString& refreshToken) const;
    // Only tokens that are neither expired nor marked expired.
    std::optional<SessionInfo> findByAccessToken(const QString& accessToken) const;

    // A new refresh and access token for the session; the old refresh token stops working.
    SessionTokens rotate(qint64 sessionId, const std::optional<DeviceInfo>& device);

    // Throws UnknownRecord for an unknown session.
    void end(qint64 sessionId, const QString& reason);
    void expireAccessTokens(qint64 userId);

    // The sessions of a user that have not ended, oldest first.
    std::vector<SessionInfo> activeForUser(qint64 userId) const;
    // Marks the session as seen now (every authenticated request does).
    void touch(qint64 sessionId);
    // Throws UnknownRecord for an unknown session.
    void setLastSeen(qint64 sessionId, const QString& iso);

private:
    QString issueAccessToken(qint64 sessionId);
    void recordDevice(qint64 sessionId, const DeviceInfo& device);
    std::optional<SessionInfo> findWhere(const char* sql, const QString& key) const;

    Database& db_;
    const ServerClock& clock_;
};

}  // namespace orbelin::devserver
