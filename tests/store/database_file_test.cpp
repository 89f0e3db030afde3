// Where the directory file lives and how it is copied while other connections use it.
#include "store_helpers.h"

#include "store/database.h"
#include "store/database_file.h"
#include "store/engine_error.h"
#include "store/query.h"
#include "store/schema.h"
#include "store/statement.h"
#include "support/small_disk.h"

#include <QDir>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace {

using namespace Qt::Literals::StringLiterals;

TEST(DatabaseFileLocation, NetworkFileSystemsKeepTheRollbackJournal) {
    // The six type codes in the first list must count as network file systems. The four in the
    // second list must not.
    for (const long type : {0x6969L, 0x517BL, 0xFF534D42L, 0xFE534D42L, 0x01021997L, 0x65735546L})
        EXPECT_TRUE(store::isNetworkFileSystemType(type)) << std::hex << type;
    for (const long type : {0xEF53L /* ext4 */, 0x01021994L /* tmpfs */, 0x58465342L /* xfs */, 0x9123683EL})
        EXPECT_FALSE(store::isNetworkFileSystemType(type)) << std::hex << type;
    TestDb file;
    EXPECT_EQ(store::locationOf(file.folder()), store::FileLocation::Local);
    // A writable connection on a local folder gets the write-ahead log. Judging by the tests'
    // traces, the second argument true opens the file for reading only.
    sqlite3* db = store::openDirectoryFile(file.file(), false, false);
    store::Statement mode(db, u"PRAGMA journal_mode"_s);
    ASSERT_TRUE(mode.step());
    EXPECT_EQ(mode.text(0), u"wal"_s);
    sqlite3_close_v2(db);
}

// A full disk: the write-ahead log's side files cannot be made, yet the directory is read; a
// connection meant for writing opens for reading only and says so.
TEST(DatabaseFileFullDisk, TheDirectoryIsStillReadAndWritingIsOff) {
    // Mounts a 1 MiB tmpfs. The test is skipped where mounting is impossible.
    SmallDisk disk(1 << 20);
    if (!disk.mounted())
        GTEST_SKIP() << "a small tmpfs cannot be mounted here";
    TestDb source({{u"100"_s, u"Первый"_s, {}, {}, {}, {}}, {u"200"_s, u"Второй"_s, {}, {}, {}, {}}});
    const QString file = disk.file("nomerix.mdb");
    ASSERT_TRUE(QFile::copy(source.file(), file));
    // Uses up the remaining space, so the side files of the write-ahead log cannot be created.
    disk.fill();
    {
        SCOPED_TRACE("a reader");
        sqlite3* db = store::openDirectoryFile(file, true, false);
        store::Statement count(db, u"SELECT count(*) FROM AB_DATA"_s);
        ASSERT_TRUE(count.step());
        EXPECT_EQ(count.integer(0), 2);
        sqlite3_close_v2(db);
    }
    {
        SCOPED_TRACE("the window's connection");
        store::Database connection;
        store::Database::Settings settings;
        settings.fileName = file;
        connection.setSettings(settings);
        connection.open();
        // writeOff reports that the connection fell back to reading only. The DELETE below then
        // fails, and closing resets the flag to false.
        EXPECT_TRUE(connection.writeOff());
        store::Query q(connection);
        q.setSql({store::SqlText(store::baseStatement())});
        q.open();
        EXPECT_EQ(q.recordCount(), 2);
        EXPECT_THROW(
            connection.execute(store::SqlText(u"DELETE * FROM AB_DATA"_s), store::Database::FailOnError),
            store::EngineError);
        q.close();
        connection.close();
        EXPECT_FALSE(connection.writeOff());
    }
    {
        SCOPED_TRACE("a writer that cannot read only");
        // Opened for writing, the file throws instead of falling back. The close only runs if the
        // open unexpectedly succeeds.
        EXPECT_THROW(sqlite3_close_v2(store::openDirectoryFile(file, false, false)), store::EngineError);
    }
}

// Every connection that may write commits to the disk (synchronous FULL), whatever the engine's
// build chose for the write-ahead log.
TEST(DatabaseFileLocation, WritingConnectionsFlushEveryCommit) {
    TestDb file;
    sqlite3* db = store::openDirectoryFile(file.file(), false, false);
    store::Statement synchronous(db, u"PRAGMA synchronous"_s);
    ASSERT_TRUE(synchronous.step());
    // The value 2 is FULL, so every commit is flushed to disk.
    EXPECT_EQ(synchronous.integer(0), 2) << "FULL";
    synchronous.reset();
    sqlite3_close_v2(db);
}

// Rows committed but still only in the write-ahead log, a reader holding an older snapshot and a
// writer in the middle of a transaction: the copy is the committed state, complete in itself.
TEST(DatabaseFileCopy, CopiesTheCommittedStateWhileOthersReadAndWrite) {
    TestDb file({{u"100"_s, u"Первый"_s, {}, {}, {}, {}}});
    sqlite3* reader = store::openDirectoryFile(file.file(), true, false);
    sqlite3* writer = store::openDirectoryFile(file.file(), false, false);
    // With automatic checkpoints off, the committed row 200 stays only in the -wal file, so the
    // copy must take it from there.
    ASSERT_EQ(sqlite3_exec(writer, "PRAGMA wal_autocheckpoint=0", nullptr, nullptr, nullptr), SQLITE_OK);
    // Stepping once keeps the statement open, so the reader holds a snapshot from before row 200.
    store::Statement held(reader, u"SELECT TEL FROM AB_DATA"_s);
    ASSERT_TRUE(held.step());
    ASSERT_EQ(sqlite3_exec(writer, "INSERT INTO AB_DATA (TEL, FIO) VALUES ('200', 'Второй')", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    // Row 300 stays uncommitted during the copy, so the copy must leave it out.
    ASSERT_EQ(
        sqlite3_exec(writer, "BEGIN; INSERT INTO AB_DATA (TEL) VALUES ('300')", nullptr, nullptr, nullptr),
        SQLITE_OK);
    ASSERT_GT(QFileInfo(file.file() + u"-wal"_s).size(), 0);

    QTemporaryDir target;
    const QString copy = target.filePath(u"copy.mdb"_s);
    // A stale target already exists. The copy must replace it.
    ASSERT_TRUE(storetest::writeFile(copy, "an older copy"));
    store::copyDatabaseFile(file.file(), copy);
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(writer);
    sqlite3_close_v2(reader);

    // No -wal, -shm, journal or temporary file is left next to the copy.
    EXPECT_EQ(QDir(target.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"copy.mdb"_s});
    const QByteArray header = storetest::fileBytes(copy).left(20);
    EXPECT_EQ(header.mid(18, 2), QByteArray("\x01\x01", 2)); // the rollback journal: no side files needed
    sqlite3* db = store::openDirectoryFile(copy, true, false);
    store::Statement rows(db, u"SELECT group_concat(TEL, ',') FROM (SELECT TEL FROM AB_DATA ORDER BY TEL)"_s);
    ASSERT_TRUE(rows.step());
    // Row 200 is included even though it was only in the WAL. The uncommitted row 300 is not.
    EXPECT_EQ(rows.text(0), u"100,200"_s);
    store::Statement check(db, u"PRAGMA integrity_check"_s);
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.text(0), u"ok"_s);
    sqlite3_close_v2(db);
}

// Copying from a file that is not a database must throw and leave the earlier copy byte for byte.
// A target in a missing folder must also throw, and neither failure may leave stray files in the
// folder.
TEST(DatabaseFileCopy, AFailedCopyLeavesTheTargetAsItWas) {
    QTemporaryDir dir;
    const QString notADatabase = dir.filePath(u"text.mdb"_s);
    ASSERT_TRUE(storetest::writeFile(notADatabase, QByteArray(8192, 'x')));
    const QString copy = dir.filePath(u"copy.mdb"_s);
    ASSERT_TRUE(storetest::writeFile(copy, "the earlier copy"));
    EXPECT_THROW(store::copyDatabaseFile(notADatabase, copy), store::EngineError);
    EXPECT_EQ(storetest::fileBytes(copy), QByteArray("the earlier copy"));
    EXPECT_THROW(store::copyDatabaseFile(notADatabase, dir.filePath(u"no/such/folder/copy.mdb"_s)),
                 store::EngineError);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList({u"copy.mdb"_s, u"text.mdb"_s}));
}

} // namespace
