// The directory file under the administration tool and a second program: streams as input, files
// built whole, readers beside a writer, read-only mounts, interrupted and damaged files.
#include "admin_test_util.h"
#include "support/admin_tool.h"
#include "support/small_disk.h"

#include "admin/sample_generator.h"
#include "store/database.h"
#include "store/database_file.h"
#include "store/engine_error.h"
#include "store/query.h"
#include "store/schema.h"
#include "store/sqlite_functions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace Qt::Literals::StringLiterals;

// A missing or unreadable file gives an empty array, so a before-and-after comparison also fails
// when the file has vanished.
QByteArray bytesOf(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds input for the load command: one line per generated record, its six fields joined by tabs
// in the table's column order, encoded as UTF-8 and ended by a newline.
QByteArray sampleLines(std::int64_t rows, std::uint64_t seed) {
    admin::SampleGenerator generator(rows, seed);
    QByteArray text;
    while (!generator.atEnd()) {
        const admin::SampleRecord r = generator.next();
        text += QStringList{r.tel, r.fio, r.idUl, r.ul, r.dom, r.kv}.join(u'\t').toUtf8() + '\n';
    }
    return text;
}

// Counted on a separate connection, so it sees only what the tool has committed.
qint64 rowCount(const QString& file) {
    return queryValue(file, u"SELECT count(*) FROM AB_DATA"_s).toLongLong();
}

// Dot-named files in the folder; the tests treat any such name as a side file left by a run that
// builds a file whole.
QStringList hiddenFiles(const QString& folder) {
    return QDir(folder)
        .entryList(QDir::Files | QDir::Hidden | QDir::System)
        .filter(QRegularExpression(u"^\\."_s));
}

// Input that cannot be seeked, in three forms: "-" for the tool's standard input, the path
// /dev/stdin, and a named pipe written in two parts. The row count adds up across loads: 12 000,
// then 12 002, then 12 005.
TEST(LoadStream, ReadsStandardInputPipesAndFifos) {
    QTemporaryDir dir;
    const QString f = dir.filePath(u"nomerix.mdb"_s);
    ASSERT_EQ(runTool({u"create"_s, f}).exitCode, 0);
    // Enough rows through a stream for the loader to build the indexes again on the way.
    const QByteArray many = sampleLines(12'000, 9);
    ToolOutcome o = runTool({u"load"_s, f, u"-"_s}, many);
    EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_EQ(rowCount(f), 12'000);
    EXPECT_EQ(queryValue(f, u"PRAGMA integrity_check"_s).toString(), u"ok"_s);

    // Two lines, each holding a TEL and an FIO with four empty fields after them.
    o = runTool({u"load"_s, f, u"/dev/stdin"_s}, "100\tА\t\t\t\t\n200\tБ\t\t\t\t\n");
    EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_EQ(rowCount(f), 12'002);

    const QString fifo = dir.filePath(u"rows.fifo"_s);
    // A named pipe lets the test decide when each part of the input reaches the tool.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QProcess p;
    p.start(QStringLiteral(NOMERIX_DB_PROGRAM), {u"load"_s, f, fifo});
    {
        QFile writer(fifo); // opens when the tool opens the other end
        ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
        writer.write("300\tВ\t\t\t\t\n");
        writer.flush();
        QThread::msleep(100); // the rest arrives later, as from a slow producer
        writer.write("400\tГ\t\t\t\t\n500\tД\t\t\t\t\n");
    }
    // Leaving the block closed the writer, which is the end of input the tool needs before it can
    // report the 3 added rows and exit.
    o = finishTool(p);
    EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_TRUE(o.out.contains(u"Добавлено записей: 3"_s)) << o.out.toStdString();
    EXPECT_EQ(rowCount(f), 12'005);
}

// A large sample run is killed about 0.7 s in with SIGKILL, so it gets no chance to clean up. The
// target name must not exist, a hidden leftover must (else the run had not begun), and a later
// create on that name must still succeed.
TEST(NewFile, AKilledSampleLeavesNoFinishedLookingFileAndBlocksNothing) {
    QTemporaryDir dir;
    const QString f = dir.filePath(u"nomerix.mdb"_s);
    QProcess p;
    p.start(QStringLiteral(NOMERIX_DB_PROGRAM), {u"sample"_s, f, u"--rows"_s, u"3000000"_s});
    ASSERT_TRUE(p.waitForStarted());
    QThread::msleep(700);
    ::kill(pid_t(p.processId()), SIGKILL);
    p.waitForFinished();
    EXPECT_FALSE(QFileInfo::exists(f));
    EXPECT_FALSE(hiddenFiles(dir.path()).isEmpty()) << "the run was killed before it began";
    const ToolOutcome o = runTool({u"create"_s, f});
    EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
    // The file made by create must be readable by other users.
    EXPECT_EQ(QFileInfo(f).permissions() & QFileDevice::ReadOther, QFileDevice::ReadOther);
}

// Two sample runs with different seeds start together on one name. Exit codes summing to 1 means
// one succeeded and one failed, and the failing one must say the file already exists.
TEST(NewFile, OfTwoRunsRacingOnOneNameOneWinsAndItsFileStaysWhole) {
    QTemporaryDir dir;
    const QString f = dir.filePath(u"nomerix.mdb"_s);
    QProcess a;
    QProcess b;
    a.start(QStringLiteral(NOMERIX_DB_PROGRAM),
            {u"sample"_s, f, u"--rows"_s, u"20000"_s, u"--seed"_s, u"1"_s});
    b.start(QStringLiteral(NOMERIX_DB_PROGRAM),
            {u"sample"_s, f, u"--rows"_s, u"20000"_s, u"--seed"_s, u"2"_s});
    const ToolOutcome first = finishTool(a);
    const ToolOutcome second = finishTool(b);
    EXPECT_EQ(first.exitCode + second.exitCode, 1) << first.err.toStdString() << second.err.toStdString();
    // The error text is taken from whichever run returned a nonzero code.
    EXPECT_TRUE((first.exitCode ? first.err : second.err).contains(u"уже существует"_s));
    EXPECT_EQ(rowCount(f), 20'000);
    EXPECT_EQ(queryValue(f, u"PRAGMA integrity_check"_s).toString(), u"ok"_s);
    // Neither run may leave a hidden side file behind, the loser included.
    EXPECT_TRUE(hiddenFiles(dir.path()).isEmpty()) << hiddenFiles(dir.path()).join(u' ').toStdString();
}

// The window's query keeps a partly read result open while another program loads rows.
TEST(ReadersAndWriters, AResultHeldOpenNeverKeepsALoadFromWriting) {
    QTemporaryDir dir;
    const QString f = dir.filePath(u"nomerix.mdb"_s);
    ASSERT_EQ(runTool({u"sample"_s, f, u"--rows"_s, u"5000"_s}).exitCode, 0);
    store::Database db;
    db.setSettings({f});
    db.open();
    store::Query held(db);
    held.setSql({store::SqlText(store::baseStatement())});
    held.open();
    // Rows still unread mean the result's read is still open when the other program's load begins.
    ASSERT_FALSE(held.allFetched());

    const ToolOutcome load = runTool({u"load"_s, f, u"-"_s}, sampleLines(300, 4));
    EXPECT_EQ(load.exitCode, 0) << load.err.toStdString();
    // The held result reads on from the data as it stood when it opened; a new one sees the load.
    held.last();
    // 5000 is the count before the load added 300 rows; the fresh query's 5300 includes them.
    EXPECT_EQ(held.recordCount(), 5000);
    store::Query fresh(db);
    fresh.setSql({store::SqlText(store::baseStatement())});
    fresh.open();
    fresh.last();
    EXPECT_EQ(fresh.recordCount(), 5300);
}

// While another program holds the write lock, a load waits and then gives up with a Russian
// message and the engine's text.
TEST(ReadersAndWriters, ALoadFindingTheFileBusySaysSoInRussian) {
    QTemporaryDir dir;
    const QString f = dir.filePath(u"nomerix.mdb"_s);
    ASSERT_EQ(runTool({u"create"_s, f}).exitCode, 0);
    sqlite3* writer = store::openDirectoryFile(f, false, false);
    // BEGIN IMMEDIATE takes the write lock on this test's own connection and holds it for as long
    // as the tool runs; the rollback comes only after the tool has exited.
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const ToolOutcome o = runTool({u"load"_s, f, u"-"_s}, "100\tА\t\t\t\t\n");
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(writer);
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_TRUE(o.err.contains(u"Справочник занят: другая программа сейчас записывает в него изменения."_s))
        << o.err.toStdString();
    // Both the Russian sentence and SQLite's own text must appear, and no row may have been
    // written.
    EXPECT_TRUE(o.err.contains(u"database is locked"_s)) << o.err.toStdString();
    EXPECT_EQ(rowCount(f), 0);
}

// A folder mounted read-only (as a CD is): the file is read without locks or side files.
TEST(ReadersAndWriters, AReadOnlyMountIsReadAsItIs) {
    QTemporaryDir dir;
    const QString source = dir.filePath(u"data"_s);
    const QString mounted = dir.filePath(u"cd"_s);
    ASSERT_TRUE(QDir().mkpath(source) && QDir().mkpath(mounted));
    const QString f = source + u"/nomerix.mdb"_s;
    ASSERT_EQ(runTool({u"sample"_s, f, u"--rows"_s, u"500"_s}).exitCode, 0);
    const QByteArray before = bytesOf(f);
    // Mounting needs privileges; without them the test is skipped, not failed.
    if (::mount(QFile::encodeName(source).constData(), QFile::encodeName(mounted).constData(), nullptr,
                MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "a bind mount is not allowed here";
    // Detaches the mount on every way out of the test, including an ASSERT that returns early.
    struct Unmount {
        QByteArray path;
        ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
    } unmount{QFile::encodeName(mounted)};
    // A bind mount is made read-only only by a second call with MS_REMOUNT | MS_RDONLY; the first
    // call alone leaves it writable.
    ASSERT_EQ(::mount(nullptr, unmount.path.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr),
              0);
    const QString onCd = mounted + u"/nomerix.mdb"_s;
    EXPECT_EQ(store::locationOf(mounted), store::FileLocation::ReadOnly);

    const ToolOutcome info = runTool({u"info"_s, onCd});
    EXPECT_EQ(info.exitCode, 0) << info.err.toStdString();
    // The info output begins with the table name, two spaces and its row count.
    EXPECT_TRUE(info.out.startsWith(u"AB_DATA  500\n"_s)) << info.out.toStdString();
    const ToolOutcome search = runTool({u"search"_s, onCd, u"--fio"_s, u"а"_s});
    EXPECT_EQ(search.exitCode, 0) << search.err.toStdString();
    EXPECT_FALSE(search.out.isEmpty());

    store::Database db;
    db.setSettings({onCd});
    db.open();
    store::Query q(db);
    q.setSql({store::SqlText(store::baseStatement())});
    q.open();
    q.last();
    EXPECT_EQ(q.recordCount(), 500);
    db.close();
    // The source must stay byte for byte the same, with no dot files and no -wal file beside it:
    // reading through the mount reached nothing on disk.
    EXPECT_EQ(bytesOf(f), before);
    EXPECT_TRUE(hiddenFiles(source).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(f + u"-wal"_s));
}

// A writer in the rollback journal killed in the middle of a change leaves a hot journal; a copy of
// the file and its journal taken then is that state.
QString interruptedCopy(const QString& folder) {
    const QString f = folder + u"/live.mdb"_s;
    EXPECT_EQ(runTool({u"sample"_s, f, u"--rows"_s, u"3000"_s}).exitCode, 0);
    sqlite3* db = nullptr;
    // Opened through SQLite directly, with the directory functions registered on the connection
    // before any statement runs.
    sqlite3_open_v2(QFile::encodeName(f).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    store::registerDirectoryFunctions(db);
    // The rollback journal and a five-page cache: an UPDATE of all 3000 rows cannot fit in the
    // cache, so changed pages are written into the file while the journal keeps the old ones, and
    // the transaction is left open.
    EXPECT_EQ(sqlite3_exec(db,
                           "PRAGMA journal_mode=DELETE; PRAGMA cache_size=5; BEGIN;"
                           " UPDATE AB_DATA SET FIO = 'Изменён'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    const QString copy = folder + u"/nomerix.mdb"_s;
    // Copying the file and its journal mid-transaction captures the state a killed writer would
    // leave.
    EXPECT_TRUE(QFile::copy(f, copy));
    EXPECT_TRUE(QFile::copy(f + u"-journal"_s, copy + u"-journal"_s));
    // Only the live file is rolled back; the copy keeps its hot journal.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
    return copy;
}

TEST(InterruptedFile, InfoAndSearchSayHowToRecoverAndLoadRecovers) {
    QTemporaryDir dir;
    const QString f = interruptedCopy(dir.path());
    const QByteArray before = bytesOf(f);
    // Both read-only commands must refuse the file with exit code 1, name the unfinished change,
    // advise a load from /dev/null, and leave the file's bytes untouched.
    for (const QStringList& args :
         {QStringList{u"info"_s, f}, QStringList{u"search"_s, f, u"--fio"_s, u"а"_s}}) {
        const ToolOutcome o = runTool(args);
        EXPECT_EQ(o.exitCode, 1) << args.first().toStdString();
        EXPECT_TRUE(o.err.contains(u"осталось незавершённое изменение"_s)) << o.err.toStdString();
        EXPECT_TRUE(o.err.contains(u"nomerix-db load "_s + f + u" /dev/null"_s)) << o.err.toStdString();
        // The engine's own text follows only as the detail.
        EXPECT_TRUE(o.err.startsWith(u"В справочнике "_s + f)) << o.err.toStdString();
        EXPECT_EQ(bytesOf(f), before);
    }
    // The advised command takes the change back.
    const ToolOutcome recover = runTool({u"load"_s, f, u"/dev/null"_s});
    EXPECT_EQ(recover.exitCode, 0) << recover.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(f + u"-journal"_s));
    EXPECT_EQ(queryValue(f, u"SELECT count(*) FROM AB_DATA WHERE FIO = 'Изменён'"_s).toLongLong(), 0);
    const ToolOutcome info = runTool({u"info"_s, f});
    // All 3000 rows are back, none of them holding the changed FIO.
    EXPECT_TRUE(info.out.startsWith(u"AB_DATA  3000\n"_s))
        << info.out.toStdString() << info.err.toStdString();
}

TEST(InterruptedFile, LoadRefusesADamagedFileAndLeavesItAlone) {
    QTemporaryDir dir;
    const QString f = dir.filePath(u"nomerix.mdb"_s);
    ASSERT_EQ(runTool({u"sample"_s, f, u"--rows"_s, u"3000"_s}).exitCode, 0);
    {
        // One page near the end (an index's) overwritten with rubbish.
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Overwrites 4096 bytes starting three times that distance before the end of the file with
        // the byte 0x5A.
        ASSERT_TRUE(file.seek(file.size() - 3 * 4096));
        file.write(QByteArray(4096, '\x5A'));
    }
    const QByteArray before = bytesOf(f);
    const ToolOutcome o = runTool({u"load"_s, f, u"-"_s}, "100\tА\t\t\t\t\n");
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_TRUE(o.err.contains(u"повреждён"_s)) << o.err.toStdString();
    // The load must be refused before writing anything: the damaged bytes stay exactly as they
    // were.
    EXPECT_EQ(bytesOf(f), before);
}

// A save to a full disk: one Russian line, nothing of libxlsxwriter's own "[ERROR]" lines and no
// system text in the locale's language.
TEST(FullDisk, SaveSaysSoInRussian) {
    // A 128 KiB tmpfs is too small for 20 000 rows in any of the four formats, so each save runs
    // out of space.
    SmallDisk disk(128 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "a small tmpfs cannot be mounted here";
    QTemporaryDir dir;
    const QString f = dir.filePath(u"nomerix.mdb"_s);
    ASSERT_EQ(runTool({u"sample"_s, f, u"--rows"_s, u"20000"_s}).exitCode, 0);
    for (const char* name : {"list.xlsx", "list.xls", "list.txt", "list.csv"}) {
        SCOPED_TRACE(name);
        const ToolOutcome o = runTool({u"save"_s, f, disk.file(name)});
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_TRUE(o.err.contains(u"На диске нет свободного места."_s)) << o.err.toStdString();
        EXPECT_FALSE(o.err.contains(u"[ERROR]"_s)) << o.err.toStdString();
        QString text = o.err;
        // Paths are stripped first; any run of three Latin letters that remains would be English
        // text from the system or a library.
        text.remove(QRegularExpression(u"/\\S+"_s));
        EXPECT_FALSE(text.contains(QRegularExpression(u"[A-Za-z]{3,}"_s))) << o.err.toStdString();
    }
}

// Check first, change nothing: another program's SQLite file is refused by every command that
// writes, and stays byte for byte as it was (the write-ahead switch would change bytes 18 and 19
// of its header); import refuses a damaged directory as load does.
TEST(RefusedFile, EveryCommandRefusesItBeforeChangingAByte) {
    QTemporaryDir dir;
    const QString foreign = dir.filePath(u"nomerix.mdb"_s);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(foreign).constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes (x TEXT); INSERT INTO notes VALUES ('чужой файл')",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    const QString text = dir.filePath(u"in.txt"_s);
    {
        QFile in(text);
        ASSERT_TRUE(in.open(QIODevice::WriteOnly));
        // One input line ending in CRLF, with spaces in the four fields after FIO.
        in.write("100\tA\t \t \t \t \r\n");
    }
    const QByteArray before = bytesOf(foreign);
    // Bytes 18 and 19 of an SQLite header are its write and read format versions; 1 and 1 mean the
    // rollback journal, so any switch to write-ahead mode would show up here.
    ASSERT_EQ(before.mid(18, 2), QByteArray("\x01\x01", 2));
    const struct {
        const char* name;
        QStringList args;
        QByteArray input;
    } commands[] = {
        {"load", {u"load"_s, foreign, u"-"_s}, "100\tА\t\t\t\t\n"},
        {"import", {u"import"_s, foreign, text}, {}},
        {"backup", {u"backup"_s, foreign}, {}},
        {"compact", {u"compact"_s, foreign}, {}},
        {"repair", {u"repair"_s, foreign}, {}},
    };
    // Each writing command must exit with code 1 and leave the foreign file byte for byte as it
    // was.
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        const ToolOutcome o = runTool(c.args, c.input);
        EXPECT_EQ(o.exitCode, 1) << o.out.toStdString() << o.err.toStdString();
        EXPECT_EQ(bytesOf(foreign), before);
    }
    // The refused backup must not have left a backup file either.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"nomerix.bak"_s)));
    {
        SCOPED_TRACE("restore from another program's file");
        const QString good = dir.filePath(u"good/nomerix.mdb"_s);
        ASSERT_TRUE(QDir(dir.path()).mkdir(u"good"_s));
        ASSERT_EQ(runTool({u"sample"_s, good, u"--rows"_s, u"10"_s}).exitCode, 0);
        ASSERT_TRUE(QFile::copy(foreign, dir.filePath(u"good/nomerix.bak"_s)));
        const QByteArray directory = bytesOf(good);
        // A foreign file posing as the backup is refused: the backup stays unchanged and the
        // directory keeps its 10 rows.
        const ToolOutcome o = runTool({u"restore"_s, good});
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_EQ(bytesOf(dir.filePath(u"good/nomerix.bak"_s)), before);
        EXPECT_EQ(rowCount(good), 10);
    }
    {
        SCOPED_TRACE("restore over another program's file keeps that file aside");
        const QString over = dir.filePath(u"over/nomerix.mdb"_s);
        ASSERT_TRUE(QDir(dir.path()).mkdir(u"over"_s));
        ASSERT_EQ(runTool({u"sample"_s, over, u"--rows"_s, u"10"_s}).exitCode, 0);
        // A real backup of the 10-row directory is made first; the foreign file then takes the
        // directory's place.
        ASSERT_EQ(runTool({u"backup"_s, over}).exitCode, 0);
        ASSERT_TRUE(QFile::remove(over));
        ASSERT_TRUE(QFile::copy(foreign, over));
        const ToolOutcome o = runTool({u"restore"_s, over});
        EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
        EXPECT_EQ(rowCount(over), 10);
        // The restore succeeds and sets the foreign file aside under a new name, byte for byte as
        // it was.
        EXPECT_EQ(bytesOf(dir.filePath(u"over/nomerix.before-restore.mdb"_s)), before);
    }
    {
        SCOPED_TRACE("import into a damaged directory");
        const QString f = dir.filePath(u"damaged/nomerix.mdb"_s);
        ASSERT_TRUE(QDir(dir.path()).mkdir(u"damaged"_s));
        ASSERT_EQ(runTool({u"sample"_s, f, u"--rows"_s, u"3000"_s}).exitCode, 0);
        {
            QFile file(f);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.seek(file.size() - 3 * 4096));
            file.write(QByteArray(4096, '\x5A'));
        }
        const QByteArray damaged = bytesOf(f);
        // Import must refuse a damaged directory with the same message as load and leave its bytes
        // untouched.
        const ToolOutcome o = runTool({u"import"_s, f, text});
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_TRUE(o.err.contains(u"повреждён"_s)) << o.err.toStdString();
        EXPECT_EQ(bytesOf(f), damaged);
    }
}

} // namespace
