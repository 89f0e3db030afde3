#pragma once

#include "store/record.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace store {
class Database;
class OperatorPort;
class ProgressPort;
class Query;
} // namespace store

namespace edit {

class ChangeLog;
class Clock;
class RemoteDirectory;

// What the record editor works on: the kind, the record's key in AB_DATA (change only) and the
// values the fields start with (the record as stored; empty for a new one).
struct EditSession {
    enum class Kind { Change, Add };
    Kind kind = Kind::Add;
    qint64 key = -1;
    store::Record record;
};

// What the window does after a command. The room itself reopens or moves the main query where the
// command says so; the rest is the window's.
struct After {
    // The main query now holds the base statement: the search-result flag is cleared.
    bool searchCleared = false;
    // Run the refresh command, clear the first status panel and disable the deletion submenu.
    bool refresh = false;
};

// The editing room: it changes directory records only on the operator's pick (the grid row's own
// record, by its key), in one transaction per command together with the command's journal rows,
// and reports every failure with the directory left as it was. The log lines are written after the
// commit, so the log never tells of a change that did not land.
//
// Collaborators: the connection, the main query (the current result), the operator, the log writer (its clock
// stamps the journal too) and the progress of the status bar. `hint` shows a text in the first status panel
// and lets the window repaint.
class EditCommands final {
public:
    EditCommands(store::Database& db, store::Query& qMain, store::OperatorPort& port, ChangeLog& log,
                 store::ProgressPort& progress, std::function<void(const QString&)> hint = {});

    // --- The record editor.
    // Opening for change: the grid row's record as stored, or nothing (the operator has been told)
    // when there is no current row or its record is gone.
    std::optional<EditSession> beginChange();
    EditSession beginAdd() const;
    // Stores the typed record and journals it. A change is stored only while the record is still
    // the one the session showed (store::ExpectedRow, checked inside the write transaction). On
    // success the main query is reopened with the statement it had and stands on the saved record;
    // true. On failure the operator has seen the error, nothing is changed, and the editor stays
    // open; false. When the record was changed meanwhile, the session's record becomes the record
    // as stored now (the editor shows it, and the next save is checked against it).
    bool save(EditSession& session, const store::Record& typed);
    bool save(EditSession&& session, const store::Record& typed) { return save(session, typed); }
    // The record copied in the editor; it lives as long as the room.
    const std::optional<store::Record>& copiedRecord() const { return m_copied; }
    void setCopiedRecord(const store::Record& record) { m_copied = record; }

    // --- Deletions.
    // The grid's current record (Ctrl+D, the Delete button, Delete in the grid). Whatever happens,
    // the main query ends on the base statement.
    After deleteCurrent();
    // The grid's selected rows (result row numbers in the order selected). `fromGrid` tells the
    // grid's context-menu item from the main menu's; `selectionMode` and `editMode` are the
    // window's switches. The search stays in force; the main query is reopened without the deleted
    // rows.
    After deleteSelected(const QList<qsizetype>& rows, bool fromGrid, bool selectionMode, bool editMode);
    // Every record of the directory.
    After deleteAll();

    // --- The change table.
    void clearChangeTable();
    // Saves the change table to a text file the operator names. While it writes, the window's
    // events run; the room's commands then do nothing until the export has ended.
    void exportChangeTable(const QString& programFolder);

    store::OperatorPort& operatorPort() const { return m_port; }
    // Where the directory lives on a server: every change goes there (the connection holds the
    // replica, which the server's changes reach); nothing when the file is the directory itself.
    void setRemote(RemoteDirectory* remote) { m_remote = remote; }

    // --- The subscriber card: the current record of the main query as text; empty values when
    // there is no open result or no current row.
    store::Record currentRecord() const;

private:
    // The key of the grid's current record in AB_DATA: -1 when there is no current row, -2 when its
    // record is no longer there.
    qint64 currentKey() const;
    qint64 keyOfRow(qsizetype row) const;
    // Reopens the main query with its statement and goes to the record with the key (when >= 0).
    void reopenAt(qint64 key);
    void reportError(const QString& message);
    void saveHere(const EditSession& session, const store::Record& record, qint64& key,
                  QStringList& logLines);
    // Writes a command's log lines once its change is committed; a log that cannot be written is
    // reported, the change stays.
    void writeLogLines(const QStringList& lines, bool always);

    store::Database& m_db;
    store::Query& m_qMain;
    store::OperatorPort& m_port;
    ChangeLog& m_log;
    store::ProgressPort& m_progress;
    std::function<void(const QString&)> m_hint;
    std::optional<store::Record> m_copied;
    RemoteDirectory* m_remote = nullptr;
    // The change table is being written to a file (its commands let window events run).
    bool m_exporting = false;
};

} // namespace edit
