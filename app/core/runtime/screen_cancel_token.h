#pragma once

#include "core/base/cancel_token.h"
#include "core/runtime/provider.h"

#include <QtCore/QString>

namespace orbelin::core {

// One cancel token per screen name ("compose", "chat-<roomId>"), shared by every screen of
// that name that watches it. When no screen watches it any more it is disposed (on the next
// event-loop turn) and cancelled with "<screen> closed", unless it already was; a screen of
// the same name opened later gets a fresh token. Screens pass it to every request.
inline const FamilyProvider<CancelToken, QString> screenCancelTokenProvider{
    "screenCancelToken",
    [](Ref& ref, const QString& screenName) {
        auto token = CancelToken::create();
        ref.onDispose([token, screenName] {
            if (!token->isCancelled()) {
                token->cancel(screenName + QStringLiteral(" closed"));
            }
        });
        return token;
    },
    Lifetime::autoDispose};

}  // namespace orbelin::core
