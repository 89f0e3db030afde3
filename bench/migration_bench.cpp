#include "migration_bench.h"

#include "bench_util.h"

#include "migration/conversion.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <cstdio>

namespace {

// Runs a program to its end with its standard output into a file when given; the time in ms, or
// -1 when it failed.
double runTimed(const QString& program, const QStringList& args, const QString& outputFile = QString()) {
    QProcess process;
    if (!outputFile.isEmpty())
        process.setStandardOutputFile(outputFile);
    process.setProcessChannelMode(outputFile.isEmpty() ? QProcess::ForwardedChannels
                                                       : QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed\n", qUtf8Printable(program));
        return -1;
    }
    return msSince(timer);
}

} // namespace

void runMigrationBench(const QString& jetFile, const QString& folder) {
    if (jetFile.isEmpty()) {
        std::printf("BENCH skipped migrate_100k: no old-format file given (--jet FILE, a Jet 4 directory of "
                    "100,000 rows)\n");
        std::fflush(stdout);
        return;
    }
    const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/nomerix-db");
    const QString tsv = folder + QStringLiteral("/ab_data.tsv");
    const QString loaded = folder + QStringLiteral("/loaded.mdb");
    const QString converted = folder + QStringLiteral("/converted.mdb");

    // The reference: the table as text by mdbtools' own exporter (tab-separated, no quotes, no
    // header), then the administration tool's load of those rows into a new empty directory.
    const double exported = runTimed(
        QStringLiteral("mdb-export"),
        {QStringLiteral("-d"), QStringLiteral("\t"), QStringLiteral("-q"), QString(), QStringLiteral("-H"),
         QStringLiteral("-T"), QStringLiteral("%Y-%m-%d %H:%M:%S"), jetFile, QStringLiteral("AB_DATA")},
        tsv);
    if (exported < 0 || runTimed(tool, {QStringLiteral("create"), loaded}) < 0)
        return;
    // The load refuses a line of six empty fields (a row whose values are all NULL or empty):
    // those rows are left out of the reference, untimed.
    const QString rows = folder + QStringLiteral("/ab_data_rows.tsv");
    qint64 referenceRows = 0;
    {
        QFile in(tsv);
        QFile out(rows);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
            return;
        while (!in.atEnd()) {
            const QByteArray line = in.readLine();
            if (line.count('\t') + 1 == line.size())
                continue;
            out.write(line);
            ++referenceRows;
        }
    }
    QFile::remove(tsv);
    const double load = runTimed(tool, {QStringLiteral("load"), loaded, rows});
    if (load < 0)
        return;
    QFile::remove(rows);
    QFile::remove(loaded);

    const double before = rssMb();
    resetPeakRss();
    QElapsedTimer timer;
    timer.start();
    const migration::Result result = migration::convert(jetFile, converted);
    const double ms = msSince(timer);
    const double extraMb = peakRssMb() - before;
    QFile::remove(converted);
    if (!result.ok) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(result.error));
        return;
    }
    report("migrate_reference_mdb_export", exported, "ms");
    report("migrate_reference_load", load, "ms");
    report("migrate_reference", exported + load, "ms");
    report("migrate_100k", ms, "ms");
    report("migrate_vs_reference", ms / (exported + load), "x");
    report("migrate_extra_memory", extraMb, "MB");
    report("migrate_rows", double(result.tables.value(0).rowsWritten), "rows");
    report("migrate_reference_rows", double(referenceRows), "rows");
}
