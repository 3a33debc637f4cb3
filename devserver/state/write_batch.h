#pragma once

namespace orbelin::devserver {

class Database;

// Many writes as one commit (seeding thousands of rows): what is written while it lives is
// committed when it goes, also when an exception ends the scope, since the records in
// memory keep those changes too. Nests (a savepoint inside an open one).
class WriteBatch {
public:
    explicit WriteBatch(Database& db);
    ~WriteBatch();
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;

private:
    Database& db_;
};

}  // namespace orbelin::devserver
