/*
 * Creates, reads and updates the backend's user records. Each setter runs one UPDATE and then
 * requireChanged(), which turns an id that matched no row into UnknownRecord, while find() reports
 * the same case as an empty result. Deleting and banning only set flags, so the row remains and
 * find() still returns it.
 */
#include "devserver/state/users.h"

#include "devserver/state/database.h"
#include "devserver/state/server_clock.h"
#include "devserver/state/state_error.h"

namespace orbelin::devserver {

namespace {

std::optional<QString> orNull(const QString& text) {
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

// Call this directly after the UPDATE, since changes() speaks of the latest write. SQLite counts
// matched rows, so writing an unchanged value does not throw.
void requireChanged(Database& db, qint64 id) {
    if (db.changes() == 0) {
        throw UnknownRecord("no user " + std::to_string(id));
    }
}

}  // namespace

qint64 UserStore::create(const UserSeed& seed) {
    db_.prepare(
           "INSERT INTO users (email, display_name, contact_phone, bio, created_at) "
           "VALUES (?1, ?2, ?3, ?4, ?5)")
        .bind(1, orNull(seed.email))
        .bind(2, orNull(seed.displayName))
        .bind(3, orNull(seed.contactPhone))
        .bind(4, orNull(seed.bio))
        .bind(5, clock_.nowIso())
        .run();
    return db_.lastInsertId();
}

std::optional<UserRecord> UserStore::find(qint64 id) const {
    auto query = db_.prepare(
        "SELECT id, email, contact_phone, display_name, bio, avatar_id, avatar_url, "
        "avatar_expires_at, show_presence, banned, deleted, created_at, bot FROM users WHERE id = "
        "?1");
    query.bind(1, id);
    if (!query.step()) {
        return std::nullopt;
    }
    UserRecord user;
    user.id = query.int64(0);
    user.email = query.optionalText(1);
    user.contactPhone = query.optionalText(2);
    user.displayName = query.optionalText(3);
    user.bio = query.optionalText(4);
    // avatar_id alone decides whether there is an avatar; the URL and expiry are read only along
    // with it.
    if (!query.isNull(5)) {
        user.avatar = AvatarRef{query.text(5), query.text(6), query.text(7)};
    }
    user.showPresence = query.int64(8) != 0;
    user.banned = query.int64(9) != 0;
    user.deleted = query.int64(10) != 0;
    user.createdAt = query.text(11);
    user.bot = query.int64(12) != 0;
    return user;
}

// The statement must take the flag as ?1 and the user id as ?2.
void UserStore::setFlag(const char* sql, qint64 id, bool value) {
    db_.prepare(sql).bind(1, qint64(value ? 1 : 0)).bind(2, id).run();
    requireChanged(db_, id);
}

void UserStore::setBanned(qint64 id, bool banned) {
    setFlag("UPDATE users SET banned = ?1 WHERE id = ?2", id, banned);
}

void UserStore::setDeleted(qint64 id, bool deleted) {
    setFlag("UPDATE users SET deleted = ?1 WHERE id = ?2", id, deleted);
}

void UserStore::setBot(qint64 id, bool bot) {
    setFlag("UPDATE users SET bot = ?1 WHERE id = ?2", id, bot);
}

// Stores the name as given, whereas create() turns an empty one into NULL.
void UserStore::setDisplayName(qint64 id, const QString& name) {
    db_.prepare("UPDATE users SET display_name = ?1 WHERE id = ?2").bind(1, name).bind(2, id).run();
    requireChanged(db_, id);
}

// An absent bio is bound as it is, which clears the column to NULL.
void UserStore::setBio(qint64 id, const std::optional<QString>& bio) {
    db_.prepare("UPDATE users SET bio = ?1 WHERE id = ?2").bind(1, bio).bind(2, id).run();
    requireChanged(db_, id);
}

}  // namespace orbelin::devserver
