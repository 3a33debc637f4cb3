/*
 * Opens and sets up one SQLite connection, lends out prepared statements from a cache and reports
 * row writes to observers. Methods that need the connection get it through handle(), which throws
 * once it is closed. cached() looks in a small table keyed by the text's address, then in the map,
 * and the CachedStatement it returns rewinds the statement and frees it for the next borrower. A
 * single pre-update hook serves all observers and hands them a RowChange that reads its values
 * from SQLite while the hook runs.
 */
#include "core/db/database.h"

#include "core/db/db_error.h"
#include "core/db/sqlite_check.h"

// The pre-update hook is built into the system library; its declarations need this.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>

#include <QtCore/QByteArray>

#include <cstring>
#include <utility>

namespace orbelin::core::db {

CachedStatement::CachedStatement(Statement* statement, bool* inUse,
                                 std::unique_ptr<Statement> owned)
    : statement_(statement), inUse_(inUse), owned_(std::move(owned)) {}

// The source is left with null pointers, so its destructor neither rewinds the statement nor marks
// it free while the new holder still uses it.
CachedStatement::CachedStatement(CachedStatement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr))
    , inUse_(std::exchange(other.inUse_, nullptr))
    , owned_(std::move(other.owned_)) {}

CachedStatement::~CachedStatement() {
    // The statement is rewound before the flag frees it for others; a private copy is destroyed
    // only after this body, with owned_.
    if (statement_ != nullptr) {
        statement_->reset();
    }
    if (inUse_ != nullptr) {
        *inUse_ = false;
    }
}

std::unique_ptr<Database> Database::open(const QString& path, const DatabaseOptions& options) {
    int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    if (options.readOnly) {
        flags |= SQLITE_OPEN_READONLY;
    } else {
        flags |= SQLITE_OPEN_READWRITE;
        if (options.create) {
            flags |= SQLITE_OPEN_CREATE;
        }
    }
    sqlite3* handle = nullptr;
    const QByteArray file = path.toUtf8();
    const int rc = sqlite3_open_v2(file.constData(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite returns a handle even when opening fails, unless it could not allocate one; that
        // handle must still be closed, after the error has been raised from it.
        if (handle == nullptr) {
            detail::throwUsage(rc, "open: out of memory");
        }
        try {
            detail::throwError(handle, rc, "open");
        } catch (...) {
            sqlite3_close_v2(handle);
            throw;
        }
    }
    sqlite3_extended_result_codes(handle, 1);
    // From here on the Database owns the handle, so a throw from any step below closes it.
    std::unique_ptr<Database> db(new Database(handle, path));
    sqlite3_busy_timeout(handle, static_cast<int>(options.busyTimeout.count()));
    if (options.salvage) {
        db->exec("PRAGMA writable_schema = ON");  // before anything reads the header
    }
    // These statements read the file header, so a file that is not a database fails here
    // instead of at the first query.
    db->exec("PRAGMA foreign_keys = OFF");
    // PRAGMA values cannot be bound; these are our own integers.
    if (options.cacheSizeKiB > 0) {
        // A negative cache_size is in KiB; a positive one would count pages.
        db->exec("PRAGMA cache_size = -" + std::to_string(options.cacheSizeKiB));
    }
    if (options.mmapSizeBytes > 0) {
        db->exec("PRAGMA mmap_size = " + std::to_string(options.mmapSizeBytes));
    }
    if (options.writeAheadLog && !options.readOnly) {
        Statement mode = db->prepare("PRAGMA journal_mode = WAL");
        mode.step();
        // SQLite answers with the mode now in force instead of failing, so the answer must be
        // checked. An in-memory database can only say "memory".
        const std::string_view journal = mode.utf8(0);
        if (journal != "wal" && journal != "memory") {
            detail::throwUsage(SQLITE_CANTOPEN, "open: write-ahead log refused");
        }
    } else {
        db->userVersion();
    }
    if (options.walAutoCheckpointPages > 0 && options.writeAheadLog && !options.readOnly) {
        db->exec("PRAGMA wal_autocheckpoint = " + std::to_string(options.walAutoCheckpointPages));
    }
    db->durability_ =
        options.durability == Durability::full ? Durability::normal : Durability::full;
    db->setDurability(options.durability);
    return db;
}

Database::Database(sqlite3* db, QString path) : db_(db), path_(std::move(path)) {}

Database::~Database() {
    close();
}

void Database::close() {
    if (db_ == nullptr) {
        return;
    }
    // The order matters: the hook points at observers_, and recent_ points into the entries of
    // cache_, so each user goes before what it refers to.
    sqlite3_preupdate_hook(db_, nullptr, nullptr);
    observers_.clear();
    recent_ = {};
    cache_.clear();
    // close_v2 waits for statements still held by callers before it lets go of the file.
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

sqlite3* Database::handle() const {
    if (db_ == nullptr) {
        detail::throwUsage(SQLITE_MISUSE, "the database is closed");
    }
    return db_;
}

void Database::exec(std::string_view sql) {
    // sqlite3_exec needs a terminating zero, which a string_view does not promise.
    const std::string text(sql);
    sqlite3* db = handle();
    const int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        detail::throwError(db, rc, "exec");
    }
}

Statement Database::prepare(std::string_view sql) {
    return Statement(handle(), sql);
}

CachedStatement Database::cached(std::string_view sql) {
    sqlite3* db = handle();
    // The slot depends on the text's address and length, not its contents: address 4096 and length
    // 40 give 512 ^ 40 = 552, and 552 % 16 is slot 8. Texts that share a slot merely replace each
    // other there.
    Recent& recent =
        recent_[(reinterpret_cast<std::uintptr_t>(sql.data()) >> 3 ^ sql.size()) % recent_.size()];
    if (recent.data != sql.data() || recent.sql == nullptr || *recent.sql != sql) {
        auto it = cache_.find(sql);
        if (it == cache_.end()) {
            CacheEntry entry{std::make_unique<Statement>(db, sql), std::make_unique<bool>(false)};
            it = cache_.emplace(std::string(sql), std::move(entry)).first;
        }
        // Elements of an unordered_map keep their address when it grows, and entries leave only in
        // close(), so these pointers stay valid until then.
        recent = {sql.data(), &it->first, &it->second};
    }
    CacheEntry& entry = *recent.entry;
    if (*entry.inUse) {
        // Re-entered while the cached copy is stepping: use a private one.
        auto owned = std::make_unique<Statement>(db, sql);
        // The copy gets no flag to clear: the cached statement still belongs to the outer
        // borrower.
        Statement* raw = owned.get();
        return CachedStatement(raw, nullptr, std::move(owned));
    }
    *entry.inUse = true;
    return CachedStatement(entry.statement.get(), entry.inUse.get(), nullptr);
}

int Database::userVersion() {
    Statement statement = prepare("PRAGMA user_version");
    statement.step();
    return static_cast<int>(statement.int64(0));
}

void Database::setUserVersion(int version) {
    // PRAGMA values cannot be bound; the value is our own integer.
    exec("PRAGMA user_version = " + std::to_string(version));
}

// The friend named by RowChange, through which the file-local hook reaches the private
// constructor.
struct RowChangeAccess {
    static RowChange make(sqlite3* db, RowChange::Kind kind, const char* table, std::int64_t rowid,
                          std::int64_t rowidBefore, int columns) {
        return RowChange(db, kind, table, rowid, rowidBefore, columns);
    }
};

namespace {

void onPreUpdate(void* context, sqlite3* db, int op, const char* /*schema*/, const char* table,
                 sqlite3_int64 oldRowid, sqlite3_int64 newRowid) {
    using Observers = std::vector<std::pair<Database::ObserverId, RowChangeObserver>>;
    const auto& observers = *static_cast<const Observers*>(context);
    const RowChange::Kind kind = op == SQLITE_INSERT   ? RowChange::Kind::insert
                                 : op == SQLITE_DELETE ? RowChange::Kind::remove
                                                       : RowChange::Kind::update;
    // A removal has only an old rowid and an insert only a new one, which then fills both fields.
    // An update that moves row 5 to 9 gives rowid 9 and rowidBefore 5.
    const RowChange row = RowChangeAccess::make(
        db, kind, table, kind == RowChange::Kind::remove ? oldRowid : newRowid,
        kind == RowChange::Kind::insert ? newRowid : oldRowid, sqlite3_preupdate_count(db));
    for (const auto& entry : observers) {
        entry.second(row);
    }
}

bool sameValue(sqlite3_value* a, sqlite3_value* b) {
    const int type = sqlite3_value_type(a);
    if (type != sqlite3_value_type(b)) {
        return false;
    }
    switch (type) {
        case SQLITE_NULL:
            return true;
        case SQLITE_INTEGER:
            return sqlite3_value_int64(a) == sqlite3_value_int64(b);
        case SQLITE_FLOAT:
            return sqlite3_value_double(a) == sqlite3_value_double(b);
        default: {
            // The bytes are fetched before the size because sqlite3_value_text may convert the
            // value and change its length. An empty blob has a null pointer, so size 0 skips
            // memcmp.
            const void* bytesA = type == SQLITE_TEXT
                                     ? static_cast<const void*>(sqlite3_value_text(a))
                                     : sqlite3_value_blob(a);
            const void* bytesB = type == SQLITE_TEXT
                                     ? static_cast<const void*>(sqlite3_value_text(b))
                                     : sqlite3_value_blob(b);
            const int size = sqlite3_value_bytes(a);
            return size == sqlite3_value_bytes(b) &&
                   (size == 0 || std::memcmp(bytesA, bytesB, static_cast<size_t>(size)) == 0);
        }
    }
}

}  // namespace

sqlite3_value* RowChange::value(int column) const {
    if (column < 0 || column >= columns_) {
        detail::throwUsage(SQLITE_RANGE, "row change: no such column");
    }
    sqlite3_value* out = nullptr;
    // SQLite offers no new values for a delete and no old ones for an insert. The value returned
    // belongs to SQLite and must not be kept after the hook returns.
    const int rc = kind_ == Kind::remove ? sqlite3_preupdate_old(db_, column, &out)
                                         : sqlite3_preupdate_new(db_, column, &out);
    if (rc != SQLITE_OK) {
        detail::throwError(db_, rc, "row change");
    }
    return out;
}

std::int64_t RowChange::int64(int column) const {
    return sqlite3_value_int64(value(column));
}

QString RowChange::text(int column) const {
    sqlite3_value* v = value(column);
    // A NULL column yields a null pointer and length 0, so it reads as an empty string; isNull()
    // tells the two apart.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return QString::fromUtf8(bytes, sqlite3_value_bytes(v));
}

bool RowChange::isNull(int column) const {
    return sqlite3_value_type(value(column)) == SQLITE_NULL;
}

bool RowChange::changesValues() const {
    if (kind_ != Kind::update) {
        return true;
    }
    for (int column = 0; column < columns_; ++column) {
        sqlite3_value* before = nullptr;
        sqlite3_value* after = nullptr;
        // A value that cannot be read counts as changed.
        if (sqlite3_preupdate_old(db_, column, &before) != SQLITE_OK ||
            sqlite3_preupdate_new(db_, column, &after) != SQLITE_OK || !sameValue(before, after)) {
            return true;
        }
    }
    return false;
}

Database::ObserverId Database::addRowChangeObserver(RowChangeObserver observer) {
    sqlite3* db = handle();
    // Ids start at 1 and are not handed out again, so an old id cannot remove a newer observer.
    const ObserverId id = ++lastObserver_;
    observers_.emplace_back(id, std::move(observer));
    // The hook holds the vector itself, which stays where it is while the connection lives.
    sqlite3_preupdate_hook(db, &onPreUpdate, &observers_);
    return id;
}

void Database::removeRowChangeObserver(ObserverId id) {
    sqlite3* db = handle();
    std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
    if (observers_.empty()) {
        sqlite3_preupdate_hook(db, nullptr, nullptr);
    }
}

std::string Database::newSavepointName() {
    return "orbelin_sp_" + std::to_string(++savepoints_);
}

std::int64_t Database::lastInsertRowId() const {
    return sqlite3_last_insert_rowid(handle());
}

int Database::changes() const {
    return sqlite3_changes(handle());
}

bool Database::inTransaction() const {
    // SQLite switches autocommit off while a transaction is open, including one begun by a
    // savepoint alone.
    return sqlite3_get_autocommit(handle()) == 0;
}

void Database::setDurability(Durability durability) {
    // Asking for the current setting is allowed even inside a transaction, as this comes before
    // that check.
    if (durability == durability_) {
        return;
    }
    if (inTransaction()) {
        detail::throwUsage(SQLITE_MISUSE, "durability cannot change inside a transaction");
    }
    exec(durability == Durability::full ? "PRAGMA synchronous = FULL"
                                        : "PRAGMA synchronous = NORMAL");
    durability_ = durability;
}

}  // namespace orbelin::core::db
