#pragma once

#include "core/runtime/provider.h"

#include <functional>
#include <memory>

class QWidget;

namespace orbelin::ui {
class Navigator;
}

namespace orbelin::chats {

// Opens the new conversation sheet over the context's window, navigating with the navigator.
// The sheet's feature puts its opener here when it registers; until then the header's "New
// chat" opens nothing.
using NewConversationOpener = std::function<void(QWidget* context, ui::Navigator& navigator)>;

inline const core::Provider<NewConversationOpener> newConversationOpenerProvider{
    "newConversationOpener", [](core::Ref&) {
        return std::make_shared<NewConversationOpener>();
    }};

}  // namespace orbelin::chats
