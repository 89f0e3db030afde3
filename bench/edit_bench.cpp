/*
 * Times the editing commands on a working copy of a directory file: journal appends on an empty
 * and on a full change table, clearing and exporting the change table, save, add and single delete
 * up to the grid's first screen, a batch delete of selected rows against one autocommit per row,
 * and deleting everything. BenchOperator answers boxes without a person, and GapProgress tracks
 * the longest wait between progress calls. Each figure goes out through report. Error boxes make
 * the run throw only at the end.
 */
#include "edit_bench.h"

#include "bench_util.h"

#include "edit/change_log.h"
#include "edit/clock.h"
#include "edit/edit_commands.h"
#include "edit/journal.h"
#include "search/result_model.h"
#include "store/database.h"
#include "store/engine_error.h"
#include "store/operator_port.h"
#include "store/progress_port.h"
#include "store/query.h"
#include "store/schema.h"
#include "store/statement.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cstdio>

namespace {

// The rows a first screen of the grid is taken to show: showFirstScreen reads every cell of at
// most this many rows.
constexpr int kScreenRows = 40;

// Confirms every question, names the export file, and counts the error boxes (a figure measured
// past an error would be worthless).
class BenchOperator final : public store::OperatorPort {
public:
    Button message(const QString& text, const QString&, Icon icon, Buttons buttons, Button) override {
        if (icon == Icon::Error) {
            ++errors;
            std::fprintf(stderr, "error box: %s\n", qUtf8Printable(text));
        }
        // Questions that offer Ok are confirmed; any other set of buttons gets NoButton.
        return buttons.testFlag(Ok) ? Ok : NoButton;
    }
    std::optional<QString> openFile(const FileDialog&) override { return std::nullopt; }
    // Every save dialog names the same export file in the working folder, and the filter index is
    // left as it was.
    std::optional<QString> saveFile(const FileDialog&, int*) override { return exportPath; }
    std::optional<QString> chooseFolder(const FolderDialog&) override { return std::nullopt; }
    bool openDocument(const QString&) override { return true; }
    QString exportPath;
    int errors = 0;
};

// The longest stretch between two chances to handle window events.
class GapProgress final : public store::ProgressPort {
public:
    void begin(qint64) override { m_since.start(); }
    void advance(qint64) override { tick(); }
    void end() override { tick(); }
    void setStatus(const QString&) override {}
    double longestMs = 0;

private:
    // Before begin the timer is invalid and the call is ignored. Each later call records the time
    // since the previous one and restarts, so longestMs is the widest gap between begin, the
    // advances and end.
    void tick() {
        if (!m_since.isValid())
            return;
        longestMs = std::max(longestMs, msSince(m_since));
        m_since.restart();
    }
    QElapsedTimer m_since;
};

void exec(store::Database& db, const char* sql) {
    if (sqlite3_exec(db.handle(), sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw store::EngineError(db.lastEngineMessage());
}

qint64 countOf(store::Database& db, const char* table) {
    // -1 when the count yields no row.
    store::Statement s(db.handle(), QStringLiteral("SELECT count(*) FROM ") + QString::fromLatin1(table));
    return s.step() ? s.integer(0) : -1;
}

void fillJournal(store::Database& db, qint64 rows) {
    exec(db, "DELETE FROM AB_TIZM");
    // Copies up to `rows` records of AB_DATA as EDIT entries with one fixed time and the first
    // three characters of ID_UL; a smaller AB_DATA gives fewer rows.
    const QByteArray sql = "INSERT INTO AB_TIZM (DATA_IZM, VID_IZM, TEL, FIO, ID_UL, UL, DOM, KV)"
                           " SELECT '2026-12-13 10:05:07', 'EDIT', TEL, FIO, substr(ID_UL, 1, 3), UL, DOM, KV"
                           " FROM AB_DATA LIMIT " +
                           QByteArray::number(rows);
    exec(db, sql.constData());
}

void showFirstScreen(search::ResultModel& model) {
    for (int row = 0; row < std::min(kScreenRows, model.rowCount()); ++row)
        for (int col = 0; col < model.columnCount(); ++col)
            (void)model.data(model.index(row, col));
}

// One journal row as a save writes it (the statement prepared and the row appended; the commit's
// flush to disk is left out, it costs the same on any table): the median of many, in microseconds.
double journalAppendUs(store::Database& db, const edit::Clock& clock) {
    std::vector<double> times;
    // 101 runs give a single middle value for the median.
    for (int i = 0; i < 101; ++i) {
        // Each append has its own transaction, and the timer stops before commit(), so the commit
        // stays outside the figure.
        edit::Transaction transaction(db);
        QElapsedTimer timer;
        timer.start();
        edit::Journal(db.handle(), clock)
            .append(edit::ChangeKind::Edit, {QStringLiteral("223"), {}, {}, {}, {}, {}});
        times.push_back(double(timer.nsecsElapsed()) / 1e3);
        transaction.commit();
    }
    return median(times);
}

} // namespace

void runEditBench(const QString& fileName, int runs) {
    QTemporaryDir dir;
    const QString work = dir.filePath(QStringLiteral("nomerix.mdb"));
    if (!QFile::copy(fileName, work))
        throw store::EngineError(QStringLiteral("cannot copy the directory file to ") + work);
    store::Database db;
    openDirectory(db, work);
    edit::SystemClock clock;
    edit::ChangeLog log(dir.path(), false, clock);
    BenchOperator port;
    port.exportPath = dir.filePath(QStringLiteral("Nomerix_tbl_izm.txt"));
    GapProgress progress;
    store::Query qMain(db);
    search::ResultModel model(qMain, store::abDataTitles());
    edit::EditCommands room(db, qMain, port, log, progress);
    // Closes and reopens the base statement, so each step starts from a fresh result.
    auto openBase = [&] {
        qMain.close();
        qMain.setSql({store::SqlText(store::baseStatement())});
        qMain.open();
    };

    // The journal append on an empty change table and on one of 1,000,000 rows.
    exec(db, "DELETE FROM AB_TIZM");
    const double appendEmpty = journalAppendUs(db, clock);
    // Fills the change table with as many rows as the directory holds; the report names take that
    // count to be 1,000,000.
    fillJournal(db, countOf(db, "AB_DATA"));
    const double appendFull = journalAppendUs(db, clock);
    report("journal_append_empty", appendEmpty, "us");
    report("journal_append_1m_rows", appendFull, "us");
    report("journal_append_1m_vs_empty", appendFull / appendEmpty, "x");

    // Clearing the change table of 1,000,000 rows.
    {
        QElapsedTimer timer;
        timer.start();
        room.clearChangeTable();
        report("change_table_clear_1m", msSince(timer), "ms");
    }

    // The editor's save and the single delete, until the grid's first screen shows the result.
    fillJournal(db, 100000);
    std::vector<double> change, add, remove;
    // At least five rounds, however small `runs` is, so the medians rest on enough samples.
    for (int i = 0; i < std::max(runs, 5); ++i) {
        openBase();
        qMain.moveTo(20);
        std::optional<edit::EditSession> session = room.beginChange();
        if (!session)
            throw store::EngineError(QStringLiteral("no record to change"));
        store::Record typed = session->record;
        // kv takes the round number, so each round's save changes the record again.
        typed.kv = QString::number(i);
        QElapsedTimer timer;
        timer.start();
        room.save(*session, typed);
        showFirstScreen(model);
        change.push_back(msSince(timer));

        timer.restart();
        room.save(room.beginAdd(),
                  {QStringLiteral("7000000"), QStringLiteral("Новый абонент"), {}, {}, {}, {}});
        showFirstScreen(model);
        add.push_back(msSince(timer));

        openBase();
        qMain.moveTo(30);
        timer.restart();
        room.deleteCurrent();
        showFirstScreen(model);
        remove.push_back(msSince(timer));
    }
    report("edit_save_change_to_grid", median(change), "ms");
    report("edit_save_add_to_grid", median(add), "ms");
    report("edit_delete_current_to_grid", median(remove), "ms");

    // Deleting 10,000 selected records of a result (every other row of its first 20,000), against
    // the same deletions done one autocommit at a time, each with its journal row, over 200 records.
    openBase();
    qMain.moveTo(20000);
    QList<qsizetype> rows;
    // Every other row of 0 to 19,998: 10,000 rows.
    for (qsizetype row = 0; row < 20000; row += 2)
        rows.append(row);
    {
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = processCpuMs();
        room.deleteSelected(rows, false, true, true);
        showFirstScreen(model);
        const double selected = msSince(timer);
        report("edit_delete_selected_10k_cpu", processCpuMs() - cpuBefore, "ms");

        openBase();
        qMain.moveTo(400);
        QList<qint64> keys;
        // Every other row of the first 400 gives 200 keys, the same pattern as the batch.
        for (qsizetype row = 0; row < 400; row += 2)
            keys.append(qMain.bookmarkAt(row));
        timer.restart();
        edit::Journal journal(db.handle(), clock);
        // Both statements are prepared once before the loop and rebound for each key, so the
        // comparison times the per-row autocommits, not the preparing.
        store::Statement read(
            db.handle(), QStringLiteral("SELECT TEL, FIO, ID_UL, UL, DOM, KV FROM AB_DATA WHERE rowid = ?"),
            {QString()});
        store::Statement del(db.handle(), QStringLiteral("DELETE FROM AB_DATA WHERE rowid = ?"), {QString()});
        for (const qint64 key : keys) {
            read.bind(1, QVariant(key));
            store::Record r;
            // A key that finds no row journals an empty record, and its delete changes nothing.
            if (read.step())
                r = store::Record::fromValues(
                    {read.text(0), read.text(1), read.text(2), read.text(3), read.text(4), read.text(5)});
            read.reset();
            journal.append(edit::ChangeKind::DeleteSelected, r);
            del.bind(1, QVariant(key));
            del.step();
            del.reset();
        }
        // Scaled linearly to 10,000 keys: 200 keys taking 50 ms give 2,500 ms.
        const double autocommitScaled = msSince(timer) * (10000.0 / double(keys.size()));
        report("edit_delete_selected_10k", selected, "ms");
        report("edit_delete_autocommit_200_scaled_10k", autocommitScaled, "ms");
        report("edit_delete_selected_speedup", autocommitScaled / selected, "x");
    }

    // The change table's export of 100,000 rows.
    {
        fillJournal(db, 100000);
        // The writes of the steps before are flushed first: the figure is the export's own.
        ::sync();
        // Drops the gaps recorded by the commands before the export.
        progress.longestMs = 0;
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = processCpuMs();
        room.exportChangeTable(dir.path());
        report("change_table_export_100k", msSince(timer), "ms");
        report("change_table_export_100k_cpu", processCpuMs() - cpuBefore, "ms");
        report("change_table_export_longest_gap", progress.longestMs, "ms");
    }

    // Deleting every record of the directory.
    {
        openBase();
        // Counted before the deletion, so the report states how many rows the timed delete had to
        // remove.
        const qint64 before = countOf(db, "AB_DATA");
        QElapsedTimer timer;
        timer.start();
        room.deleteAll();
        openBase();
        showFirstScreen(model);
        report("delete_all_1m", msSince(timer), "ms");
        report("delete_all_rows", double(before), "rows");
    }
    // Checked last, so every figure is printed before a run that met an error box fails.
    if (port.errors > 0)
        throw store::EngineError(QStringLiteral("the editing figures met error boxes"));
}
