#pragma once

// Damage done to a closed chat store file, as a disk or a crash of the system would leave it.

#include "core/db/database.h"
#include "core/db/statement.h"

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QString>

#include <cstdint>
#include <random>
#include <vector>

namespace orbelin::chats::test {

enum class Damage {
    none,           // left as it is
    zeroedHeader,   // the file's first bytes: not a database any more
    randomHeader,   // the same, with noise
    zeroedSchema,   // the table list on the first page, past its header
    zeroedTables,   // every page past the first
    zeroedLeaf,     // a leaf page in the middle of the messages table
    zeroedQueue,    // the index the outbox reads its queue through
    randomLeaf,     // the same, with noise
    truncated,      // the file cut to its first 60%
    failedUpgrade,  // an older version number on current tables: the upgrade fails each start
};

// The number of each page of `table` of that type ('leaf', 'internal', 'overflow'), in order.
inline std::vector<std::int64_t> pagesOf(const QString& path, const char* table, const char* type) {
    core::db::DatabaseOptions options;
    options.create = false;
    auto db = core::db::Database::open(path, options);
    core::db::Statement list =
        db->prepare("SELECT pageno FROM dbstat WHERE name = ? AND pagetype = ? ORDER BY pageno");
    list.bind(1, table);
    list.bind(2, type);
    std::vector<std::int64_t> pages;
    while (list.step()) {
        pages.push_back(list.int64(0));
    }
    db->close();
    return pages;
}

inline std::int64_t pageSizeOf(const QString& path) {
    core::db::DatabaseOptions options;
    options.create = false;
    auto db = core::db::Database::open(path, options);
    core::db::Statement size = db->prepare("PRAGMA page_size");
    size.step();
    const std::int64_t bytes = size.int64(0);
    db->close();
    return bytes;
}

// Noise of a fixed seed: the same bytes on every run.
inline QByteArray noise(qsizetype size) {
    std::mt19937 generator(20240501);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes) {
        byte = static_cast<char>(generator() & 0xff);
    }
    return bytes;
}

inline void overwrite(const QString& path, std::int64_t offset, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::ReadWrite) && file.seek(offset)) {
        file.write(bytes);
    }
}

// The closed store at `path` (its log folded in) damaged that way.
inline void damage(const QString& path, Damage kind) {
    switch (kind) {
        case Damage::none:
            return;
        case Damage::zeroedHeader:
            overwrite(path, 0, QByteArray(100, '\0'));
            return;
        case Damage::randomHeader:
            overwrite(path, 0, noise(100));
            return;
        case Damage::zeroedSchema:
            overwrite(path, 100, QByteArray(pageSizeOf(path) - 100, '\0'));
            return;
        case Damage::zeroedTables: {
            const std::int64_t size = pageSizeOf(path);
            QFile file(path);
            const qint64 rest = file.size() - size;
            overwrite(path, size, QByteArray(rest, '\0'));
            return;
        }
        case Damage::zeroedQueue: {
            const std::int64_t size = pageSizeOf(path);
            for (const char* type : {"leaf", "internal"}) {
                for (const std::int64_t page : pagesOf(path, "messages_pending_order", type)) {
                    overwrite(path, (page - 1) * size, QByteArray(size, '\0'));
                }
            }
            return;
        }
        case Damage::zeroedLeaf:
        case Damage::randomLeaf: {
            const std::int64_t size = pageSizeOf(path);
            const std::vector<std::int64_t> leaves = pagesOf(path, "messages", "leaf");
            const std::int64_t page = leaves[leaves.size() / 2];
            overwrite(path, (page - 1) * size,
                      kind == Damage::zeroedLeaf ? QByteArray(size, '\0') : noise(size));
            return;
        }
        case Damage::truncated: {
            const std::int64_t size = pageSizeOf(path);
            QFile file(path);
            file.resize(file.size() / size * 6 / 10 * size);
            return;
        }
        case Damage::failedUpgrade: {
            auto db = core::db::Database::open(path);
            db->exec("PRAGMA user_version = 6");
            db->close();
            return;
        }
    }
}

}  // namespace orbelin::chats::test
