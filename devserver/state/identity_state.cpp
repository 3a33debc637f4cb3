#include "devserver/state/identity_state.h"

namespace orbelin::devserver {

// DevState makes the backend's tables only after its members, so identity_links is created
// before the users table it refers to; SQLite checks a reference only when rows are written.
IdentityState::IdentityState(Database& db, const ServerClock& clock)
    : users_(db, clock), tokens_(db, clock) {
    IdentityUserStore::createSchema(db);
    IdentityTokenStore::createSchema(db);
}

}  // namespace orbelin::devserver
