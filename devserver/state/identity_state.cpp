#include "devserver/state/identity_state.h"

namespace orbelin::devserver {

// The backend's tables exist already (identity_links refers to users).
IdentityState::IdentityState(Database& db) : users_(db), tokens_(db) {
    IdentityUserStore::createSchema(db);
    IdentityTokenStore::createSchema(db);
}

}  // namespace orbelin::devserver
