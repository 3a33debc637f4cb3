/*
 * Turns an authentication state into a short label by visiting the variant with one overload per
 * alternative. There is no catch-all overload, so a new alternative in AuthState stops the build
 * here until it has a label.
 */
#include "features/auth/controller/auth_state.h"

namespace orbelin::auth {

QString describe(const AuthState& state) {
    struct Describe {
        QString operator()(const AuthLoading&) const { return QStringLiteral("AuthLoading"); }
        QString operator()(const AuthRestoreFailed& s) const {
            return QStringLiteral("AuthRestoreFailed(") + s.failure.toString() + QLatin1Char(')');
        }
        // The brackets appear only with a reason, so a sign-out without one reads just
        // "AuthSignedOut".
        QString operator()(const AuthSignedOut& s) const {
            return s.reason ? QStringLiteral("AuthSignedOut(") + core::toString(*s.reason) +
                                  QLatin1Char(')')
                            : QStringLiteral("AuthSignedOut");
        }
        // Shows the flag alone; s.email stays out because the label ends up in logs.
        QString operator()(const AuthNeedsVerification& s) const {
            return s.emailSent ? QStringLiteral("AuthNeedsVerification(sent)")
                               : QStringLiteral("AuthNeedsVerification");
        }
        QString operator()(const AuthNeedsName& s) const {
            return s.linkUnconfirmed ? QStringLiteral("AuthNeedsName(link unconfirmed)")
                                     : QStringLiteral("AuthNeedsName");
        }
        QString operator()(const AuthSignedIn& s) const {
            return s.linkUnconfirmed ? QStringLiteral("AuthSignedIn(link unconfirmed)")
                                     : QStringLiteral("AuthSignedIn");
        }
    };
    return std::visit(Describe{}, state);
}

}  // namespace orbelin::auth
