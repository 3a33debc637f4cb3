/*
 * Builds the provider-style error replies and checks the API key that identity calls carry in
 * their query.
 */
#include "devserver/routes/identity_errors.h"

#include "devserver/routes/form_body.h"

namespace orbelin::devserver {

Refusal identityError(const QString& message, int status) {
    const std::string text = toStd(message);
    Json error = Json::object();
    error["code"] = status;
    error["message"] = text;
    error["errors"] =
        Json::array({Json{{"message", text}, {"domain", "global"}, {"reason", "invalid"}}});
    return Refusal(jsonReply(status, Json{{"error", error}}));
}

void requireApiKey(const RecordedRequest& request, IdentityState& identity) {
    const QString key = queryValue(request.query, "key");
    // An absent key reads as empty and is refused on its own, whatever key is configured.
    if (key.isEmpty() || key != identity.config().apiKey) {
        throw identityError(QStringLiteral("API_KEY_INVALID"));
    }
}

}  // namespace orbelin::devserver
