#pragma once

#include <QtCore/QString>

#include <optional>

namespace orbelin::devserver {

class Database;
class ServerClock;

struct UserSeed {
    QString email;
    QString displayName;
    QString contactPhone;
    QString bio;
};

struct AvatarRef {
    QString id;
    QString url;
    QString expiresAt;
};

struct UserRecord {
    qint64 id = 0;
    std::optional<QString> email;
    std::optional<QString> contactPhone;
    std::optional<QString> displayName;
    std::optional<QString> bio;
    std::optional<AvatarRef> avatar;
    bool showPresence = true;
    bool banned = false;
    bool deleted = false;
    bool bot = false;  // an automated account (the assistant)
    QString createdAt;
};

// The accounts. Empty seed texts are stored as NULL.
class UserStore {
public:
    UserStore(Database& db, const ServerClock& clock) : db_(db), clock_(clock) {}

    qint64 create(const UserSeed& seed);
    std::optional<UserRecord> find(qint64 id) const;

    // These throw UnknownRecord for an id the store does not have.
    void setBanned(qint64 id, bool banned);
    void setDeleted(qint64 id, bool deleted);
    void setBot(qint64 id, bool bot);
    void setDisplayName(qint64 id, const QString& name);
    void setBio(qint64 id, const std::optional<QString>& bio);

private:
    void setFlag(const char* sql, qint64 id, bool value);

    Database& db_;
    const ServerClock& clock_;
};

}  // namespace orbelin::devserver
