// nomerix-bench: how fast the directory opens on a large file and how much memory it takes.
//
//   nomerix-bench [FILE] [--runs N] [--grid | --edit | --maintenance | --huge-value | --exchange |
//                 --preview | --migration | --server] [--jet FILE]
//
// --grid runs only the grid's figures (re-sort, duplicates, count, filter); --edit only the
// editing figures (saves, deletions, the journal and the change table, on a copy of the file);
// --maintenance only backup, restore, compaction and repair (once each: they copy the whole file);
// --huge-value only the search for a 10 MB value; --search only the keystrokes of the search.
// --10m (without FILE) works on a sample of 10,000,000 rows kept in <temp>/nomerix-bench-10m/,
// made on the first such run and reused after.
// --exchange only those of the export, import, clipboard and save-as.
// --preview only those of the print preview, on a sample of 100,000 rows it makes (FILE unused).
// --migration only the conversion of the old-format file given by --jet FILE (a Jet 4 directory of
// 100,000 rows); without --jet those figures are skipped with a message, here and in a full run.
//
// --server only those of the directory on a PostgreSQL server (a throwaway cluster on the loopback,
// durable commits): seeding a replica, catching up, a change until another workstation finds it,
// typing while changes arrive, the feed's throughput.
// Without FILE a sample of 1,000,000 rows is created in a temporary folder first. Every time is
// the median of N runs (5 by default); each run opens the file anew. Memory is that of the first
// run, in a process that has opened nothing yet: the heap does not hand back all that a run freed,
// so later runs would start from a higher level.
#include "bench_util.h"
#include "edit_bench.h"
#include "exchange_bench.h"
#include "grid_bench.h"
#include "huge_value_bench.h"
#include "keystroke_bench.h"
#include "maintenance_bench.h"
#include "migration_bench.h"
#include "preview_bench.h"
#include "server_bench.h"

#include "admin/directory_file.h"
#include "search/result_model.h"
#include "store/database.h"
#include "store/engine_error.h"
#include "store/query.h"
#include "store/schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kScreenRows = 40;
constexpr std::int64_t kSampleRows = 1'000'000;
constexpr std::int64_t kTenMillionRows = 10'000'000;

bool createSample(const QString& fileName, std::int64_t rows = kSampleRows) {
    return createSampleInChild(fileName, rows, 1);
}

struct Run {
    double firstScreenMs;
    double rssFirstScreenMb;
    double lastRowMs;
    double rssAfterLastMb;
};

// Opens the directory the way the program does and shows the first screen, then goes to the end.
Run runDirectory(const QString& fileName) {
    Run run{};
    QElapsedTimer timer;
    timer.start();
    store::Database db;
    db.setSettings({fileName});
    db.open();
    store::Query query(db);
    query.setSql({store::SqlText(store::baseStatement())});
    query.open();
    search::ResultModel model(query, store::abDataTitles());
    qsizetype chars = 0;
    for (int row = 0; row < std::min(kScreenRows, model.rowCount()); ++row)
        for (int column = 0; column < model.columnCount(); ++column)
            chars += model.data(model.index(row, column)).toString().size();
    run.firstScreenMs = msSince(timer);
    run.rssFirstScreenMb = peakRssMb();

    timer.restart();
    query.last();
    run.lastRowMs = msSince(timer);
    const int last = model.rowCount() - 1;
    for (int column = 0; column < model.columnCount(); ++column)
        chars += model.data(model.index(last, column)).toString().size();
    run.rssAfterLastMb = peakRssMb();
    if (chars == 0)
        std::fprintf(stderr, "the directory is empty\n");
    return run;
}

// SQLite alone: the first 200 rows through the C API, without the program's layers.
double runSqliteLimit(const QString& fileName) {
    QElapsedTimer timer;
    timer.start();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(fileName.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return -1;
    }
    sqlite3_stmt* stmt = nullptr;
    size_t bytes = 0;
    if (sqlite3_prepare_v2(db, "SELECT TEL,FIO,ID_UL,UL,DOM,KV FROM AB_DATA LIMIT 200", -1, &stmt, nullptr) ==
        SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW)
            for (int c = 0; c < 6; ++c)
                bytes += size_t(sqlite3_column_bytes(stmt, c));
    }
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
    const double ms = msSince(timer);
    return bytes > 0 ? ms : -1;
}

int usage() {
    std::fprintf(
        stderr,
        "usage: nomerix-bench [FILE] [--runs N] [--grid | --edit | --maintenance | "
        "--huge-value | --exchange | --preview | --search | --migration | --server] [--10m] [--jet FILE]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QString fileName;
    int runs = 5;
    bool gridOnly = false;
    bool maintenanceOnly = false;
    bool editOnly = false;
    bool hugeOnly = false;
    bool exchangeOnly = false;
    bool previewOnly = false;
    bool searchOnly = false;
    bool tenMillion = false;
    bool migrationOnly = false;
    bool serverOnly = false;
    QString jetFile;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == u"--runs" && i + 1 < argc) {
            runs = QString::fromLocal8Bit(argv[++i]).toInt();
            if (runs < 1)
                return usage();
        } else if (arg == u"--grid") {
            gridOnly = true;
        } else if (arg == u"--maintenance") {
            maintenanceOnly = true;
        } else if (arg == u"--edit") {
            editOnly = true;
        } else if (arg == u"--huge-value") {
            hugeOnly = true;
        } else if (arg == u"--exchange") {
            exchangeOnly = true;
        } else if (arg == u"--preview") {
            previewOnly = true;
        } else if (arg == u"--search") {
            searchOnly = true;
        } else if (arg == u"--server") {
            serverOnly = true;
        } else if (arg == u"--migration") {
            migrationOnly = true;
        } else if (arg == u"--jet" && i + 1 < argc) {
            jetFile = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == u"--10m") {
            tenMillion = true;
        } else if (!arg.startsWith(u'-') && fileName.isEmpty()) {
            fileName = arg;
        } else {
            return usage();
        }
    }

    QTemporaryDir tempDir;
    if (migrationOnly) {
        QCoreApplication app(argc, argv);
        runMigrationBench(jetFile, tempDir.path());
        return 0;
    }
    if (previewOnly) {
        // The preview paints pages: it needs fonts, hence a window system, and none is shown.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        try {
            runPreviewBench(tempDir.path());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        return 0;
    }
    if (tenMillion && fileName.isEmpty()) {
        // Made once (minutes) and kept for the next runs.
        QDir().mkpath(QDir::tempPath() + QStringLiteral("/nomerix-bench-10m"));
        fileName = QDir::tempPath() + QStringLiteral("/nomerix-bench-10m/nomerix.mdb");
        if (!QFileInfo::exists(fileName)) {
            QElapsedTimer timer;
            timer.start();
            const QString partial = fileName + QStringLiteral(".part");
            QFile::remove(partial);
            if (!createSample(partial, kTenMillionRows) || !QFile::rename(partial, fileName)) {
                std::fprintf(stderr, "could not create the sample directory\n");
                return 1;
            }
            report("sample_create_10m", msSince(timer), "ms");
        }
    }
    if (fileName.isEmpty()) {
        fileName = tempDir.filePath(QStringLiteral("nomerix.mdb"));
        QElapsedTimer timer;
        timer.start();
        if (!createSample(fileName)) {
            std::fprintf(stderr, "could not create the sample directory\n");
            return 1;
        }
        report("sample_create_1m", msSince(timer), "ms");
    } else if (!QFileInfo::exists(fileName)) {
        std::fprintf(stderr, "no such file: %s\n", qUtf8Printable(fileName));
        return 1;
    }

    QCoreApplication app(argc, argv);
    if (!resetPeakRss())
        std::fprintf(stderr,
                     "note: the peak memory cannot be restarted; it includes the start of the program\n");

    if (serverOnly) {
        try {
            runServerBench(fileName, tempDir.path());
        } catch (const store::EngineError& e) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(e.message()));
            return 1;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        return 0;
    }
    if (searchOnly) {
        try {
            runKeystrokeBench(fileName, runs);
        } catch (const store::EngineError& e) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(e.message()));
            return 1;
        }
        return 0;
    }
    if (exchangeOnly) {
        try {
            runExchangeBench(fileName);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        return 0;
    }
    if (maintenanceOnly) {
        try {
            runMaintenanceBench(fileName);
        } catch (const store::EngineError& e) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(e.message()));
            return 1;
        }
        return 0;
    }
    if (editOnly) {
        try {
            runEditBench(fileName, runs);
        } catch (const store::EngineError& e) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(e.message()));
            return 1;
        }
        return 0;
    }
    if (gridOnly || hugeOnly) {
        try {
            if (gridOnly)
                runGridBench(fileName, runs);
            if (hugeOnly)
                runHugeValueBench(fileName, runs);
        } catch (const store::EngineError& e) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(e.message()));
            return 1;
        }
        return 0;
    }
    std::vector<double> firstScreen, lastRow, sqliteLimit;
    Run first{};
    try {
        for (int i = 0; i < runs; ++i) {
            const Run run = runDirectory(fileName);
            if (i == 0)
                first = run;
            firstScreen.push_back(run.firstScreenMs);
            lastRow.push_back(run.lastRowMs);
            sqliteLimit.push_back(runSqliteLimit(fileName));
        }
    } catch (const store::EngineError& e) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(e.message()));
        return 1;
    }
    report("open_to_first_screen", median(firstScreen), "ms");
    report("peak_rss_first_screen", first.rssFirstScreenMb, "MB");
    report("peak_rss_after_last", first.rssAfterLastMb, "MB");
    report("sqlite_limit_200", median(sqliteLimit), "ms");
    report("last_row", median(lastRow), "ms");
    try {
        runKeystrokeBench(fileName, runs);
        runGridBench(fileName, runs);
        runEditBench(fileName, runs);
        runMaintenanceBench(fileName);
        runHugeValueBench(fileName, runs);
        runExchangeBench(fileName);
        runMigrationBench(jetFile, tempDir.path());
    } catch (const store::EngineError& e) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(e.message()));
        return 1;
    }
    return 0;
}
