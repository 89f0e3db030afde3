#pragma once

#include "sql_text.h"

#include <QObject>
#include <QString>

#include <functional>

struct sqlite3;

namespace store {

// The one connection to the directory file.
//
// Opening validates the file (a file that is not a database, or a damaged one, fails with the
// engine's message and is not written). Queries and tables opened on a closed connection open it
// first with the current settings.
class Database final : public QObject {
    Q_OBJECT
public:
    struct Settings {
        QString fileName;
        QString engineVersion = QStringLiteral("35"); // "35" or "36": kept for maintenance commands
        bool exclusive = false;
        bool readOnly = false;
    };

    // The execute option that makes a failing statement change nothing and raise its error.
    static constexpr int FailOnError = 128;

    explicit Database(QObject* parent = nullptr);
    ~Database() override;

    void setSettings(const Settings& settings) { m_settings = settings; }
    const Settings& settings() const { return m_settings; }

    // Throws EngineError with the engine's message.
    void open();
    // Closes every query and table on the connection first.
    void close();
    bool isConnected() const { return m_db != nullptr; }
    // The connection was opened for writing, but only reading was possible (the disk is full):
    // editing is off until it is opened again.
    bool writeOff() const { return m_writeOff; }

    // Runs one statement and returns the rows it changed; -1 when not connected.
    // Throws EngineError when the engine refuses it.
    int execute(const SqlText& statement, int options = 0);
    // Deletes every record of the directory in one transaction, the table emptied whole (see
    // store::deleteAllRows); returns the rows deleted, -1 when not connected. Throws EngineError.
    int deleteAllRecords();

    // Every reader on the connection lets go of its read snapshot before a write starts: a
    // statement left open at an older snapshot would make the write fail at once once another
    // program has committed ("database is locked"). Open queries park their cursors and take them
    // up again at their next row. Called by every write of the program before it begins.
    void releaseSnapshots() { emit aboutToWrite(); }
    // Begins a write transaction (BEGIN IMMEDIATE) after releaseSnapshots(); a file another program
    // is writing is waited for 5 s, then the busy message is thrown. Throws EngineError.
    void beginWrite();

    sqlite3* handle() const { return m_db; }
    // The engine's text for the last failure on this connection.
    QString lastEngineMessage() const;

signals:
    void aboutToClose();
    void aboutToWrite();
    void connectedChanged(bool connected);

private:
    // Runs work (which returns the rows it changed) after releaseSnapshots(); atomic and outside a
    // transaction: in a savepoint, all or nothing, its commit checked.
    int runAtomically(bool atomic, const std::function<int()>& work);
    Settings m_settings;
    sqlite3* m_db = nullptr;
    bool m_writeOff = false;
};

// Opens a SQLite file with the directory's collation and functions; throws EngineError.
// Used by the connection and by the administration tool. When the write-ahead log's side files
// cannot be made (a full disk), a reader (readOnly) still opens the file for reading, and so does a
// writer that passes `writeOff`, which is then set: the connection only reads.
sqlite3* openDirectoryFile(const QString& fileName, bool readOnly, bool create, bool* writeOff = nullptr);

// The operator's text when the directory could only be opened for reading because the disk is full.
QString diskFullReadOnlyMessage();

} // namespace store
