#pragma once

#include "table_writers.h"

#include <QList>
#include <QString>

#include <functional>

namespace store {
class Database;
class OperatorPort;
class ProgressPort;
class Query;
} // namespace store

namespace edit {
class ChangeLog;
class RemoteDirectory;
} // namespace edit

namespace exchange {

// The rows of the grid a command works on: the selected rows (row numbers of the result), or all
// rows of the result after select-all.
struct GridSelection {
    bool allRows = false;
    QList<qsizetype> rows;
    bool isEmpty() const { return !allRows && rows.isEmpty(); }
};

// What the import asks of the rest of the program.
struct ImportHooks {
    std::function<bool()> backup;  // runs the backup command with its own dialogue; true when a copy was made
    std::function<void()> help;    // shows the help topic "export_import"
    std::function<void()> refresh; // reopens the main query on the base statement
};

// The save-as kinds in the order of the dialog's filters.
struct SaveKind {
    Format format;
    const char16_t* filter;
    const char16_t* extension;
};
const QList<SaveKind>& saveKinds();

// Opens a written file with the desktop's program for it; says so in an error box with the caption
// when no program could open it.
void openDocument(store::OperatorPort& port, const QString& path, const QString& caption);

// Whether a result can be exported: the window and nomerix-db ask the same.
enum class Exportable { Yes, NotOpen, NoData };
Exportable exportable(const store::Query& query);
// The error of a result with no rows: "Нет данных для экспортирования."
QString noDataText();

// The name a save-as writes to: the extension is added (after a dot, in lower case) when the last
// characters of the name, case ignored, differ from it.
QString withExtension(const QString& fileName, const QString& extension);

// The text exchange of the main window: export of the result, import, copy to the clipboard and
// save-as. The commands read the main query through statements of their own (its order and
// filter kept), so a million rows are written without reaching them in the query.
class ExchangeCommands final {
public:
    ExchangeCommands(store::Database& db, store::Query& mainQuery, store::OperatorPort& port,
                     store::ProgressPort& progress, const edit::ChangeLog& log, QString programFolder);

    // Called with true before a long command works and with false afterwards, on every path: the
    // window hides the grid and the lookup controls and disables itself meanwhile.
    void setBusyHandler(std::function<void(bool)> busy) { m_busy = std::move(busy); }
    // With the directory on a server, the import sends its records there (nothing: into the file).
    void setRemote(edit::RemoteDirectory* remote) { m_remote = remote; }

    // Export of the result to a text file (ExsportClick).
    void exportResult();

    // Import of records from a text file (ImportClick); edit mode only, the window checks.
    void importRecords(const ImportHooks& hooks);

    // Copy of the result or of the selected rows to the clipboard (PopClpClick). selectionMode is
    // the check mark of Multiselect; setText puts the text on the clipboard.
    void copyToClipboard(const GridSelection& selection, bool selectionMode,
                         const std::function<void(const QString&)>& setText);

    // Save-as of the grid's selection (ppmSaveSelectionClick); the window calls it only while the
    // grid has the focus.
    void saveSelection(const GridSelection& selection);

    // The clipboard's text of the rows: the titles line, then one line a row.
    static QString clipboardText(RowSource& rows, const std::function<void(qint64)>& progress = {});

private:
    void setBusy(bool on);
    // Shows why the file must not be written and returns true when it is one of the directory's
    // own files (store::ownFileRefusal).
    bool refusedTarget(const QString& path, const QString& caption);

    store::Database& m_db;
    store::Query& m_query;
    store::OperatorPort& m_port;
    store::ProgressPort& m_progress;
    const edit::ChangeLog& m_log;
    QString m_folder;
    edit::RemoteDirectory* m_remote = nullptr;
    std::function<void(bool)> m_busy;
};

} // namespace exchange
