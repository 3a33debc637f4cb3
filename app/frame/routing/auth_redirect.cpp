/*
 * Maps the authentication state to the location it permits and reports a redirect only when that
 * differs from the matched one. The state tests run in order and the first hit decides. A state
 * that none of them catches leaves the location alone.
 */
#include "frame/routing/auth_redirect.h"

namespace orbelin::frame {

namespace {

QString target(const auth::AuthState& state, const QString& matched) {
    using namespace auth;
    if (const auto* signedIn = std::get_if<AuthSignedIn>(&state)) {
        if (signedIn->linkUnconfirmed) {
            return QStringLiteral("/linked");
        }
        // The prefix ends in a slash, so "/home/feed" stays while "/splash" and a bare "/home" go
        // to "/home/chats".
        return matched.startsWith(QLatin1String("/home/")) ? matched
                                                           : QStringLiteral("/home/chats");
    }
    if (isState<AuthNeedsName>(state)) {
        return QStringLiteral("/profile/name");
    }
    if (isState<AuthNeedsVerification>(state)) {
        return QStringLiteral("/verify-email");
    }
    if (isState<AuthSignedOut>(state)) {
        const bool reachable = matched == QLatin1String("/sign-in") ||
                               matched == QLatin1String("/sign-up") ||
                               matched == QLatin1String("/reset-password");
        return reachable ? matched : QStringLiteral("/sign-in");
    }
    if (isState<AuthRestoreFailed>(state)) {
        return QStringLiteral("/restore-failed");
    }
    if (isState<AuthLoading>(state)) {
        return QStringLiteral("/splash");
    }
    return matched;
}

}  // namespace

std::optional<QString> redirectForAuthState(const auth::AuthState& state, const QString& matched) {
    // Equality means stay: signed out on "/sign-up" gives none, on "/home/me" gives "/sign-in".
    QString next = target(state, matched);
    if (next == matched) {
        return std::nullopt;
    }
    return next;
}

}  // namespace orbelin::frame
