#pragma once

#include <QString>

namespace edit {
class ChangeLog;
}
namespace store {
class OperatorPort;
class ProgressPort;
} // namespace store
namespace tools {
class OsFunctions;
}

namespace maintenance {

class ConnectionControl;

// The files the commands work on: the database and, beside it, the backup, the compaction's
// scratch file and the database a restore replaced.
struct MaintenanceFiles {
    QString database;
    QString backup;
    QString scratch;
    QString replaced;

    // nomerix.mdb, nomerix.bak, compact.mdb and nomerix.before-restore.mdb in the program folder.
    static MaintenanceFiles inFolder(const QString& folder);
    // The given database file with nomerix.bak and compact.mdb beside it.
    static MaintenanceFiles beside(const QString& database);
};

// Backup, restore, compaction and repair of the database file. Each command lets go of the
// connection, works on the file, takes the connection again (also after a failure) and writes one
// line to the log unless logging is off. Whatever stops a command, the folder keeps a good
// database: the old one or the new one. A command started while another one runs (from a key
// pressed while the progress bar lets events through) does nothing.
class MaintenanceCommands final {
public:
    MaintenanceCommands(MaintenanceFiles files, ConnectionControl& connection, store::OperatorPort& port,
                        store::ProgressPort& progress, const edit::ChangeLog& log,
                        const tools::OsFunctions& os);

    // Ctrl+F5: copies the database to the backup after the free-space check, asking before an old
    // backup is replaced. True when a new backup was made (the import goes on only then).
    bool backup();
    // Ctrl+F6: puts a copy of the backup in place of the database; the backup stays, and the
    // database it replaced is kept as `replaced` (until the next restore).
    bool restore();
    // Ctrl+F3: compacts the database through the scratch file.
    bool compact();
    // Ctrl+F4: repairs the database file.
    bool repair();

    bool isRunning() const { return m_running; }

private:
    template <typename Work> bool run(const QString& failure, Work work);
    void writeLog(const QString& operation);

    MaintenanceFiles m_files;
    ConnectionControl& m_connection;
    store::OperatorPort& m_port;
    store::ProgressPort& m_progress;
    const edit::ChangeLog& m_log;
    const tools::OsFunctions& m_os;
    bool m_running = false;
};

} // namespace maintenance
