// The account calls of AuthRepository.
#include "core/api/api_client.h"
#include "features/auth/auth_repository.h"
#include "features/auth/profile_update.h"

namespace orbelin::auth {

QCoro::Task<Account> AuthRepository::fetchAccount() {
    const core::Json body = co_await api_.get(QStringLiteral("/v1/me"));
    co_return parseMeResponse(body);
}

// The name is sent even when trimming empties it: "  Ann " goes out as "Ann", and "   " as "".
QCoro::Task<Account> AuthRepository::updateDisplayName(QString name, core::CancelTokenPtr cancel) {
    core::Json body = core::Json::object();
    body["displayName"] = core::json::fromQString(name.trimmed());
    co_return co_await patchMe(std::move(body), std::move(cancel));
}

QCoro::Task<Account> AuthRepository::patchMe(core::Json body, core::CancelTokenPtr cancel) {
    const core::Json answer =
        co_await api_.patch(QStringLiteral("/v1/me"), std::move(body), std::move(cancel));
    co_return parseMeResponse(answer);
}

// Only fields that are set get a key. A bio of " hi " alone gives {"bio": "hi"}, and an update
// with nothing set gives {}.
core::Json ProfileUpdate::toJson() const {
    core::Json body = core::Json::object();
    if (displayName) {
        body["displayName"] = core::json::fromQString(displayName->trimmed());
    }
    if (bio) {
        body["bio"] = core::json::fromQString(bio->trimmed());
    }
    // Removal wins when a new avatar id is set too. It is sent as an explicit null, which differs
    // from leaving the key out.
    if (removeAvatar) {
        body["avatarMediaId"] = nullptr;
    } else if (avatarMediaId) {
        body["avatarMediaId"] = core::json::fromQString(*avatarMediaId);
    }
    if (contactPhone) {
        body["contactPhone"] = core::json::fromQString(contactPhone->trimmed());
    }
    // Tests whether a value is set, not what it is, so a chosen false is still sent.
    if (showPresence) {
        body["showPresence"] = *showPresence;
    }
    return body;
}

}  // namespace orbelin::auth
