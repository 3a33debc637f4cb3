#pragma once

#include "devserver/state/identity_fakes.h"
#include "devserver/state/identity_tokens.h"
#include "devserver/state/identity_users.h"

#include <QtCore/QList>
#include <QtCore/QString>

namespace orbelin::devserver {

class Database;
class ServerClock;

// The project settings the identity provider and the OAuth fakes check callers against.
struct IdentityConfig {
    QString apiKey;
    QString googleClientId;
    QString googleClientSecret;
    QString appleServiceId;
};

// Everything the server remembers as identity provider and as Google and Apple: accounts
// and tokens in SQLite, the fake pages' short-lived state in memory.
class IdentityState {
public:
    IdentityState(Database& db, const ServerClock& clock);

    IdentityConfig& config() { return config_; }
    IdentityUserStore& users() { return users_; }
    IdentityTokenStore& tokens() { return tokens_; }
    OAuthFakes& oauth() { return oauth_; }

    QList<SentOobCode>& sentOobCodes() { return sentOobCodes_; }
    // Every device name other than the default one of its kind and platform is refused.
    bool refuseDeviceNames = false;

private:
    IdentityConfig config_;
    IdentityUserStore users_;
    IdentityTokenStore tokens_;
    OAuthFakes oauth_;
    QList<SentOobCode> sentOobCodes_;
};

}  // namespace orbelin::devserver
