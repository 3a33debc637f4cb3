#pragma once

#include <string_view>

namespace orbelin::core::db {

class Database;

// Asks the kernel for the pages of a table's b-tree (inner pages, leaves and the first page
// of each row's overflow chain) that its page cache does not hold, all at once, so a scan
// of the table that follows finds them read instead of waiting for one page after another.
// Only a hint, read from the database file itself (pages newer in the log are read from
// there by SQLite anyway): anything unexpected, or a platform without the calls, does
// nothing. Pages already cached cost a look-up each, nothing is read twice from the disk.
void prefetchTable(Database& db, std::string_view table);

}  // namespace orbelin::core::db
