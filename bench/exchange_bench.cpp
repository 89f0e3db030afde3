#include "exchange_bench.h"

#include "bench_util.h"

#include "admin/tsv_loader.h"
#include "exchange/exchange_commands.h"
#include "exchange/import_file.h"
#include "exchange/row_source.h"
#include "exchange/table_file.h"
#include "store/database.h"
#include "store/query.h"
#include "store/schema.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <sqlite3.h>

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

    // Import of 1,000,000 lines into a 1,000,000-row directory, beside the admin tool's load of the
    // same UTF-8 file into another copy of the directory.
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
    if (!copyFile(fileName, loadCopy) || !copyFile(fileName, importCopy)) {
        std::fprintf(stderr, "could not copy the directory file\n");
        return;
    }
    Measure loaded = measure([&] {
        sqlite3* db = store::openDirectoryFile(loadCopy, false, false);
        sqlite3_exec(db, "PRAGMA cache_size=-131072; PRAGMA threads=2", nullptr, nullptr, nullptr);
        admin::loadTsv(db, tsv);
        sqlite3_close_v2(db);
    });
    QFile::remove(loadCopy);
    qint64 added = 0;
    Measure imported = measure([&] {
        store::Database db;
        openDirectory(db, importCopy);
        exchange::ImportFile file;
        QString error;
        file.open(tsv, &error);
        added = exchange::importRecords(db, file, false, {}).added;
    });
    QFile::remove(importCopy);
    report("load_1m_lines", loaded.ms, "ms");
    report("import_1m_lines", imported.ms, "ms");
    report("import_vs_load", imported.ms / loaded.ms, "x");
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
