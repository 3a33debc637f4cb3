#include "features/chats/data/store/chat_schema.h"

#include "features/chats/data/codec/room_columns.h"

#include "core/db/database.h"
#include "core/db/transaction.h"

#include <array>
#include <set>
#include <string>

namespace orbelin::chats {

namespace {

using core::db::Database;
using core::db::Transaction;

// The column order equals the order in which the upgrade steps add the columns, so an
// upgraded file and a new one look the same.
constexpr std::string_view createRooms =
    "CREATE TABLE rooms (id INTEGER PRIMARY KEY, peer TEXT NOT NULL, "
    "last_seq INTEGER NOT NULL DEFAULT 0, my_last_read_seq INTEGER NOT NULL DEFAULT 0, "
    "peer_last_read_seq INTEGER NOT NULL DEFAULT 0, last_message TEXT, last_deleted_at TEXT, "
    "updated_at TEXT NOT NULL, blocked TEXT, kind TEXT NOT NULL DEFAULT 'DIRECT', name TEXT, "
    "avatar TEXT, members TEXT, my_role TEXT DEFAULT 'MEMBER', muted_until TEXT, "
    "hidden INTEGER NOT NULL DEFAULT 0, description TEXT, who_can_post TEXT, who_can_add TEXT, "
    "pins TEXT, last_edited_at TEXT, last_reaction_at TEXT, last_hidden_at TEXT, "
    "member_count INTEGER, disappear_after INTEGER NOT NULL DEFAULT 0, last_thread_at TEXT, "
    "pinned_at TEXT, archived_at TEXT, marked_unread INTEGER NOT NULL DEFAULT 0, draft TEXT)";

constexpr std::string_view createMessages =
    "CREATE TABLE messages (id TEXT, room_id INTEGER NOT NULL, seq INTEGER, "
    "sender_id INTEGER NOT NULL, client_id TEXT NOT NULL UNIQUE, text TEXT, "
    "deleted INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, status TEXT NOT NULL, "
    "media TEXT, kind TEXT NOT NULL DEFAULT 'TEXT', system TEXT, reply_to TEXT, mentions TEXT, "
    "forwarded INTEGER NOT NULL DEFAULT 0, forward_of TEXT, "
    "mention_all INTEGER NOT NULL DEFAULT 0, edited_at TEXT, reactions TEXT, "
    "hidden INTEGER NOT NULL DEFAULT 0, pending_edit TEXT, extra TEXT, poll_results TEXT, "
    "sticker TEXT, thread_root_id TEXT, thread TEXT)";

constexpr std::string_view createRoomSeqIndex =
    "CREATE INDEX messages_room_seq ON messages (room_id, seq)";
constexpr std::string_view createExpiry =
    "CREATE TABLE message_expiry (client_id TEXT PRIMARY KEY, room_id INTEGER NOT NULL, "
    "expires_at INTEGER NOT NULL)";
constexpr std::string_view createExpiryIndex =
    "CREATE INDEX message_expiry_due ON message_expiry (expires_at)";
constexpr std::string_view createThreadIndex =
    "CREATE INDEX messages_thread ON messages (thread_root_id, seq)";

// Indexes of the store's own queries, beyond those of the file format:
// - by (room_id, id): message by id, merge of server pages, hides and purges;
// - unsent rows only, by status and room: the outbox reads and the unsent check of the room
//   list, without a scan of the room; sent rows are not indexed, so merges do not pay for
//   it. Queries name the statuses as this OR, which is how SQLite sees that the index
//   serves them ("status = 'pending'" alone does too);
// - by hidden: the hides still to send (queries of visible rows say `+hidden = 0`: without
//   the `+` SQLite may walk this index for them, every visible row of the store);
// - rows with a pending edit only (the others are not indexed at all);
// - pending rows in the outbox's order (ChatSchema::unsentOrder), so the pump reads the first
//   one without sorting the whole queue on every send.
constexpr std::array<std::string_view, 5> queryIndexes = {
    "CREATE INDEX IF NOT EXISTS messages_room_id ON messages (room_id, id)",
    "CREATE INDEX IF NOT EXISTS messages_status ON messages (status, room_id) "
    "WHERE status = 'pending' OR status = 'failed'",
    "CREATE INDEX IF NOT EXISTS messages_hidden ON messages (hidden)",
    "CREATE INDEX IF NOT EXISTS messages_pending_edit ON messages (pending_edit) "
    "WHERE pending_edit IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS messages_pending_order ON messages (status, rtrim(created_at, "
    "'Z')) WHERE status = 'pending'",
};

// Earlier forms of these indexes, replaced when a file is opened: every row indexed by
// status (now only unsent ones), pending rows by the text of their time (now by its key).
constexpr std::string_view replacedIndexes =
    "SELECT name FROM sqlite_master WHERE type = 'index' AND ((name = 'messages_status' AND "
    "sql NOT LIKE '%WHERE%') OR (name = 'messages_pending_order' AND sql NOT LIKE '%rtrim%'))";

struct Step {
    int version;
    std::vector<std::string_view> statements;
};

const std::vector<Step>& steps() {
    static const std::vector<Step> all = {
        {2, {"ALTER TABLE rooms ADD COLUMN blocked TEXT"}},
        {3, {"ALTER TABLE messages ADD COLUMN media TEXT"}},
        {4,
         {"ALTER TABLE rooms ADD COLUMN kind TEXT NOT NULL DEFAULT 'DIRECT'",
          "ALTER TABLE rooms ADD COLUMN name TEXT", "ALTER TABLE rooms ADD COLUMN avatar TEXT",
          "ALTER TABLE rooms ADD COLUMN members TEXT",
          "ALTER TABLE rooms ADD COLUMN my_role TEXT DEFAULT 'MEMBER'",
          "ALTER TABLE rooms ADD COLUMN muted_until TEXT",
          "ALTER TABLE rooms ADD COLUMN hidden INTEGER NOT NULL DEFAULT 0",
          "ALTER TABLE messages ADD COLUMN kind TEXT NOT NULL DEFAULT 'TEXT'",
          "ALTER TABLE messages ADD COLUMN system TEXT",
          "ALTER TABLE messages ADD COLUMN reply_to TEXT",
          "ALTER TABLE messages ADD COLUMN mentions TEXT"}},
        {5,
         {"ALTER TABLE messages ADD COLUMN forwarded INTEGER NOT NULL DEFAULT 0",
          "ALTER TABLE messages ADD COLUMN forward_of TEXT"}},
        {6,
         {"ALTER TABLE rooms ADD COLUMN description TEXT",
          "ALTER TABLE rooms ADD COLUMN who_can_post TEXT",
          "ALTER TABLE rooms ADD COLUMN who_can_add TEXT", "ALTER TABLE rooms ADD COLUMN pins TEXT",
          "ALTER TABLE messages ADD COLUMN mention_all INTEGER NOT NULL DEFAULT 0"}},
        {7,
         {"ALTER TABLE rooms ADD COLUMN last_edited_at TEXT",
          "ALTER TABLE rooms ADD COLUMN last_reaction_at TEXT",
          "ALTER TABLE rooms ADD COLUMN last_hidden_at TEXT",
          "ALTER TABLE messages ADD COLUMN edited_at TEXT",
          "ALTER TABLE messages ADD COLUMN reactions TEXT",
          "ALTER TABLE messages ADD COLUMN hidden INTEGER NOT NULL DEFAULT 0",
          "ALTER TABLE messages ADD COLUMN pending_edit TEXT"}},
        {8,
         {"ALTER TABLE messages ADD COLUMN extra TEXT",
          "ALTER TABLE messages ADD COLUMN poll_results TEXT"}},
        {9, {"ALTER TABLE rooms ADD COLUMN member_count INTEGER"}},
        {10, {"ALTER TABLE messages ADD COLUMN sticker TEXT"}},
        {11,
         {"ALTER TABLE rooms ADD COLUMN disappear_after INTEGER NOT NULL DEFAULT 0", createExpiry,
          createExpiryIndex}},
        {12,
         {"ALTER TABLE rooms ADD COLUMN last_thread_at TEXT",
          "ALTER TABLE messages ADD COLUMN thread_root_id TEXT",
          "ALTER TABLE messages ADD COLUMN thread TEXT", createThreadIndex}},
        {13,
         {"ALTER TABLE rooms ADD COLUMN pinned_at TEXT",
          "ALTER TABLE rooms ADD COLUMN archived_at TEXT",
          "ALTER TABLE rooms ADD COLUMN marked_unread INTEGER NOT NULL DEFAULT 0",
          "ALTER TABLE rooms ADD COLUMN draft TEXT"}},
    };
    return all;
}

std::set<std::string> columnsOf(Database& db, std::string_view table) {
    std::set<std::string> names;
    // table_info takes the table name as a bound value through the table-valued form.
    core::db::Statement info = db.prepare("SELECT name FROM pragma_table_info(?)");
    info.bind(1, table);
    while (info.step()) {
        names.emplace(info.utf8(0));
    }
    return names;
}

}  // namespace

void ChatSchema::create(Database& db) {
    db.exec(createRooms);
    db.exec(createMessages);
    db.exec(createRoomSeqIndex);
    createExpiryTable(db);
    db.exec(createThreadIndex);
}

void ChatSchema::createExpiryTable(Database& db) {
    db.exec(createExpiry);
    db.exec(createExpiryIndex);
}

std::vector<std::string_view> ChatSchema::stepStatements(int step) {
    for (const Step& s : steps()) {
        if (s.version == step) {
            return s.statements;
        }
    }
    return {};
}

void ChatSchema::upgrade(Database& db, int oldVersion, int newVersion) {
    for (const Step& step : steps()) {
        if (step.version <= oldVersion || step.version > newVersion) {
            continue;
        }
        Transaction transaction(db, core::db::Durability::normal, Transaction::Mode::exclusive);
        // Another connection may have moved the file on meanwhile.
        if (db.userVersion() >= step.version) {
            transaction.commit();
            continue;
        }
        for (const std::string_view statement : step.statements) {
            db.exec(statement);
        }
        db.setUserVersion(step.version);
        transaction.commit();
    }
}

void ChatSchema::ensureQueryIndexes(Database& db) {
    Transaction transaction(db);
    std::vector<std::string> replaced;
    {
        core::db::Statement probe = db.prepare(replacedIndexes);
        while (probe.step()) {
            replaced.push_back(std::string(probe.utf8(0)));
        }
    }
    for (const std::string& name : replaced) {
        db.exec("DROP INDEX " + name);  // one of the two names above
    }
    for (const std::string_view statement : queryIndexes) {
        db.exec(statement);
    }
    transaction.commit();
}

// Read from the statements themselves, so a new index cannot be left out of the list.
std::vector<std::string_view> ChatSchema::queryIndexNames() {
    constexpr std::string_view prefix = "CREATE INDEX IF NOT EXISTS ";
    std::vector<std::string_view> names;
    for (const std::string_view statement : queryIndexes) {
        const std::string_view rest = statement.substr(prefix.size());
        names.push_back(rest.substr(0, rest.find(' ')));
    }
    return names;
}

const std::vector<std::string_view>& ChatSchema::roomColumns() {
    static const std::vector<std::string_view> columns(kRoomColumnNames.begin(),
                                                       kRoomColumnNames.end());
    return columns;
}

const std::vector<std::string_view>& ChatSchema::messageColumns() {
    static const std::vector<std::string_view> columns = {
        "id",           "room_id",     "seq",          "sender_id", "client_id",
        "text",         "deleted",     "created_at",   "status",    "media",
        "kind",         "system",      "reply_to",     "mentions",  "forwarded",
        "forward_of",   "mention_all", "edited_at",    "reactions", "hidden",
        "pending_edit", "extra",       "poll_results", "sticker",   "thread_root_id",
        "thread"};
    return columns;
}

bool ChatSchema::isReadable(Database& db) {
    static const std::vector<std::string_view> expiryColumns = {"client_id", "room_id",
                                                                "expires_at"};
    const std::array<std::pair<std::string_view, const std::vector<std::string_view>*>, 3> tables =
        {{{"rooms", &roomColumns()},
          {"messages", &messageColumns()},
          {"message_expiry", &expiryColumns}}};
    for (const auto& [name, columns] : tables) {
        const std::set<std::string> present = columnsOf(db, name);
        for (const std::string_view column : *columns) {
            if (present.find(std::string(column)) == present.end()) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace orbelin::chats
