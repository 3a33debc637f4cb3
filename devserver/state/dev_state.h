#pragma once

#include "devserver/events/event_hub.h"
#include "devserver/state/database.h"
#include "devserver/state/identity_state.h"
#include "devserver/state/links.h"
#include "devserver/state/server_clock.h"
#include "devserver/state/sessions.h"
#include "devserver/state/users.h"

#include <QtCore/QString>

namespace orbelin::devserver {

// Everything the server remembers, over one SQLite connection (a file, or memory when the
// path is empty), with the clock every store reads and the hub that reaches the users'
// sockets. New areas add their tables in createSchema and a store here.
class DevState {
public:
    explicit DevState(const QString& databasePath);

    ServerClock& clock() { return clock_; }
    Database& db() { return db_; }
    UserStore& users() { return users_; }
    SessionStore& sessions() { return sessions_; }
    LinkStore& links() { return links_; }
    IdentityState& identity() { return identity_; }
    EventHub& events() { return events_; }

private:
    static void createSchema(Database& db);
    static void createChatSchema(Database& db);
    static void createSocialSchema(Database& db);

    ServerClock clock_;  // first: the stores keep a reference to it
    Database db_;
    UserStore users_;
    SessionStore sessions_;
    LinkStore links_;
    IdentityState identity_;
    EventHub events_;
};

}  // namespace orbelin::devserver
