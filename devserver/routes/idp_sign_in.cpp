/*
 * Signs a user in with a Google or Apple id token. The token arrives in a form nested in the JSON
 * body, is looked up among those the OAuth state knows, and is checked against the named provider
 * before signInFederated sees it. The outcome is either a request for confirmation without tokens
 * or a full sign-in with a fresh pair.
 */
#include "devserver/routes/idp_sign_in.h"

#include "devserver/routes/form_body.h"
#include "devserver/routes/identity_errors.h"
#include "devserver/routes/identity_json.h"
#include "devserver/state/identity_state.h"

#include <QtCore/QCryptographicHash>

namespace orbelin::devserver {

namespace {

Refusal invalidIdpResponse(const char* why) {
    return identityError(QStringLiteral("INVALID_IDP_RESPONSE : ") + QLatin1String(why));
}

QString sha256Hex(const QString& text) {
    // toHex writes lower-case digits and the result is compared as text, so the stored nonceHash
    // must be lower-case hex too.
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The provider's id token of postBody, checked: a token of that provider, and for Apple the
// raw nonce whose SHA-256 the token was bound to.
ProviderIdToken verifiedProviderToken(const QUrlQuery& postBody, OAuthProvider provider,
                                      IdentityState& identity) {
    const QString idToken = formValue(postBody, "id_token");
    if (idToken.isEmpty()) {
        throw invalidIdpResponse("id_token missing");
    }
    const auto token = identity.oauth().findIdToken(idToken);
    // A known token of the other provider is refused like an unknown one, for instance a Google
    // token sent with "apple.com".
    if (!token || token->provider != provider) {
        throw invalidIdpResponse("id_token not issued by the provider");
    }
    // The nonce is asked for only when the Apple token was bound to one. The form carries it raw,
    // and it is hashed here for the comparison.
    if (provider == OAuthProvider::apple && !token->nonceHash.isEmpty()) {
        const QString rawNonce = formValue(postBody, "nonce");
        if (rawNonce.isEmpty() || sha256Hex(rawNonce) != token->nonceHash) {
            throw invalidIdpResponse("nonce does not match");
        }
    }
    return *token;
}

}  // namespace

Reply signInWithIdp(const RouteRequest& request, IdentityState& identity) {
    requireApiKey(request.http, identity);
    const auto body = parseJsonObject(request.http.body);
    if (!body) {
        throw identityError(QStringLiteral("INVALID_ARGUMENT : Invalid JSON payload received"));
    }
    // Only its presence matters; the value is not used any further.
    if (textField(*body, "requestUri").isEmpty()) {
        throw identityError(QStringLiteral("MISSING_REQUEST_URI"));
    }
    // Decoded twice: once as a JSON text and then as a form, whose own values are percent-encoded.
    const QUrlQuery postBody = formValues(textField(*body, "postBody").toUtf8());
    const QString providerId = formValue(postBody, "providerId");
    // Left unset because each branch below either assigns it or throws.
    OAuthProvider provider;
    if (providerId == QLatin1String("google.com")) {
        provider = OAuthProvider::google;
    } else if (providerId == QLatin1String("apple.com")) {
        provider = OAuthProvider::apple;
    } else {
        throw identityError(QStringLiteral("INVALID_PROVIDER_ID : Provider Id is not supported."));
    }
    const ProviderIdToken token = verifiedProviderToken(postBody, provider, identity);

    const FederatedSignIn result = identity.users().signInFederated(
        providerId, token.subject, token.account.email, token.account.emailVerified, QString());
    Json answer = Json::object();
    answer["kind"] = "identitytoolkit#VerifyAssertionResponse";
    answer["federatedId"] = toStd(token.subject);
    answer["providerId"] = toStd(providerId);
    // Added before the confirmation branch, so both kinds of answer carry the e-mail, in
    // normalised form.
    if (!token.account.email.isEmpty()) {
        answer["email"] = toStd(normalizedEmail(token.account.email));
    }
    if (result.result == FederatedSignIn::Result::needsConfirmation) {
        // Another account holds the e-mail and this provider does not vouch for it: no
        // tokens, as the real provider answers.
        answer["needConfirmation"] = true;
        return jsonReply(200, answer);
    }
    // Reached only when no confirmation is needed, so a sign-in that stops above changes no login
    // time and issues no tokens.
    identity.users().touchLogin(result.user.localId);
    answer["localId"] = toStd(result.user.localId);
    // This is the state of the account, which need not equal what the provider's token says.
    answer["emailVerified"] = result.user.emailVerified;
    answer["oauthIdToken"] = toStd(formValue(postBody, "id_token"));
    putTokens(answer, identity.tokens().issue(result.user.localId));
    if (result.isNewUser) {
        answer["isNewUser"] = true;
    }
    return jsonReply(200, answer);
}

}  // namespace orbelin::devserver
