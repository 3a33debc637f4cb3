#pragma once

#include "devserver/state/database.h"
#include "devserver/state/identity_state.h"
#include "devserver/state/links.h"
#include "devserver/state/sessions.h"
#include "devserver/state/users.h"

#include <QtCore/QString>

namespace orbelin::devserver {

// Everything the server remembers, over one SQLite connection (a file, or memory when the
// path is empty). New areas add their tables in createSchema and a store here.
class DevState {
public:
    explicit DevState(const QString& databasePath);

    Database& db() { return db_; }
    UserStore& users() { return users_; }
    SessionStore& sessions() { return sessions_; }
    LinkStore& links() { return links_; }
    IdentityState& identity() { return identity_; }

private:
    static void createSchema(Database& db);

    Database db_;
    UserStore users_;
    SessionStore sessions_;
    LinkStore links_;
    IdentityState identity_;
};

}  // namespace orbelin::devserver
