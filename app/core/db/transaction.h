#pragma once

#include "core/db/database.h"

#include <string>

namespace orbelin::core::db {

// RAII transaction: rolled back unless commit() was called. Opened inside another
// transaction it becomes a savepoint, so store operations compose with their callers.
// The durability applies to the outermost transaction: PRAGMA synchronous is set before
// BEGIN, and a nested transaction may not ask for more than its outer one.
class Transaction {
public:
    enum class Mode { deferred, immediate, exclusive };

    explicit Transaction(Database& db, Durability durability = Durability::normal,
                         Mode mode = Mode::immediate);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();
    void rollback();
    bool isNested() const { return !savepoint_.empty(); }

private:
    Database& db_;
    std::string savepoint_;
    bool done_ = false;
};

}  // namespace orbelin::core::db
