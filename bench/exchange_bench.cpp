#include "exchange_bench.h"

#include "bench_util.h"

#include "exchange/exchange_commands.h"
#include "exchange/import_file.h"
#include "exchange/row_source.h"
#include "exchange/table_file.h"
#include "store/database.h"
#include "store/query.h"
#include "store/schema.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

namespace {

// The order the grid shows at start: by number.
const QString kOrder = QStringLiteral("ORDER BY AB_DATA.TEL ASC");

struct Measure {
    double ms = 0;
    double extraMb = 0;
};

template <typename F> Measure measure(F&& work) {
    const double before = rssMb();
    resetPeakRss();
    QElapsedTimer timer;
    timer.start();
    work();
    Measure m;
    m.ms = msSince(timer);
    m.extraMb = peakRssMb() - before;
    return m;
}

void openResult(store::Database& db, store::Query& query, const QString& fileName) {
    openDirectory(db, fileName);
    query.setSql({store::SqlText(store::baseStatement()), store::SqlText(kOrder)});
    query.open();
}

// SQLite alone: the statement the query runs, walked once to count and once to write the export's
// bytes (the same Windows-1251 lines) to a file.
double referenceExport(const QString& fileName, const QString& out) {
    QElapsedTimer timer;
    timer.start();
    sqlite3* db = store::openDirectoryFile(fileName, true, false);
    const QByteArray sql =
        (QStringLiteral("SELECT TEL, FIO, ID_UL, UL, DOM, KV FROM AB_DATA ORDER BY TEL COLLATE RU")).toUtf8();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
    qint64 count = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        ++count;
    sqlite3_reset(stmt);
    std::FILE* f = std::fopen(QFile::encodeName(out).constData(), "wb");
    QStringEncoder encode("windows-1251");
    std::fputs("Tel\tFio\tId_Ul\tUl\tDom\tKv\r\n", f);
    QString line;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        line.clear();
        for (int c = 0; c < 6; ++c) {
            if (c > 0)
                line += u'\t';
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
            if (p && *p)
                line += QString::fromUtf8(p, sqlite3_column_bytes(stmt, c));
            else
                line += u' ';
        }
        line += QStringLiteral("\r\n");
        const QByteArray bytes = encode(line);
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f);
    }
    std::fclose(f);
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
    if (count == 0)
        std::fprintf(stderr, "the directory is empty\n");
    return msSince(timer);
}

// The sqlite3 shell appends the lines of `tsv` to AB_DATA of `file` with .import (fields split at
// tabs alone, no quoting), the seven indexes and the change feed's triggers dropped before and the
// indexes built after, in one process.
ChildCost shellImport(const QString& file, const QString& tsv, const QString& script) {
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty()) {
        std::fprintf(stderr, "no sqlite3 shell\n");
        return {};
    }
    QFile sql(script);
    if (!sql.open(QIODevice::WriteOnly))
        return {};
    QByteArray text =
        ".bail on\n.load " + QFile::encodeName(QCoreApplication::applicationDirPath()) + "/nomerix_sqlite\n";
    for (const char* trigger : {"NX_FEED_INSERT", "NX_FEED_UPDATE", "NX_FEED_DELETE", "NX_FEED_PRUNE"})
        text += QByteArray("DROP TRIGGER IF EXISTS ") + trigger + ";\n";
    const char* const indexes[][2] = {
        {"NOMERIX", "TEL"},   {"TELFIO", "TEL, FIO"}, {"AB_DATA_FIO", "FIO"}, {"AB_DATA_ID_UL", "ID_UL"},
        {"AB_DATA_UL", "UL"}, {"AB_DATA_DOM", "DOM"}, {"AB_DATA_KV", "KV"}};
    for (const auto& index : indexes)
        text += QByteArray("DROP INDEX IF EXISTS ") + index[0] + ";\n";
    text += ".mode ascii\n.separator \"\\t\" \"\\n\"\n.import " + QFile::encodeName(tsv) + " AB_DATA\n";
    for (const auto& index : indexes)
        text += QByteArray("CREATE INDEX ") + index[0] + " ON AB_DATA (" + index[1] + ");\n";
    sql.write(text);
    sql.close();
    return runChild(shell, {file}, script);
}

bool copyFile(const QString& from, const QString& to) {
    QFile::remove(to);
    return QFile::copy(from, to);
}

} // namespace

void runExchangeBench(const QString& fileName) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.txt"));

    // Export: the program's walk (counting pass included) and the bare walk, in the same run.
    const double reference = referenceExport(fileName, dir.filePath(QStringLiteral("ref.txt")));
    Measure exported;
    {
        store::Database db;
        store::Query query(db);
        openResult(db, query, fileName);
        exported = measure([&] {
            exchange::ResultRows rows(query);
            exchange::writeTableFile(out, exchange::Format::Export, rows, {}, {}, {});
        });
    }
    const bool same = QFile(out).size() == QFile(dir.filePath(QStringLiteral("ref.txt"))).size();
    report("export_sqlite_reference_1m", reference, "ms");
    report("export_1m", exported.ms, "ms");
    report("export_vs_reference", exported.ms / reference, "x");
    report("export_extra_memory", exported.extraMb, "MB");
    if (!same)
        std::fprintf(stderr, "the export and the reference wrote different sizes\n");
    QFile::remove(dir.filePath(QStringLiteral("ref.txt")));

    // Import of 1,000,000 lines into a 1,000,000-row directory and the admin tool's load of the same
    // UTF-8 file into another copy of the directory, each beside the sqlite3 shell's .import of it
    // into a third copy: processor time and memory.
    const QString tsv = dir.filePath(QStringLiteral("rows.tsv"));
    {
        store::Database db;
        store::Query query(db);
        openDirectory(db, fileName);
        query.setSql({store::SqlText(store::baseStatement())});
        query.open();
        exchange::ResultRows rows(query);
        QFile f(tsv);
        f.open(QIODevice::WriteOnly);
        QByteArray line;
        while (rows.next()) {
            line.clear();
            for (int c = 0; c < 6; ++c) {
                if (c > 0)
                    line += '\t';
                const exchange::Field v = rows.field(c);
                line.append(v.utf8.data(), qsizetype(v.utf8.size()));
            }
            line += '\n';
            f.write(line);
        }
    }
    const QString loadCopy = dir.filePath(QStringLiteral("load.mdb"));
    const QString importCopy = dir.filePath(QStringLiteral("import.mdb"));
    const QString shellCopy = dir.filePath(QStringLiteral("shell.mdb"));
    if (!copyFile(fileName, loadCopy) || !copyFile(fileName, importCopy) || !copyFile(fileName, shellCopy)) {
        std::fprintf(stderr, "could not copy the directory file\n");
        return;
    }
    // The reference: the sqlite3 shell's .import of the same lines into another copy, between the
    // same seven indexes dropped and built again (as a load of at least the table's rows does), with
    // the program's collation from its loadable extension.
    // The load also checks the file first (quick_check) and gathers the indexes' statistics after
    // (ANALYZE): the same two through the shell, each its own process, make a second reference.
    const QString shellProgram = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    const QString extension = QCoreApplication::applicationDirPath() + QStringLiteral("/nomerix_sqlite");
    const auto shellRun = [&](const QByteArray& statements) {
        const QString script = dir.filePath(QStringLiteral("step.sql"));
        QFile f(script);
        if (!f.open(QIODevice::WriteOnly))
            return ChildCost{};
        f.write(".bail on\n.load " + QFile::encodeName(extension) + "\n" + statements + "\n");
        f.close();
        return runChild(shellProgram, {shellCopy}, script);
    };
    const ChildCost shellCheck = shellRun("PRAGMA quick_check(20);");
    const ChildCost shell = shellImport(shellCopy, tsv, dir.filePath(QStringLiteral("import.sql")));
    const ChildCost shellAnalyze = shellRun("ANALYZE AB_DATA;");
    const double shellAll = shellCheck.cpuMs + shell.cpuMs + shellAnalyze.cpuMs;
    QFile::remove(shellCopy);
    // The admin tool's load, as the operator runs it: its own process, its own memory.
    const QString programs = QCoreApplication::applicationDirPath();
    const ChildCost loaded =
        runChild(programs + QStringLiteral("/nomerix-db"), {QStringLiteral("load"), loadCopy, tsv});
    QFile::remove(loadCopy);
    qint64 added = 0;
    double importCpu = processCpuMs();
    Measure imported = measure([&] {
        store::Database db;
        openDirectory(db, importCopy);
        exchange::ImportFile file;
        QString error;
        file.open(tsv, &error);
        added = exchange::importRecords(db, file, false, {}).added;
    });
    importCpu = processCpuMs() - importCpu;
    QFile::remove(importCopy);
    if (!shell.ok || !shellCheck.ok || !shellAnalyze.ok)
        std::fprintf(stderr, "the sqlite3 shell's import failed\n");
    if (!loaded.ok)
        std::fprintf(stderr, "nomerix-db load failed\n");
    report("load_sqlite_shell_reference_cpu", shell.cpuMs, "ms");
    report("load_sqlite_shell_reference_peak_memory", shell.peakMb, "MB");
    report("load_1m_lines", loaded.wallMs, "ms");
    report("load_1m_lines_cpu", loaded.cpuMs, "ms");
    report("load_vs_sqlite_shell_cpu", loaded.cpuMs / shell.cpuMs, "x");
    report("load_peak_memory", loaded.peakMb, "MB");
    report("load_sqlite_shell_check_and_statistics_reference_cpu", shellAll, "ms");
    report("load_vs_sqlite_shell_check_and_statistics_cpu", loaded.cpuMs / shellAll, "x");
    report("import_1m_lines", imported.ms, "ms");
    report("import_1m_lines_cpu", importCpu, "ms");
    report("import_vs_sqlite_shell_cpu", importCpu / shell.cpuMs, "x");
    report("import_vs_load", imported.ms / loaded.wallMs, "x");
    report("import_extra_memory", imported.extraMb, "MB");
    if (added != 1'000'000)
        std::fprintf(stderr, "the import added %lld rows\n", static_cast<long long>(added));
    QFile::remove(tsv);

    // The clipboard text and save-as of the whole result.
    store::Database db;
    store::Query query(db);
    openResult(db, query, fileName);
    qsizetype chars = 0;
    const Measure clip = measure([&] {
        exchange::ResultRows rows(query);
        chars = exchange::ExchangeCommands::clipboardText(rows).size();
    });
    report("clipboard_1m", clip.ms, "ms");
    report("clipboard_extra_memory", clip.extraMb, "MB");
    if (chars == 0)
        std::fprintf(stderr, "no clipboard text\n");
    for (const exchange::SaveKind& kind : exchange::saveKinds()) {
        const QString ext = QString::fromUtf16(kind.extension);
        const QString file = dir.filePath(QStringLiteral("save.") + ext);
        const Measure saved = measure([&] {
            exchange::ResultRows rows(query);
            exchange::writeTableFile(file, kind.format, rows, store::abDataTitles(), {}, {});
        });
        report(qPrintable(QStringLiteral("saveas_1m_") + ext), saved.ms, "ms");
        report(qPrintable(QStringLiteral("saveas_1m_") + ext + QStringLiteral("_extra_memory")),
               saved.extraMb, "MB");
        QFile::remove(file);
    }
}
