#include "exchange_bench.h"

#include "bench_util.h"

#include "exchange/exchange_commands.h"
#include "exchange/import_file.h"
#include "exchange/row_source.h"
#include "exchange/table_file.h"
#include "exchange/table_writers.h"
#include "store/code_page.h"
#include "store/database.h"
#include "store/query.h"
#include "store/schema.h"
#include "store/text_fold.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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

// --- The bare references of save-as: the rows read with the SQLite C API in the result's order,
// the format's bytes made from their UTF-8 by a plain loop and written through a 1 MB buffer with
// fwrite. No counting pass, no query, no program layer in between.

const char kRowsInOrder[] = "SELECT TEL, FIO, ID_UL, UL, DOM, KV FROM AB_DATA ORDER BY TEL COLLATE RU";

// Bytes gathered and written in large pieces.
class PlainOut final {
public:
    explicit PlainOut(const QString& path)
        : m_file(std::fopen(QFile::encodeName(path).constData(), "wb")) {
        m_buffer.reserve(kChunk + 4096);
    }
    ~PlainOut() {
        flush();
        if (m_file)
            std::fclose(m_file);
    }
    PlainOut(const PlainOut&) = delete;
    PlainOut& operator=(const PlainOut&) = delete;
    void put(std::string_view bytes) {
        m_buffer.append(bytes);
        if (m_buffer.size() >= kChunk)
            flush();
    }
    void put(char c) { m_buffer.push_back(c); }
    void flush() {
        if (m_file)
            std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file);
        m_buffer.clear();
    }

private:
    static constexpr size_t kChunk = size_t(1) << 20;
    std::FILE* m_file;
    std::string m_buffer;
};

// The next code point (the directory's text is well-formed UTF-8; a stray byte reads as itself).
char32_t nextCodePoint(std::string_view s, size_t& i) {
    char32_t c = 0;
    if (!store::text::nextUtf8(s, i, c))
        c = static_cast<unsigned char>(s[i++]);
    return c;
}

void putCodePage(PlainOut& out, std::string_view utf8, bool tabsAsSpaces) {
    const std::vector<unsigned char>& table = store::windows1251Bytes();
    for (size_t i = 0; i < utf8.size();) {
        const char32_t c = nextCodePoint(utf8, i);
        if (tabsAsSpaces && (c == '\t' || c == '\r' || c == '\n'))
            out.put(' ');
        else
            out.put(c < 0x10000 && table[c] ? char(table[c]) : '?');
    }
}

std::string_view columnText(sqlite3_stmt* stmt, int c) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
    return p ? std::string_view(p, size_t(sqlite3_column_bytes(stmt, c))) : std::string_view();
}

void csvValue(PlainOut& out, std::string_view v) {
    if (v.find_first_of(",\"\r\n") == std::string_view::npos) {
        putCodePage(out, v, false);
        return;
    }
    out.put('"');
    for (size_t from = 0;;) {
        const size_t quote = v.find('"', from);
        putCodePage(out, v.substr(from, quote == std::string_view::npos ? quote : quote + 1 - from), false);
        if (quote == std::string_view::npos)
            break;
        out.put('"');
        from = quote + 1;
    }
    out.put('"');
}

void htmlValue(PlainOut& out, std::string_view v) {
    for (char ch : v) {
        switch (ch) {
        case '&':
            out.put("&amp;");
            break;
        case '<':
            out.put("&lt;");
            break;
        case '>':
            out.put("&gt;");
            break;
        case '"':
            out.put("&quot;");
            break;
        case '\'':
            out.put("&#39;");
            break;
        default:
            out.put(ch);
        }
    }
}

void rtfValue(PlainOut& out, std::string_view v) {
    static const char hex[] = "0123456789abcdef";
    const std::vector<unsigned char>& table = store::windows1251Bytes();
    for (size_t i = 0; i < v.size();) {
        const char32_t c = nextCodePoint(v, i);
        if (c == '\\' || c == '{' || c == '}') {
            out.put('\\');
            out.put(char(c));
        } else if (c == '\t') {
            out.put("\\tab ");
        } else if (c == '\n' || (c == '\r' && (i >= v.size() || v[i] != '\n'))) {
            out.put("\\line ");
        } else if (c == '\r') {
        } else if (c >= 0x20 && c < 0x80) {
            out.put(char(c));
        } else if (c < 0x10000 && table[c]) {
            const char escaped[] = {'\\', '\'', hex[table[c] >> 4], hex[table[c] & 15]};
            out.put(std::string_view(escaped, 4));
        } else {
            out.put("\\u" + std::to_string(int(qint16(c))) + "?");
        }
    }
}

// The rows of the statement as a RowSource, read straight from the engine: the .xls reference feeds
// the program's BIFF8 writer from it, so that its figure is the writer alone.
class PlainRows final : public exchange::RowSource {
public:
    explicit PlainRows(sqlite3_stmt* stmt)
        : m_stmt(stmt) {}
    qint64 count() override { return 0; }
    bool next() override { return sqlite3_step(m_stmt) == SQLITE_ROW; }
    exchange::Field field(int column) const override {
        exchange::Field f;
        f.null = sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
        f.utf8 = columnText(m_stmt, column);
        return f;
    }
    void rewind() override { sqlite3_reset(m_stmt); }

private:
    sqlite3_stmt* m_stmt;
};

// Writes the rows of the directory in the format to `out` the bare way; the processor time, ms.
// .xlsx: libxlsxwriter in constant_memory mode, one string cell a value, in a plain loop. .xls: no
// other writer of BIFF8 is at hand, so its reference is the program's own writer fed from a plain
// loop over the statement into a plain file: what it leaves out is the program's part around the
// writer (the result's walk and count, the save's file handling).
double referenceSave(const QString& fileName, exchange::Format format, const QString& path) {
    const double cpuBefore = processCpuMs();
    sqlite3* db = store::openDirectoryFile(fileName, true, false);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, kRowsInOrder, -1, &stmt, nullptr);
    const QStringList titles = store::abDataTitles();
    using exchange::Format;
    if (format == Format::Xlsx) {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.use_zip64 = LXW_TRUE;
        lxw_workbook* book = workbook_new_opt(QFile::encodeName(path).constData(), &options);
        lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
        for (int c = 0; c < 6; ++c)
            worksheet_write_string(sheet, 0, lxw_col_t(c), titles[c].toUtf8().constData(), nullptr);
        std::string value;
        for (lxw_row_t row = 1; sqlite3_step(stmt) == SQLITE_ROW; ++row) {
            for (int c = 0; c < 6; ++c) {
                const std::string_view v = columnText(stmt, c);
                if (v.empty())
                    continue;
                value.assign(v);
                worksheet_write_string(sheet, row, lxw_col_t(c), value.c_str(), nullptr);
            }
        }
        workbook_close(book);
    } else if (format == Format::Xls) {
        qint64 rows = 0;
        {
            sqlite3_stmt* count = nullptr;
            sqlite3_prepare_v2(db, "SELECT count(*) FROM AB_DATA", -1, &count, nullptr);
            if (sqlite3_step(count) == SQLITE_ROW)
                rows = sqlite3_column_int64(count, 0);
            sqlite3_finalize(count);
        }
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        PlainRows source(stmt);
        const std::unique_ptr<exchange::TableWriter> writer =
            exchange::makeWriter(Format::Xls, file, exchange::Encoding::Utf8);
        writer->begin(titles, rows);
        while (source.next())
            writer->row(source);
        writer->finish();
    } else {
        PlainOut out(path);
        const bool html = format == Format::Htm;
        const bool rtf = format == Format::Rtf;
        const bool csv = format == Format::Csv;
        QByteArray rowStart;
        if (html) {
            out.put("<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta "
                    "charset=\"utf-8\">\r\n<title>Абонтека</title>\r\n"
                    "</head>\r\n<body>\r\n<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\">\r\n"
                    "<thead>\r\n<tr>");
            for (const QString& t : titles) {
                out.put("<th>");
                htmlValue(out, t.toUtf8().toStdString());
                out.put("</th>");
            }
            out.put("</tr>\r\n</thead>\r\n<tbody>\r\n");
        } else if (rtf) {
            out.put("{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset204 Arial;}}\r\n"
                    "\\viewkind4\\uc1\\f0\\fs18\r\n");
            int right = 0;
            rowStart = "\\trowd\\trgaph60\\trleft0";
            for (int w : {1100, 3600, 600, 2800, 700, 600}) {
                right += w;
                rowStart += "\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx" +
                            QByteArray::number(right);
            }
            rowStart += "\r\n";
            out.put(rowStart.toStdString());
            for (const QString& t : titles) {
                out.put("\\pard\\intbl\\b ");
                rtfValue(out, t.toUtf8().toStdString());
                out.put("\\b0\\cell ");
            }
            out.put("\\row\r\n");
        } else {
            for (int c = 0; c < 6; ++c) {
                if (c > 0)
                    out.put(csv ? ',' : '\t');
                putCodePage(out, titles[c].toUtf8().toStdString(), false);
            }
            out.put("\r\n");
        }
        const std::string_view start(rowStart.constData(), size_t(rowStart.size()));
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            if (html) {
                out.put("<tr>");
                for (int c = 0; c < 6; ++c) {
                    out.put("<td>");
                    htmlValue(out, columnText(stmt, c));
                    out.put("</td>");
                }
                out.put("</tr>\r\n");
            } else if (rtf) {
                out.put(start);
                for (int c = 0; c < 6; ++c) {
                    out.put("\\pard\\intbl ");
                    rtfValue(out, columnText(stmt, c));
                    out.put("\\cell ");
                }
                out.put("\\row\r\n");
            } else {
                for (int c = 0; c < 6; ++c) {
                    if (c > 0)
                        out.put(csv ? ',' : '\t');
                    if (csv)
                        csvValue(out, columnText(stmt, c));
                    else
                        putCodePage(out, columnText(stmt, c), true);
                }
                out.put("\r\n");
            }
        }
        if (html)
            out.put("</tbody>\r\n</table>\r\n</body>\r\n</html>\r\n");
        else if (rtf)
            out.put("\\pard\\par\r\n}\r\n");
    }
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
    return processCpuMs() - cpuBefore;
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
    // The reference: the sqlite3 shell's .import of the same lines into another copy, between the
    // same seven indexes dropped and built again (as a load of at least the table's rows does), with
    // the program's collation from its loadable extension.
    // The load also checks the file first (quick_check) and gathers the indexes' statistics after:
    // the shell's quick_check and ANALYZE, each its own process, make a second reference.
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
    // The processor time of a run of twenty seconds varies by up to a sixth from run to run on a
    // shared machine, as much as the differences measured: each of the three is run in turn three
    // times and keeps its least disturbed run (the least time, its memory and wall time with it).
    constexpr int kRounds = 3;
    ChildCost shell, shellCheck, shellAnalyze, loaded;
    double importCpu = 0;
    Measure imported;
    qint64 added = 0;
    bool copied = true;
    auto keepLeast = [](ChildCost& kept, const ChildCost& run) {
        if (!kept.ok || (run.ok && run.cpuMs < kept.cpuMs))
            kept = run;
    };
    for (int round = 0; round < kRounds && copied; ++round) {
        copied =
            copyFile(fileName, loadCopy) && copyFile(fileName, importCopy) && copyFile(fileName, shellCopy);
        if (!copied) {
            std::fprintf(stderr, "could not copy the directory file\n");
            break;
        }
        keepLeast(shellCheck, shellRun("PRAGMA quick_check(20);"));
        keepLeast(shell, shellImport(shellCopy, tsv, dir.filePath(QStringLiteral("import.sql"))));
        keepLeast(shellAnalyze, shellRun("ANALYZE AB_DATA;"));
        QFile::remove(shellCopy);
        // The admin tool's load, as the operator runs it: its own process, its own memory.
        keepLeast(loaded, runChild(QCoreApplication::applicationDirPath() + QStringLiteral("/nomerix-db"),
                                   {QStringLiteral("load"), loadCopy, tsv}));
        QFile::remove(loadCopy);
        double cpu = processCpuMs();
        const Measure run = measure([&] {
            store::Database db;
            openDirectory(db, importCopy);
            exchange::ImportFile file;
            QString error;
            file.open(tsv, &error);
            added = exchange::importRecords(db, file, false, {}).added;
        });
        cpu = processCpuMs() - cpu;
        if (round == 0 || cpu < importCpu) {
            importCpu = cpu;
            imported = run;
        }
        QFile::remove(importCopy);
        if (added != 1'000'000)
            std::fprintf(stderr, "the import added %lld rows\n", static_cast<long long>(added));
    }
    const double shellAll = shellCheck.cpuMs + shell.cpuMs + shellAnalyze.cpuMs;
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
    // The import, like the load, checks the file before writing and gathers the statistics after.
    report("import_vs_sqlite_shell_check_and_statistics_cpu", importCpu / shellAll, "x");
    report("import_vs_load", imported.ms / loaded.wallMs, "x");
    report("import_extra_memory", imported.extraMb, "MB");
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
        double cpu = processCpuMs();
        const Measure saved = measure([&] {
            exchange::ResultRows rows(query);
            exchange::writeTableFile(file, kind.format, rows, store::abDataTitles(), {}, {});
        });
        cpu = processCpuMs() - cpu;
        const QString bare = dir.filePath(QStringLiteral("bare.") + ext);
        const double bareCpu = referenceSave(fileName, kind.format, bare);
        const QString name = QStringLiteral("saveas_1m_") + ext;
        report(qPrintable(name), saved.ms, "ms");
        report(qPrintable(name + QStringLiteral("_cpu")), cpu, "ms");
        report(qPrintable(name + QStringLiteral("_bare_reference_cpu")), bareCpu, "ms");
        report(qPrintable(name + QStringLiteral("_vs_bare_reference")), cpu / bareCpu, "x");
        report(qPrintable(name + QStringLiteral("_extra_memory")), saved.extraMb, "MB");
        // The text formats write the same bytes; the workbooks differ in their layout (widths, bold
        // titles, sheets), so only a gross difference is told.
        const double ratio =
            double(QFileInfo(file).size()) / double(std::max<qint64>(1, QFileInfo(bare).size()));
        if (kind.format == exchange::Format::Xls || kind.format == exchange::Format::Xlsx
                ? (ratio < 0.9 || ratio > 1.1)
                : ratio != 1.0)
            std::fprintf(stderr, "%s: the save and its reference wrote %lld and %lld bytes\n",
                         qPrintable(ext), static_cast<long long>(QFileInfo(file).size()),
                         static_cast<long long>(QFileInfo(bare).size()));
        QFile::remove(file);
        QFile::remove(bare);
    }
}
