/*
 * Opens a real SQLite transaction, or a named savepoint when the connection is already in one, and
 * ends it by commit or rollback. An empty savepoint_ marks the outermost case and selects the SQL
 * of both endings, while done_ records that the end was reached.
 */
#include "core/db/transaction.h"

#include "core/db/db_error.h"
#include "core/db/sqlite_check.h"

#include <sqlite3.h>

namespace orbelin::core::db {

Transaction::Transaction(Database& db, Durability durability, Mode mode) : db_(db) {
    if (db.inTransaction()) {
        if (durability == Durability::full && db.durability() != Durability::full) {
            detail::throwUsage(SQLITE_MISUSE, "a full-durability step inside a normal transaction");
        }
        savepoint_ = db.newSavepointName();
        db.exec("SAVEPOINT " + savepoint_);
        return;
    }
    db.setDurability(durability);
    switch (mode) {
        case Mode::deferred:
            db.exec("BEGIN DEFERRED");
            break;
        case Mode::immediate:
            db.exec("BEGIN IMMEDIATE");
            break;
        case Mode::exclusive:
            db.exec("BEGIN EXCLUSIVE");
            break;
    }
}

Transaction::~Transaction() {
    if (done_) {
        return;
    }
    try {
        rollback();
    } catch (const DbError&) {
        // The transaction is gone already (SQLite rolls back on some errors by itself).
    }
}

void Transaction::commit() {
    if (done_) {
        detail::throwUsage(SQLITE_MISUSE, "transaction already ended");
    }
    // done_ is set only after the SQL succeeds: if COMMIT throws, the destructor still rolls back.
    db_.exec(savepoint_.empty() ? std::string("COMMIT") : "RELEASE " + savepoint_);
    done_ = true;
}

void Transaction::rollback() {
    if (done_) {
        return;
    }
    // Set before the SQL runs, so the destructor does not repeat a ROLLBACK that threw.
    done_ = true;
    if (!db_.isOpen() || !db_.inTransaction()) {
        return;
    }
    if (savepoint_.empty()) {
        db_.exec("ROLLBACK");
    } else {
        // ROLLBACK TO undoes the changes but keeps the savepoint on the stack; RELEASE removes it,
        // and the outer transaction stays open.
        db_.exec("ROLLBACK TO " + savepoint_ + "; RELEASE " + savepoint_);
    }
}

}  // namespace orbelin::core::db
