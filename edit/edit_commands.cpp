/*
 * Runs the record editor's save and the deletions on the directory table AB_DATA. Every command
 * returns early while an export is running. Grid rows are turned into rowids by keyOfRow and
 * currentKey, which use the negative sentinels kNoRow and kGoneRow. A change goes either to the
 * remote directory or into the local SQLite file, together with its journal rows in one
 * Transaction. Log lines are written only after the change is stored, and the main query is then
 * reopened. EngineError failures are caught and shown to the operator instead of propagating.
 */
#include "edit_commands.h"

#include "change_log.h"
#include "journal.h"
#include "remote_directory.h"

#include "store/database.h"
#include "store/engine_error.h"
#include "store/expected_row.h"
#include "store/operator_port.h"
#include "store/query.h"
#include "store/schema.h"
#include "store/statement.h"

#include <sqlite3.h>

namespace edit {
namespace {

const QString kGeneralCaption = QStringLiteral("Абонтека");
const QString kDeleteOneCaption = QStringLiteral("Удаление записи");
const QString kDeleteCaption = QStringLiteral("Удаление записей");
const QString kEditCaption = QStringLiteral("Редактирование справочника");
const QString kNoCurrent = QStringLiteral("Нет текущей записи.");
const QString kGone = store::rowChangedOrGoneMessage();

// kNoRow means there is no current row, and kGoneRow means a row is shown but its record is no
// longer in AB_DATA. Both are negative, so a test of key < 0 catches either one.
constexpr qint64 kNoRow = -1;
constexpr qint64 kGoneRow = -2;

QVariant orNull(const QString& value) {
    // An empty text is stored as NULL. This is why keyOfRow compares with IS, which matches NULL
    // against NULL.
    return value.isEmpty() ? QVariant() : QVariant(value);
}

std::optional<store::Record> readRecord(sqlite3* db, qint64 key) {
    // The result is nullopt when no directory row has that rowid.
    const std::optional<store::StoredRow> row = store::directoryRowReader(db)(key);
    return row ? std::optional<store::Record>(row->record) : std::nullopt;
}

// Runs a statement that must change exactly one row of the directory.
void changeOne(store::Statement& statement, sqlite3* db) {
    // sqlite3_changes() counts the statement's own rows, not those the change feed's triggers write.
    const sqlite3_int64 before = sqlite3_total_changes64(db);
    statement.step();
    // Example: an UPDATE whose rowid matches nothing leaves the total count unchanged and throws
    // kGone. A matching UPDATE counts as one changed row in sqlite3_changes64, however many
    // trigger rows it adds to the total.
    if (sqlite3_total_changes64(db) == before || sqlite3_changes64(db) != 1)
        throw store::EngineError(kGone);
}

} // namespace

// Only references are kept, so the database, query, port, log and progress objects must outlive
// this object. hint may be empty and is checked before each call.
EditCommands::EditCommands(store::Database& db, store::Query& qMain, store::OperatorPort& port,
                           ChangeLog& log, store::ProgressPort& progress,
                           std::function<void(const QString&)> hint)
    : m_db(db)
    , m_qMain(qMain)
    , m_port(port)
    , m_log(log)
    , m_progress(progress)
    , m_hint(std::move(hint)) {}

void EditCommands::reportError(const QString& message) {
    m_port.error(message, kGeneralCaption);
}

// always chooses writeAlways over write. The first failing line stops the remaining lines, and the
// failure is reported once.
void EditCommands::writeLogLines(const QStringList& lines, bool always) {
    try {
        for (const QString& line : lines)
            always ? m_log.writeAlways(line) : m_log.write(line);
    } catch (const store::EngineError& e) {
        // The change itself is stored; the operator learns that its lines are missing from the log.
        reportError(QStringLiteral("Изменение сохранено в справочнике, но не записано в журнал.\r\n") +
                    e.message());
    }
}

qint64 EditCommands::keyOfRow(qsizetype row) const {
    // A closed query, a row outside 0..recordCount()-1, or a lost connection gives kNoRow, never
    // an exception.
    if (!m_qMain.isOpen() || row < 0 || row >= m_qMain.recordCount() || !m_db.isConnected())
        return kNoRow;
    sqlite3* db = m_db.handle();
    if (m_qMain.keyedRows()) {
        // In a keyed result, the bookmark is the rowid itself. It is confirmed to still exist, and
        // a missing row gives kGoneRow.
        const qint64 key = m_qMain.bookmarkAt(row);
        store::Statement exists(db, QStringLiteral("SELECT 1 FROM AB_DATA WHERE rowid = ?"), {QString()});
        exists.bind(1, QVariant(key));
        return exists.step() ? key : kGoneRow;
    }
    // A result without row keys (a grouped or distinct statement): the record is the one holding
    // the row's six values; records alike in all six are one and the same to the operator.
    store::Statement find(
        db,
        QStringLiteral("SELECT rowid FROM AB_DATA WHERE TEL IS ? AND FIO IS ? AND ID_UL IS ?"
                       " AND UL IS ? AND DOM IS ? AND KV IS ? LIMIT 1"),
        QStringList(6));
    // Values are bound in the order of abDataFields, so that order must match the column order in
    // the WHERE clause. A field missing from the result binds NULL.
    const QStringList fields = store::abDataFields();
    for (int i = 0; i < fields.size(); ++i) {
        const int column = m_qMain.fieldIndex(fields[i]);
        find.bind(i + 1, orNull(column < 0 ? QString() : m_qMain.textAt(row, column)));
    }
    // LIMIT 1 makes identical records resolve to whichever rowid SQLite returns first.
    return find.step() ? find.integer(0) : kGoneRow;
}

qint64 EditCommands::currentKey() const {
    // A negative recNo means the result has no current row.
    if (!m_qMain.isOpen() || m_qMain.recNo() < 0)
        return kNoRow;
    return keyOfRow(m_qMain.recNo());
}

void EditCommands::reopenAt(qint64 key) {
    // A query that has no statement yet is left closed.
    if (m_qMain.sqlLines().isEmpty())
        return;
    try {
        m_qMain.close();
        m_qMain.open();
        // Only a keyed result can return to the saved row; otherwise the query reopens at its
        // default position.
        if (key >= 0 && m_qMain.keyedRows())
            m_qMain.gotoBookmark(key);
    } catch (const store::EngineError& e) {
        // A reopen failure is reported but not rethrown, so the stored change still counts as
        // saved.
        reportError(e.message());
    }
}

store::Record EditCommands::currentRecord() const {
    // An empty Record stands for both no current row and a failed read; callers cannot tell them
    // apart.
    if (!m_qMain.isOpen() || m_qMain.recNo() < 0)
        return {};
    QStringList values;
    try {
        for (const QString& field : store::abDataFields())
            values.append(m_qMain.text(field));
    } catch (const store::EngineError&) {
        return {};
    }
    return store::Record::fromValues(values);
}

// ---------------------------------------------------------------------------------------------
// The record editor.

std::optional<EditSession> EditCommands::beginChange() {
    if (m_exporting)
        return std::nullopt;
    qint64 key = kNoRow;
    std::optional<store::Record> record;
    try {
        // The key can be kGoneRow. Then no record is read, and the second check below warns with
        // kGone.
        key = currentKey();
        if (key >= 0)
            record = readRecord(m_db.handle(), key);
    } catch (const store::EngineError& e) {
        reportError(e.message());
        return std::nullopt;
    }
    if (key == kNoRow) {
        m_port.warn(kNoCurrent, kEditCaption);
        return std::nullopt;
    }
    if (!record) {
        m_port.warn(kGone, kEditCaption);
        return std::nullopt;
    }
    // The session keeps the record as read at this moment, and a later save compares the stored
    // row against it.
    return EditSession{EditSession::Kind::Change, key, *record};
}

EditSession EditCommands::beginAdd() const {
    // An add session has no key; save assigns the new rowid.
    return EditSession{EditSession::Kind::Add, kNoRow, {}};
}

// The save written into the file itself, in one transaction with its journal rows.
void EditCommands::saveHere(const EditSession& session, const store::Record& record, qint64& key,
                            QStringList& logLines) {
    const QStringList values = record.values();
    sqlite3* db = m_db.handle();
    // The steps up to commit run in one transaction. An exception skips the commit, so no partial
    // change is committed.
    Transaction transaction(m_db);
    Journal journal(db, m_log.clock());
    if (session.kind == EditSession::Kind::Change) {
        // The record must still be the one the editor showed: a change stored meanwhile by
        // another window or program is never overwritten.
        const std::optional<store::Record> old =
            store::ExpectedRow::byValues(key, session.record).verify(store::directoryRowReader(db)).record;
        // The journal receives the old record before the update and the new record after it, both
        // inside the same transaction.
        journal.append(ChangeKind::OldRecord, *old);
        store::Statement update(db,
                                QStringLiteral("UPDATE AB_DATA SET TEL = ?, FIO = ?, ID_UL = ?, UL = ?,"
                                               " DOM = ?, KV = ? WHERE rowid = ?"),
                                QStringList(7));
        // Values 0..5 bind to placeholders 1..6, and the rowid binds to placeholder 7.
        for (int i = 0; i < 6; ++i)
            update.bind(i + 1, orNull(values[i]));
        update.bind(7, QVariant(key));
        // A row deleted between the check and the UPDATE still ends in kGone through changeOne.
        changeOne(update, db);
        journal.append(ChangeKind::Edit, record);
        logLines = {m_log.head(QStringLiteral("Edit")), QStringLiteral(" Старая запись: ") + recordText(*old),
                    QStringLiteral(" Новая запись: ") + recordText(record)};
    } else {
        store::Statement insert(
            db,
            QStringLiteral("INSERT INTO AB_DATA (TEL, FIO, ID_UL, UL, DOM, KV) VALUES (?, ?, ?, ?, ?, ?)"),
            QStringList(6));
        for (int i = 0; i < 6; ++i)
            insert.bind(i + 1, orNull(values[i]));
        changeOne(insert, db);
        // The new rowid becomes the key that reopenAt jumps to after the save.
        key = sqlite3_last_insert_rowid(db);
        journal.append(ChangeKind::Insert, record);
        logLines = {m_log.head(QStringLiteral("Add")), recordText(record)};
    }
    transaction.commit();
}

bool EditCommands::save(EditSession& session, const store::Record& typed) {
    if (m_exporting)
        return false;
    // Both the stored row and the log lines use the form returned by storedRecord, not the raw
    // typed values.
    const store::Record record = storedRecord(typed);
    // A local copy is used so that a failed save leaves session.key unchanged.
    qint64 key = session.key;
    QStringList logLines;
    try {
        if (!m_db.isConnected())
            throw store::EngineError(QStringLiteral("Нет подключения к базе данных."));
        if (m_remote) {
            // The server checks the row version the replica holds for the record it showed.
            if (session.kind == EditSession::Kind::Change) {
                key = m_remote->saveChange(key, session.record, record);
                logLines = {m_log.head(QStringLiteral("Edit")),
                            QStringLiteral(" Старая запись: ") + recordText(session.record),
                            QStringLiteral(" Новая запись: ") + recordText(record)};
            } else {
                key = m_remote->add(record);
                logLines = {m_log.head(QStringLiteral("Add")), recordText(record)};
            }
        } else {
            saveHere(session, record, key, logLines);
        }
    } catch (const store::RowConflict& e) {
        // Nothing was written; the editor shows the record as it is stored now.
        reportError(e.message());
        // The session now holds the record as it is currently stored. The next save then checks
        // against that record instead of the stale one.
        if (e.current())
            session.record = *e.current();
        return false;
    } catch (const store::EngineError& e) {
        reportError(e.message());
        return false;
    }
    // The log tells only what landed: its lines follow the commit. The editor's lines are written
    // whatever the logging-off flag says.
    writeLogLines(logLines, /*always=*/true);
    // Stored: the result is shown again with the statement it had, on the saved record.
    reopenAt(key);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Deletions.

After EditCommands::deleteCurrent() {
    // This return comes before the Reload guard is built, so during an export the query is not
    // reset.
    if (m_exporting)
        return {};
    After after;
    // searchCleared is always set, because Reload replaces any search with the base statement.
    after.searchCleared = true;
    // Whatever happens below, the main query ends on the full listing.
    struct Reload {
        EditCommands& room;
        // The destructor runs on every return below, including error paths. It catches its own
        // EngineError because a destructor must not throw.
        ~Reload() {
            try {
                room.m_qMain.close();
                room.m_qMain.setSql({store::SqlText(store::baseStatement())});
                room.m_qMain.open();
            } catch (const store::EngineError& e) {
                room.reportError(e.message());
            }
        }
    } reload{*this};

    qint64 key = kNoRow;
    try {
        key = currentKey();
    } catch (const store::EngineError& e) {
        reportError(e.message());
        return after;
    }
    if (key == kNoRow) {
        m_port.warn(kNoCurrent, kDeleteOneCaption);
        return after;
    }
    if (key == kGoneRow) {
        m_port.warn(kGone, kDeleteOneCaption);
        return after;
    }
    if (!m_port.confirm(QStringLiteral("Подтвердите удаление текущей записи!"), kDeleteOneCaption))
        return after;
    try {
        sqlite3* db = m_db.handle();
        std::optional<store::Record> record;
        if (m_remote) {
            // The log names the record as the replica shows it; the server journals what it held.
            record = readRecord(db, key);
            if (!record)
                throw store::EngineError(kGone);
            m_remote->remove({key}, ChangeKind::Delete);
        } else {
            Transaction transaction(m_db);
            record = readRecord(db, key);
            if (!record)
                throw store::EngineError(kGone);
            // The journal row is written before the DELETE, inside the same transaction, so a
            // failed delete also discards the journal row.
            Journal(db, m_log.clock()).append(ChangeKind::Delete, *record);
            store::Statement remove(db, QStringLiteral("DELETE FROM AB_DATA WHERE rowid = ?"), {QString()});
            remove.bind(1, QVariant(key));
            changeOne(remove, db);
            transaction.commit();
        }
        // Unlike the editor's save, the deletion log obeys the logging-off flag.
        writeLogLines(
            {m_log.head(QStringLiteral("Delete")), QStringLiteral(" Удалено: ") + recordText(*record)},
            /*always=*/false);
    } catch (const store::EngineError& e) {
        reportError(e.message());
    }
    return after;
}

After EditCommands::deleteSelected(const QList<qsizetype>& rows, bool fromGrid, bool selectionMode,
                                   bool editMode) {
    if (m_exporting)
        return {};
    // A request from the grid outside selection mode is silently ignored.
    if (fromGrid && !selectionMode)
        return {};
    if (!editMode || rows.isEmpty()) {
        // An empty selection is shown as an error when it comes from the grid, and as a warning
        // otherwise.
        m_port.message(
            QStringLiteral("Нет выделенных записей!\r\nВыбрать записи - \"Ctrl+Нажатие левой кнопки мыши\"."),
            kDeleteCaption, fromGrid ? store::OperatorPort::Icon::Error : store::OperatorPort::Icon::Warning);
        return {};
    }
    const QString question =
        fromGrid
            ? QStringLiteral("Подтвердите удаление записи/записей!")
            : QStringLiteral("Внимание!\r\nБудут удалены без возможности\r\nвосстановления все выбранные "
                             "телефоны.\r\n\r\nПодтвердите удаление записи/записей!");
    if (!m_port.confirm(question, kDeleteCaption))
        return {};
    const qsizetype count = rows.size();
    m_port.inform(QStringLiteral("Будет удалено записей в количестве- ") + QString::number(count) +
                      QStringLiteral(" шт."),
                  kDeleteCaption);

    qint64 current = kNoRow;
    try {
        // The rows are turned into records before anything changes: positions shift as rows go.
        QList<qint64> keys;
        keys.reserve(count);
        for (const qsizetype row : rows) {
            // A row key that is gone by now is found below, when its record is read.
            const qint64 key = m_qMain.keyedRows() ? m_qMain.bookmarkAt(row) : keyOfRow(row);
            if (key < 0)
                throw store::EngineError(kGone);
            keys.append(key);
        }
        // The current key is taken before anything is deleted, so the reopen can return to it.
        current = currentKey();
        if (m_remote) {
            m_remote->remove(keys, ChangeKind::DeleteSelected);
        } else {
            sqlite3* db = m_db.handle();
            Transaction transaction(m_db);
            Journal journal(db, m_log.clock());
            const store::RowReader read = store::directoryRowReader(db);
            // Every record is read and journaled before the first DELETE. One missing record
            // aborts the transaction with nothing deleted.
            for (const qint64 key : keys) {
                const std::optional<store::StoredRow> row = read(key);
                if (!row)
                    throw store::EngineError(kGone);
                journal.append(ChangeKind::DeleteSelected, row->record);
            }
            store::Statement remove(db, QStringLiteral("DELETE FROM AB_DATA WHERE rowid = ?"), {QString()});
            // The keys are deleted in reverse order of selection. reset() lets the same statement
            // be bound again for the next key.
            for (auto it = keys.crbegin(); it != keys.crend(); ++it) {
                remove.bind(1, QVariant(*it));
                changeOne(remove, db);
                remove.reset();
            }
            transaction.commit();
        }
        // If the current row was among those deleted, the reopen keeps no position.
        if (keys.contains(current))
            current = kNoRow;
    } catch (const store::EngineError& e) {
        reportError(e.message());
        // On failure the query is not reopened and nothing is logged.
        return {};
    }
    // The logged count is the number of selected rows, the same figure the operator was told
    // before deletion.
    writeLogLines(
        {m_log.head(fromGrid ? QStringLiteral("Delete Selected Records (Телефоны г.Вельграда)")
                             : QStringLiteral("Delete Selected Records (Телефоны)")),
         QStringLiteral(" Удалено записей в количестве- ") + QString::number(count) + QStringLiteral(" шт.")},
        /*always=*/false);
    // The same search without the deleted rows; the selection goes with the old rows.
    reopenAt(current);
    return {};
}

After EditCommands::deleteAll() {
    if (m_exporting)
        return {};
    if (!m_port.confirm(
            QStringLiteral("Удалить записи из справочника телефонов?\r\nВосстановить их будет невозможно!"),
            kDeleteCaption))
        return {};
    if (m_hint)
        m_hint(QStringLiteral("Удаляю записи..."));
    // The query is closed before the deletion and not reopened here. after.refresh leaves the
    // reload to the caller.
    m_qMain.close();
    int deleted = 0;
    try {
        // A negative count, from either path, means there is no connection and is turned into an
        // error.
        deleted = m_remote ? int(m_remote->removeAll()) : m_db.deleteAllRecords();
        if (deleted < 0)
            throw store::EngineError(QStringLiteral("Нет подключения к базе данных."));
    } catch (const store::EngineError& e) {
        reportError(e.message());
        return {};
    }
    m_port.inform(QStringLiteral("Удалено записей: %1 шт.").arg(deleted), kDeleteCaption);
    After after;
    after.refresh = true;
    return after;
}

} // namespace edit
