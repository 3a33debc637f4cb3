#pragma once

#include "core/runtime/provider.h"

#include <functional>
#include <memory>

class QWidget;

namespace orbelin::chats {

// Opens the new conversation sheet over the context's window. The sheet's owner puts its
// opener here; until then the header's "New chat" opens nothing.
using NewConversationOpener = std::function<void(QWidget* context)>;

inline const core::Provider<NewConversationOpener> newConversationOpenerProvider{
    "newConversationOpener", [](core::Ref&) {
        return std::make_shared<NewConversationOpener>();
    }};

}  // namespace orbelin::chats
