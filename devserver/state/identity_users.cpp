/*
 * Keeps the identity provider's accounts, their sign-in methods and their links to backend users
 * in three SQLite tables. Both ways of making an account, by password or by federated sign-in, go
 * through insert() and then addProvider(), so a new account starts with one sign-in method.
 * Account reads share userColumns and readUser(), which tell whether a password exists without
 * exposing its hash. Addresses are normalized before they are stored or looked up, and the UNIQUE
 * constraint on email relies on that. createSchema() has to run before the rest.
 */
#include "devserver/state/identity_users.h"

#include "devserver/state/database.h"
#include "devserver/state/server_clock.h"
#include "devserver/state/tokens.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QRandomGenerator>

namespace orbelin::devserver {

namespace {

// The order is fixed by readUser(), which reads by position, so change both together. The third
// entry is a test that yields 0 or 1, so the hash itself is not fetched.
constexpr const char* userColumns =
    "local_id, email, password_hash IS NOT NULL, email_verified, display_name, created_at_ms, "
    "last_login_at_ms";

IdentityUser readUser(const Statement& row) {
    IdentityUser user;
    user.localId = row.text(0);
    user.email = row.text(1);
    user.hasPassword = row.int64(2) != 0;
    user.emailVerified = row.int64(3) != 0;
    user.displayName = row.text(4);
    user.createdAtMs = row.int64(5);
    user.lastLoginAtMs = row.int64(6);
    return user;
}

// 28 letters and digits, like the provider's own user ids.
QString newLocalId() {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString id;
    for (int i = 0; i < 28; ++i) {
        // bounded(62) yields 0 to 61, one index for each of the 26 + 26 + 10 characters, so the
        // array's closing zero byte is not picked. A different alphabet needs a different bound.
        id += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(62)]);
    }
    return id;
}

QString newSalt() {
    return newToken("");
}

// The salt goes in as its stored text, in front of the password, and the digest comes out as 64
// hex digits. Changing the order or the encoding would make the hashes already stored stop
// matching.
QString passwordHash(const QString& salt, const QString& password) {
    return QString::fromLatin1(
        QCryptographicHash::hash(salt.toUtf8() + password.toUtf8(), QCryptographicHash::Sha256)
            .toHex());
}

// Empty text becomes NULL. This matters for email: SQLite lets a UNIQUE column hold many NULLs but
// refuses a second empty string, so accounts without an address can exist side by side.
std::optional<QString> orNull(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

}  // namespace

QString normalizedEmail(const QString& email) {
    return email.trimmed().toLower();
}

// IF NOT EXISTS lets this run on an existing database, but a table already there keeps its old
// columns when the text here changes. The keys of identity_links pair an identity user with at
// most one backend user, and the reverse.
void IdentityUserStore::createSchema(Database& db) {
    db.exec(R"sql(
CREATE TABLE IF NOT EXISTS identity_users (
    local_id TEXT PRIMARY KEY,
    email TEXT UNIQUE,
    password_salt TEXT,
    password_hash TEXT,
    email_verified INTEGER NOT NULL DEFAULT 0,
    display_name TEXT,
    created_at_ms INTEGER NOT NULL,
    last_login_at_ms INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS identity_providers (
    provider_id TEXT NOT NULL,
    federated_id TEXT NOT NULL,
    local_id TEXT NOT NULL REFERENCES identity_users(local_id),
    email TEXT,
    PRIMARY KEY (provider_id, federated_id)
);
CREATE TABLE IF NOT EXISTS identity_links (
    local_id TEXT PRIMARY KEY REFERENCES identity_users(local_id),
    user_id INTEGER NOT NULL UNIQUE REFERENCES users(id)
);
)sql");
}

// Expects an email that is already normalized, and salt and hash either both set or both absent.
// The row is read back so that the result carries the table's defaults, such as a last login of 0.
IdentityUser IdentityUserStore::insert(const QString& email, const std::optional<QString>& salt,
                                       const std::optional<QString>& hash, bool emailVerified,
                                       const QString& displayName) {
    const QString localId = newLocalId();
    db_.prepare(
           "INSERT INTO identity_users (local_id, email, password_salt, password_hash, "
           "email_verified, display_name, created_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
        .bind(1, localId)
        .bind(2, orNull(email))
        .bind(3, salt)
        .bind(4, hash)
        .bind(5, qint64(emailVerified ? 1 : 0))
        .bind(6, orNull(displayName))
        .bind(7, clock_.nowMs())
        .run();
    return *find(localId);
}

std::optional<IdentityUser> IdentityUserStore::createWithPassword(const QString& email,
                                                                  const QString& password,
                                                                  bool emailVerified) {
    const QString normalized = normalizedEmail(email);
    if (findByEmail(normalized)) {
        return std::nullopt;
    }
    const QString salt = newSalt();
    IdentityUser user =
        insert(normalized, salt, passwordHash(salt, password), emailVerified, QString());
    addProvider(user.localId,
                IdentityProviderInfo{QStringLiteral("password"), normalized, normalized});
    return user;
}

// The statement must select userColumns in their order and take the key as ?1.
std::optional<IdentityUser> IdentityUserStore::findWhere(const char* sql,
                                                         const QString& key) const {
    auto query = db_.prepare(sql);
    query.bind(1, key);
    if (!query.step()) {
        return std::nullopt;
    }
    return readUser(query);
}

std::optional<IdentityUser> IdentityUserStore::find(const QString& localId) const {
    const std::string sql =
        std::string("SELECT ") + userColumns + " FROM identity_users WHERE local_id = ?1";
    return findWhere(sql.c_str(), localId);
}

std::optional<IdentityUser> IdentityUserStore::findByEmail(const QString& email) const {
    const QString normalized = normalizedEmail(email);
    // Accounts without an address hold NULL, so an empty search is answered without a query.
    // signInFederated() counts on this to make a separate account when the provider gives no
    // address.
    if (normalized.isEmpty()) {
        return std::nullopt;
    }
    const std::string sql =
        std::string("SELECT ") + userColumns + " FROM identity_users WHERE email = ?1";
    return findWhere(sql.c_str(), normalized);
}

bool IdentityUserStore::passwordMatches(const QString& localId, const QString& password) const {
    auto query =
        db_.prepare("SELECT password_salt, password_hash FROM identity_users WHERE local_id = ?1");
    query.bind(1, localId);
    // An unknown id fails here, and so does an account with a NULL hash, which matches no password
    // at all.
    if (!query.step() || query.isNull(1)) {
        return false;
    }
    const QByteArray expected = query.text(1).toLatin1();
    const QByteArray actual = passwordHash(query.text(0), password).toLatin1();
    // Compare every byte so the answer time says nothing about how much matched.
    if (expected.size() != actual.size()) {
        return false;
    }
    // XOR leaves bits only where two characters differ, and OR keeps them: 'a' against 'b' gives
    // 0x61 ^ 0x62 = 0x03, so diff stays nonzero whatever follows.
    char diff = 0;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        diff |= static_cast<char>(expected.at(i) ^ actual.at(i));
    }
    return diff == 0;
}

QList<IdentityProviderInfo> IdentityUserStore::providers(const QString& localId) const {
    auto query = db_.prepare(
        "SELECT provider_id, federated_id, email FROM identity_providers WHERE local_id = ?1 "
        "ORDER BY rowid");
    query.bind(1, localId);
    QList<IdentityProviderInfo> list;
    while (query.step()) {
        list.append(IdentityProviderInfo{query.text(0), query.text(1), query.text(2)});
    }
    return list;
}

// A known pair of provider and federated id is replaced, even when it belonged to another account.
// The replacement gets a new rowid, which moves the entry to the end of providers().
void IdentityUserStore::addProvider(const QString& localId, const IdentityProviderInfo& info) {
    db_.prepare(
           "INSERT OR REPLACE INTO identity_providers (provider_id, federated_id, local_id, email) "
           "VALUES (?1, ?2, ?3, ?4)")
        .bind(1, info.providerId)
        .bind(2, info.federatedId)
        .bind(3, localId)
        .bind(4, orNull(info.email))
        .run();
}

FederatedSignIn IdentityUserStore::signInFederated(const QString& providerId,
                                                   const QString& subject, const QString& email,
                                                   bool emailVerified, const QString& displayName) {
    const QString normalized = normalizedEmail(email);
    {
        // The subject is tried before the address, so someone who changed their address at the
        // provider still reaches the same account. The stored address stays as it was.
        auto query = db_.prepare(
            "SELECT local_id FROM identity_providers WHERE provider_id = ?1 AND federated_id = ?2");
        query.bind(1, providerId).bind(2, subject);
        if (query.step()) {
            return FederatedSignIn{FederatedSignIn::Result::signedIn, *find(query.text(0)), false};
        }
    }
    const IdentityProviderInfo info{providerId, subject, normalized};
    if (const auto existing = findByEmail(normalized)) {
        // Returns before addProvider(), so nothing is written and a repeated attempt gets the same
        // answer.
        if (!emailVerified) {
            return FederatedSignIn{FederatedSignIn::Result::needsConfirmation, *existing, false};
        }
        if (!existing->emailVerified) {
            // With the hash gone, passwordMatches() refuses the old password. Deleting the
            // "password" entry as well keeps providers() in step with that.
            db_.prepare(
                   "UPDATE identity_users SET password_salt = NULL, password_hash = NULL "
                   "WHERE local_id = ?1")
                .bind(1, existing->localId)
                .run();
            db_.prepare(
                   "DELETE FROM identity_providers WHERE local_id = ?1 AND provider_id = "
                   "'password'")
                .bind(1, existing->localId)
                .run();
            setEmailVerified(normalized, true);
        }
        addProvider(existing->localId, info);
        // existing was read before the updates, so the account is read again to show the removed
        // password and the verified address.
        return FederatedSignIn{FederatedSignIn::Result::signedIn, *find(existing->localId), false};
    }
    IdentityUser user = insert(normalized, std::nullopt, std::nullopt, emailVerified, displayName);
    addProvider(user.localId, info);
    return FederatedSignIn{FederatedSignIn::Result::signedIn, user, true};
}

bool IdentityUserStore::setEmailVerified(const QString& email, bool verified) {
    db_.prepare("UPDATE identity_users SET email_verified = ?1 WHERE email = ?2")
        .bind(1, qint64(verified ? 1 : 0))
        .bind(2, normalizedEmail(email))
        .run();
    // SQLite counts matched rows, so setting the value a user already has still returns true.
    return db_.changes() > 0;
}

void IdentityUserStore::touchLogin(const QString& localId) {
    db_.prepare("UPDATE identity_users SET last_login_at_ms = ?1 WHERE local_id = ?2")
        .bind(1, clock_.nowMs())
        .bind(2, localId)
        .run();
}

std::optional<qint64> IdentityUserStore::linkedUser(const QString& localId) const {
    auto query = db_.prepare("SELECT user_id FROM identity_links WHERE local_id = ?1");
    query.bind(1, localId);
    if (!query.step()) {
        return std::nullopt;
    }
    return query.int64(0);
}

// A plain INSERT: a second link for either side breaks a key of the table, so check linkedUser()
// first.
void IdentityUserStore::link(const QString& localId, qint64 userId) {
    db_.prepare("INSERT INTO identity_links (local_id, user_id) VALUES (?1, ?2)")
        .bind(1, localId)
        .bind(2, userId)
        .run();
}

}  // namespace orbelin::devserver
