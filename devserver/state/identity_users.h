#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace orbelin::devserver {

class Database;
class ServerClock;

// One account of the identity provider (its own table, apart from the backend's users).
struct IdentityUser {
    QString localId;
    QString email;  // lower case; empty when the provider gave none
    bool hasPassword = false;
    bool emailVerified = false;
    QString displayName;
    qint64 createdAtMs = 0;
    qint64 lastLoginAtMs = 0;
};

// A sign-in method of an identity user: "password" or a federated provider.
struct IdentityProviderInfo {
    QString providerId;   // "password", "google.com", "apple.com"
    QString federatedId;  // the e-mail for "password", the provider's subject otherwise
    QString email;
};

// What a federated sign-in found or made.
struct FederatedSignIn {
    enum class Result { signedIn, needsConfirmation };
    Result result = Result::signedIn;
    IdentityUser user;
    bool isNewUser = false;
};

// The identity provider's accounts. Passwords are kept only as SHA-256 of a per-user salt
// and the password. E-mail addresses are compared in lower case.
class IdentityUserStore {
public:
    IdentityUserStore(Database& db, const ServerClock& clock) : db_(db), clock_(clock) {}

    static void createSchema(Database& db);

    // Nothing when the e-mail is taken.
    std::optional<IdentityUser> createWithPassword(const QString& email, const QString& password,
                                                   bool emailVerified);
    std::optional<IdentityUser> find(const QString& localId) const;
    std::optional<IdentityUser> findByEmail(const QString& email) const;
    bool passwordMatches(const QString& localId, const QString& password) const;
    QList<IdentityProviderInfo> providers(const QString& localId) const;

    // Finds the user of (provider, subject), else links the provider to the user holding the
    // e-mail, else creates one. A verified provider e-mail that meets an unverified account
    // removes that account's password, so whoever set it cannot keep a way in; an unverified
    // provider e-mail that meets an existing account is not linked (needs confirmation).
    FederatedSignIn signInFederated(const QString& providerId, const QString& subject,
                                    const QString& email, bool emailVerified,
                                    const QString& displayName);

    // False when no user has the e-mail.
    bool setEmailVerified(const QString& email, bool verified);
    void touchLogin(const QString& localId);

    // The backend user created for an identity user, if any.
    std::optional<qint64> linkedUser(const QString& localId) const;
    void link(const QString& localId, qint64 userId);

private:
    void addProvider(const QString& localId, const IdentityProviderInfo& info);
    std::optional<IdentityUser> findWhere(const char* sql, const QString& key) const;
    IdentityUser insert(const QString& email, const std::optional<QString>& salt,
                        const std::optional<QString>& hash, bool emailVerified,
                        const QString& displayName);

    Database& db_;
    const ServerClock& clock_;
};

// Lower case, blanks around removed: the form e-mails are stored and compared in.
QString normalizedEmail(const QString& email);

}  // namespace orbelin::devserver
