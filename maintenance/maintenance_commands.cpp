/*
 * Runs the four maintenance commands on the database file. Each public command first returns false
 * if another one is running, then hands its work to run. run releases the connection, catches the
 * store's EngineError, reconnects and leaves the final status text. Only a command that succeeded
 * then writes its log line. The paths come from MaintenanceFiles, and messages go to the operator
 * through the port.
 */
#include "maintenance_commands.h"

#include "connection_control.h"
#include "free_space.h"

#include "edit/change_log.h"
#include "store/engine_error.h"
#include "store/maintenance.h"
#include "store/operator_port.h"
#include "store/progress_port.h"
#include "tools/os_functions.h"

#include <QDir>
#include <QFileInfo>

namespace maintenance {
namespace {

const QString Caption = QStringLiteral("Обслуживание базы");

} // namespace

// Every path is the folder joined with a fixed file name, so the four files always share one
// folder.
MaintenanceFiles MaintenanceFiles::inFolder(const QString& folder) {
    const QDir dir(folder);
    return {dir.filePath(QStringLiteral("nomerix.mdb")), dir.filePath(QStringLiteral("nomerix.bak")),
            dir.filePath(QStringLiteral("compact.mdb")),
            dir.filePath(QStringLiteral("nomerix.before-restore.mdb"))};
}

// Only the database keeps the given name; the backup, scratch and replaced paths are the fixed
// names in that database's absolute folder.
MaintenanceFiles MaintenanceFiles::beside(const QString& database) {
    MaintenanceFiles files = inFolder(QFileInfo(database).absolutePath());
    files.database = database;
    return files;
}

MaintenanceCommands::MaintenanceCommands(MaintenanceFiles files, ConnectionControl& connection,
                                         store::OperatorPort& port, store::ProgressPort& progress,
                                         const edit::ChangeLog& log, const tools::OsFunctions& os)
    : m_files(std::move(files))
    , m_connection(connection)
    , m_port(port)
    , m_progress(progress)
    , m_log(log)
    , m_os(os) {}

// Lets go of the connection, does the work (which gives the final status text) and takes the
// connection again, whatever happened. A
// failure hides the progress bar, clears the status text and is shown after `failure`; the files
// are then as they were (the store's functions see to that).
template <typename Work> bool MaintenanceCommands::run(const QString& failure, Work work) {
    // Sets m_running for as long as run lasts and clears it in its destructor, so the flag also
    // drops when an exception other than EngineError leaves run; the public commands check the
    // flag to refuse a second start.
    struct Running {
        bool& flag;
        explicit Running(bool& f)
            : flag(f) {
            flag = true;
        }
        ~Running() { flag = false; }
    } running(m_running);
    m_connection.disconnect();
    bool done = false;
    QString finalStatus;
    try {
        // done becomes true only when work returns; its returned text is kept until after the
        // reconnect.
        finalStatus = work();
        done = true;
    } catch (const store::EngineError& e) {
        // On failure the progress is ended and its status cleared before the error box, which
        // joins the failure text and the engine's message with a line break.
        m_progress.end();
        m_progress.setStatus(QString());
        m_port.error(failure + QStringLiteral("\r\n") + e.message(), Caption);
    }
    m_connection.connect();
    // The final text stays in the status bar: the record line of the reopened query does not
    // replace it.
    if (done && !finalStatus.isEmpty())
        m_progress.setStatus(finalStatus);
    return done;
}

// A log failure is shown but does not change the command's result, which was already decided.
void MaintenanceCommands::writeLog(const QString& operation) {
    try {
        m_log.write(m_log.head(operation));
    } catch (const store::EngineError& e) {
        m_port.error(e.message(), Caption);
    }
}

bool MaintenanceCommands::backup() {
    if (m_running)
        return false;
    // The space check runs before the replace question, so a disk without room refuses without
    // asking anything.
    if (const auto problem =
            backupSpaceProblem(m_os, QFileInfo(m_files.database).absolutePath(), m_files.database)) {
        m_port.error(*problem, Caption);
        return false;
    }
    // replacing picks the confirmation, the status and message texts and the log operation name.
    const bool replacing = QFileInfo::exists(m_files.backup);
    if (replacing && !m_port.confirm(QStringLiteral("Создать новую копию и перезаписать старую?"),
                                     QStringLiteral("Резервная копия")))
        return false;
    const bool done = run(QStringLiteral("Резервная копия не создана."), [this, replacing] {
        m_progress.setStatus(QStringLiteral("Создаю копию..."));
        store::backupDatabase(m_files.database, m_files.backup, m_progress);
        const QString made =
            replacing ? QStringLiteral("Новая копия создана!") : QStringLiteral("Копия создана!");
        m_progress.setStatus(made);
        m_progress.end();
        m_port.inform((replacing ? QStringLiteral("Новая копия: ") : QStringLiteral("Копия: ")) +
                          m_os.GetFullPath(m_files.backup),
                      Caption);
        return made;
    });
    if (done)
        writeLog(replacing ? QStringLiteral("ReCreate Backup") : QStringLiteral("Create Backup"));
    return done;
}

bool MaintenanceCommands::restore() {
    if (m_running)
        return false;
    if (!QFileInfo::exists(m_files.backup)) {
        m_port.error(QStringLiteral("Резервная копия не была создана или она удалена!"), Caption);
        return false;
    }
    QString kept;
    // kept is filled by reference from the store; the empty return gives run no final status to
    // set.
    const bool done = run(QStringLiteral("База данных не восстановлена, файлы не изменены."), [this, &kept] {
        kept = store::restoreDatabase(m_files.backup, m_files.database, m_files.replaced);
        return QString();
    });
    // The two log lines are written here rather than through writeLog. The whole block, success
    // message included, is skipped when logging is off, and the second line appears only when
    // restoreDatabase named a kept file.
    if (done && !m_log.loggingOff()) {
        try {
            m_log.write(m_log.head(QStringLiteral("Repair From Copy")));
            if (!kept.isEmpty())
                m_log.write(QStringLiteral(" Заменённая база сохранена в файле: ") + m_os.GetFullPath(kept));
        } catch (const store::EngineError& e) {
            m_port.error(e.message(), Caption);
        }
        m_port.inform(QStringLiteral("База данных восстановлена по резервной копии!"), Caption);
    }
    return done;
}

bool MaintenanceCommands::compact() {
    if (m_running)
        return false;
    const bool done = run(QStringLiteral("База данных не упакована, файл базы не изменён."), [this] {
        m_progress.setStatus(QStringLiteral("Упаковываю..."));
        store::compactDatabaseFile(m_files.database, m_files.scratch, m_progress);
        m_progress.setStatus(QStringLiteral("Упаковано!"));
        m_progress.end();
        m_port.inform(QStringLiteral("Упаковка завершена!"), Caption);
        return QStringLiteral("Упаковано!");
    });
    // The log line is written only after a successful compaction.
    if (done)
        writeLog(QStringLiteral("Compact Database"));
    return done;
}

bool MaintenanceCommands::repair() {
    if (m_running)
        return false;
    const bool done = run(QStringLiteral("База данных не восстановлена, файл базы не изменён."), [this] {
        m_progress.setStatus(QStringLiteral("Восстанавливаю..."));
        store::repairDatabase(m_files.database);
        // The engine gives no progress of its own: the bar fills at once, as it always has.
        m_progress.begin(300);
        for (int i = 0; i <= 300; ++i)
            m_progress.advance(i);
        m_progress.end();
        m_progress.setStatus(QStringLiteral("Восстановлено!"));
        m_port.inform(QStringLiteral("База восстановлена!"), Caption);
        return QStringLiteral("Восстановлено!");
    });
    if (done)
        writeLog(QStringLiteral("Repair Database"));
    return done;
}

} // namespace maintenance
