/*
 * Converts between identity state and the JSON of the identity calls, and resolves an id token to
 * its user for the calls that need one.
 */
#include "devserver/routes/identity_json.h"

#include "devserver/routes/identity_errors.h"

namespace orbelin::devserver {

QString textField(const Json& body, const char* key) {
    const auto it = body.find(key);
    // A field of the wrong type reads as absent, so callers answer a numeric e-mail as a missing
    // one.
    if (it == body.end() || !it->is_string()) {
        return {};
    }
    return toQString(*it);
}

void putTokens(Json& answer, const IdentityTokenPair& tokens) {
    answer["idToken"] = toStd(tokens.idToken);
    answer["refreshToken"] = toStd(tokens.refreshToken);
    // Sent as text, not as a number, like the times in identityUserJson.
    answer["expiresIn"] = std::to_string(IdentityTokenStore::idTokenLifetimeSeconds);
}

Json identityUserJson(const IdentityUser& user, const QList<IdentityProviderInfo>& providers) {
    Json providerList = Json::array();
    for (const auto& provider : providers) {
        Json info = Json::object();
        info["providerId"] = toStd(provider.providerId);
        info["federatedId"] = toStd(provider.federatedId);
        // An empty e-mail is left out instead of being sent as "", here and for the user below,
        // where displayName follows the same rule.
        if (!provider.email.isEmpty()) {
            info["email"] = toStd(provider.email);
        }
        info["rawId"] = toStd(provider.federatedId);
        providerList.push_back(info);
    }
    Json json = Json::object();
    json["localId"] = toStd(user.localId);
    if (!user.email.isEmpty()) {
        json["email"] = toStd(user.email);
    }
    if (!user.displayName.isEmpty()) {
        json["displayName"] = toStd(user.displayName);
    }
    json["emailVerified"] = user.emailVerified;
    json["providerUserInfo"] = providerList;
    json["createdAt"] = std::to_string(user.createdAtMs);
    json["lastLoginAt"] = std::to_string(user.lastLoginAtMs);
    return json;
}

IdentityUser userOfIdToken(IdentityState& identity, const QString& idToken) {
    const auto check = idToken.isEmpty() ? std::nullopt : identity.tokens().check(idToken);
    // The order sets the answer: an empty or unknown token first, then an expired one, then a
    // token whose user can't be found. An expired token of a removed user thus gives
    // TOKEN_EXPIRED.
    if (!check) {
        throw identityError(QStringLiteral("INVALID_ID_TOKEN"));
    }
    if (check->state == IdentityTokenCheck::State::expired) {
        throw identityError(QStringLiteral("TOKEN_EXPIRED"));
    }
    const auto user = identity.users().find(check->localId);
    if (!user) {
        throw identityError(QStringLiteral("USER_NOT_FOUND"));
    }
    return *user;
}

}  // namespace orbelin::devserver
