/*
 * Maps each session kind to its wire name and back. The reverse lookup compares against
 * sessionKindName's own output, so the spellings live only in the switch; the match is exact, and
 * "Phone" gives nullopt.
 */
#include "core/api/session_kind.h"

namespace orbelin::core {

QString sessionKindName(SessionKind kind) {
    switch (kind) {
        case SessionKind::phone:
            return QStringLiteral("phone");
        case SessionKind::desktop:
            return QStringLiteral("desktop");
        case SessionKind::web:
            return QStringLiteral("web");
    }
    return QString();
}

QString toString(SessionKind kind) {
    return QStringLiteral("SessionKind.") + sessionKindName(kind);
}

std::optional<SessionKind> sessionKindFromName(const QString& name) {
    // A new kind must join this list as well as the switch, or its name cannot be read back.
    for (SessionKind kind : {SessionKind::phone, SessionKind::desktop, SessionKind::web}) {
        if (sessionKindName(kind) == name) {
            return kind;
        }
    }
    return std::nullopt;
}

}  // namespace orbelin::core
