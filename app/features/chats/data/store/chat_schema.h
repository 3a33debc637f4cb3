#pragma once

#include <string_view>
#include <vector>

namespace orbelin::core::db {
class Database;
}

namespace orbelin::chats {

// The chat database's tables, indexes and upgrade steps.
class ChatSchema {
public:
    static constexpr int version = 13;

    // The order of unsent rows (the outbox's and the timeline's): creation time, then
    // insertion. A time is written with three fractional digits, six when it has a
    // sub-millisecond part, so the text itself does not sort by time ("...:00.130Z" after
    // "...:00.130500Z"); without its "Z" it does. The pending-order index holds this key.
    static constexpr std::string_view unsentOrder = "rtrim(created_at, 'Z'), rowid";

    // Tables rooms and messages, index messages_room_seq, the expiry table with its index,
    // index messages_thread. Runs inside the caller's transaction.
    static void create(core::db::Database& db);
    static void createExpiryTable(core::db::Database& db);

    // Runs the steps above `oldVersion` up to `newVersion`, each in its own transaction that
    // also writes its version, so a failed step keeps the file at the last finished one.
    // The version is read again inside each step's transaction. Throws the step's DbError.
    static void upgrade(core::db::Database& db, int oldVersion, int newVersion);

    // Indexes the store's queries rely on beyond the ones above (lookups by room and id).
    // Added with IF NOT EXISTS whenever a file at this version is opened.
    static void ensureQueryIndexes(core::db::Database& db);
    static std::vector<std::string_view> queryIndexNames();

    // True when every table and column of this version exists (a file written by a newer
    // version can then be read as it is).
    static bool isReadable(core::db::Database& db);

    // The columns of this version's tables, in table order.
    static const std::vector<std::string_view>& roomColumns();
    static const std::vector<std::string_view>& messageColumns();

    // The statements of one upgrade step (2..13), in order.
    static std::vector<std::string_view> stepStatements(int step);
};

}  // namespace orbelin::chats
