#pragma once

#include "features/chats/data/store/chat_store.h"
#include "features/chats/data/store/row_binding.h"

#include <string>

// Private to the store: the field binders of the statements that take whole rows.
namespace orbelin::chats {

namespace store {

// A stored row a server message is merged into.
struct StoredRow {
    std::int64_t rowid = 0;
    QString clientId;
    bool keysDiffer = true;  // its id, seq, status or thread root is not the message's
};

// A stored row with a server id of the page, as it was before the page was written.
struct FoundRow {
    std::int64_t rowid = 0;
    QString clientId;
    core::db::ColumnType seqType = core::db::ColumnType::null;
    std::int64_t seq = 0;
    bool sent = false;
    std::optional<QString> threadRootId;
};

// The sizes of the statements that look for a page's server ids in the room.
constexpr size_t kIdChunk = 64;
constexpr size_t kSmallIdChunk = 8;

}  // namespace store

struct ChatStore::Binders {
    store::FieldBinder insertServer;
    store::ShapedSql insertServerSql;
    store::FieldBinder updateContent{store::FieldBinder::Unknown::skip};
    store::FieldBinder updateKeys{store::FieldBinder::Unknown::skip};
    int contentRowid = 0;
    int keysRowid = 0;
    std::vector<store::StoredRow> targets;  // kept to reuse its buffer
    std::string storedIdsSql;
    std::string storedIdsSmallSql;
    store::FieldBinder insertOutgoing;
    store::ShapedSql insertOutgoingSql;
    store::FieldBinder prefs;
    store::ShapedSql prefsSql;
};

namespace store {

// Binds `args` to the positional parameters 1..n.
void bindAll(core::db::Statement& statement, const std::vector<RowValue>& args);

inline RowValue text(const QString& value) {
    return value;
}
inline RowValue integer(qint64 value) {
    return static_cast<std::int64_t>(value);
}

}  // namespace store
}  // namespace orbelin::chats

namespace orbelin::chats::store {

enum class Table { rooms, messages };

// SQL pieces made of the fields' column names, each checked against the table's own
// columns (std::logic_error otherwise), so only schema names ever reach the SQL text.
std::string columnList(const RowFields& fields, Table table);      // "a, b"
std::string parameterList(const RowFields& fields, Table table);   // ":a, :b"
std::string assignmentList(const RowFields& fields, Table table);  // "a = :a, b = :b"

}  // namespace orbelin::chats::store
