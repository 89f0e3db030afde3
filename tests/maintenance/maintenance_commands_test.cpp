// The maintenance commands as the window runs them: texts, boxes, the log, the connection.
#include "maintenance_fixture.h"

#include "maintenance/free_space.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <gtest/gtest.h>

using namespace maintenancetest;
using Icon = store::OperatorPort::Icon;

namespace {

const QString Caption = QStringLiteral("Обслуживание базы");

// Each test gets a fresh folder whose database holds 400 subscribers, TEL '100000' to '100399', so
// a delete of TEL < '100100' leaves 300 rows.
class MaintenanceCommandsTest : public ::testing::Test {
protected:
    MaintenanceCommandsTest()
        : m_db(rows(400)) {}
    // Builds a path inside the test database's folder, where the commands put their backup,
    // scratch and log files.
    QString file(const char* name) const { return QDir(m_db.folder()).filePath(QString::fromLatin1(name)); }

    TestDb m_db;
};

TEST_F(MaintenanceCommandsTest, BackupMakesACopyThenAsksBeforeReplacingIt) {
    Room room(m_db.folder());
    // No backup exists yet, so no replace question is asked and the only box is the information
    // box naming the new copy.
    ASSERT_TRUE(room.commands.backup());
    EXPECT_EQ(bytes(file("nomerix.bak")), bytes(file("nomerix.mdb")));
    ASSERT_EQ(room.port.boxes().size(), 1);
    EXPECT_EQ(room.port.boxes()[0].text, QStringLiteral("Копия: ") + file("nomerix.bak"));
    EXPECT_EQ(room.port.boxes()[0].caption, Caption);
    EXPECT_EQ(room.port.boxes()[0].icon, Icon::Information);
    // The final text is set again once the connection is taken, over the record line.
    EXPECT_EQ(room.progress.statuses,
              (QStringList{QStringLiteral("Создаю копию..."), QStringLiteral("Копия создана!"),
                           QStringLiteral("Копия создана!")}));
    // The bar's range is the database file's size in bytes, and it ends full and hidden.
    EXPECT_EQ(room.progress.total, QFileInfo(file("nomerix.mdb")).size());
    EXPECT_EQ(room.progress.last, room.progress.total);
    EXPECT_FALSE(room.progress.shown);
    // The window's connection is closed for the copy and taken again afterwards, in that order.
    EXPECT_EQ(room.connection.events, (QStringList{QStringLiteral("disconnect"), QStringLiteral("connect")}));
    EXPECT_TRUE(room.connection.db.isConnected());
    // The copy is written under a scratch name first, and that name must be gone once the copy is
    // done.
    EXPECT_FALSE(QFileInfo::exists(file("nomerix.bak.tmp")));

    // Cancel (the default) keeps the old backup and the connection.
    const QByteArray first = bytes(file("nomerix.bak"));
    // Removes 100 of the 400 rows, so the next copy can be told from the first one by its count of
    // 300.
    room.connection.db.execute(store::SqlText(QStringLiteral("DELETE FROM AB_DATA WHERE TEL < '100100'")));
    room.port.clear();
    // No answer is queued, so the question falls to its default Cancel: the command returns false
    // and the old backup stays byte for byte.
    EXPECT_FALSE(room.commands.backup());
    ASSERT_EQ(room.port.boxes().size(), 1);
    EXPECT_EQ(room.port.boxes()[0].text, QStringLiteral("Создать новую копию и перезаписать старую?"));
    EXPECT_EQ(room.port.boxes()[0].caption, QStringLiteral("Резервная копия"));
    EXPECT_EQ(room.port.boxes()[0].icon, Icon::Question);
    EXPECT_EQ(room.port.boxes()[0].defaultButton, store::OperatorPort::Cancel);
    EXPECT_EQ(bytes(file("nomerix.bak")), first);
    EXPECT_TRUE(room.connection.db.isConnected());

    room.port.clear();
    room.port.answer(store::OperatorPort::Ok);
    // Moves the clock so the second log line differs from the first; the log line for a replaced
    // copy shows only the date, not the time.
    room.clock.set(QDateTime(QDate(2026, 12, 14), QTime(0, 0)));
    ASSERT_TRUE(room.commands.backup());
    EXPECT_EQ(room.port.texts().last(), QStringLiteral("Новая копия: ") + file("nomerix.bak"));
    EXPECT_EQ(room.progress.statuses.last(), QStringLiteral("Новая копия создана!"));
    EXPECT_EQ(inspect(file("nomerix.bak")).rows, 300);
    // The first line carries the Room's fixed clock, 13.12.2026 10:20:30.
    EXPECT_EQ(logLines(m_db.folder()), (QStringList{QStringLiteral("- Create Backup: 13.12.2026 10:20:30"),
                                                    QStringLiteral("- ReCreate Backup: 14.12.2026")}));
}

TEST_F(MaintenanceCommandsTest, FreeSpaceMustExceedTwiceTheDatabase) {
    // In the Russian locale the sizes in the box are grouped with no-break spaces, which the
    // expected texts below spell out.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const QString nbsp(QChar(0x00A0));
    struct Case {
        qint64 available;
        bool allowed;
    };
    // The database is given as 500000 bytes, so twice its size is 1000000: exactly that much free
    // space is refused and one byte more is allowed, so free space must strictly exceed twice the
    // size.
    for (const Case c : {Case{1000000, false}, Case{1000001, true}}) {
        SCOPED_TRACE(c.available);
        // Removing the backup makes each pass a first backup, so no replace question is asked.
        QFile::remove(file("nomerix.bak"));
        Room room(m_db.folder());
        // The injected size replaces the real file size in the free-space rule.
        room.os.size = 500000;
        room.os.space = tools::DiskSpace{c.available, 4000000, QStringLiteral("/srv")};
        EXPECT_EQ(room.commands.backup(), c.allowed);
        EXPECT_EQ(QFileInfo::exists(file("nomerix.bak")), c.allowed);
        EXPECT_TRUE(room.connection.db.isConnected());
        if (c.allowed)
            continue;
        // The refusal comes before the connection is closed, so there are no events.
        EXPECT_TRUE(room.connection.events.isEmpty());
        ASSERT_EQ(room.port.boxes().size(), 1);
        const QString million =
            QStringLiteral("1") + nbsp + QStringLiteral("000") + nbsp + QStringLiteral("000");
        const QString fourMillion =
            QStringLiteral("4") + nbsp + QStringLiteral("000") + nbsp + QStringLiteral("000");
        // Used share: (4000000 − 1000000) / 4000000 = 75 %.
        EXPECT_EQ(room.port.boxes()[0].text, QStringLiteral("Не хватает свободного места на диске: /srv\r\n"
                                                            "Свободно:    ") +
                                                 million + QStringLiteral("\r\nВсего:    ") + fourMillion +
                                                 QStringLiteral("\r\n75 % использовано."));
        EXPECT_EQ(room.port.boxes()[0].icon, Icon::Error);
        EXPECT_EQ(room.port.boxes()[0].caption, Caption);
    }

    // A file system that tells no size is refused with its own text, not divided by.
    Room room(m_db.folder());
    // A total of zero would make the used share a division by zero; the command must refuse with a
    // different text instead.
    room.os.space = tools::DiskSpace{0, 0, QStringLiteral("/")};
    QFile::remove(file("nomerix.bak"));
    EXPECT_FALSE(room.commands.backup());
    // value(0) yields an empty string if no box was shown, so the check fails instead of reading
    // past the list.
    EXPECT_TRUE(room.port.texts().value(0).startsWith(QStringLiteral("Не удалось узнать свободное место")));

    // A 5 GiB database (a sparse file) is measured whole: 10 GiB free is not enough.
    QTemporaryDir big;
    {
        QFile f(big.filePath(QStringLiteral("nomerix.mdb")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Resizing makes a sparse file, so 5 GiB takes almost no disk. That size is beyond a
        // 32-bit count, and the real size is read because os.size is left unset.
        ASSERT_TRUE(f.resize(Q_INT64_C(5) << 30));
    }
    InjectedOs os;
    os.space = tools::DiskSpace{Q_INT64_C(10) << 30, Q_INT64_C(20) << 30, QStringLiteral("/")};
    // Ten GiB free is exactly twice five GiB, so a problem is reported.
    EXPECT_TRUE(maintenance::backupSpaceProblem(os, big.path(), big.filePath(QStringLiteral("nomerix.mdb"))));
    // One more free byte passes the rule.
    os.space->available += 1;
    EXPECT_FALSE(
        maintenance::backupSpaceProblem(os, big.path(), big.filePath(QStringLiteral("nomerix.mdb"))));
    // Restores the process-wide default locale so later tests format numbers as usual.
    QLocale::setDefault(QLocale::system());
}

// Worked cases: available 1 of 8 gives 87.5 % used, which rounds to 88; 5 of 8 gives 62.5, which
// rounds to 62. The last two cases have totals near 2^62, where total * 100 would overflow qint64,
// so the share must be computed without that product.
TEST(FreeSpace, UsedShareRoundsHalfToEven) {
    struct Case {
        qint64 available, total, percent;
    };
    for (const Case c : {Case{1, 8, 88}, Case{3, 8, 62}, Case{5, 8, 38}, Case{1, 200, 100}, Case{3, 200, 98},
                         Case{0, 1, 100}, Case{7, 7, 0}, Case{Q_INT64_C(1) << 61, Q_INT64_C(1) << 62, 50},
                         Case{(Q_INT64_C(1) << 62) / 200 * 199, (Q_INT64_C(1) << 62) / 200 * 200, 0}}) {
        EXPECT_EQ(maintenance::usedPercent(c.available, c.total), c.percent)
            << c.available << " / " << c.total;
    }
}

TEST_F(MaintenanceCommandsTest, RestoreChecksTheBackupCopiesItAndKeepsTheReplacedDatabase) {
    Room room(m_db.folder());
    // With no backup file the command refuses before touching the connection.
    EXPECT_FALSE(room.commands.restore());
    EXPECT_EQ(room.port.texts(),
              QStringList{QStringLiteral("Резервная копия не была создана или она удалена!")});
    EXPECT_EQ(room.port.boxes()[0].icon, Icon::Error);
    EXPECT_TRUE(room.connection.events.isEmpty());

    ASSERT_TRUE(room.commands.backup());
    const QByteArray backup = bytes(file("nomerix.bak"));
    // The database is emptied after the backup, so a restore of 400 rows is easy to tell from the
    // 0 it replaces.
    room.connection.db.execute(store::SqlText(QStringLiteral("DELETE FROM AB_DATA")));

    // A truncated backup is refused; both files stay as they are.
    {
        QFile bak(file("nomerix.bak"));
        ASSERT_TRUE(bak.open(QIODevice::ReadWrite));
        // Cutting the backup to half its size makes it unreadable as a database; restore must
        // check it before replacing anything.
        ASSERT_TRUE(bak.resize(backup.size() / 2));
    }
    room.port.clear();
    EXPECT_FALSE(room.commands.restore());
    ASSERT_EQ(room.port.boxes().size(), 1);
    EXPECT_TRUE(room.port.boxes()[0].text.startsWith(
        QStringLiteral("База данных не восстановлена, файлы не изменены.\r\n")));
    // The database keeps its content (its bytes may move from the write-ahead log into the file).
    EXPECT_EQ(inspect(file("nomerix.mdb")).rows, 0);
    EXPECT_EQ(bytes(file("nomerix.bak")), backup.left(backup.size() / 2));
    EXPECT_TRUE(room.connection.db.isConnected());

    QFile(file("nomerix.bak")).open(QIODevice::WriteOnly);
    {
        // Writes the full, good backup back in place of the truncated one.
        QFile bak(file("nomerix.bak"));
        ASSERT_TRUE(bak.open(QIODevice::WriteOnly));
        bak.write(backup);
    }
    room.port.clear();
    ASSERT_TRUE(room.commands.restore());
    EXPECT_EQ(bytes(file("nomerix.mdb")), backup);
    // The backup is copied, not moved; the replaced database (emptied above) is kept beside it.
    EXPECT_EQ(bytes(file("nomerix.bak")), backup);
    // The replaced database, with 0 rows, is kept under the before-restore name and passes
    // quick_check.
    EXPECT_EQ(inspect(file("nomerix.before-restore.mdb")).check, QStringLiteral("ok"));
    EXPECT_EQ(inspect(file("nomerix.before-restore.mdb")).rows, 0);
    EXPECT_EQ(room.port.texts(),
              QStringList{QStringLiteral("База данных восстановлена по резервной копии!")});
    // Only the last two log lines are compared: the restore entry, then the line naming the kept
    // database.
    EXPECT_EQ(logLines(m_db.folder()).mid(logLines(m_db.folder()).size() - 2),
              (QStringList{QStringLiteral("- Repair From Copy: 13.12.2026 10:20:30"),
                           QStringLiteral(" Заменённая база сохранена в файле: ") +
                               file("nomerix.before-restore.mdb")}));
    // The connection taken again writes to the restored file, not to the replaced one.
    EXPECT_EQ(
        room.connection.db.execute(store::SqlText(QStringLiteral("DELETE FROM AB_DATA WHERE TEL = '100001'")),
                                   store::Database::FailOnError),
        1);
    EXPECT_EQ(inspect(file("nomerix.mdb")).rows, 399);
    EXPECT_EQ(inspect(file("nomerix.before-restore.mdb")).rows, 0);

    // A second restore works from the same backup and keeps the database it replaces now.
    room.port.clear();
    // The second restore replaces the 399-row database, so before-restore now holds 399 and the
    // earlier copy with 0 rows is gone.
    ASSERT_TRUE(room.commands.restore());
    EXPECT_EQ(inspect(file("nomerix.mdb")).rows, 400);
    EXPECT_EQ(inspect(file("nomerix.before-restore.mdb")).rows, 399);
    EXPECT_EQ(bytes(file("nomerix.bak")), backup);
    // Neither scratch name used by restore may remain.
    EXPECT_FALSE(QFileInfo::exists(file("nomerix.mdb.restore")));
    EXPECT_FALSE(QFileInfo::exists(file("nomerix.before-restore.mdb.tmp")));
}

// A program killed in the middle of a transaction leaves a hot journal beside the database: the
// restore must not let the engine play it into the restored file.
TEST_F(MaintenanceCommandsTest, RestoreNeverPlaysTheOldJournalIntoTheRestoredFile) {
    {
        // The Room is scoped so its connection is closed before the crash below is staged.
        Room room(m_db.folder());
        ASSERT_TRUE(room.commands.backup());
    }
    const QByteArray backup = bytes(file("nomerix.bak"));
    const QString journal = file("nomerix.mdb-journal");
    {
        // A connection of its own, outside any Room, so the transaction below belongs to no
        // maintenance command.
        sqlite3* db = store::openDirectoryFile(file("nomerix.mdb"), false, false);
        // A file in the rollback journal (an older file, or one in a network folder); a tiny page
        // cache makes the engine write changed pages to the file before the commit.
        sqlite3_exec(db,
                     "PRAGMA journal_mode=DELETE; PRAGMA cache_size=1; BEGIN; UPDATE AB_DATA SET FIO = "
                     "'Испорчено', UL = 'Испорчено'",
                     nullptr, nullptr, nullptr);
        ASSERT_TRUE(QFileInfo::exists(journal));
        // Both copies are taken while the transaction is open: a database with changed pages
        // already written and the hot journal that would undo them.
        QFile::copy(journal, journal + QStringLiteral(".crash"));
        QFile::copy(file("nomerix.mdb"), file("nomerix.mdb.crash"));
        // The rollback only closes the connection cleanly; the staged copies below put the crashed
        // state back into place.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db);
    }
    ASSERT_TRUE(QFile::remove(file("nomerix.mdb")));
    ASSERT_TRUE(QFile::rename(file("nomerix.mdb.crash"), file("nomerix.mdb")));
    QFile::remove(journal);
    ASSERT_TRUE(QFile::rename(journal + QStringLiteral(".crash"), journal));
    // A non-empty journal beside the database is what the engine would treat as hot and play back
    // on open.
    ASSERT_GT(QFileInfo(journal).size(), 0);

    // The backup holds fewer rows than the crashed file's journal knows pages of.
    {
        sqlite3* bak = store::openDirectoryFile(file("nomerix.bak"), false, false);
        // Keeps TEL '100000' to '100199', 200 rows, and the VACUUM shrinks the file, so it has
        // fewer pages than the journal refers to.
        sqlite3_exec(bak, "DELETE FROM AB_DATA WHERE TEL >= '100200'; VACUUM", nullptr, nullptr, nullptr);
        sqlite3_close_v2(bak);
    }
    const QByteArray restored = bytes(file("nomerix.bak"));
    ASSERT_NE(restored, backup);

    // Builds the commands by hand with no window connection, a silent bar and logging on the real
    // system.
    maintenance::NoConnection none;
    ScriptedOperator port;
    store::SilentProgress progress;
    edit::FixedClock clock(QDateTime(QDate(2026, 12, 13), QTime(10, 0)));
    edit::ChangeLog log(m_db.folder(), true, clock);
    tools::SystemOsFunctions os;
    maintenance::MaintenanceCommands commands(maintenance::MaintenanceFiles::inFolder(m_db.folder()), none,
                                              port, progress, log, os);
    // After the restore the journal must be gone, and the database must be byte-identical to the
    // backup: 200 rows, nothing played in from the crash.
    ASSERT_TRUE(commands.restore());
    EXPECT_TRUE(port.boxes().isEmpty()); // logging off: no closing box
    EXPECT_FALSE(QFileInfo::exists(journal));
    const FileState state = inspect(file("nomerix.mdb"));
    EXPECT_EQ(state.check, QStringLiteral("ok"));
    EXPECT_EQ(state.rows, 200);
    EXPECT_EQ(bytes(file("nomerix.mdb")), restored);
}

TEST_F(MaintenanceCommandsTest, CompactRemovesALeftoverScratchAndShrinksTheFile) {
    // Keeps TEL '100000' to '100049', 50 rows, leaving free pages for compaction to drop.
    m_db.exec(QStringLiteral("DELETE FROM AB_DATA WHERE TEL >= '100050'"));
    const qint64 before = QFileInfo(file("nomerix.mdb")).size();
    {
        // A scratch file with junk in it, as a killed compaction would leave; the command must
        // remove it and still succeed.
        QFile leftover(file("compact.mdb"));
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
        leftover.write("left by a killed compaction");
    }
    Room room(m_db.folder());
    ASSERT_TRUE(room.commands.compact());
    EXPECT_LT(QFileInfo(file("nomerix.mdb")).size(), before);
    EXPECT_EQ(inspect(file("nomerix.mdb")).rows, 50);
    EXPECT_FALSE(QFileInfo::exists(file("compact.mdb")));
    // The final text is set again once the connection is taken, over the record line.
    EXPECT_EQ(room.progress.statuses,
              (QStringList{QStringLiteral("Упаковываю..."), QStringLiteral("Упаковано!"),
                           QStringLiteral("Упаковано!")}));
    // The status texts repeat the final text because it is set again once the connection is taken.
    EXPECT_EQ(room.port.texts(), QStringList{QStringLiteral("Упаковка завершена!")});
    EXPECT_EQ(room.connection.events, (QStringList{QStringLiteral("disconnect"), QStringLiteral("connect")}));
    EXPECT_EQ(logLines(m_db.folder()),
              QStringList{QStringLiteral("- Compact Database: 13.12.2026 10:20:30")});
}

TEST_F(MaintenanceCommandsTest, CompactShowsTheBarWhileTheCopyGrows) {
    // Enough rows that the engine writes the copy while it makes it, not only at its end.
    m_db.exec(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000)"
        " INSERT INTO AB_DATA (TEL, FIO, ID_UL, UL, DOM, KV) SELECT 200000 + i, 'Абонент номер ' || i,"
        " '001', 'Садовая-Кудринская', i % 150, i % 300 FROM n"));
    // Removes every third row, so the file has many free pages and compaction has work to do.
    m_db.exec(QStringLiteral("DELETE FROM AB_DATA WHERE rowid % 3 = 0"));
    const qint64 kept = m_db.count(QStringLiteral("AB_DATA"));
    qint64 inUse = 0;
    {
        // Counts the bytes in use as (page_count − freelist_count) × page_size; the bar's range
        // must equal this, not the file size.
        sqlite3* db = store::openDirectoryFile(file("nomerix.mdb"), true, false);
        store::Statement pages(db, QStringLiteral("SELECT (SELECT page_count FROM pragma_page_count) -"
                                                  " (SELECT freelist_count FROM pragma_freelist_count),"
                                                  " (SELECT page_size FROM pragma_page_size)"));
        ASSERT_TRUE(pages.step());
        inUse = pages.integer(0) * pages.integer(1);
        sqlite3_close_v2(db);
    }
    Room room(m_db.folder());
    std::vector<qint64> whileCopying;
    // Records the bar's position only while the scratch copy exists and the bar is shown, that is,
    // during the copy itself.
    room.progress.onAdvance = [&] {
        if (QFileInfo::exists(file("compact.mdb")) && room.progress.shown)
            whileCopying.push_back(room.progress.last);
    };
    ASSERT_TRUE(room.commands.compact());
    EXPECT_EQ(room.progress.total, inUse);
    // The bar moved during the copy, forward only, and was full and hidden at the end.
    ASSERT_GE(whileCopying.size(), 3u);
    EXPECT_GT(whileCopying.front(), 0);
    EXPECT_LT(whileCopying.front(), inUse);
    EXPECT_TRUE(std::is_sorted(whileCopying.begin(), whileCopying.end()));
    EXPECT_EQ(room.progress.last, room.progress.total);
    EXPECT_FALSE(room.progress.shown);
    EXPECT_EQ(inspect(file("nomerix.mdb")).rows, kept);
}

TEST_F(MaintenanceCommandsTest, RepairRebuildsAndRefusesAFileItCannotReadWhole) {
    Room room(m_db.folder());
    ASSERT_TRUE(room.commands.repair());
    // The final text is set again once the connection is taken, over the record line.
    EXPECT_EQ(room.progress.statuses,
              (QStringList{QStringLiteral("Восстанавливаю..."), QStringLiteral("Восстановлено!"),
                           QStringLiteral("Восстановлено!")}));
    EXPECT_EQ(room.progress.total, 300);
    EXPECT_EQ(room.port.texts(), QStringList{QStringLiteral("База восстановлена!")});
    EXPECT_EQ(inspect(file("nomerix.mdb")).rows, 400);
    EXPECT_EQ(logLines(m_db.folder()), QStringList{QStringLiteral("- Repair Database: 13.12.2026 10:20:30")});

    // Overwrite every page of the table AB_DATA after its root: its rows cannot be counted, and
    // what can still be read is not all of them. The original stays as it is.
    room.connection.disconnect();
    qint64 pageSize = 0;
    qint64 pages = 0;
    {
        sqlite3* db = store::openDirectoryFile(file("nomerix.mdb"), true, false);
        store::Statement size(db, QStringLiteral("PRAGMA page_size"));
        size.step();
        pageSize = size.integer(0);
        store::Statement count(db, QStringLiteral("PRAGMA page_count"));
        count.step();
        pages = count.integer(0);
        sqlite3_close_v2(db);
    }
    {
        QFile f(file("nomerix.mdb"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Page n starts at offset (n − 1) × pageSize, so the loop starts at page 2 and keeps page
        // 1, which holds the file header and the schema.
        for (qint64 page = 2; page < pages; ++page) {
            ASSERT_TRUE(f.seek((page - 1) * pageSize));
            f.write(QByteArray(int(pageSize), '\x00'));
        }
    }
    // Reconnects so repair starts from the same state as it would in the window.
    room.connection.connect();
    const QByteArray damaged = bytes(file("nomerix.mdb"));
    room.port.clear();
    EXPECT_FALSE(room.commands.repair());
    ASSERT_EQ(room.port.boxes().size(), 1);
    EXPECT_TRUE(room.port.boxes()[0].text.startsWith(
        QStringLiteral("База данных не восстановлена, файл базы не изменён.\r\n")))
        << room.port.boxes()[0].text.toStdString();
    EXPECT_EQ(room.port.boxes()[0].icon, Icon::Error);
    // A refused repair must leave the damaged file byte for byte and no scratch copy.
    EXPECT_EQ(bytes(file("nomerix.mdb")), damaged);
    EXPECT_FALSE(QFileInfo::exists(file("nomerix.mdb.repair")));
    // On failure the status line is cleared to an empty text.
    EXPECT_EQ(room.progress.statuses.last(), QString());
}

TEST_F(MaintenanceCommandsTest, NoSecondCommandWhileOneRunsAndNoLogWhenLoggingIsOff) {
    // Logging is off for this Room, so no logfile.txt may appear.
    Room room(m_db.folder(), true);
    int refused = 0;
    // Runs during each step of the backup's bar; refused counts the steps on which all four
    // commands returned false because one was already running.
    room.progress.onAdvance = [&] {
        // A key pressed while the bar lets events through starts nothing.
        if (!room.commands.compact() && !room.commands.repair() && !room.commands.restore() &&
            !room.commands.backup())
            ++refused;
    };
    ASSERT_TRUE(room.commands.backup());
    EXPECT_GT(refused, 0);
    EXPECT_FALSE(room.commands.isRunning());
    EXPECT_EQ(room.connection.events, (QStringList{QStringLiteral("disconnect"), QStringLiteral("connect")}));
    // Clears the hook so the following commands run undisturbed.
    room.progress.onAdvance = nullptr;
    EXPECT_TRUE(room.commands.compact());
    EXPECT_TRUE(room.commands.repair());
    EXPECT_EQ(room.port.texts(),
              (QStringList{QStringLiteral("Копия: ") + file("nomerix.bak"),
                           QStringLiteral("Упаковка завершена!"), QStringLiteral("База восстановлена!")}));
    EXPECT_FALSE(QFileInfo::exists(file("logfile.txt")));
}

} // namespace

namespace {

// Another program keeps the file open in the write-ahead mode; its last changes are still in the log.
TEST_F(MaintenanceCommandsTest, InTheWriteAheadModeEveryCommittedChangeIsKeptAndAnOpenFileIsNotReplaced) {
    // Puts the file in write-ahead mode for every later connection.
    m_db.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    sqlite3* other = store::openDirectoryFile(file("nomerix.mdb"), false, false);
    // With automatic checkpoints off, the other connection's delete of 100 rows stays in the -wal
    // file and not in the database file.
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA wal_autocheckpoint=0; DELETE FROM AB_DATA WHERE TEL < '100100'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_GT(QFileInfo(file("nomerix.mdb-wal")).size(), 0);

    Room room(m_db.folder());
    ASSERT_TRUE(room.commands.backup());
    // The backup holds 300 rows, so the committed changes still in the write-ahead log reached the
    // copy.
    EXPECT_EQ(inspect(file("nomerix.bak")).rows, 300);
    EXPECT_EQ(inspect(file("nomerix.bak")).check, QStringLiteral("ok"));

    const QByteArray before = bytes(file("nomerix.mdb"));
    room.port.clear();
    // Compaction would replace the file while another program has it open, so it refuses, leaves
    // the file as it was and leaves no scratch.
    EXPECT_FALSE(room.commands.compact());
    EXPECT_TRUE(room.port.texts().value(0).contains(QStringLiteral("занята другой программой")))
        << room.port.texts().value(0).toStdString();
    EXPECT_EQ(bytes(file("nomerix.mdb")), before);
    EXPECT_FALSE(QFileInfo::exists(file("compact.mdb")));

    sqlite3_close_v2(other);
    room.port.clear();
    ASSERT_TRUE(room.commands.compact());
    // Closes the window's connection before the file is inspected on its own.
    room.connection.disconnect();
    EXPECT_EQ(inspect(file("nomerix.mdb")).rows, 300);
    EXPECT_EQ(inspect(file("nomerix.mdb")).check, QStringLiteral("ok"));
}

} // namespace
