/*
 * Exercises the SQLite wrapper against real files in a temporary directory: opening, binding and
 * strict reads, typed errors, transactions, durability, the statement cache and the factory that
 * shares connections. A test usually opens a file of its own, sets up a small table and then
 * checks values, row counts or the exception class that comes back. Statements and transactions
 * are held in inner blocks where their end matters, since leaving the block is what rolls back, or
 * hands a cached statement back. The two free helpers read state through the same connection, so
 * they also see its uncommitted rows.
 */
#include "core/db/database.h"
#include "core/db/database_factory.h"
#include "core/db/db_error.h"
#include "core/db/statement.h"
#include "core/db/transaction.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace orbelin::core::db;

namespace {

// The table name is joined into the SQL because SQLite cannot bind identifiers, so pass only fixed
// names. The step needs no check for a row: count(*) without GROUP BY yields one even for an empty
// table.
std::int64_t countRows(Database& db, const char* table) {
    Statement count = db.prepare(std::string("SELECT count(*) FROM ") + table);
    count.step();
    return count.int64(0);
}

// The setting belongs to the connection, not the file, so it must be read through the same
// Database whose transaction is being tested.
std::int64_t synchronousSetting(Database& db) {
    Statement pragma = db.prepare("PRAGMA synchronous");
    pragma.step();
    return pragma.int64(0);
}

}  // namespace

class TstDatabase : public QObject {
    Q_OBJECT

private:
    // Qt Test runs the test functions on one object, so they share this directory. A new test
    // needs a file name of its own, or it will find tables left by another.
    QTemporaryDir dir_;
    QString path(const QString& name) const { return dir_.filePath(name); }

private Q_SLOTS:
    void opensWithWriteAheadLogAndVersion() {
        auto db = Database::open(path(QStringLiteral("a.db")));
        {
            // The block ends this statement before the connection is closed below.
            Statement mode = db->prepare("PRAGMA journal_mode");
            QVERIFY(mode.step());
            QCOMPARE(mode.utf8(0), std::string_view("wal"));
        }
        QCOMPARE(db->userVersion(), 0);
        db->setUserVersion(13);
        db->close();
        // The version lives in the database file, so a fresh connection must read back 13.
        QCOMPARE(Database::open(path(QStringLiteral("a.db")))->userVersion(), 13);
    }

    void bindsAndReadsEveryType() {
        auto db = Database::open(path(QStringLiteral("types.db")));
        db->exec("CREATE TABLE t (i INTEGER, r REAL, s TEXT, b BLOB, n TEXT)");
        const QString hostile = QStringLiteral("'); DROP TABLE t; -- Сайн уу 😀");
        // The explicit length keeps the zero byte and what follows it; without it the array would
        // stop after "a".
        const QByteArray bytes("a\0b", 3);
        Statement insert = db->prepare("INSERT INTO t VALUES (:i, :r, :s, :b, :n)");
        // This is 2^53 + 1, the first positive integer a double cannot hold. A detour through
        // floating point would give back a number ending in 992.
        insert.bind(":i", std::int64_t{9'007'199'254'740'993})
            .bind(":r", 2.5)
            .bind(":s", hostile)
            .bind(":b", bytes)
            .bind(":n", std::optional<QString>());
        QCOMPARE(insert.run(), 1);
        // Reused after reset, by index this time; an empty blob stays a blob.
        insert.reset();
        // Parameters count from 1, while the columns read below count from 0.
        insert.bind(1, 1).bind(2, 0.0).bind(3, "x").bindBlob(4, QByteArray()).bindNull(5);
        insert.run();

        Statement read = db->prepare("SELECT i, r, s, b, n FROM t ORDER BY rowid");
        QVERIFY(read.step());
        QCOMPARE(read.int64(0), std::int64_t{9'007'199'254'740'993});
        QCOMPARE(read.real(1), 2.5);
        QCOMPARE(read.text(2), hostile);
        QCOMPARE(read.blob(3), bytes);
        QVERIFY(read.isNull(4));
        QCOMPARE(read.optText(4), std::optional<QString>());
        QCOMPARE(read.columnIndex("s"), 2);
        QVERIFY(read.step());
        // Checked by type as well as by value, because a NULL could also read as an empty array.
        QCOMPARE(read.columnType(3), ColumnType::blob);
        QCOMPARE(read.blob(3), QByteArray());
        QVERIFY(!read.step());
        QCOMPARE(countRows(*db, "t"), std::int64_t{2});
    }

    void strictReadsAndNamesFail() {
        auto db = Database::open(path(QStringLiteral("strict.db")));
        Statement read = db->prepare("SELECT 'text' AS s, 1 AS i");
        QVERIFY(read.step());
        // SQLite itself would turn 'text' into 0 here and the number 1 into "1"; the wrapper must
        // throw instead of converting.
        QVERIFY_THROWS_EXCEPTION(DbTypeError, read.int64(0));
        QVERIFY_THROWS_EXCEPTION(DbTypeError, read.text(1));
        QVERIFY_THROWS_EXCEPTION(DbTypeError, read.columnIndex("missing"));
        QVERIFY_THROWS_EXCEPTION(DbTypeError, read.int64(5));
        Statement insert = db->prepare("SELECT :a");
        QVERIFY_THROWS_EXCEPTION(DbTypeError, insert.bind(":b", 1));
        // The statement has one parameter, so index 2 is out of range just as the name :b is
        // unknown.
        QVERIFY_THROWS_EXCEPTION(DbTypeError, insert.bind(2, 1));
    }

    void failuresAreTyped_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("extended");
        QTest::newRow("syntax") << QStringLiteral("SELEC 1") << 1 << 1;
        QTest::newRow("unknown table") << QStringLiteral("SELECT * FROM nowhere") << 1 << 1;
        // An extended code carries the primary one in its low byte: 2067 is 8 * 256 + 19 and 1299
        // is 5 * 256 + 19.
        QTest::newRow("unique") << QStringLiteral("INSERT INTO u VALUES (1)") << 19 << 2067;
        QTest::newRow("not null") << QStringLiteral("INSERT INTO u VALUES (NULL)") << 19 << 1299;
    }

    void failuresAreTyped() {
        QFETCH(QString, sql);
        QFETCH(int, code);
        QFETCH(int, extended);
        auto db = Database::open(path(QStringLiteral("errors.db")));
        // This runs once per data row on the same file, so creating the table and its first row
        // must tolerate a repeat. The row holding 1 is what the "unique" case collides with.
        db->exec(
            "CREATE TABLE IF NOT EXISTS u (k INTEGER NOT NULL UNIQUE); INSERT OR IGNORE INTO u "
            "VALUES (1)");
        try {
            // Prepared inside the try because bad syntax and an unknown table fail here, while the
            // constraint cases fail only when run.
            Statement statement = db->prepare(sql.toStdString());
            statement.run();
            QFAIL("no error");
        } catch (const DbError& e) {
            QCOMPARE(e.code(), code);
            QCOMPARE(e.extendedCode(), extended);
            QCOMPARE(dynamic_cast<const DbConstraintError*>(&e) != nullptr, code == 19);
        }
    }

    void statementIsReusableAfterAFailedStep() {
        auto db = Database::open(path(QStringLiteral("reuse.db")));
        db->exec("CREATE TABLE u (k INTEGER UNIQUE)");
        Statement insert = db->prepare("INSERT INTO u VALUES (?)");
        insert.bind(1, 1).run();
        insert.reset();
        insert.bind(1, 1);
        QVERIFY_THROWS_EXCEPTION(DbConstraintError, insert.run());
        // The reset clears the failed execution, so the same statement can take 2. The rows are
        // then 1 and 2, the duplicate having added nothing.
        insert.reset();
        insert.bind(1, 2).run();
        QCOMPARE(countRows(*db, "u"), std::int64_t{2});
    }

    void openFailuresAreErrors() {
        QFile junk(path(QStringLiteral("junk.db")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4096, 'x'));
        junk.close();
        QVERIFY_THROWS_EXCEPTION(DbCorruptError, Database::open(junk.fileName()));
        // The refused file must keep its size: opening may not replace or truncate something that
        // is not a database.
        QCOMPARE(QFileInfo(junk.fileName()).size(), qint64{4096});
        QVERIFY_THROWS_EXCEPTION(DbCantOpenError,
                                 Database::open(path(QStringLiteral("missing/dir/x.db"))));
        DatabaseOptions noCreate;
        noCreate.create = false;
        QVERIFY_THROWS_EXCEPTION(DbCantOpenError,
                                 Database::open(path(QStringLiteral("none.db")), noCreate));
    }

    void busyFileIsABusyError() {
        DatabaseOptions quick;
        // With no waiting time the second writer fails at once instead of stalling the test.
        quick.busyTimeout = std::chrono::milliseconds(0);
        auto first = Database::open(path(QStringLiteral("busy.db")), quick);
        first->exec("CREATE TABLE t (x)");
        auto second = Database::open(path(QStringLiteral("busy.db")), quick);
        // Declared after both connections so that it is destroyed first, while the connection it
        // refers to still exists.
        Transaction holding(*first);
        first->exec("INSERT INTO t VALUES (1)");
        QVERIFY_THROWS_EXCEPTION(DbBusyError, second->exec("INSERT INTO t VALUES (2)"));
    }

    void transactionsRollBackUnlessCommitted() {
        auto db = Database::open(path(QStringLiteral("tx.db")));
        db->exec("CREATE TABLE t (x)");
        {
            Transaction tx(*db);
            db->exec("INSERT INTO t VALUES (1)");
        }
        QCOMPARE(countRows(*db, "t"), std::int64_t{0});
        {
            Transaction tx(*db);
            db->exec("INSERT INTO t VALUES (1)");
            {
                // Its block ends without a commit, so 2 is undone while 1 stays pending in the
                // outer transaction. The next block commits 3, which leaves 1 and 3: two rows.
                Transaction inner(*db);  // a savepoint
                QVERIFY(inner.isNested());
                db->exec("INSERT INTO t VALUES (2)");
            }
            {
                Transaction inner(*db);
                db->exec("INSERT INTO t VALUES (3)");
                inner.commit();
            }
            tx.commit();
        }
        QCOMPARE(countRows(*db, "t"), std::int64_t{2});
        QVERIFY(!db->inTransaction());
        // An exception inside leaves nothing behind.
        try {
            Transaction tx(*db);
            db->exec("INSERT INTO t VALUES (4)");
            // The missing table makes this throw before the commit, and unwinding destroys tx,
            // which takes back the 4.
            db->exec("INSERT INTO nowhere VALUES (1)");
            tx.commit();
        } catch (const DbError&) {
        }
        QCOMPARE(countRows(*db, "t"), std::int64_t{2});
    }

    void durabilityIsChosenPerTransaction() {
        auto db = Database::open(path(QStringLiteral("sync.db")));
        db->exec("CREATE TABLE t (x)");
        QCOMPARE(synchronousSetting(*db), std::int64_t{1});  // NORMAL
        {
            Transaction tx(*db, Durability::full);
            QCOMPARE(synchronousSetting(*db), std::int64_t{2});  // FULL
            // Nesting is accepted here because the outer transaction already gives full
            // durability.
            Transaction inner(*db, Durability::full);
            inner.commit();
            tx.commit();
        }
        {
            Transaction tx(*db, Durability::normal);
            QCOMPARE(synchronousSetting(*db), std::int64_t{1});
            // A stronger promise than the outer transaction gives cannot be kept.
            QVERIFY_THROWS_EXCEPTION(DbError, Transaction(*db, Durability::full));
            QVERIFY_THROWS_EXCEPTION(DbError, db->setDurability(Durability::full));
            // The two refusals must leave the outer transaction usable, so it still commits.
            tx.commit();
        }
    }

    void cachedStatementsAreReusedAndReentrant() {
        auto db = Database::open(path(QStringLiteral("cache.db")));
        db->exec("CREATE TABLE t (x); INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)");
        const Statement* first = nullptr;
        {
            auto outer = db->cached("SELECT x FROM t ORDER BY x");
            // Kept only to compare addresses after the lease has ended.
            first = &*outer;
            QVERIFY(outer->step());
            // The same SQL while the cached copy is stepping gets a copy of its own.
            auto inner = db->cached("SELECT x FROM t ORDER BY x");
            QVERIFY(&*inner != first);
            QVERIFY(inner->step());
            QCOMPARE(inner->int64(0), std::int64_t{1});
            // The outer statement moves on to 2, which shows that stepping the inner one did not
            // disturb its position.
            QVERIFY(outer->step());
            QCOMPARE(outer->int64(0), std::int64_t{2});
        }
        auto again = db->cached("SELECT x FROM t ORDER BY x");
        QCOMPARE(&*again, first);
        QVERIFY(again->step());  // rewound when the last lease ended
        QCOMPARE(again->int64(0), std::int64_t{1});
    }

    void closedDatabaseRefusesWork() {
        auto db = Database::open(path(QStringLiteral("closed.db")));
        db->close();
        QVERIFY(!db->isOpen());
        QVERIFY_THROWS_EXCEPTION(DbError, db->exec("SELECT 1"));
        QVERIFY_THROWS_EXCEPTION(DbError, db->prepare("SELECT 1"));
    }

    void factorySharesOneConnectionPerFile() {
        DatabaseFactory factory;
        auto a = factory.open(path(QStringLiteral("shared.db")));
        // The same file spelled with "./", so the factory must match files by normalised path and
        // not by the string given.
        auto b = factory.open(QDir(dir_.path()).filePath(QStringLiteral("./shared.db")));
        QCOMPARE(a.get(), b.get());
        QVERIFY(factory.isOpen(path(QStringLiteral("shared.db"))));
        QVERIFY_THROWS_EXCEPTION(DbBusyError,
                                 factory.deleteDatabase(path(QStringLiteral("shared.db"))));
        a->close();
        auto c = factory.open(path(QStringLiteral("shared.db")));
        // The closed connection is still held by a and b, so its address cannot be reused and the
        // comparison proves a new object.
        QVERIFY(c.get() != a.get());
    }

    void factoryDeletesTheFileWithItsCompanions() {
        DatabaseFactory factory;
        const QString file = path(QStringLiteral("gone.db"));
        // The last two names are near misses: one only begins with the database's name, the other
        // has a companion's suffix on another database. Both must survive.
        for (const char* name : {"gone.db", "gone.db-journal", "gone.db-wal", "gone.db-shm",
                                 "gone.db.keep", "kept.db-wal"}) {
            QFile f(path(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        factory.deleteDatabase(file);
        for (const char* name : {"gone.db", "gone.db-journal", "gone.db-wal", "gone.db-shm"}) {
            QVERIFY2(!QFile::exists(path(QString::fromLatin1(name))), name);
        }
        QVERIFY(QFile::exists(path(QStringLiteral("gone.db.keep"))));
        QVERIFY(QFile::exists(path(QStringLiteral("kept.db-wal"))));
        factory.deleteDatabase(file);  // missing: nothing to do
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TstDatabase)
#include "tst_database.moc"
