/*
 * Defines two providers for the chat databases: building the factory throws StateError, so a real
 * one must be supplied before it is first read, while the slot starts out default-constructed.
 */
#include "features/chats/data/store/chat_store_providers.h"

#include "core/base/state_error.h"

namespace orbelin::chats {

const core::Provider<ChatDatabaseFactory> databaseFactoryProvider{
    "databaseFactory", [](core::Ref&) -> std::shared_ptr<ChatDatabaseFactory> {
        throw core::StateError(QStringLiteral("the database factory is not initialised"));
    }};

const core::Provider<ChatDbSlot> chatDbSlotProvider{"chatDbSlot", [](core::Ref&) {
                                                        return std::make_shared<ChatDbSlot>();
                                                    }};

}  // namespace orbelin::chats
