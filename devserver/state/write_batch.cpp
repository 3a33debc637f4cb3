#include "devserver/state/write_batch.h"

#include "devserver/state/database.h"

namespace orbelin::devserver {

WriteBatch::WriteBatch(Database& db) : db_(db) {
    db_.exec("SAVEPOINT batch");
}

WriteBatch::~WriteBatch() {
    try {
        db_.exec("RELEASE batch");
    } catch (const DatabaseError&) {
        // A destructor cannot report it; the connection fails again on its next use.
    }
}

}  // namespace orbelin::devserver
