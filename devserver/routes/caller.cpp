/*
 * Turns a request's bearer token into the user and session behind it. The checks run token,
 * session, user, then closed account, and the session is touched once all of them have passed. A
 * missing token, no matching session, an ended session and a missing user share one 401 answer, so
 * the client cannot tell them apart, while a deleted or banned account gets a 403.
 */
#include "devserver/routes/caller.h"

#include "devserver/http/refusal.h"
#include "devserver/state/dev_state.h"

namespace orbelin::devserver {

namespace {

Refusal unauthorized() {
    return refuse(401, "UNAUTHORIZED", QStringLiteral("Sign-in required"));
}

QString bearerToken(const RecordedRequest& request) {
    const QByteArray value = request.authorization.trimmed();
    constexpr QLatin1String scheme("bearer ");
    // The value is already trimmed, so a bare "Bearer" has 6 characters against the scheme's 7 and
    // yields an empty token.
    if (value.size() <= scheme.size() ||
        QLatin1String(value.left(scheme.size())).compare(scheme, Qt::CaseInsensitive) != 0) {
        return {};
    }
    return QString::fromUtf8(value.mid(scheme.size()).trimmed());
}

}  // namespace

void refuseClosedAccount(const UserRecord& user) {
    if (user.deleted) {
        throw refuse(403, "ACCOUNT_DELETED", QStringLiteral("This account was deleted"));
    }
    if (user.banned) {
        throw refuse(403, "ACCOUNT_BANNED", QStringLiteral("This account is suspended"));
    }
}

Caller authenticate(const RecordedRequest& request, DevState& state) {
    const QString token = bearerToken(request);
    if (token.isEmpty()) {
        throw unauthorized();
    }
    const auto session = state.sessions().findByAccessToken(token);
    if (!session || session->ended) {
        throw unauthorized();
    }
    const auto user = state.users().find(session->userId);
    if (!user) {
        throw unauthorized();
    }
    refuseClosedAccount(*user);
    state.sessions().touch(session->id);
    return Caller{*user, *session};
}

}  // namespace orbelin::devserver
