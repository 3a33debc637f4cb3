#include "devserver/state/dev_state.h"

namespace orbelin::devserver {

DevState::DevState(const QString& databasePath)
    : db_(databasePath)
    , users_(db_, clock_)
    , sessions_(db_, clock_)
    , links_(clock_)
    , identity_(db_, clock_) {
    createSchema(db_);
}

void DevState::createSchema(Database& db) {
    db.exec(R"sql(
CREATE TABLE IF NOT EXISTS users (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    email TEXT,
    contact_phone TEXT,
    display_name TEXT,
    bio TEXT,
    avatar_id TEXT,
    avatar_url TEXT,
    avatar_expires_at TEXT,
    show_presence INTEGER NOT NULL DEFAULT 1,
    banned INTEGER NOT NULL DEFAULT 0,
    deleted INTEGER NOT NULL DEFAULT 0,
    bot INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER NOT NULL REFERENCES users(id),
    refresh_hash TEXT NOT NULL UNIQUE,
    ended INTEGER NOT NULL DEFAULT 0,
    end_reason TEXT,
    device_kind TEXT,
    device_install_id TEXT,
    device_name TEXT,
    device_platform TEXT,
    created_at TEXT NOT NULL,
    last_seen_at TEXT
);
CREATE INDEX IF NOT EXISTS sessions_by_user ON sessions(user_id);
CREATE TABLE IF NOT EXISTS access_tokens (
    token_hash TEXT PRIMARY KEY,
    session_id INTEGER NOT NULL REFERENCES sessions(id),
    expires_at_ms INTEGER NOT NULL,
    revoked INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS access_tokens_by_session ON access_tokens(session_id);
)sql");
}

}  // namespace orbelin::devserver
