/*
 * Times each maintenance operation of the store on a throwaway copy of a directory file, in a
 * temporary folder beside the original. The cp copy gives a reference time and is also the file
 * the later steps use. Backup writes the .bak that quick_check and restore then read, and
 * compaction and repair run on the restored file. The steps must run in this order because each
 * one works on what the previous one left.
 */
#include "maintenance_bench.h"

#include "bench_util.h"

#include "store/engine_error.h"
#include "store/maintenance.h"
#include "store/progress_port.h"
#include "store/statement.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace {

// Runs cp on the file, as a user would copy it, and returns its time.
double timeCp(const QString& from, const QString& to) {
    // The timer starts before the process is launched, so cp's start-up counts, as it would for a
    // user copying the file.
    QElapsedTimer timer;
    timer.start();
    QProcess cp;
    cp.start(QStringLiteral("cp"), {from, to});
    // With -1 the wait has no time limit. A failed wait or a nonzero exit code throws instead of
    // reporting the time of a partial copy.
    if (!cp.waitForFinished(-1) || cp.exitCode() != 0)
        throw store::EngineError(QStringLiteral("cp failed"));
    return msSince(timer);
}

// Runs the callable once and returns its wall time in ms. The lambdas below capture by reference,
// so each works on the paths set up above.
template <typename Work> double timed(Work work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return msSince(timer);
}

void onFile(const QString& fileName, const char* sql) {
    sqlite3* db = store::openDirectoryFile(fileName, false, false);
    try {
        store::Statement statement(db, QString::fromUtf8(sql));
        while (statement.step()) {
        }
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
    sqlite3_close_v2(db);
}

} // namespace

void runMaintenanceBench(const QString& fileName) {
    // Beside the file, so that the copies go to the same disk.
    QTemporaryDir work(QFileInfo(fileName).absolutePath() + QStringLiteral("/maintenance-bench-XXXXXX"));
    const QDir dir(work.path());
    const QString db = dir.filePath(QStringLiteral("nomerix.mdb"));
    const QString bak = dir.filePath(QStringLiteral("nomerix.bak"));
    store::SilentProgress progress;

    const double cp = timeCp(fileName, db);
    report("maintenance_cp_copy", cp, "ms");
    report("maintenance_backup", timed([&] { store::backupDatabase(db, bak, progress); }), "ms");
    // The check runs on the fresh backup, so it reads a file of the same size the backup just
    // wrote.
    report("maintenance_quick_check", timed([&] { onFile(bak, "PRAGMA quick_check"); }), "ms");
    report("maintenance_restore", timed([&] {
               store::restoreDatabase(bak, db, dir.filePath(QStringLiteral("nomerix.before-restore.mdb")));
           }),
           "ms");
    const QString bare = dir.filePath(QStringLiteral("vacuum.mdb"));
    report("maintenance_vacuum_into", timed([&] { store::compactDatabase(db, bare); }), "ms");
    // Only the time of the bare VACUUM INTO is kept; its output is deleted before the compaction
    // writes its own copy.
    QFile::remove(bare);
    report("maintenance_compact", timed([&] {
               store::SilentProgress silent;
               store::compactDatabaseFile(db, dir.filePath(QStringLiteral("compact.mdb")), silent);
           }),
           "ms");
    // By this point the file has only been restored and compacted, so this times a repair of an
    // undamaged file.
    report("maintenance_repair_intact", timed([&] { store::repairDatabase(db); }), "ms");
}
