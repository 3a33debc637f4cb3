/*
 * Sorts server error codes into groups and computes how long to wait before another try. The code
 * tests are exact, case-sensitive matches, so an unknown code belongs to no group and the caller
 * must handle it. The delay functions keep no state: the caller counts the attempts or failures
 * and passes the number in.
 */
#include "features/chats/engine/chat_outbox_rules.h"

#include <QtCore/QSet>

#include <algorithm>

namespace orbelin::chats {

bool isRefusedSendCode(const QString& code) {
    static const QSet<QString> refused = {
        QStringLiteral("USER_GONE"),
        QStringLiteral("INVALID_TEXT"),
        QStringLiteral("BLOCKED"),
        QStringLiteral("NOT_A_MEMBER"),
        QStringLiteral("INVALID_REPLY"),
        QStringLiteral("INVALID_MENTIONS"),
        QStringLiteral("FORWARD_NOT_ALLOWED"),
        QStringLiteral("FORWARD_SOURCE_DELETED"),
        QStringLiteral("POST_ADMINS_ONLY"),
        QStringLiteral("MENTION_ALL_ADMINS_ONLY"),
        QStringLiteral("INVALID_POLL"),
        QStringLiteral("INVALID_CONTACT"),
        QStringLiteral("INVALID_LOCATION"),
        QStringLiteral("INVALID_PREVIEW"),
        QStringLiteral("INVALID_THREAD"),
        QStringLiteral("BOT_CONSENT_REQUIRED"),
    };
    return refused.contains(code);
}

bool isKnownEditRefusal(const QString& code) {
    static const QSet<QString> known = {
        QStringLiteral("EDIT_NOT_ALLOWED"), QStringLiteral("EDIT_WINDOW_PASSED"),
        QStringLiteral("MESSAGE_NOT_FOUND"), QStringLiteral("POST_ADMINS_ONLY"),
        QStringLiteral("NOT_A_MEMBER")};
    return known.contains(code);
}

bool isRetryLaterCode(const QString& code) {
    return code == QLatin1String("RATE_LIMITED") || code == QLatin1String("SEND_FAILED");
}

// Attempts 0, 1 and 2 wait 5, 10 and 20 s; from 3 on, 40 s and more is cut to 30 s. The clamp
// keeps the shift valid for negative or very large counts.
std::chrono::milliseconds sendFailedDelay(int attempts) {
    const int n = std::clamp(attempts, 0, 10);
    const qint64 ms = std::min<qint64>(5'000LL << n, 30'000);
    return std::chrono::milliseconds(ms);
}

// Failures 0 to 3 wait 5, 10, 20 and 40 s; the fourth gives 80 s, cut to 60 s.
std::chrono::milliseconds uploadNetworkDelay(int failures) {
    const int n = std::clamp(failures, 0, 4);
    return std::chrono::milliseconds(std::min<qint64>(5'000LL << n, 60'000));
}

std::chrono::milliseconds uploadServerDelay(int failures) {
    if (failures <= 0) {
        return std::chrono::milliseconds(2'000);
    }
    return std::chrono::milliseconds(failures == 1 ? 8'000 : 30'000);
}

}  // namespace orbelin::chats
