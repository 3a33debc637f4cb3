#include "core/db/database.h"
#include "core/db/page_prefetch.h"
#include "core/db/statement.h"
#include "support/async_test.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace orbelin::core::db;

namespace {

// Which of the file's pages (numbered from 1) the kernel's page cache holds.
std::vector<bool> cachedPages(const QString& path, int pageSize) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    const off_t size = fd >= 0 ? ::lseek(fd, 0, SEEK_END) : 0;
    std::vector<bool> out(static_cast<size_t>(size / pageSize) + 1, false);
    void* map = size > 0 ? ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fd, 0)
                         : MAP_FAILED;
    if (map != MAP_FAILED) {
        const long osPage = ::sysconf(_SC_PAGESIZE);
        std::vector<unsigned char> resident(static_cast<size_t>((size + osPage - 1) / osPage));
        if (::mincore(map, static_cast<size_t>(size), resident.data()) == 0) {
            for (size_t page = 1; page < out.size(); ++page) {
                out[page] = (resident[(page - 1) * pageSize / osPage] & 1) != 0;
            }
        }
        ::munmap(map, static_cast<size_t>(size));
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return out;
}

void dropFromPageCache(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// The pages SQLite's page statistics give for a table: b-tree pages, and the first page of
// each overflow chain or every overflow page.
std::vector<int> tablePages(Database& db, const char* table, bool firstOverflowOnly) {
    Statement pages =
        db.prepare("SELECT pageno, pagetype, path FROM dbstat WHERE name = ? ORDER BY pageno");
    pages.bindText(1, std::string_view(table));
    std::vector<int> out;
    while (pages.step()) {
        const bool overflow = pages.utf8(1) == "overflow";
        if (!overflow || !firstOverflowOnly || pages.utf8(2).ends_with("+000000")) {
            out.push_back(static_cast<int>(pages.int64(0)));
        }
    }
    return out;
}

}  // namespace

class TstPagePrefetch : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

private Q_SLOTS:
    // A table of short rows and rows that overflow their page, written in turns with another
    // table so its pages lie scattered over the file: after the file left the page cache,
    // every inner page, leaf and first overflow page of the table is asked for, and the
    // other table is left alone.
    void asksForTheTablesPagesOnly() {
        const QString path = dir_.filePath(QStringLiteral("scattered.db"));
        std::vector<int> wanted;
        std::vector<int> others;
        {
            auto db = Database::open(path);
            db->exec(
                "CREATE TABLE listed (id INTEGER PRIMARY KEY, body TEXT);"
                "CREATE TABLE other (id INTEGER PRIMARY KEY, body TEXT)");
            Statement listed = db->prepare("INSERT INTO listed (body) VALUES (?)");
            Statement other = db->prepare("INSERT INTO other (body) VALUES (?)");
            for (int i = 0; i < 1500; ++i) {
                listed.reset();
                listed.bindText(1, std::string(i % 3 == 0 ? 6000 : 300, 'a' + i % 26));
                listed.run();
                other.reset();
                other.bindText(1, std::string(900, 'z'));
                other.run();
            }
            db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
            wanted = tablePages(*db, "listed", true);
            others = tablePages(*db, "other", false);
        }
        QVERIFY(wanted.size() > 600);
        dropFromPageCache(path);
        std::vector<bool> cached = cachedPages(path, 4096);
        if (cached[static_cast<size_t>(wanted.back())]) {
            QSKIP("the file system keeps the file's pages (no page cache to drop)");
        }
        {
            auto db = Database::open(path);
            prefetchTable(*db, "listed");
        }
        // Asked pages come into the cache as the kernel reads them: waited for, however busy
        // the disk is.
        int missing = 0;
        orbelin::test::pumpUntil(
            [&] {
                cached = cachedPages(path, 4096);
                missing = 0;
                for (const int page : wanted) {
                    missing += cached[static_cast<size_t>(page)] ? 0 : 1;
                }
                return missing == 0;
            },
            60000);
        QCOMPARE(missing, 0);
        int otherCached = 0;
        for (const int page : others) {
            otherCached += cached[static_cast<size_t>(page)] ? 1 : 0;
        }
        QVERIFY2(otherCached * 10 < static_cast<int>(others.size()),
                 qPrintable(QStringLiteral("%1 of %2 pages of the other table read")
                                .arg(otherCached)
                                .arg(others.size())));
    }

    // Where there is no rowid b-tree of that name in a file, nothing happens.
    void leavesWhatItCannotWalk_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("schema");
        QTest::addColumn<QString>("table");
        QTest::newRow("no such table") << QStringLiteral("a.db") << QString() << "missing";
        QTest::newRow("an index's name")
            << QStringLiteral("b.db") << "CREATE TABLE t (a TEXT); CREATE INDEX ti ON t (a)"
            << "ti";
        QTest::newRow("without rowid")
            << QStringLiteral("c.db") << "CREATE TABLE w (k TEXT PRIMARY KEY) WITHOUT ROWID"
            << "w";
        QTest::newRow("empty table") << QStringLiteral("d.db") << "CREATE TABLE e (a TEXT)"
                                     << "e";
        QTest::newRow("in memory") << QStringLiteral(":memory:") << "CREATE TABLE m (a TEXT)"
                                   << "m";
    }
    void leavesWhatItCannotWalk() {
        QFETCH(QString, file);
        QFETCH(QString, schema);
        QFETCH(QString, table);
        auto db = Database::open(file.startsWith(u':') ? file : dir_.filePath(file));
        if (!schema.isEmpty()) {
            db->exec(schema.toStdString());
        }
        prefetchTable(*db, table.toStdString());
        Statement count = db->prepare("SELECT count(*) FROM sqlite_schema");
        QVERIFY(count.step());
    }
};

QTEST_GUILESS_MAIN(TstPagePrefetch)
#include "tst_page_prefetch.moc"
