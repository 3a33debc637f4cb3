/*
 * Translates between the backend's account-closing answers and the AccountClosed enumeration, and
 * decides from an ApiError whether a session is over. One constant table serves the three text
 * conversions, so reading and writing the wire text cannot drift apart. For a 401,
 * isSessionEndError makes the decision and sessionEndReasonOf then looks the reason up in that
 * table, while a 403 is judged by its error code alone.
 */
#include "core/api/session_end.h"

namespace orbelin::core {

namespace {

struct ReasonName {
    AccountClosed value;
    const char* reason;
    const char* name;
};

// A new enumerator needs a row here: without one both text functions return a null QString for it
// and its wire reason is not recognised. The two text columns differ where the wire uses snake
// case, as in "phone_changed" against "phoneChanged".
constexpr ReasonName kReasons[] = {
    {AccountClosed::banned, "banned", "banned"},
    {AccountClosed::deleted, "deleted", "deleted"},
    {AccountClosed::superseded, "superseded", "superseded"},
    {AccountClosed::phoneChanged, "phone_changed", "phoneChanged"},
    {AccountClosed::removed, "removed", "removed"},
    {AccountClosed::limit, "limit", "limit"},
    {AccountClosed::phoneSignedOut, "phone_signed_out", "phoneSignedOut"},
};

}  // namespace

QString reasonText(AccountClosed reason) {
    for (const ReasonName& entry : kReasons) {
        if (entry.value == reason) {
            return QLatin1String(entry.reason);
        }
    }
    return QString();
}

std::optional<AccountClosed> accountClosedFromReason(const QString& reason) {
    for (const ReasonName& entry : kReasons) {
        if (reason == QLatin1String(entry.reason)) {
            return entry.value;
        }
    }
    return std::nullopt;
}

QString toString(AccountClosed reason) {
    for (const ReasonName& entry : kReasons) {
        if (entry.value == reason) {
            return QStringLiteral("AccountClosed.") + QLatin1String(entry.name);
        }
    }
    return QString();
}

bool isSessionEndError(const ApiError& error) {
    if (error.kind() != ApiErrorKind::http || error.status() != 401 || !error.code()) {
        return false;
    }
    if (*error.code() == QLatin1String("SESSION_ENDED")) {
        return true;
    }
    return *error.code() == QLatin1String("INVALID_REFRESH_TOKEN") && error.reason() &&
           !error.reason()->isEmpty();
}

std::optional<AccountClosed> accountClosedAnswerOf(const ApiError& error) {
    if (error.kind() != ApiErrorKind::http || error.status() != 403 || !error.code()) {
        return std::nullopt;
    }
    if (*error.code() == QLatin1String("ACCOUNT_BANNED")) {
        return AccountClosed::banned;
    }
    if (*error.code() == QLatin1String("ACCOUNT_DELETED")) {
        return AccountClosed::deleted;
    }
    return std::nullopt;
}

std::optional<AccountClosed> sessionEndReasonOf(const ApiError& error) {
    // An empty result does not mean the session goes on: SESSION_ENDED with no reason, or with one
    // outside the table, also gives nullopt.
    if (!isSessionEndError(error) || !error.reason()) {
        return std::nullopt;
    }
    return accountClosedFromReason(*error.reason());
}

}  // namespace orbelin::core
