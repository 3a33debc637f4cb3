/*
 * Sets up the server's state: opens the database, builds the stores over it and creates the
 * backend's tables. The stores share one connection and one clock, so those two members have to be
 * built first and destroyed last. Tables and indexes are created if missing, which lets a database
 * file from an earlier run keep its rows. For the same reason, a column added to the text here
 * does not reach a table that already exists.
 */
#include "devserver/state/dev_state.h"

namespace orbelin::devserver {

// Members are built in the order the class declares them, whatever the order of this list. The
// tables below are made in the body, after the stores, so on a new file no store's constructor can
// rely on them; IdentityState creates its own.
DevState::DevState(const QString& databasePath)
    : db_(databasePath)
    , users_(db_, clock_)
    , sessions_(db_, clock_)
    , links_(clock_)
    , identity_(db_, clock_) {
    createSchema(db_);
}

void DevState::createSchema(Database& db) {
    // The statements run in turn and stop at the first failure, so each index follows its table.
    // With foreign keys on, a user has to be stored before their sessions, and a session before
    // its access tokens. AUTOINCREMENT keeps the id of a removed row from being given out again.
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
    // Neither group has a foreign key to the tables above or to the other group, so SQLite does
    // not check that the user ids stored in them exist.
    createChatSchema(db);
    createSocialSchema(db);
}

// Rooms, members and messages keep their scalar fields as columns and their nested values
// (pins, reactions, votes, media items, thread readers...) as JSON texts.
void DevState::createChatSchema(Database& db) {
    // No column here has a default, so an insert has to supply each NOT NULL one, and an empty
    // nested value needs a JSON text, not NULL. The key of chat_members allows one row per user
    // and room. The index on chat_messages lets a room's messages be read by position without a
    // sort. The bytes of chat_media may be NULL, so a row can exist before its content.
    db.exec(R"sql(
CREATE TABLE IF NOT EXISTS chat_rooms (
    id INTEGER PRIMARY KEY,
    kind TEXT NOT NULL,
    name TEXT,
    description TEXT NOT NULL,
    last_seq INTEGER NOT NULL,
    last_deleted_at TEXT,
    last_edited_at TEXT,
    last_reaction_at TEXT,
    last_thread_at TEXT,
    who_can_post TEXT NOT NULL,
    disappear_after INTEGER NOT NULL,
    pins TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS chat_members (
    room_id INTEGER NOT NULL REFERENCES chat_rooms(id),
    user_id INTEGER NOT NULL,
    position INTEGER NOT NULL,
    role TEXT NOT NULL,
    left_room INTEGER NOT NULL,
    last_read_seq INTEGER NOT NULL,
    pinned_at TEXT,
    archived_at TEXT,
    marked_unread INTEGER NOT NULL,
    muted_until TEXT,
    last_hidden_at TEXT,
    thread_reads TEXT NOT NULL,
    PRIMARY KEY (room_id, user_id)
);
CREATE TABLE IF NOT EXISTS chat_messages (
    id TEXT PRIMARY KEY,
    room_id INTEGER NOT NULL REFERENCES chat_rooms(id),
    position INTEGER NOT NULL,
    seq INTEGER NOT NULL,
    sender_id INTEGER NOT NULL,
    client_id TEXT NOT NULL,
    kind TEXT NOT NULL,
    text TEXT,
    media TEXT NOT NULL,
    reply_to_id TEXT,
    mentions TEXT NOT NULL,
    mention_all INTEGER NOT NULL,
    forwarded INTEGER NOT NULL,
    extra TEXT NOT NULL,
    deleted INTEGER NOT NULL,
    deleted_at TEXT,
    created_at TEXT NOT NULL,
    edited_at TEXT,
    reactions TEXT NOT NULL,
    reacted_at TEXT,
    poll TEXT NOT NULL,
    votes TEXT NOT NULL,
    poll_closed INTEGER NOT NULL,
    thread_root_id TEXT,
    replies INTEGER NOT NULL,
    last_reply_at TEXT,
    participants TEXT NOT NULL,
    thread_changed_at TEXT,
    followers TEXT NOT NULL,
    hidden_by TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS chat_messages_by_room ON chat_messages(room_id, position);
CREATE TABLE IF NOT EXISTS chat_media (
    id TEXT PRIMARY KEY,
    owner_id INTEGER NOT NULL,
    meta TEXT NOT NULL,
    upload_token_hash TEXT NOT NULL,
    signed_headers TEXT NOT NULL,
    received_bytes INTEGER NOT NULL,
    completed INTEGER NOT NULL,
    bytes BLOB
);
CREATE TABLE IF NOT EXISTS chat_blocks (
    user_id INTEGER NOT NULL,
    target_id INTEGER NOT NULL,
    PRIMARY KEY (user_id, target_id)
);
CREATE TABLE IF NOT EXISTS chat_last_seen (
    user_id INTEGER PRIMARY KEY,
    at TEXT NOT NULL
);
)sql");
}

void DevState::createSocialSchema(Database& db) {
    // UNIQUE sees (4, 9) and (9, 4) as different pairs, so whoever writes a friendship must put
    // the smaller id first. For requests that difference is wanted: each direction is its own row.
    // These tables have no time column; the growing id gives the order, and posts are paged by it.
    db.exec(R"sql(
CREATE TABLE IF NOT EXISTS friendships (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    low_id INTEGER NOT NULL,
    high_id INTEGER NOT NULL,
    UNIQUE (low_id, high_id)
);
CREATE TABLE IF NOT EXISTS friend_requests (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    from_id INTEGER NOT NULL,
    to_id INTEGER NOT NULL,
    UNIQUE (from_id, to_id)
);
CREATE TABLE IF NOT EXISTS posts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    author_id INTEGER NOT NULL,
    text TEXT
);
)sql");
}

}  // namespace orbelin::devserver
